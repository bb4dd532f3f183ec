-- (tools/lua32/record-refusals.py)
keep = {}
r = dostring("local i = 1 while 1 do keep[i] = {i, i, i, i, i} i = i + 1 end")
print(r, type(keep))
keep = nil
collectgarbage()
r = dostring("x = {} local i = 1 while i <= 100 do x[i] = i .. '' i = i + 1 end return 'done'")
print(r, x[100], x[1] .. x[2])
keep = {}
print(dostring("local i = 1 while 1 do keep[i] = {i} i = i + 1 end"))
print(keep[5][1])
