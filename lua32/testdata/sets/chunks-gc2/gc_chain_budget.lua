-- every freed table's "gc" method makes two tables, freed in the next collection, which a sort's
-- order function makes at every comparison: the work doubles at each one
all = {}
settagmethod(tag(all), "gc", function(t)
  local a, b = {}, {}
  local i = 0
  while i < 200 do i = i + 1 end
  made = made + 2
end)
made = 0
local x = {}
x = nil
local s = {}
local i = 1
while i <= 200 do s[i] = 201 - i  i = i + 1 end
sort(s, function(a, b) collectgarbage() return a < b end)
print(made)
