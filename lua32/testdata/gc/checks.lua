T = newtag() x = 1 t = {1, 2; a = 1} l = {3, 1, 2} s1 = "ab" s2 = "cd" nm = "x" ev = "index"
args = {} eargs = {"e"} local z = 1
function f() end function h() return {} end
_ERRORMESSAGE = function(m) end
settagmethod(tag(nil), "gc", function(o) if step then hit = step end end)
-- a table that grows counts more blocks, and growing never collects
function arm() local g = {} local i = 1 while i <= 40 do g[i] = i i = i + 1 end keep = g end
step = nil hit = nil collectgarbage(1) arm()
step = "constructor"
y = {}
step = nil
if hit then print("collects: constructor") else print("does not: constructor") end
step = nil hit = nil collectgarbage(1) arm()
step = "concatenation"
y = s1 .. s2
step = nil
if hit then print("collects: concatenation") else print("does not: concatenation") end
step = nil hit = nil collectgarbage(1) arm()
step = "number concatenation"
y = 1 .. ""
step = nil
if hit then print("collects: number concatenation") else print("does not: number concatenation") end
step = nil hit = nil collectgarbage(1) arm()
step = "closure with an upvalue"
y = function() return %z end
step = nil
if hit then print("collects: closure with an upvalue") else print("does not: closure with an upvalue") end
step = nil hit = nil collectgarbage(1) arm()
step = "function without upvalues"
y = function() end
step = nil
if hit then print("collects: function without upvalues") else print("does not: function without upvalues") end
step = nil hit = nil collectgarbage(1) arm()
step = "Lua call"
y = f()
step = nil
if hit then print("collects: Lua call") else print("does not: Lua call") end
step = nil hit = nil collectgarbage(1) arm()
step = "Lua call making a table"
y = h()
step = nil
if hit then print("collects: Lua call making a table") else print("does not: Lua call making a table") end
step = nil hit = nil collectgarbage(1) arm()
step = "gettable"
y = t.a
step = nil
if hit then print("collects: gettable") else print("does not: gettable") end
step = nil hit = nil collectgarbage(1) arm()
step = "settable"
t.b = 2
step = nil
if hit then print("collects: settable") else print("does not: settable") end
step = nil hit = nil collectgarbage(1) arm()
step = "new global"
brandnew = 1
step = nil
if hit then print("collects: new global") else print("does not: new global") end
step = nil hit = nil collectgarbage(1) arm()
step = "string arithmetic"
y = 12 + "3"
step = nil
if hit then print("collects: string arithmetic") else print("does not: string arithmetic") end
step = nil hit = nil collectgarbage(1) arm()
step = "loop"
local c = 0 while c < 2 do c = c + 1 end
step = nil
if hit then print("collects: loop") else print("does not: loop") end
step = nil hit = nil collectgarbage(1) arm()
step = "tag"
y = tag(x)
step = nil
if hit then print("collects: tag") else print("does not: tag") end
step = nil hit = nil collectgarbage(1) arm()
step = "type"
y = type(x)
step = nil
if hit then print("collects: type") else print("does not: type") end
step = nil hit = nil collectgarbage(1) arm()
step = "tostring of a number"
y = tostring(5)
step = nil
if hit then print("collects: tostring of a number") else print("does not: tostring of a number") end
step = nil hit = nil collectgarbage(1) arm()
step = "tostring of a string"
y = tostring(s1)
step = nil
if hit then print("collects: tostring of a string") else print("does not: tostring of a string") end
step = nil hit = nil collectgarbage(1) arm()
step = "next"
y = next(t, nil)
step = nil
if hit then print("collects: next") else print("does not: next") end
step = nil hit = nil collectgarbage(1) arm()
step = "rawgettable"
y = rawgettable(t, "a")
step = nil
if hit then print("collects: rawgettable") else print("does not: rawgettable") end
step = nil hit = nil collectgarbage(1) arm()
step = "rawsettable"
rawsettable(t, "c", 1)
step = nil
if hit then print("collects: rawsettable") else print("does not: rawsettable") end
step = nil hit = nil collectgarbage(1) arm()
step = "settag"
settag(t, T)
step = nil
if hit then print("collects: settag") else print("does not: settag") end
step = nil hit = nil collectgarbage(1) arm()
step = "newtag"
y = newtag()
step = nil
if hit then print("collects: newtag") else print("does not: newtag") end
step = nil hit = nil collectgarbage(1) arm()
step = "tonumber"
y = tonumber("12")
step = nil
if hit then print("collects: tonumber") else print("does not: tonumber") end
step = nil hit = nil collectgarbage(1) arm()
step = "getn"
y = getn(t)
step = nil
if hit then print("collects: getn") else print("does not: getn") end
step = nil hit = nil collectgarbage(1) arm()
step = "foreach"
foreach(t, function(k, v) end)
step = nil
if hit then print("collects: foreach") else print("does not: foreach") end
step = nil hit = nil collectgarbage(1) arm()
step = "tinsert"
tinsert(t, 5)
step = nil
if hit then print("collects: tinsert") else print("does not: tinsert") end
step = nil hit = nil collectgarbage(1) arm()
step = "tremove"
y = tremove(t)
step = nil
if hit then print("collects: tremove") else print("does not: tremove") end
step = nil hit = nil collectgarbage(1) arm()
step = "sort"
sort(l)
step = nil
if hit then print("collects: sort") else print("does not: sort") end
step = nil hit = nil collectgarbage(1) arm()
step = "call"
y = call(f, args)
step = nil
if hit then print("collects: call") else print("does not: call") end
step = nil hit = nil collectgarbage(1) arm()
step = "getglobal"
y = getglobal(nm)
step = nil
if hit then print("collects: getglobal") else print("does not: getglobal") end
step = nil hit = nil collectgarbage(1) arm()
step = "setglobal"
setglobal(nm, 2)
step = nil
if hit then print("collects: setglobal") else print("does not: setglobal") end
step = nil hit = nil collectgarbage(1) arm()
step = "rawgetglobal"
y = rawgetglobal(nm)
step = nil
if hit then print("collects: rawgetglobal") else print("does not: rawgetglobal") end
step = nil hit = nil collectgarbage(1) arm()
step = "gettagmethod"
y = gettagmethod(T, ev)
step = nil
if hit then print("collects: gettagmethod") else print("does not: gettagmethod") end
step = nil hit = nil collectgarbage(1) arm()
step = "settagmethod"
settagmethod(T, ev, nil)
step = nil
if hit then print("collects: settagmethod") else print("does not: settagmethod") end
step = nil hit = nil collectgarbage(1) arm()
step = "dostring returning a value"
y = dostring("return 1")
step = nil
if hit then print("collects: dostring returning a value") else print("does not: dostring returning a value") end
step = nil hit = nil collectgarbage(1) arm()
step = "dostring returning nothing"
y = dostring("w = 1")
step = nil
if hit then print("collects: dostring returning nothing") else print("does not: dostring returning nothing") end
step = nil hit = nil collectgarbage(1) arm()
step = "error"
y = call(error, eargs, "x", nil)
step = nil
if hit then print("collects: error") else print("does not: error") end
step = nil hit = nil collectgarbage(1) arm()
step = "assert"
assert(1)
step = nil
if hit then print("collects: assert") else print("does not: assert") end
step = nil hit = nil collectgarbage(1) arm()
step = "seterrormethod"
y = seterrormethod(_ERRORMESSAGE)
step = nil
if hit then print("collects: seterrormethod") else print("does not: seterrormethod") end
step = nil hit = nil collectgarbage(1) arm()
step = "rawsetglobal"
rawsetglobal(nm, 3)
step = nil
if hit then print("collects: rawsetglobal") else print("does not: rawsetglobal") end
step = nil hit = nil collectgarbage(1) arm()
step = "type of nil"
y = type(nil)
step = nil
if hit then print("collects: type of nil") else print("does not: type of nil") end
step = nil hit = nil collectgarbage(1) arm()
step = "print of a string"
print(s1)
step = nil
if hit then print("collects: print of a string") else print("does not: print of a string") end
step = nil hit = nil collectgarbage(1) arm()
step = "print of nothing"
print()
step = nil
if hit then print("collects: print of nothing") else print("does not: print of nothing") end
step = nil hit = nil collectgarbage(1) arm()
step = "call with options"
y = call(f, args, "x")
step = nil
if hit then print("collects: call with options") else print("does not: call with options") end
step = nil hit = nil collectgarbage(1) arm()
step = "call with options and a handler"
y = call(f, args, "x", f)
step = nil
if hit then print("collects: call with options and a handler") else print("does not: call with options and a handler") end
step = nil hit = nil collectgarbage(1) arm()
step = "nextvar"
y = nextvar(nm)
step = nil
if hit then print("collects: nextvar") else print("does not: nextvar") end
step = nil hit = nil collectgarbage(1) arm()
step = "foreachvar"
y = foreachvar(f)
step = nil
if hit then print("collects: foreachvar") else print("does not: foreachvar") end
step = nil hit = nil collectgarbage(1) arm()
step = "copytagmethods"
y = copytagmethods(T, T)
step = nil
if hit then print("collects: copytagmethods") else print("does not: copytagmethods") end
settagmethod(tag(nil), "gc", nil)
