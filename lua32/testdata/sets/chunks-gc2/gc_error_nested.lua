-- an error of a "gc" method inside collectgarbage() stops the caller, even when another method of
-- that collection collects itself
T = newtag()
settagmethod(T, "gc", function(t)
  if t.n == 1 then error("in gc " .. t.n) end
  collectgarbage()
end)
settag({n = 1}, T)
settag({n = 2}, T)
print("before")
collectgarbage()
print("after")
