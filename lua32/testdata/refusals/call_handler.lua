-- (tools/lua32/record-refusals.py)
function fill() local i = 1 while 1 do keep[i] = {i, i, i, i, i, i, i, i} i = i + 1 end end
function h(m) msg = m end
keep = {}
r = call(fill, {}, "x", h)
print(r, msg)
keep = nil msg = nil
collectgarbage()
t = {} i = 1
while i <= 1000 do t[i] = {i, i * 2} i = i + 1 end
s = 0 i = 1
while i <= 1000 do s = s + t[i][2] - t[i][1] i = i + 1 end
print(s, t[500][2], t[1] == t[2])
keep = {}
r = call(fill, {}, "x", h)
print(r, msg)
