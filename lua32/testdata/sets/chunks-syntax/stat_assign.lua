-- local and global assignment: several targets, fewer and more values, evaluation order
a, b, c = 1, 2
print(a, b, c)
a, b = 3, 4, 5
print(a, b)
a, b = b, a
print(a, b)
local x, y, z = 1
print(x, y, z)
local p, q = 1, 2, 3
print(p, q)
function two() return "r1", "r2" end
function none() end
u, v, w = two()
print(u, v, w)
u, v, w = 0, two()
print(u, v, w)
u, v, w = two(), 9
print(u, v, w)
u, v = none(), 1
print(u, v)
local l1, l2, l3 = 5, two()
print(l1, l2, l3)
t = {}
i = 1
i, t[i] = i + 1, 20
print(i, t[1], t[2])
t[1], t[2], t[3] = "a", "b"
print(t[1], t[2], t[3])
local m = {}
m.x, m.y = m, 1
print(m.x == m, m.y)
T = newtag()
settagmethod(T, "settable", function(t, k, v) print("set", k, v) rawsettable(t, k, v) end)
o = settag({}, T)
o.a, o.b, o[1] = 1, 2, 3
print(rawgettable(o, "a"), rawgettable(o, "b"), rawgettable(o, 1))
function k(n) print("key", n) return n end
function val(n) print("val", n) return n end
o[k(1)], o[k(2)] = val(10), val(20)
local loc = 1
loc, o.z = val(2), val(3)
print(loc)
do local a = "inner" print(a) end
print(a)
do local a = 1 local a = 2 print(a) end
