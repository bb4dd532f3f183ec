-- Calls: arguments and results adjusted, varargs, upvalues, methods, functions as values.
function f(a, b, c) return a, b, c end
print(f(1), f(1, 2, 3, 4))
print((f(1, 2)))
local x, y, z, w = f(5, 6)
print(x, y, z, w)
function v(a, ...) return a, arg.n, arg[1], arg[2], arg[3] end
print(v())
print(v(1))
print(v(1, 2, 3))
function many() return 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 end
local t = {many()}
print(getn(t), t[10])
print(many(), "end")
function tail(n) if n == 0 then return "done", n end return tail(n - 1) end
print(tail(100))
function counter()
  local n = {0}
  return function() %n[1] = %n[1] + 1 return %n[1] end
end
local c1, c2 = counter(), counter()
print(c1(), c1(), c2(), c1())
function mk() return function() end end
print(mk() == mk(), counter() == counter())
obj = {n = 3}
function obj:get(k) return self.n + k end
print(obj:get(2), obj.get(obj, 4))
function deep(n) if n == 0 then return 0 end return 1 + deep(n - 1) end
print(deep(900))
local s = 0 local i = 1 while i <= 100 do s = s + i i = i + 1 end print(s)
function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
print(fib(15))
print(type(print), type(f), tag(f), tag(print), tag(mk()))
local up = 10
local g = function(a) return a + %up end
up = 20
print(g(1))
print(dostring("return 1, 2, 3"))
print(call(f, {7, 8, 9}))
