-- Numbers pushed one after another: list constructors of whole numbers 0 to 255, of others
-- (negative, -0, fractions, 256 and beyond, constants), runs broken by expressions and by jumps
-- that land among them, lists past one flush of the constructor, and calls of many numbers.
function show(t)
  local i, s = 1, ""
  while t[i] do s = s .. " " .. t[i] i = i + 1 end
  print(getn(t), s)
end
show({0, 1, 2, 254, 255})
show({255, 256, 257, 65535, 65536, 70000, 16777216})
show({-1, -0, 0, -255, -256, 0.5, 1.5, 1e30, -1e-30, 3.25})
show({1, 2, 3, -0, 4, 5, 0, -0, 6})
k = 7
show({1, 2, k, 3, 4, k * 2, 5, 6})
show({1, 2, k and 3 or 4, 5, 6, nil and 7 or 8, 9})
show({1, 2, k == 7 and 300 or 400, 500, 600})
show({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
      26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49,
      50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73,
      74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97,
      98, 99, 1000, 1001, 1002})
show({1.25, 2.5; n = 3})
show({x = 1, y = 2; 10, 20, 30})
function many(a, b, c, d, e, f, g, h) return a + b + c + d + e + f + g + h end
print(many(1, 2, 3, 4, 5, 6, 7, 8), many(1, 2, 3, 4, 300, 0.5, -0, 8))
i = 0
while i < 3 do
  local t = {i, 1, 2, 3}
  show(t)
  i = i + 1
end
local a, b, c, d = 1, 2, 300, -0
print(a, b, c, d, 1 / d)
