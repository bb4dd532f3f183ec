-- a table freed and handed to its method is never handed to a method set later
T = newtag()
settagmethod(T, "gc", function(t) print("first", t.id) end)
x = settag({id = "x"}, T)
x = nil
collectgarbage()
settagmethod(T, "gc", function(t) print("second", t.id) end)
collectgarbage()
settagmethod(T, "gc", nil)
collectgarbage()
settagmethod(T, "gc", function(t) print("third", t.id) end)
collectgarbage()
print("end")
