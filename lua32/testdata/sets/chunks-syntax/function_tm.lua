-- calls: the function method of tags, calling what is no function, varargs, methods, self
function E(m) print("  error") end
function try(f) print(call(f, {}, "x", E)) end
try(function() local n = nil n() end)
try(function() undefinedfn(1) end)
try(function() local x = 5 x() end)
try(function() local s = "s" s() end)
try(function() local t = {} t:nomethod() end)
T = newtag()
settagmethod(T, "function", function(self, a, b) print("called", type(self), type(a), b) return "r1", "r2" end)
o = settag({}, T)
print(o(1, 2))
print(o())
a, b = o(3)
print(a, b)
obj = {v = 10, o = o}
function obj:get(k) return self.v + (k or 0) end
function obj.plain(x) return x end
print(obj:get(), obj:get(5), obj.get(obj, 1), obj.plain(7), obj.o(8))
obj.o2 = o
print(obj:o2(9))
settagmethod(tag(nil), "function", function(...) print("nil called", arg.n) return "nf" end)
local nf = nil
print(nf(1, 2, 3))
settagmethod(tag(nil), "function", nil)
function va(...) return arg.n, arg[1], arg[2], arg[3] end
print(va(), va(1), va(1, nil, 3), va(nil, nil))
function fixed(a, b, ...) return a, b, arg.n end
print(fixed(1), fixed(1, 2, 3, 4))
function many() return 1, 2, 3 end
print(va(many()), va(many(), 10), va((many())))
t = {many()}
u = {many(), many()}
print(getn(t), getn(u))
function rec(n) if n <= 0 then return 0 end return n + rec(n - 1) end
print(rec(100))
f = function(x) return x * 2 end
g = f
h = function(y) return y + 1 end
print(g(21), h(1))
