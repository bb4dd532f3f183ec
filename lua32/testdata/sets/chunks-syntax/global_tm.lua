-- globals: getglobal and setglobal methods, rawgetglobal, rawsetglobal, undefined names
function E(m) print("  error") end
function try(f) print(call(f, {}, "x", E)) end
print(undefinedname, rawgetglobal("undefinedname"))
settagmethod(tag(nil), "getglobal", function(name, v) print("getglobal", name, v) return "G:" .. name end)
print(nothere, rawgetglobal("nothere"), getglobal("nothere"))
x = 1
print(x)
settagmethod(tag(nil), "getglobal", nil)
settagmethod(tag(nil), "setglobal", function(name, old, new) print("setglobal nil", name, old, new) rawsetglobal(name, new) end)
fresh = 5
fresh = 6
print(fresh)
settagmethod(tag(nil), "setglobal", nil)
T = newtag()
settagmethod(T, "getglobal", function(name, v) print("getglobal T", name, type(v)) return v end)
settagmethod(T, "setglobal", function(name, old, new) print("setglobal T", name, type(old), type(new)) rawsetglobal(name, new) end)
g = settag({}, T)
local copy = g
g = 1
print(g)
g = copy
print(type(g))
print(type(rawgetglobal("g")))
setglobal("g", 2)
print(rawgetglobal("g"))
h = settag({}, T)
a, h, b = 1, 2, 3
print(a, h, b)
settagmethod(tag(nil), "getglobal", function(name) error("undefined " .. name) end)
try(function() return missing_one end)
settagmethod(tag(nil), "getglobal", nil)
function f() return "f" end
try(function() settagmethod(tag(f), "getglobal", function(name, v) return v end) end)
print(f())
