-- A function without upvalues is one value however often it is evaluated, made first where it is
-- first evaluated (before or after collections); a function with upvalues is a new value each time.
function plain() return function(a) return a + 1 end end
function captured(x) return function(a) return a + %x end end
-- A prototype only ever closed with upvalues, holding one that captures nothing.
function outer(x)
  local inner = function(a) return a * 2 end
  return function(a) return %inner(a) + %x end, inner
end

print(plain() == plain(), plain()(1))
print(captured(1) == captured(1), captured(3)(1))
local f1, i1 = outer(10)
collectgarbage()
local f2, i2 = outer(10)
print(f1 == f2, i1 == i2, f1(1), f2(2), i2(5))

-- First evaluated only after collections of much garbage, then kept across more.
function late() return function() return "late" end end
local i = 1
while i <= 300 do local t = {i, i .. "x"} i = i + 1 end
collectgarbage()
local l1 = late()
i = 1
while i <= 300 do local t = {captured(i)} i = i + 1 end
collectgarbage()
print(l1 == late(), l1())

-- Many closures of one prototype, each keeping its own upvalue.
local fs = {}
i = 1
while i <= 100 do fs[i] = captured(i) i = i + 1 end
collectgarbage()
local sum = 0
i = 1
while i <= 100 do sum = sum + fs[i](0) i = i + 1 end
print(sum, fs[1] == fs[2])

-- Functions kept only in a table whose defining function is gone.
local k1, k2 = outer(1)
local keep = {k1, k2}
outer = nil
collectgarbage()
print(keep[1](1), keep[2](1), type(keep[2]))
