-- collectgarbage: its result is a number, its limit a number when given (nil and text refused, a
-- numeric text taken); nextvar gives what a read of the variable gives
_ERRORMESSAGE = function(m) print('error') end
print(call(collectgarbage, {'x'}, 'x') ~= nil, call(collectgarbage, {{}}, 'x') ~= nil, call(collectgarbage, {'10'}, 'x') ~= nil)
print(call(collectgarbage, {nil; n = 1}, 'x') ~= nil, call(collectgarbage, {1.5}, 'x') ~= nil)
print(call(collectgarbage, {print}, 'x') ~= nil, call(collectgarbage, {' 12 '}, 'x') ~= nil)
print(type(collectgarbage()), type(collectgarbage(100000)), type(collectgarbage(-5)), type(collectgarbage(0)))
T = newtag()
settagmethod(T, 'getglobal', function(n, v) return 'G' end)
zzz = settag({}, T)
k, v = nextvar(nil)
while k do if k == 'zzz' then print('nextvar', v, tag(v) == T) end k, v = nextvar(k) end
print(getglobal('zzz'), tag(rawgetglobal('zzz')) == T)
