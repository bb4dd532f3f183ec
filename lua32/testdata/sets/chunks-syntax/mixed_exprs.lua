-- random expressions over every operator, with operands of each type and a tag whose methods print (made by a generator of ours, seed 9)
function E(m) print("  error") end
function show(v) if type(v) == "table" or type(v) == "function" or type(v) == "userdata" then return type(v) end return v end
calls = 0
function f(x) calls = calls + 1 print("f", x) return x end
T = newtag()
events = {"add","sub","mul","div","pow","unm","concat","lt","le","gt","ge","index","gettable"}
i = 1
while events[i] do
  local ev = events[i]
  settagmethod(T, ev, function(a, b) print(%ev, type(a), type(b)) return 7 end)
  i = i + 1
end
o = settag({}, T) p = {1; k = 2} n = 5 s = "str" g = nil
local l1, l2 = 3, "4"

print(0, show(call(function() return "x" ^ not %l2 <= o[2] ~= 1e10 end, {}, "x", E)))
if call(function() return "x" ^ not %l2 <= o[2] ~= 1e10 end, {}, "x", E) then print("t") else print("f") end
print(1, show(call(function() return nil end, {}, "x", E)))
if call(function() return nil end, {}, "x", E) then print("t") else print("f") end
print(2, show(call(function() return %l1 end, {}, "x", E)))
if call(function() return %l1 end, {}, "x", E) then print("t") else print("f") end
print(3, show(call(function() return o[2] - "" end, {}, "x", E)))
if call(function() return o[2] - "" end, {}, "x", E) then print("t") else print("f") end
print(4, show(call(function() return (o) / not "" end, {}, "x", E)))
if call(function() return (o) / not "" end, {}, "x", E) then print("t") else print("f") end
print(5, show(call(function() return g ^ 1 end, {}, "x", E)))
if call(function() return g ^ 1 end, {}, "x", E) then print("t") else print("f") end
print(6, show(call(function() return (f(nil) + f(1)) end, {}, "x", E)))
if call(function() return (f(nil) + f(1)) end, {}, "x", E) then print("t") else print("f") end
print(7, show(call(function() return 1 - 1 end, {}, "x", E)))
if call(function() return 1 - 1 end, {}, "x", E) then print("t") else print("f") end
print(8, show(call(function() return "" ~= "" end, {}, "x", E)))
if call(function() return "" ~= "" end, {}, "x", E) then print("t") else print("f") end
print(9, show(call(function() return f(nil) and 0 end, {}, "x", E)))
if call(function() return f(nil) and 0 end, {}, "x", E) then print("t") else print("f") end
print(10, show(call(function() return o and 2.5 ^ nil * s ^ p[1] - 2.5 end, {}, "x", E)))
if call(function() return o and 2.5 ^ nil * s ^ p[1] - 2.5 end, {}, "x", E) then print("t") else print("f") end
print(11, show(call(function() return ((1 ~= n)) end, {}, "x", E)))
if call(function() return ((1 ~= n)) end, {}, "x", E) then print("t") else print("f") end
print(12, show(call(function() return (1e10) end, {}, "x", E)))
if call(function() return (1e10) end, {}, "x", E) then print("t") else print("f") end
print(13, show(call(function() return - not 0 end, {}, "x", E)))
if call(function() return - not 0 end, {}, "x", E) then print("t") else print("f") end
print(14, show(call(function() return not p[1] end, {}, "x", E)))
if call(function() return not p[1] end, {}, "x", E) then print("t") else print("f") end
print(15, show(call(function() return o.k / g end, {}, "x", E)))
if call(function() return o.k / g end, {}, "x", E) then print("t") else print("f") end
print(16, show(call(function() return p * 1 + "x" .. 1 + "" or - s end, {}, "x", E)))
if call(function() return p * 1 + "x" .. 1 + "" or - s end, {}, "x", E) then print("t") else print("f") end
print(17, show(call(function() return %l2 end, {}, "x", E)))
if call(function() return %l2 end, {}, "x", E) then print("t") else print("f") end
print(18, show(call(function() return -1 end, {}, "x", E)))
if call(function() return -1 end, {}, "x", E) then print("t") else print("f") end
print(19, show(call(function() return 1e10 * "x" >= f(nil) <= (0) end, {}, "x", E)))
if call(function() return 1e10 * "x" >= f(nil) <= (0) end, {}, "x", E) then print("t") else print("f") end
print(20, show(call(function() return o.k ^ nil end, {}, "x", E)))
if call(function() return o.k ^ nil end, {}, "x", E) then print("t") else print("f") end
print(21, show(call(function() return 0.1 end, {}, "x", E)))
if call(function() return 0.1 end, {}, "x", E) then print("t") else print("f") end
print(22, show(call(function() return %l2 < -1 >= f(1) ~= -1 >= p - 2.5 - 1e10 + (f(nil) + 1e10) end, {}, "x", E)))
if call(function() return %l2 < -1 >= f(1) ~= -1 >= p - 2.5 - 1e10 + (f(nil) + 1e10) end, {}, "x", E) then print("t") else print("f") end
print(23, show(call(function() return not f(nil) - p.k end, {}, "x", E)))
if call(function() return not f(nil) - p.k end, {}, "x", E) then print("t") else print("f") end
print(24, show(call(function() return ("") end, {}, "x", E)))
if call(function() return ("") end, {}, "x", E) then print("t") else print("f") end
print(25, show(call(function() return -1 + 0.1 end, {}, "x", E)))
if call(function() return -1 + 0.1 end, {}, "x", E) then print("t") else print("f") end
print(26, show(call(function() return -1 end, {}, "x", E)))
if call(function() return -1 end, {}, "x", E) then print("t") else print("f") end
print(27, show(call(function() return n end, {}, "x", E)))
if call(function() return n end, {}, "x", E) then print("t") else print("f") end
print(28, show(call(function() return ("3") end, {}, "x", E)))
if call(function() return ("3") end, {}, "x", E) then print("t") else print("f") end
print(29, show(call(function() return s >= "3" / 0 - o.k end, {}, "x", E)))
if call(function() return s >= "3" / 0 - o.k end, {}, "x", E) then print("t") else print("f") end
print(30, show(call(function() return - %l1 end, {}, "x", E)))
if call(function() return - %l1 end, {}, "x", E) then print("t") else print("f") end
print(31, show(call(function() return - o end, {}, "x", E)))
if call(function() return - o end, {}, "x", E) then print("t") else print("f") end
print(32, show(call(function() return o end, {}, "x", E)))
if call(function() return o end, {}, "x", E) then print("t") else print("f") end
print(33, show(call(function() return (0) + 0.1 end, {}, "x", E)))
if call(function() return (0) + 0.1 end, {}, "x", E) then print("t") else print("f") end
print(34, show(call(function() return 0 >= p end, {}, "x", E)))
if call(function() return 0 >= p end, {}, "x", E) then print("t") else print("f") end
print(35, show(call(function() return g + p end, {}, "x", E)))
if call(function() return g + p end, {}, "x", E) then print("t") else print("f") end
print(36, show(call(function() return 1e10 end, {}, "x", E)))
if call(function() return 1e10 end, {}, "x", E) then print("t") else print("f") end
print(37, show(call(function() return (not g) end, {}, "x", E)))
if call(function() return (not g) end, {}, "x", E) then print("t") else print("f") end
print(38, show(call(function() return o end, {}, "x", E)))
if call(function() return o end, {}, "x", E) then print("t") else print("f") end
print(39, show(call(function() return ("x" == n - %l2) end, {}, "x", E)))
if call(function() return ("x" == n - %l2) end, {}, "x", E) then print("t") else print("f") end
print(40, show(call(function() return p[1] end, {}, "x", E)))
if call(function() return p[1] end, {}, "x", E) then print("t") else print("f") end
print(41, show(call(function() return o.k - not p.k and p[1] end, {}, "x", E)))
if call(function() return o.k - not p.k and p[1] end, {}, "x", E) then print("t") else print("f") end
print(42, show(call(function() return p.k end, {}, "x", E)))
if call(function() return p.k end, {}, "x", E) then print("t") else print("f") end
print(43, show(call(function() return (- (%l2) / 1) end, {}, "x", E)))
if call(function() return (- (%l2) / 1) end, {}, "x", E) then print("t") else print("f") end
print(44, show(call(function() return "3" end, {}, "x", E)))
if call(function() return "3" end, {}, "x", E) then print("t") else print("f") end
print(45, show(call(function() return 2.5 end, {}, "x", E)))
if call(function() return 2.5 end, {}, "x", E) then print("t") else print("f") end
print(46, show(call(function() return - not g <= f(nil) or p.k + %l1 ^ (-1) .. %l1 end, {}, "x", E)))
if call(function() return - not g <= f(nil) or p.k + %l1 ^ (-1) .. %l1 end, {}, "x", E) then print("t") else print("f") end
print(47, show(call(function() return ("3" and o == "x" > 2.5 < "") end, {}, "x", E)))
if call(function() return ("3" and o == "x" > 2.5 < "") end, {}, "x", E) then print("t") else print("f") end
print(48, show(call(function() return "" ^ %l2 + p[1] end, {}, "x", E)))
if call(function() return "" ^ %l2 + p[1] end, {}, "x", E) then print("t") else print("f") end
print(49, show(call(function() return (g) end, {}, "x", E)))
if call(function() return (g) end, {}, "x", E) then print("t") else print("f") end
print(50, show(call(function() return (2.5 * s .. %l1 * 1) end, {}, "x", E)))
if call(function() return (2.5 * s .. %l1 * 1) end, {}, "x", E) then print("t") else print("f") end
print(51, show(call(function() return 0 and "" >= p and p end, {}, "x", E)))
if call(function() return 0 and "" >= p and p end, {}, "x", E) then print("t") else print("f") end
print(52, show(call(function() return g end, {}, "x", E)))
if call(function() return g end, {}, "x", E) then print("t") else print("f") end
print(53, show(call(function() return ("x" ^ f(1)) end, {}, "x", E)))
if call(function() return ("x" ^ f(1)) end, {}, "x", E) then print("t") else print("f") end
print(54, show(call(function() return g ^ %l1 * g * 0.1 end, {}, "x", E)))
if call(function() return g ^ %l1 * g * 0.1 end, {}, "x", E) then print("t") else print("f") end
print(55, show(call(function() return %l1 < o == s > "" end, {}, "x", E)))
if call(function() return %l1 < o == s > "" end, {}, "x", E) then print("t") else print("f") end
print(56, show(call(function() return 2.5 / "" end, {}, "x", E)))
if call(function() return 2.5 / "" end, {}, "x", E) then print("t") else print("f") end
print(57, show(call(function() return p / p.k end, {}, "x", E)))
if call(function() return p / p.k end, {}, "x", E) then print("t") else print("f") end
print(58, show(call(function() return not - o[2] / "" + p[1] end, {}, "x", E)))
if call(function() return not - o[2] / "" + p[1] end, {}, "x", E) then print("t") else print("f") end
print(59, show(call(function() return - (0) end, {}, "x", E)))
if call(function() return - (0) end, {}, "x", E) then print("t") else print("f") end
print(1087, show(call(function() return o[2] > o or not g + - g or p.k .. nil end, {}, "x", E)))
