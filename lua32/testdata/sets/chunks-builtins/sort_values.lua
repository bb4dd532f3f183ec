-- sort without an order function compares with the language's `<`: numbers, texts, and the "lt"
-- method of tagged tables; anything else is an error. The arguments, the result and `n`.
_ERRORMESSAGE = function(m) print('error') end
function show(t, n)
  local s = '' local i = 1
  while i <= n do s = s .. tostring(t[i]) .. ' ' i = i + 1 end
  print(s)
end
t = {5, 3, 9, 1, 1, 0.5, -2, 3, 8} sort(t) show(t, 9)
t = {'pear', 'apple', 'Pear', 'a', '', 'apples', '10', '9'} sort(t) show(t, 8)
t = {'10', '9', '1'} sort(t) show(t, 3)
T = newtag()
settagmethod(T, 'lt', function(a, b, e) print('lt', a.k, b.k, e) return a.k < b.k end)
function mk(k) return settag({k = k}, T) end
t = {mk(3), mk(1), mk(2), mk(1), mk(5)}
print(sort(t) == t, t[1].k, t[2].k, t[3].k, t[4].k, t[5].k)
t = {mk(2), 1}
print(call(sort, {t}, 'x'))
t = {3, mk(2)}
print(call(sort, {t}, 'x'))
print(call(sort, {{3, 'a', 1}}, 'x'))
print(call(sort, {{3, nil, 1; n = 3}}, 'x'))
print(call(sort, {{{}, {}}}, 'x'))
print(call(sort, {{print, print}}, 'x'))
U = newtag()
settagmethod(U, 'lt', function(a, b) print('U lt', tag(a) == U, tag(b) == U) return nil end)
t = {settag({}, U), 3} print(call(sort, {t}, 'x') == t, tag(t[1]) == U)
t = {3, settag({}, U)} print(call(sort, {t}, 'x') == t, tag(t[1]) == U)
-- records with equal keys keep the order the quicksort leaves them in
t = {{k = 1, id = 1}, {k = 1, id = 2}, {k = 1, id = 3}}
sort(t, function(a, b) return a.k < b.k end) print(t[1].id, t[2].id, t[3].id)
t = {{k = 2, id = 1}, {k = 1, id = 2}, {k = 2, id = 3}, {k = 1, id = 4}, {k = 2, id = 5}, {k = 1, id = 6}}
sort(t, function(a, b) return a.k < b.k end) print(t[1].id, t[2].id, t[3].id, t[4].id, t[5].id, t[6].id)
-- invalid order functions
print(call(sort, {{3, 1, 3, 2, 3, 1, 2, 3}, function(a, b) return a <= b end}, 'x'))
print(call(sort, {{3, 1, 2, 4, 5}, function(a, b) return 1 end}, 'x'))
print(call(sort, {{3, 1, 2}, function(a, b) return 1 end}, 'x') ~= nil)
-- the arguments and the result
print(call(sort, {{3, 1}, 5}, 'x'))
print(call(sort, {5}, 'x'))
print(call(sort, {}, 'x'))
print(call(sort, {{3, 1}, {}}, 'x'))
t = {} print(sort(t) == t, getn(t))
t = {2, 1; n = 2} sort(t) print(t.n, t[1], t[2])
t = {3, 2, 1; n = 2} sort(t) print(t[1], t[2], t[3])
t = {3, 2, 1; n = '2'} sort(t) print(t[1], t[2], t[3], t.n)
t = {3, 2, 1; n = 2.5} sort(t) print(t[1], t[2], t[3])
t = {3, 2, 1; n = -1} sort(t) print(t[1], t[2], t[3])
t = {4, 3, 2, 1} sort(t, function(a, b) return a > b end) show(t, 4)
r = call(sort, {{3, 1, 2}}, 'p') print(r.n, type(r[1]), r[1][1])
-- an order function's error stops the sort
print(call(sort, {{3, 1, 2}, function(a, b) error('stop') end}, 'x'))
t = {3, 1, 2} print(call(sort, {t, function(a, b) if a == 1 then error('at 1') end return a < b end}, 'x'), t[1], t[2], t[3])
-- an order function that changes the table as it goes: sort reads and writes raw places
t = {5, 4, 3, 2, 1}
sort(t, function(a, b) t[3] = 10 return a < b end) show(t, 5)
-- a tagged table with index, gettable and settable methods is read and written raw
V = newtag()
settagmethod(V, 'index', function(t, i) print('index', i) return 0 end)
settagmethod(V, 'gettable', function(t, i) print('gettable', i) return rawgettable(t, i) end)
settagmethod(V, 'settable', function(t, i, v) print('settable', i, v) rawsettable(t, i, v) end)
t = settag({3, 1, 2}, V) sort(t) print(rawgettable(t, 1), rawgettable(t, 2), rawgettable(t, 3))
t = settag({3, 1, 2; n = 4}, V) print(call(sort, {t}, 'x'))
-- numbers compare in single precision
t = {16777217, 16777216, 1e38, -1e38, 0} sort(t) show(t, 5)
