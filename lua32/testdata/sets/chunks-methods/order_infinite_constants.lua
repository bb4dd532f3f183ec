-- <= and > beside an infinite constant: the same infinity on both sides is "greater" (its
-- difference is NaN), so inf <= 1e999 is nil and inf > 1e999 is 1; in values and in conditions,
-- from locals, globals and fields.
local inf = 1e999
local values = {1e999, -1e999, 1, -1}
function cond(c) if c then return 1 else return 0 end end
local i = 1
while values[i] do
  local x = values[i]
  g = x
  local t = {v = x}
  print(x <= 1e999, x > 1e999, 1e999 <= x, 1e999 > x, x <= -1e999, x > -1e999, -1e999 <= x, -1e999 > x)
  print(g <= 1e999, g > 1e999, t.v <= 1e999, t.v > 1e999, 1e999 <= g, -1e999 >= t.v)
  print(cond(x <= 1e999), cond(x > 1e999), cond(1e999 <= x), cond(g <= 1e999), cond(t.v > -1e999))
  local w = 0
  if x <= 1e999 then w = w + 1 end
  if not (x > 1e999) then w = w + 10 end
  while x <= -1e999 and w < 1000 do w = w + 100 end
  print(w, x < 1e999, x >= 1e999, x == 1e999)
  i = i + 1
end
print(1e999 <= 1e999, 1e999 > 1e999, -1e999 <= -1e999, -1e999 <= 1e999, 1e999 > -1e999)
