-- a collectgarbage inside a method collects only what died since, and ends with nil's method
T = newtag()
log = ""
settagmethod(tag(nil), "gc", function() log = log .. "N" end)
settagmethod(T, "gc", function(t) log = log .. t.id if t.id == 1 then collectgarbage() end end)
settag({id = 1}, T) settag({id = 2}, T)
collectgarbage()
print(log)
