-- call takes as many arguments from its table as the stack holds at first: 5744 at the top and
-- inside a function with a handler.
T = {}
local i = 1
while i <= 5744 do T[i] = i i = i + 1 end
function f(...) return arg.n end
print(call(f, T))
function g(a, b, c)
  local x, y, z = 1, 2, 3
  return call(f, T, "x", function(m) print("H", m) end)
end
print(g(1, 2, 3))
