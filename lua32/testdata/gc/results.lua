-- (tools/lua32/record-gc.py)
quiet = 1000000
collectgarbage(quiet)
T = newtag() keep = {}
settagmethod(T, "gc", function(t) print("gc", t.id) end)
x = settag({id = 1, s = "s1" .. 29}, T) x = nil
x = settag({id = 2, s = "s2" .. 19}, T) x = nil
print("methods that print", collectgarbage(quiet))
settagmethod(T, "gc", function(t) local i = 1 while i <= 50 do keep[i] = {} i = i + 1 end end)
x = settag({}, T) x = nil
print("a method that keeps 50 tables", collectgarbage(quiet))
settagmethod(T, "gc", function(t) if t.id == 1 then print("nested", collectgarbage(quiet)) end end)
y = {{}, {}, {}} y = nil
x = settag({id = 1}, T) x = nil
z = settag({id = 2}, T) z = nil
print("a collection inside", collectgarbage(quiet))
settagmethod(T, "gc", function(t) if t.id == 1 then w = {{}, {}, {}} w = nil print("nested", collectgarbage(quiet)) end end)
x = settag({id = 1}, T) x = nil
print("garbage made and freed inside", collectgarbage(quiet))
settagmethod(T, "gc", nil)
