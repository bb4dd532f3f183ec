-- (tools/lua32/record-gc.py)
quiet = 1000000
collectgarbage(quiet)
T = newtag()
G = {}
i = 0 while i < 1000 do G[i] = i i = i + 1 end
a = settag({}, T) b = settag({}, T)
b.x = G
a = nil b = nil
n = 0
settagmethod(T, "gc", function(o) n = n + 1 if n == 1 then G = nil print("inside", collectgarbage(quiet)) end end)
print("outer", collectgarbage(quiet))
print("after", collectgarbage(quiet))
said = {}
settagmethod(T, "gc", function(o)
  local j = 0 while j < 50 do local x = {j, j} j = j + 1 end
  local s = "s" .. o.id
  said[o.id] = collectgarbage(quiet)
end)
i = 1 while i <= 40 do settag({id = i}, T) i = i + 1 end
print("outer", collectgarbage(quiet))
i = 1 while i <= 40 do print(i, said[i]) i = i + 1 end
settagmethod(T, "gc", nil)
