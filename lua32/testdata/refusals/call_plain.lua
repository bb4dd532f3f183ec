-- (tools/lua32/record-refusals.py)
function fill() local i = 1 while 1 do keep[i] = {i, i, i, i} i = i + 1 end end
keep = {}
r = call(fill, {}, "x")
print(r)
keep = nil
collectgarbage()
a, b = {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}
print(a == b, a[8] + b[1])
keep = {}
print(call(fill, {}, "x"))
