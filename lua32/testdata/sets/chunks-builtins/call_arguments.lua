-- call passes at most 5744 arguments from a table in a fresh state; more are an error of call's
-- caller, which its 'x' does not catch, and _ERRORMESSAGE is back as it was. (The language then lets
-- through as many as its grown stack holds: only the first attempt is shown.)
_ERRORMESSAGE = function(m) print('error') end
function f(...) return arg.n, arg[1], arg[5744] end
function one(a) return a end
function h(m) print('h', m) end
print(call(f, {n = -5}))
print(call(call, {f, {n = 5745}, 'x', h}, 'x'), _ERRORMESSAGE == h)
print('after')
a, b, c = call(f, {'first'; n = 5744}) print(a, b, c)
t = {'first'; n = 5744} t[5744] = 'last' a, b, c = call(f, t, 'x') print(a, b, c)
print(call(one, {'x'; n = 5744}, 'x'))
print(call(tag, {{}; n = 5744}, 'x'))
