-- reading and writing tables: index, gettable, settable; indexing what is no table
function E(m) print("  error") end
function try(f) print(call(f, {}, "x", E)) end
t = {a = 1, [1] = "one", [2.5] = "half", ["b c"] = 2}
print(t.a, t[1], t[2.5], t["b c"], t.missing, t[3], t["a"])
t.x = nil t[1] = nil
print(t.x, t[1])
try(function() return t[nil] end)
try(function() t[nil] = 1 end)
try(function() local n = nil return n.x end)
try(function() local one = 1 return one.x end)
try(function() local s = "str" return s.len end)
try(function() local s = "str" s.x = 1 end)
try(function() undefined.x = 1 end)
try(function() return print.x end)
T = newtag()
settagmethod(T, "index", function(t, k) print("index", k) return "dflt" end)
o = settag({present = "here"}, T)
print(o.present, o.absent, o[1], rawgettable(o, "absent"))
settagmethod(T, "gettable", function(t, k) print("gettable", k) return rawgettable(t, k) or "raw-nil" end)
print(o.present, o.absent)
settagmethod(T, "gettable", nil)
settagmethod(T, "settable", function(t, k, v) print("settable", k, v) rawsettable(t, k, v .. "!") end)
o.new = "v"
o.present = "w"
print(rawgettable(o, "new"), rawgettable(o, "present"))
rawsettable(o, "raw", 1)
print(rawgettable(o, "raw"))
settagmethod(tag({}), "index", function(t, k) print("all tables index", k) return 0 end)
p = {}
print(p.x, p[5], o.absent)
settagmethod(tag({}), "index", nil)
print(p.x)
settagmethod(tag(nil), "gettable", function(t, k) print("nil gettable", k) return "ng" end)
local n = nil
print(n.field, n[1])
settagmethod(tag(nil), "gettable", nil)
settagmethod(tag(nil), "settable", function(t, k, v) print("nil settable", k, v) end)
local m = nil
m.field = 5
settagmethod(tag(nil), "settable", nil)
settagmethod(tag(1), "gettable", function(t, k) print("number gettable", t, k) return t * 2 end)
local num = 21
print(num.x)
settagmethod(tag(1), "gettable", nil)
settagmethod(tag("s"), "gettable", function(t, k) print("string gettable", t, k) return k end)
local str = "s"
print(str.key, str[3])
settagmethod(tag("s"), "gettable", nil)
