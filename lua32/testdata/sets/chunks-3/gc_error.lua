-- an error inside a "gc" method stops the chunk, out of collectgarbage
T = newtag()
settagmethod(T, "gc", function(t) error("in gc " .. t.n) end)
settag({n = 1}, T)
print("before")
collectgarbage()
print("after")
