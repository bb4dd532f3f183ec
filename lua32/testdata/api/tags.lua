-- Tags and their methods: which events each tag takes, settagmethod's and gettagmethod's values,
-- copytagmethods, settag, and the errors of each.
_ERRORMESSAGE = function(m) print("error:", m) end
events = {"gettable", "settable", "index", "getglobal", "setglobal", "add", "sub", "mul", "div",
          "pow", "unm", "lt", "le", "gt", "ge", "concat", "gc", "function"}
T = newtag()
tags = {0, -1, -2, -3, -4, -5, T}
f = function() end
foreachi(tags, function(i, tg)
  local line = {tg .. ":"}
  foreachi(events, function(j, e)
    local r = call(function(t, e, f) settagmethod(t, e, f) return 1 end, {%tg, e, %f}, "x")
    if r then
      %line[1] = %line[1] .. " " .. e
      settagmethod(%tg, e, nil)
    end
  end)
  print(line[1])
end)
print(settagmethod(T, "add", f) == nil, settagmethod(T, "add", print) == f, gettagmethod(T, "add") == print)
print(settagmethod(T, "add", nil) == print, gettagmethod(T, "add"))
call(settagmethod, {T, "nothing", f}, "x")
call(settagmethod, {T - 1, "add", f}, "x")
call(settagmethod, {1, "add", f}, "x")
call(gettagmethod, {T - 1, "add"}, "x")
call(gettagmethod, {T, "bogus"}, "x")
call(settagmethod, {T, "add"}, "x")
U = newtag()
settagmethod(U, "add", f) settagmethod(U, "index", print)
print(copytagmethods(T, U) == T, gettagmethod(T, "add") == f, gettagmethod(T, "index") == print)
settagmethod(U, "add", nil) copytagmethods(T, U)
print(gettagmethod(T, "add"), gettagmethod(T, "index") == print)
call(copytagmethods, {T, T - 5}, "x")
call(copytagmethods, {-3, U}, "x")
t = {}
print(settag(t, T) == t, tag(t) == T)
call(settag, {t, -3}, "x")
call(settag, {t, T - 9}, "x")
call(settag, {t, 0}, "x")
call(settag, {1, T}, "x")
print(tag(t) == T)
-- the methods of a tagged table's global
settagmethod(T, "getglobal", function(n, v) print("getglobal", n, tag(v) == %T) return "got" end)
settagmethod(T, "setglobal", function(n, old, new) print("setglobal", n, tag(old) == %T, new) end)
local tt = rawgetglobal("t")
rawsetglobal("g", tt)
print(g)
g = 3
print(rawgetglobal("g") == tt, getglobal("g"))
setglobal("g", 4)
rawsetglobal("g", 5)
print(rawgetglobal("g"))
settagmethod(T, "getglobal", nil) settagmethod(T, "setglobal", nil)
-- nil's methods for globals
settagmethod(tag(nil), "getglobal", function(n, v) return "none " .. n end)
print(undefinedName, getglobal("other"), rawgetglobal("other"))
settagmethod(tag(nil), "getglobal", nil)
