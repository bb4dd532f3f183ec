-- a table moved between two tags with "gc" methods gets its method once, the new tag's
A = newtag()
B = newtag()
settagmethod(A, "gc", function(t) print("A", t.n) end)
settagmethod(B, "gc", function(t) print("B", t.n) end)
local t = settag({n = 1}, A)
settag(t, B)
t = nil
collectgarbage()
-- methods set after a table was watched reach it: a new "gc" method and an "index" method
local w = settag({n = 2}, A)
settagmethod(A, "gc", function(t) print("A2", t.n) end)
settagmethod(A, "index", function(t, k) return "idx " .. k end)
print(w.x)
w = nil
collectgarbage()
-- nil's "gc" method runs at the end of every collection
c = 0
settagmethod(tag(nil), "gc", function(x) c = c + 1 end)
collectgarbage()
collectgarbage()
collectgarbage()
settagmethod(tag(nil), "gc", nil)
print(c)
