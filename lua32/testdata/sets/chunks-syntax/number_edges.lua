-- number edges: texts of single-precision values, minus zero (a minus before a parenthesised 0 is the operator), function statements into a tagged table
print(-0 .. "", -(0) .. "", - -0 .. "", -(-0) .. "", - - 0 .. "", -0.0 .. "", -(0.0) .. "", 0 * -1 .. "", -(1-1) .. "")
local z = 0 print(-z .. "")
x = -0 print(x .. "", -x .. "")
function E(m) print("  error") end
function try(f) print(call(f, {}, "x", E)) end
print(1e-40, 1e-46, 3.4e38, 1.17549435e-38)
print("1e39" + 0, "1e-46" + 0, "  12  " * 1, "12a" == nil)
print(0 * -1 .. "", -0 .. "", 0 .. "", -(0) .. "", (0 * -1) == 0)
print(16777217 .. "", 0.1 * 3 .. "", 1 / 7 .. "", 1e-7 .. "", 123456.789 .. "")
print(2147483648 .. "", 4294967295 .. "", -2147483649 .. "", 1e9 .. "", 1e10 .. "")
T = newtag()
settagmethod(T, "settable", function(t, k, v) print("settable", k, type(v)) rawsettable(t, k, v) end)
settagmethod(T, "gettable", function(t, k) print("gettable", k) return rawgettable(t, k) end)
o = settag({}, T)
function o.f(x) return x end
function o:m(x) return x end
print(o.f(1), o:m(2))
local l = o
l.x = 1
print(l.x)
t = {}
t.a = {}
t.a.b = {}
t.a.b.c = 5
print(t.a.b.c, t["a"]["b"]["c"])
try(function() t.a.b.c.d.e = 1 end)
try(function() return t.a.x.y end)
s = "abc"
try(function() return s + 1 end)
