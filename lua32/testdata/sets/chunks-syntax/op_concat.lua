-- .. : texts, numbers written with %.16g of their single-precision value, errors, methods
function E(m) print("  error") end
function try(f) print(call(f, {}, "x", E)) end
print("a" .. "b", "a" .. 1, 1 .. "", 1 .. 2, 1.5 .. "x", -0.1 .. "")
print(1 / 3 .. "", 1e20 .. "", 1e-5 .. "", 16777217 .. "", 123.456 .. "", 1 / 0 .. "", -1 / 0 .. "")
print(100 .. "", 1e15 .. "", 1e16 .. "", 0.1 .. "")
x = "v" n = 42
print(x .. n .. x, n .. n, "[" .. x .. "]" .. n .. "|" .. 3.5)
local s = ""
local i = 1
while i <= 5 do s = s .. i .. "," i = i + 1 end
print(s)
print("a" .. "b" == "ab", "" .. "" == "")
try(function() return "a" .. nil end)
try(function() return nil .. "a" end)
try(function() return "a" .. {} end)
try(function() return {} .. "a" end)
try(function() return print .. "" end)
T = newtag()
settagmethod(T, "concat", function(a, b) print("concat", type(a), type(b)) return "C" end)
o = settag({}, T)
print(o .. "x", "x" .. o, o .. o, 1 .. o, o .. 1)
print("a" .. o .. "b")
settagmethod(tag(nil), "concat", function(a, b) print("nil concat", type(a), type(b)) return "N" end)
print(nil .. "x", "x" .. nil, nil .. nil)
settagmethod(tag(nil), "concat", nil)
try(function() return "a" .. nil end)
