-- Tag methods that are Lua functions, called for "index", "gettable", arithmetic and a value that is
-- not a function: each recursion stops at the same depth, an error in a method unwinds through it,
-- and a call through "function" gives the results asked for, also as a tail call.
T = newtag()
o = settag({}, T)
function depth(event, method, run)
  d = 0
  settagmethod(T, event, method)
  local ok = call(run, {}, "x", nil)
  settagmethod(T, event, nil)
  print(event, ok, d)
end
depth("index", function(t, k) d = d + 1 return t[k] end, function() return o.x end)
depth("index", function(t, k) d = d + 1 return t[k] end, function() return o[2] end)
depth("gettable", function(t, k) d = d + 1 return t[k] end, function() return o[1] end)
depth("gettable", function(t, k) d = d + 1 return t.y end, function() return o.y end)
depth("add", function(a, b) d = d + 1 return a + b end, function() return o + 1 end)
depth("sub", function(a, b) d = d + 1 return a - b end, function() return 1 - o end)
depth("mul", function(a, b) d = d + 1 return b * a end, function() return "2" * o end)
depth("div", function(a, b) d = d + 1 return a / b end, function() return o / o end)
depth("function", function(self, x) d = d + 1 return self(x) end, function() return o(1) end)
depth("function", function(self, x) d = d + 1 return self(x, x) end, function() o(1) end)

settagmethod(T, "add", function(a, b) error("in add") end)
print(call(function() return o + 1 end, {}, "x", nil))
settagmethod(T, "add", function(a, b, event) return event end)
local e = o + 1
print(e, 1 + o, o + o)
settagmethod(T, "index", function(t, k) return k .. "!" end)
print(o.name, o[3], o["x"] .. o.y)

settagmethod(T, "function", function(self, a, b, c) return a, b, c end)
print(o(1, 2, 3))
local x, y, z = o(4, 5)
print(x, y, z)
function tail() return o(6, 7, 8) end
print(tail())
print((o(9, 10)))
t = {o(1), o(2, 3)}
print(t[1], t[2], t[3], getn(t))
