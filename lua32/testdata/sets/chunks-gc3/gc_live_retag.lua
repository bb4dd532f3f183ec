-- a method that retags live tables while a collection runs: no live table reaches a method, and
-- the retag stays
T = newtag() V = newtag() G = newtag()
keepT = {} i = 1 while i <= 3000 do keepT[i] = settag({id = i}, T) i = i + 1 end
settagmethod(V, "gc", function(t) print("V gc", t.id, keepT[t.id] == t) end)
settagmethod(G, "gc", function(t) ran = 1 local j = 1 while j <= 3000 do settag(keepT[j], V) j = j + 1 end end)
k = 0 while k < 50 do settag({}, G) k = k + 1 end
settagmethod(T, "gc", function(t) print("T gc", t.id, keepT[t.id] == t) end)
collectgarbage()
count = 0 j = 1 while j <= 3000 do if tag(keepT[j]) == T then count = count + 1 end j = j + 1 end
print("ran", ran, "still T", count)
