-- methods set after a table was watched for its tag's "gc" method reach it, and clearing them
-- leaves it a plain table of the tag again
T = newtag()
settagmethod(T, "gc", function(t) print("gc", t.id) end)
t = settag({id = "t"}, T)
settagmethod(T, "index", function(t, k) return "index " .. k end)
settagmethod(T, "settable", function(t, k, v) rawsettable(t, k, v .. "!") end)
settagmethod(T, "function", function(t, a) return "called " .. a end)
settagmethod(T, "lt", function(a, b) return 1 end)
print(t.x)
t.y = "set"
print(rawgettable(t, "y"))
print(t("a"))
print(t < t)
settagmethod(T, "index", nil)
settagmethod(T, "settable", nil)
settagmethod(T, "function", nil)
print(t.x)
t.z = "plain"
print(t.z)
print(call(function() return t("b") end, {}, "x", nil))
t = nil
collectgarbage()
print("end")
