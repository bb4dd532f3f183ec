-- A plain table set as a tag method is called through the "function" method of every table, with
-- itself first: on a user tag's events, the globals' events, the built-in tags', a collection's,
-- and as a method named by a word the host language reserves.
local u = newtag()
local m = {r = 42}
local t = settag({}, u)
local name = function(v)
  if v == %t then return "t" elseif v == %m then return "m"
  elseif type(v) == "table" or type(v) == "function" then return "a " .. type(v) else return v end
end
_ERRORMESSAGE = function(e) print("error:", e) end
-- without the "function" method of every table it is no function
settagmethod(u, "add", m)
print(call(function() return %t + 1 end, {}, "x"))
settagmethod(tag({}), "function", function(self, a, b, c)
  print("function method", %name(self), %name(a), %name(b), %name(c))
  return self.r
end)
local events = {"index", "gettable", "settable", "add", "concat", "lt", "unm", "getglobal", "setglobal", "function"}
local i = 1
while events[i] do settagmethod(u, events[i], m) i = i + 1 end
print(t.x)
print(t + 1)
print(1 .. t)
print(t < 2)
t[1] = 5
print(-t)
print(t(7))
g = t
print(g)
g = 3
print(g)
settagmethod(tag(nil), "getglobal", m)
print(undefinedglobal)
settagmethod(tag(nil), "getglobal", nil)
settagmethod(tag(nil), "function", m)
print(undefinedfunction(1))
settagmethod(tag(nil), "gettable", m)
local n = nil
print(n.field)
settagmethod(tag(1), "gettable", m)
local x = 5
print(x.field)
settagmethod(tag("s"), "function", m)
local s = "text"
print(s(1, 2))
settagmethod(tag(print), "setglobal", m)
p2 = print
p2 = 1
print(rawgetglobal("p2") == print)
local v = newtag()
settagmethod(v, "gc", m)
settag({}, v)
collectgarbage()
local o = {}
o["in"] = {r = "in table"}
o["for"] = {r = "for table"}
print(o:in(3))
print(o["for"](o, 4))
