-- tostring, tonumber (bases), type, tag, newtag, settag, assert, error, dostring, collectgarbage,
-- print, _VERSION and _ALERT: results and errors
_ERRORMESSAGE = function(m) print('error') end
function try(f, args) local r = call(f, args, 'xp') if r then print('results', r.n, r[1], r[2]) end end
print('-- tostring')
print(tostring(1), tostring(-0.5), tostring(1e20), tostring(1/3), tostring('s'), tostring(nil), tostring(123456789))
print(tostring(3.0), tostring(-0), tostring(16777216), tostring(1e-5), tostring(100), tostring(1e15), tostring(0.1))

print(type(tostring({})), type(tostring(print)))
print('-- tonumber')
print(tonumber('10'), tonumber(' 10 '), tonumber('0x10'), tonumber('1e2'), tonumber('abc'), tonumber(''), tonumber(nil))
print(tonumber('10', 16), tonumber('ff', 16), tonumber('FF', 16), tonumber('zz', 36), tonumber('8', 8), tonumber('777', 8))
print(tonumber(' 11 ', 2), tonumber('11', 10), tonumber(15, 16), tonumber('-ff', 16), tonumber('1.5', 10))
print(tonumber('.5'), tonumber('5.'), tonumber('-.5e1'), tonumber('+3'), tonumber('1e'), tonumber(' '), tonumber('3 4'))
try(tonumber, {'10', 1}) try(tonumber, {'10', 37}) try(tonumber, {{}, 16}) try(tonumber, {}) try(tonumber, {'10', 'x'})
print(tonumber({}), tonumber(print), tonumber('10', 0))
print(tonumber('1' .. '0000000000'), tonumber('99999999999', 16))
print('-- type tag')
print(type(1), type('x'), type({}), type(print), type(type), type(nil))
try(type, {}) 
print(tag(1), tag('x'), tag({}), tag(print), tag(function() end), tag(nil))
try(tag, {})
T = newtag() U = newtag() print(U - T, T < 0)
t = settag({}, T) print(tag(t) == T, settag(t, U) == t, tag(t) == U)
try(settag, {t, 99}) try(settag, {t, tag(1)}) try(settag, {5, T}) try(settag, {t}) try(settag, {t, 'x'})
try(settag, {t, tag({})})
try(settag, {t, tag(nil)}) try(settag, {t, tag(print)})
print('-- assert error')
print(assert(1)) try(assert, {nil}) try(assert, {nil, 'msg'}) try(assert, {}) print(assert(0, 'x'))
try(error, {'m'}) try(error, {}) try(error, {nil; n = 1}) try(error, {5}) try(error, {{}})
_ERRORMESSAGE = function(m) print('msg', m) end
call(error, {'hello'}, 'x') call(error, {12}, 'x') call(error, {}, 'x') call(assert, {nil, 'why'}, 'x') call(assert, {nil}, 'x')
_ERRORMESSAGE = function(m) print('error') end
print('-- dostring')
print(dostring('return 1, 2'))
print(dostring('x = 1'))
print(type(dostring('x = 1')))
print(dostring('error(\'inside\')'))
print(dostring('syntax error here'))
print(dostring('return'))
print(dostring('return nil'))
print(dostring('return ...', 'chunkname'))
try(dostring, {}) try(dostring, {5}) try(dostring, {{}})
print(dostring(''))
print(dostring('return arg'))
print(dostring('local a = 1 return a + 1'))
print('-- collectgarbage')
print(type(collectgarbage()), collectgarbage(0) ~= nil)
print('-- print')
print() print(nil) print(1, nil, 2) print('') print('a\0b')
print('-- _VERSION _ALERT')
print(_VERSION)
_ALERT('alert text\n')
old = _ALERT
old_em = nil
_ALERT = function(s) print('alert:', s) end
_ERRORMESSAGE = old_em
