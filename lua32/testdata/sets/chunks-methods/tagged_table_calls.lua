-- Tables called through their tag's "function" method, by every way a value is called.
T = newtag()
settagmethod(T, "function", function(self, a, b) print("T", self.name, a, b) return "t" end)
t = settag({name = "t"}, T)
print(t(1, 2))
print(call(t, {3, 4}))
-- a method that is such a table
U = newtag()
settagmethod(U, "function", function(self, x, y) local nx = x if type(x) == "table" then nx = x.name end print("U", self.name, nx, y) return "u" end)
adder = settag({name = "adder"}, U)
settagmethod(T, "add", adder)
print(t + 5)
settagmethod(T, "index", adder)
print(t.missing)
-- a method of a method, two tables deep
V = newtag()
settagmethod(V, "function", adder)
deep = settag({name = "deep"}, V)
print(deep("p", "q"))
-- a table retagged from a tag without the method, and one whose method is cleared
W = newtag()
w = settag({name = "w"}, W)
print(call(function() return w() end, {}, "x", nil))
settag(w, T)
print(w(7))
settagmethod(T, "function", nil)
print(call(function() return t() end, {}, "x", nil))
-- a plain table while the tag of all tables has the method
settagmethod(tag({}), "function", function(self, a) print("plain", a) return "p" end)
p = {}
print(p(9))
print(call({}, {10}))
-- its "gc" method is a table too
G = newtag()
log = ""
settagmethod(G, "gc", settag({}, U))
settagmethod(U, "function", function(self, x) log = log .. "g" .. x.n end)
settag({n = 1}, G) settag({n = 2}, G)
collectgarbage()
print(log)
