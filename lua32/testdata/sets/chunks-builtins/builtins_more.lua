-- dostring of precompiled text, of text with a zero byte, of blanks; call's checks before and after
-- its handler is in place (a nil or non-function to call fails inside, with the handler)
_ERRORMESSAGE = function(m) print('error') end
print(call(dostring, {'\27Lua'}, 'x'))
print(call(dostring, {'return 1\0 + 1'}, 'x'))
print(call(dostring, {'return "a\0b"'}, 'x'))
print(dostring('return 1;'))
print(dostring('x = 1 return'))
print(dostring(' '))
print(dostring('return dostring("return 5")'))
print(dostring(5))
print(dostring('return 1', 5))
function h(m) print('h') end
old = _ERRORMESSAGE
function f() return 1 end
print(call(call, {nil, {}, 'x', h; n = 4}, 'x'), _ERRORMESSAGE == old) _ERRORMESSAGE = old
print(call(call, {f, 5, 'x', h}, 'x'), _ERRORMESSAGE == old) _ERRORMESSAGE = old
print(call(call, {f, {}, {}, h}, 'x'), _ERRORMESSAGE == old) _ERRORMESSAGE = old
print(call(call, {5, {}, 'x', h}, 'x'), _ERRORMESSAGE == old) _ERRORMESSAGE = old
print(call(call, {f, {n = 'x'}, 'x', h}, 'x'), _ERRORMESSAGE == old) _ERRORMESSAGE = old
T = newtag()
settagmethod(T, 'getglobal', function(n, v) print('gg') error('in gg') end)
_ERRORMESSAGE = settag({}, T)
print(call(call, {f, {}, 'x', h}, 'x'), rawgetglobal('_ERRORMESSAGE') == h)
rawsetglobal('_ERRORMESSAGE', old)
