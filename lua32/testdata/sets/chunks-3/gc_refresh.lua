-- methods set while "gc" methods tag new tables: every watched table gets the new method
T = newtag()
made = 0
settagmethod(T, "index", function(t, k) return "old" end)
settagmethod(T, "gc", function(t)
  local i = 1
  while during and i <= 3 and made < 6000 do settag({}, %T) i = i + 1 made = made + 1 end
end)
keep = {}
local i = 1
while i <= 4000 do keep[i] = settag({}, T) settag({}, T) i = i + 1 end
i = 1
while i <= 4000 do settag({}, T) i = i + 1 end
during = 1
settagmethod(T, "index", function(t, k) return "new" end)
during = nil
local old, j = 0, 1
while j <= 4000 do if keep[j].x == "old" then old = old + 1 end j = j + 1 end
print(old)
settagmethod(T, "gc", nil)
