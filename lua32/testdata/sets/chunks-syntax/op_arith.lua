-- + - * / and unary minus: numbers, texts that read as numbers, single precision, errors
function E(m) print("  error") end
function try(f) print(call(f, {}, "x", E)) end
print(1 + 2, 7 - 10, 6 * 7, 7 / 2, -3, - -3, -(2 - 5))
print(0.1 + 0.2, 1 / 3, 2 / 3, 16777216 + 1, 16777217, 1e38 * 10, -1e38 * 10)
print(1 / 0, -1 / 0, 0 / 0 ~= 0 / 0, 5 - 5, -0, 0 * -1)
print(2 + 3 * 4, (2 + 3) * 4, 10 - 4 - 3, 64 / 4 / 2, -2 * -3, 2 - -3)
print("10" + 1, "3" * "4", " 5 " + 1, "1e2" + 0, "0.5" * 2, "-3" - 1, 1 - "  -2")
print(3.14159265358979, 100000000, 123456789, 0.000001, 1e-10, 1e15)
print(12345678901234567890, 1.5e30, 255 / 256, 1e7 + 0.5, 4294967296 + 1)
x = 5 y = "6"
print(x + y, y + x, y * y, -y, x - y - y)
local a, b = 2, "3"
print(a * b, b / a, -a, -b, a + a + a + b)
try(function() return 1 + nil end)
try(function() return "abc" + 1 end)
try(function() return 1 - {} end)
try(function() return {} * 2 end)
try(function() return -{} end)
try(function() return -nil end)
try(function() return -"x" end)
try(function() return "0x10" + 0 end)
try(function() return "1e" + 0 end)
try(function() return "" + 1 end)
try(function() return print + 1 end)
try(function() return 2 / "two" end)
i = 0
while i < 5 do i = i + 0.1 end
print(i)
print(1e10 + 1, 1e10 + 1 - 1e10, 3 * 0.1, 1 - 0.9)
