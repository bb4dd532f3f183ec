-- and, or, not: values, one priority grouped from the left, 0 and "" are true
print(1 and 2, nil and 2, 1 or 2, nil or 2, nil or nil, nil and nil, 0 and "zero", "" or 1)
print(not nil, not 1, not 0, not "", not not nil, not not 5, not {})
print(1 or nil and nil, nil and 1 or 2, 1 and nil or 3, nil or 1 and 2, 1 and 2 or 3 and 4)
print(1 < 2 and "y" or "n", 2 < 1 and "y" or "n", not (1 < 2) or "alt", not nil and not nil)
x = nil y = 7
print(x and x.f, y and y + 1, x or y, y or x, x == nil and "nil" or "set")
function f(v) print("f", v) return v end
print(f(nil) and f(1), f(1) and f(2), f(nil) or f(3), f(4) or f(5))
print(f(1) and f(nil) or f(6))
local a, b = 1, nil
if a and not b then print("a and not b") end
if b or a then print("b or a") end
if not (a and b) then print("not (a and b)") end
if nil or nil or 1 then print("third") end
while b do print("never") end
t = {1 < 2, 2 < 1, not nil, 1 and nil, nil or 0}
print(t[1], t[2], t[3], t[4], t[5], getn(t))
c = 1 > 2 print(c, type(c))
d = 1 == 1 print(d, type(d))
print(1 and 2 and 3 and 4, nil or nil or nil or 5, 1 and 2 and nil and 4, nil or 2 or 3)
print((nil or 1) and (nil and 2), not 1 == nil, not (1 == nil))
