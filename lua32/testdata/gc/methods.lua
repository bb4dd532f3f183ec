-- (tools/lua32/record-gc.py)
function bytes(n) local s = "" while n > 0 do s = s .. "q" n = n - 1 end return s end
said = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
nsaid = 0
function note(x) nsaid = nsaid + 1 said[nsaid] = x end
function show() local i = 1 while i <= nsaid do print(said[i]) i = i + 1 end nsaid = 0 end
quiet = 1000000
-- "gc" methods: the order tables go in, the method each one meets, nil's at the end, a collection
-- inside a method, a method that keeps its table (3.2.2 frees it all the same: what the table
-- holds is not read here; lua32/CollectorTest.cpp shows that ours stays whole).
T = newtag() U = newtag() V = newtag()
settagmethod(T, "gc", function(t) note("T") note(t.id) end)
settagmethod(tag(nil), "gc", function() note("nil") end)
collectgarbage(quiet)
first = {id = "made first, tagged last"}
a = settag({id = "a"}, T) b = settag({id = "b"}, T) keep = settag({id = "kept"}, T)
c = settag({id = "c"}, V) d = settag({id = "d"}, T)
settag(first, T)
first = nil a = nil b = nil c = nil d = nil
note("collect") note(collectgarbage(quiet)) show()
settagmethod(T, "gc", function(t)
  note("T") note(t.id)
  if t.id == "e" then
    settagmethod(%T, "gc", nil)
    settagmethod(%U, "gc", function(t) note("U set inside") note(t.id) end)
  end
end)
e = settag({id = "e"}, T) f = settag({id = "f"}, T) g = settag({id = "g"}, U)
e = nil f = nil g = nil
note("a method changes the methods") note(collectgarbage(quiet)) show()
settagmethod(T, "gc", function(t) note("T") note(t.id) if t.id == "h" then settag(t, %U) end end)
settagmethod(U, "gc", function(t) note("U") note(t.id) end)
h = settag({id = "h"}, T) j = settag({id = "j"}, U) settag(j, T)
h = nil j = nil
note("retagged") note(collectgarbage(quiet)) note(collectgarbage(quiet)) show()
settagmethod(T, "gc", function(t)
  note("T") note(t.id)
  if t.id == "m" then note("inside frees") note(collectgarbage(quiet)) end
  note("T out") note(t.id)
end)
garbage = {{}, {}, {}} garbage = nil
m = settag({id = "m"}, T) n = settag({id = "n"}, T)
m = nil n = nil
note("a collection inside a method")
note(collectgarbage(quiet))
show()
settagmethod(T, "gc", function(t) kept = t end)
settag({id = "p"; {id = "q"}}, T)
note("freed with a kept table") note(collectgarbage(quiet))
note("the method kept it") note(kept ~= nil)
kept = nil
note("then") note(collectgarbage(quiet))
settagmethod(T, "gc", nil) settagmethod(U, "gc", nil) settagmethod(tag(nil), "gc", nil)
show()
