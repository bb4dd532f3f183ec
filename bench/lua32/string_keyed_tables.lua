-- a table of records by name, each turn filled with 200 new ones and then cleared
objects = {}
step = 0 total = 0
while step < 1500 do
  local i = 1
  while i <= 200 do objects["obj" .. i] = {x = i, y = step} i = i + 1 end
  i = 1
  while i <= 200 do total = total + objects["obj" .. i].x objects["obj" .. i] = nil i = i + 1 end
  step = step + 1
end
print(total)
