-- (tools/lua32/record-refusals.py)
function fill() local i = 1 while 1 do keep[i] = 'abcdefghijklmnopqrstuvwxyz' .. i i = i + 1 end end
function h(m) msg = m end
keep = {}
r = call(fill, {}, "x", h)
print(r, msg, keep[1], keep[2])
keep = nil msg = nil
collectgarbage()
keep = {}
r = call(fill, {}, "x", h)
print(r, msg, keep[3])
