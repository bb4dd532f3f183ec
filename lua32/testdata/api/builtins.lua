-- The built-in functions' results: what each gives back, its second results and its list counts.
_ERRORMESSAGE = function(m) print("error:", m) end
function show(...) print(arg.n, arg[1], arg[2], arg[3]) end

print(type(1), type("a"), type({}), type(print), type(nil), type(type))
show(type(function() end))
print(tag(1), tag("a"), tag({}), tag(print), tag(nil), tag(function() end))
print(tostring(12), tostring("x"), tostring(nil), tostring(0.1), tostring(-0), tostring(1e16))
print(tonumber("12"), tonumber(" 1e2 "), tonumber("0x10"), tonumber("z"), tonumber(nil), tonumber({}))
print(tonumber("ff", 16), tonumber("  -17  ", 8), tonumber("z", 36), tonumber("8", 8), tonumber("", 10))
print(tonumber(" ", 1), tonumber("1", 1), tonumber("10", 2), tonumber("12", 10))
call(tonumber, {"1", 99}, "x")
call(tonumber, {"1", -1}, "x")

t = {10, 20, 30}
print(getn(t), getn({n = 7}), getn({n = "7"}), getn({}), getn({[2.5] = 1, [1] = 1}))
tinsert(t, 40) tinsert(t, 1, 5)
print(t.n, t[1], t[2], t[3], t[4], t[5])
print(tremove(t), tremove(t, 1), t.n, t[1], t[2], t[3], t[4])
show(tremove({}))
u = {n = 0} tinsert(u, "a") tinsert(u, 3, "c")
print(u.n, u[1], u[2], u[3])

l = {5, 3, 8, 1, 9, 2, 7}
sort(l) print(l[1], l[2], l[3], l[4], l[5], l[6], l[7])
sort(l, function(a, b) return a > b end) print(l[1], l[2], l[3], l[4], l[5], l[6], l[7])
w = {"pear", "apple", "fig"} sort(w) print(w[1], w[2], w[3])
print(sort({}) ~= nil)

print(foreachi({"a", "b", "c"}, function(i, v) if v == "b" then return i end end))
print(foreachi({"a", "b"}, function(i, v) end))
print(foreach({x = 1}, function(k, v) return k .. v end))
n = 0 foreach({1, 2, 3}, function(k, v) n = n + v end) print(n)

print(next({}, nil), next({7}, nil))
print(rawgettable({a = 1}, "a"), rawgettable({}, 1))
r = {} print(rawsettable(r, "k", 2), r.k)
print(rawsetglobal("g1", 4), g1, rawgetglobal("g1"))
print(setglobal("g2", 5), g2, getglobal("g2"))

show(call(function(a, b) return a + b, a .. b end, {1, 2}))
show(call(function(a, b) return a end, {1, 2; n = 1}))
p = call(function(...) return arg.n, 2, 3 end, {1, 2, 3}, "p")
print(p.n, p[1], p[2], p[3])
show(call(function() error("caught") end, {}, "x"))
show(call(function() return 1 end, {}, "", nil))
function h(m) print("handler", m) end
a, b, c = call(function() return 1 end, {}, "", h)
print(a, b == h, c)
show(call(function() error("x") end, {}, "x", h))
print(_ERRORMESSAGE ~= h)

show(dostring("return 1, 2"))
show(type(dostring("x = 1")))
show(dostring("error('in dostring')"))
_ERRORMESSAGE = function(m) print("error: a syntax error") end
show(dostring("x = = 1"))
_ERRORMESSAGE = function(m) print("error:", m) end
show(dostring("return 3", "named"))
print(_VERSION)
print(assert(1), call(assert, {nil, "why"}, "x"), call(assert, {nil}, "x"))
print(newtag() - newtag())
print(collectgarbage(1000) >= 0)
a, b = type(1) print(a, b)
a, b = type({}) print(a, b)
a, b = tag(1) print(a, b)
a, b = next({5}, nil) print(a, b)
a, b = nextvar(nil) print(type(a), b ~= nil)
a, b, c = dostring("return 1, 2") print(a, b, c)
a, b = tremove({n = 0}) print(a, b)
a, b = foreach({}, print) print(a, b)
a, b = settagmethod(newtag(), "add", print) print(a, b)
a, b = collectgarbage() print(type(a), b)
call(print, {1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41}, "x")
print(tostring(16777216+1), 16777216 + 1, tonumber("16777217"))
print(tinsert({}, 1), tinsert({}, 1, 2, 3))
t = {n = 2.7} tinsert(t, "x") print(t.n, t[3], t[2], t[3.7])
t = {1, 2, 3} tinsert(t, 0, "z") print(t[0], t[1], t.n)
t = {1, 2, 3} tinsert(t, 6, "z") print(t[3], t[4], t[6], t.n)
t = {1, 2, 3} print(tremove(t, 5), t.n)
t = {1, 2, 3} print(tremove(t, 0), t[0], t[1], t.n)
print(getn({n = -3}), getn({n = 1.5}))
print(seterrormethod(print) == nil)
-- foreach goes on when its function clears the current field or makes the table grow
t = {a = 1, b = 2, c = 3, d = 4}
n = 0 foreach(t, function(k, v) %t[k] = nil n = n + 1 end) print(n, next(t, nil))
t = {a = 1} n = 0
foreach(t, function(k, v) n = n + 1 if n < 3 then %t["x" .. n] = n end end)
print(n > 0, t.x1)
-- call takes as many arguments as its stack grows to
big = {} i = 1 while i <= 600 do big[i] = i i = i + 1 end
function count(...) return arg.n, arg[arg.n] end
a, b = call(count, big) print(a, b)
