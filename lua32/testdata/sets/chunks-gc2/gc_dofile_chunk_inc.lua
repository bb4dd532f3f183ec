keepme = {}
settagmethod(tag(keepme), "gc", function(t) print("gc", t.n) end)
function MakeTables(n)
  local i = 1
  while i <= n do local t = {n = i} i = i + 1 end
end
