-- seterrormethod(f) sets _ERRORMESSAGE to f as an assignment would (the "getglobal" and "setglobal"
-- methods of the values apply) and gives the old value; f must be a function, Lua's or C's.
_ERRORMESSAGE = function(m) print("handler:", m) end
local h = _ERRORMESSAGE
print(type(seterrormethod))
print(call(seterrormethod, {1}, "x"))
print(call(seterrormethod, {}, "x"))
local t = {nil}
t.n = 1
print(call(seterrormethod, t, "x"))
print(call(seterrormethod, {"s"}, "x"))
print(call(seterrormethod, {{}}, "x"))
print(seterrormethod(print) == h, _ERRORMESSAGE == print)
print(seterrormethod(h) == print, _ERRORMESSAGE == h)
print(seterrormethod(h, 2) == h)
_ERRORMESSAGE = 5
print(seterrormethod(h))
-- the methods of an assignment
local f = function(m) print("f:", m) end
settagmethod(tag(h), "setglobal", function(name, old, new) print("setglobal", name) rawsetglobal(name, new) end)
print(seterrormethod(f) == h)
settagmethod(tag(h), "setglobal", nil)
rawsetglobal("_ERRORMESSAGE", nil)
settagmethod(tag(nil), "getglobal", function(name, v) print("getglobal nil", name) return 7 end)
settagmethod(tag(nil), "setglobal", function(name, v, new) print("setglobal nil", name) rawsetglobal(name, new) end)
print(seterrormethod(h))
settagmethod(tag(nil), "getglobal", nil)
settagmethod(tag(nil), "setglobal", nil)
-- the new method reports the next error, which ends the chunk
print(seterrormethod(f) == h)
error("stops here")
print("never printed")
