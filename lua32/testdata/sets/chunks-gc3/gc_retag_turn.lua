-- each table reaches the method its tag has at its turn; a retag made by an earlier method counts
T = newtag() U = newtag()
settagmethod(T, "gc", function(t) print("T", t.id) if t.id == 1 then settagmethod(U, "gc", function(t) print("U", t.id) end) end end)
settagmethod(U, "gc", function(t) print("old U", t.id) end)
x = settag({id = 1}, T) y = settag({id = 2}, U) z = settag({id = 3}, T)
x = nil y = nil z = nil
collectgarbage()
print("end")
