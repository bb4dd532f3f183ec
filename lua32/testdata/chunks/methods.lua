-- Every event's tag method, the values it receives and what its result becomes.
_ERRORMESSAGE = function(m) print("error: " .. m) end
function show(...) local s = "" local i = 1 while i <= arg.n do s = s .. " " .. tostring(arg[i]) i = i + 1 end return s end
tg = newtag()
t = {} settag(t, tg)
u = {} settag(u, tg)
local events = {"add", "sub", "mul", "div", "pow", "lt", "le", "gt", "ge", "concat"}
local i = 1
while events[i] do
  local e = events[i]
  settagmethod(tg, e, function(a, b, ev) print("  " .. ev, type(a), type(b)) return ev end)
  i = i + 1
end
print(t + 1, 2 - t, t * t, "3" / t, t ^ 2, 2 ^ t)
print(t < 1, 1 <= t, t > u, "x" >= t, t .. "s", 1 .. t)
settagmethod(tg, "unm", function(a, b, ev) print("  " .. ev, type(a), type(b)) return -1 end)
print(-t)
settagmethod(tg, "index", function(t, k) print("  index", k) return k .. "!" end)
print(t.a, t[1], rawgettable(t, "a"))
t.b = 2 print(t.b)
settagmethod(tg, "gettable", function(t, k) print("  gettable", k) return 7 end)
print(t.a, t.b, t[3])
settagmethod(tg, "gettable", nil)
settagmethod(tg, "settable", function(t, k, v) print("  settable", k, v) rawsettable(t, k, v .. "") end)
t.c = 5 t[1] = 6 print(rawgettable(t, "c"), rawgettable(t, 1))
settagmethod(tg, "function", function(self, a, b) print("  function", self == t, a, b) return a, b end)
print(t(1, 2))
print(call(t, {3, 4}))
gt = newtag()
g = {} settag(g, gt)
settagmethod(gt, "getglobal", function(n, v) print("  getglobal", n, type(v)) return 42 end)
settagmethod(gt, "setglobal", function(n, old, new) print("  setglobal", n, type(old), new) rawsetglobal(n, new) end)
watched = g
print(watched)
watched = 3
print(watched, rawgetglobal("watched"))
settagmethod(tag(nil), "getglobal", function(n, v) print("  nil getglobal", n) return n .. "?" end)
print(undefinedvar, rawgetglobal("undefinedvar"))
settagmethod(tag(nil), "getglobal", nil)
-- a method of tag 0 answers for values of no other method
settagmethod(tag(nil), "add", function(a, b, ev) return "nil's" end)
print(nil + 1)
-- a table of no tag with methods raises
print(dostring("return {} + 1"), dostring("return {} .. 1"))
