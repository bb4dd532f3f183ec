-- Jumps and the fused runs of a local's or a global's arithmetic and order, over values of every type.
-- The words of a failed comparison are the game's own (MachineTest): only the failure shows here.
_ERRORMESSAGE = function(m) print("error") end
local vals = {1, 2.5, "3", "x", {}, nil}
local i = 1
while i <= 6 do
  local v = vals[i]
  g = v
  print(i, dostring("g = g + 1 return g"), dostring("local l = g l = l * 2 return l"), dostring("if g < 3 then return 'lt' else return 'ge' end"))
  i = i + 1
end
local n = 0
repeat n = n + 1 until n >= 5
print(n, n > 3 and "big" or "small", nil or false, 1 and nil)
local k = 10 while k > 0 do k = k - 3 end print(k)
cnt = 0 while cnt < 7 do cnt = cnt + 2 end print(cnt)
local a, b = 1, 2 while a < b do a = a + 0.5 end print(a)
if nil then print("no") elseif 1 then print("yes") else print("no") end
local t = {10, 20, 30; x = 1, y = 2}
print(t[1], t[3], t.x, t.y, getn(t))
local s = {n = 0} s.n = s.n + 1 s["n"] = s["n"] * 10 print(s.n)
