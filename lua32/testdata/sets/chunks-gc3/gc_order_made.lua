-- a collection hands its tables in the order they were made, not tagged
T = newtag() U = newtag()
log = ""
settagmethod(T, "gc", function(t) log = log .. t.id end)
settagmethod(U, "gc", function(t) log = log .. "u" .. t.id end)
a = {id = 1} b = {id = 2} c = {id = 3} d = {id = 4}
settag(d, T) settag(c, U) settag(b, T) settag(a, U)
a = nil b = nil c = nil d = nil
collectgarbage()
print(log)
