-- The depth of the next overflow after the stack grew for a call's many arguments or nested loads,
-- and recursion through sort's order function and its "lt" method: the stack each takes and where
-- it is checked decide them. Each overflow leaves the stack larger, so every line counts.
function r1(a) depth = depth + 1 r1(a) end
function measure(code) depth = 0 call(dostring, {code}, "x", function(m) end) return depth end
function many(n, f) local t = {} local i = 1 while i <= n do t[i] = i i = i + 1 end return call(f, t) end
function va(...) return arg.n end
function two(a, b) return a end
print(many(125, va), measure("r1(1)"))
print(many(250, two), measure("r1(1)"))
print(many(251, va), measure("r1(1)"))
print(many(1000, va), measure("r1(1)"))
print(many(2001, two), measure("r1(1)"))
print(many(1, type), many(2, type), measure("r1(1)"))
function nest(n) if n > 0 then return dostring("return nest(" .. (n - 1) .. ")") end return 0 end
print(nest(50), measure("r1(1)"))
function order(a, b) depth = depth + 1 sort({2, 1}, order) return a < b end
function order3(a, b) local x, y, z = 1, 2, 3 depth = depth + 1 local r = sort({3, 2, 1, 5, 4}, order3) return a < b end
depth = 0 print(call(sort, {{2, 1}, order}, "x", function(m) print(m) end), depth)
depth = 0 print(call(sort, {{2, 1}, order3}, "x", function(m) print(m) end), depth)
tg = newtag()
function mk() local t = {} settag(t, tg) return t end
settagmethod(tg, "lt", function(a, b) depth = depth + 1 sort({mk(), mk()}) return 1 end)
depth = 0 print(call(sort, {{mk(), mk()}}, "x", function(m) print(m) end), depth)
print(measure("r1(1)"))
