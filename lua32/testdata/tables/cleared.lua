-- What the walks of number keys see (tools/lua32/record-tables.py).
function w(t)
  walk_s = "w:"
  foreach(t, function(k, v) walk_s = walk_s .. " " .. v end)
  print(walk_s)
end
function x(t, k)
  x_err = nil
  local a, b = call(next, {t, k}, "x", function(m) x_err = 1 end)
  if x_err then print("error") elseif a == nil then print("end") else print(b) end
end
-- ops
t = {}
t[1] = 1
t[2] = 2
t[3] = 3
t[4] = 4
t[2] = nil
x(t, 2)
x(t, 7)
x(t, 1.5)
t[6] = nil
w(t)
t[10] = 5
w(t)
x(t, 2)
t = {}
x(t, 0)
t[1] = 6
t[6] = 7
t[11] = 8
t[16] = 9
t[1] = nil
t[6] = nil
t[21] = 10
w(t)
x(t, 6)
