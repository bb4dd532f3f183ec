-- == ~= < > <= >=: results 1 or nil, mixed types, texts, order methods
function E(m) print("  error") end
function try(f) print(call(f, {}, "x", E)) end
print(1 == 1, 1 == 2, 1 ~= 2, "a" == "a", "1" == 1, 1 == "1", nil == nil, nil == 0, {} == {})
t = {} f = print
print(t == t, f == print, f ~= print, nil ~= nil, 0 == -0, 0.1 + 0.2 == 0.3)
print(1 < 2, 2 < 1, 1 <= 1, 1 > 1, 2 >= 3, -1 < 0, 1 / 0 > 1e38, -1 / 0 < -1e38)
print("a" < "b", "abc" < "abd", "Z" < "a", "" < "a", "a" <= "a", "b" > "a", "10" < "9", "a" >= "b")
n = 0 / 0
print(n == n, n ~= n, n < 1, n > 1, n <= 1, n >= 1, 1 < n, 1 > n)
x = 3 y = 4
print(x < y, x > y, x <= y, x >= y, x == y, x ~= y, (x < y) == 1, (x > y) == nil)
local a, b = "x", "y"
print(a < b, a > b, a <= b, a >= b)
print(1 < 2 == 1, 2 < 1 == nil)
try(function() return 1 < "2" end)
try(function() return "1" < 2 end)
try(function() return {} < {} end)
try(function() return nil < 1 end)
try(function() return 1 <= nil end)
try(function() return print > print end)
try(function() return 1 >= {} end)
T = newtag()
settagmethod(T, "lt", function(a, b) print("lt", type(a), type(b)) return 1 end)
settagmethod(T, "le", function(a, b) print("le", type(a), type(b)) return nil end)
settagmethod(T, "gt", function(a, b) print("gt", type(a), type(b)) return "yes" end)
settagmethod(T, "ge", function(a, b) print("ge", type(a), type(b)) return 0 end)
o = settag({}, T)
print(o < 1, 1 < o, o <= o, o > "s", o >= nil)
print(o == o, o ~= {}, o == settag({}, T))
if o < 1 then print("then") end
if not (o <= 1) then print("not le") end
while o > 1 do print("loop") break_ = 1 settagmethod(T, "gt", function() return nil end) end
settagmethod(tag(nil), "lt", function(a, b) print("nil lt") return 1 end)
print(nil < nil, 1 < nil)
settagmethod(tag(nil), "lt", nil)
try(function() return nil < nil end)
