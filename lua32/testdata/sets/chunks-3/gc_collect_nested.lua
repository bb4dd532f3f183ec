-- "gc" methods that collect inside a collection: each nested collection ends with nil's method
T = newtag()
m = 0
settagmethod(T, "gc", function(t) m = m + 1 collectgarbage() end)
keep = {settag({}, T), settag({}, T)}
n = 0
settagmethod(tag(nil), "gc", function(x) n = n + 1 if n < 3 then collectgarbage() end end)
keep = nil
collectgarbage()
print(n, m)
settagmethod(tag(nil), "gc", nil)
