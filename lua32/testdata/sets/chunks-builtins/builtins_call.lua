-- call: arguments and n, options p and x, refusals, callable tables and "function" methods; print
-- with a tostring of the script's
_ERRORMESSAGE = function(m) print('error') end
function try(f, args) local r = call(f, args, 'xp') if r then print('results', r.n, r[1], r[2]) end end
print('-- call')
function f(...) return arg.n, arg[1], arg[2] end
print(call(f, {}))
a, b, c = call(f, {1, 2}) print(a, b, c)
a, b, c = call(f, {1, nil, 3}) print(a, b, c)
a, b, c = call(f, {n = 2}) print(a, b, c)
r = call(f, {7}, 'p') print(r.n, r[1], r[2], r[3])
r = call(f, {7}, 'px') print(r.n, r[1], r[2], r[3])
print(call(f, {7}, 'zzz'))
try(call, {}) try(call, {f}) try(call, {f, 5}) try(call, {5, {}}) try(call, {nil, {}; n = 2}) try(call, {f, {}, {}})
print(call(call, {f, {1}}))
print(call(print, {}, 'x'))
print(call(error, {'e'}, 'x'))
print(call(error, {'e'}, 'p x'))
a = call(function() return nil end, {}, 'p') print(a.n)
T = newtag() settagmethod(T, 'function', function(self, x) print('T called', tag(self) == T, x) return 'tf' end)
o = settag({}, T) print(call(o, {'q'}))
print(o('direct'))
try(call, {{}, {}})
settagmethod(tag(nil), 'function', function(self, x) print('nil called', self, x) return 'nf' end)
print(call(nil, {'q'}, 'x'))
settagmethod(tag(nil), 'function', nil)
settagmethod(tag(1), 'function', function(self, x) print('number called', self, x) return 'numf' end)
print(call(5, {'q'}, 'x'))
settagmethod(tag(1), 'function', nil)
print('-- print and tostring')
tostring = function(x) return '<' .. type(x) .. '>' end
print(1, 'a', nil)
tostring = function(x) return 5 end
call(print, {1}, 'x')
print()
