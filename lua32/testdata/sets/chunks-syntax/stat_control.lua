-- if/elseif/else, while, repeat (its until does not see the body's locals), do, return
function sign(n)
  if n < 0 then return -1 elseif n == 0 then return 0 elseif n > 0 then return 1 else return "nan" end
end
print(sign(-5), sign(0), sign(3), sign(0 / 0))
i = 0
while i < 3 do i = i + 1 end
print(i)
while nil do print("no") end
n = 0
repeat n = n + 1 until n >= 4
print(n)
local j = 10
repeat local j = 1 until j == 10
print(j)
r = 0
repeat local r2 = r r = r + 1 until r2 == nil or r >= 3
print(r)
repeat until 1
if nil then print("a") elseif nil then print("b") else print("c") end
if 0 then print("zero is true") end
if "" then print("empty text is true") end
if nil then print("x") end
do local d = 1 do local d = 2 print(d) end print(d) end
function multi() return 1, 2, 3 end
print(multi())
a, b, c, d = multi()
print(a, b, c, d)
function nothing() return end
print(nothing())
function tail(n) if n == 0 then return "done" end return tail(n - 1) end
print(tail(50))
function early(x) if x then return "early" end print("late") end
print(early(1), early(nil))
k = 0
while 1 do k = k + 1 if k == 5 then return print("returned from main", k) end end
print("never")
