-- Arithmetic, order, concatenation and their errors, with the values each operation meets.
-- The words of a failed comparison are the game's own (MachineTest): only the failure shows here.
function report(m) print("error: " .. m) end
function quiet(m) print("error") end
function try(s, handler)
  _ERRORMESSAGE = handler or report
  local r = dostring(s)
  if r == nil then print("  (failed)") else print(r) end
  _ERRORMESSAGE = report
end
print(1 + 2, 7 - 10, 3 * 4, 1 / 3, 10 / 4, -(2), - -3)
print("10" + 5, 5 * "2", "3" - "1", -"4", " 6 " / 2)
print(1 / 0, -1 / 0, 0 / 0 == 0 / 0)
print(16777217 + 0, 0.1 + 0.2, 1e38 * 10, 3.14159265358979)
print(1 < 2, 2 < 1, 1 <= 1, 2 >= 3, 1 > 0, "a" < "b", "ab" < "a", "a" <= "a", "" < "a")
print("a\0b" < "a\0c", 0 / 0 < 1, 1 < 0 / 0, 0 / 0 > 1, 0 / 0 >= 0 / 0, 1 / 0 > 1 / 0)
print(1 .. 2, 1.5 .. "", 0.1 .. "", 1e16 .. "", -0 .. "", 100000000000000 .. "x")
print(nil == nil, 1 == 1, "1" == 1, {} == {}, print == print, not nil, not 1)
try("return 1 + {}")
try("return 'a' + 1")
try("return {} .. 'x'")
try("return nil .. 'x'")
try("return -{}")
try("return 2 ^ 3")
try("return 1 < 'x'", quiet)
try("return {} < {}", quiet)
try("return nil < 1", quiet)
try("return print < 1", quiet)
try("return 1 <= nil", quiet)
try("return 'a' > 1", quiet)
x = 1 x = x + 1 x = x * 3 print(x)
local a, b = 5, 2 a = a - b a = a / b print(a, b)
local s = "2" s = s + 1 print(s)
while x < 10 do x = x + 1 end print(x)
local i = 0 while i < 10 do i = i + 3 end print(i)
local j = "0" j = j + 1 print(j, type(j))
