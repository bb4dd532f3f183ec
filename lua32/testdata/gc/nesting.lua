-- (tools/lua32/record-gc.py)
T = newtag() depth = 0 deepest = 0
settagmethod(T, "gc", function(t)
  depth = depth + 1
  if depth > deepest then deepest = depth end
  settag({}, %T)
  collectgarbage()
  depth = depth - 1
end)
_ERRORMESSAGE = function(m) print(m) end
settag({}, T)
print(call(collectgarbage, {}, "x"))
print(deepest)
