-- print as the tools print it: a tostring that fails cuts the line where it fails; the handler
-- sees the error of tostring, then print's own
orig = tostring
H = function(m) local t = tostring tostring = %orig print("H", m) tostring = t end
function try(args, f) tostring = f local r = call(print, args, "x", H) tostring = %orig print(type(r)) end
try({1, 2, 3, 4}, function(x) if x == 3 then error("boom") end return "v" .. %orig(x) end)
try({1, 2, 3}, function(x) if x == 2 then return nil end return "v" .. %orig(x) end)
try({1, 2, 3}, function(x) if x == 2 then return {} end return "v" .. %orig(x) end)
try({1, 2, 3}, function(x) if x == 2 then return 25 end return "v" .. %orig(x) end)
try({"a", "b"}, function(x) if x == "b" then x = nil .. 1 end return x end)
try({"a", "b", "c"}, function(x) if x == "b" then local t = tostring tostring = %orig print("inner", x) tostring = t end return x end)
try({"a"}, 5)
try({}, 5)
try({"a"}, nil)
print("a\0b", "c")
print("")
print("", "")
print()
tostring = function(x) if x == 2 then error("stop") end return "w" .. x end
print(1, 2, 3)
print("never")
