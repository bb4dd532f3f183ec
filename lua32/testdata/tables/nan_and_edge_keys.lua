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
t[0/0] = 2
t[0/0] = 3
t[2] = 4
w(t)
x(t, 1)
x(t, 0/0)
t[0/0] = 5
w(t)
t = {[0/0]=6, [0/0]=7, [5]=8}
w(t)
t = {}
t[1/0] = 9
w(t)
t[-1/0] = 10
w(t)
t[1.0000000150474662e+30] = 11
w(t)
t[-1.0000000150474662e+30] = 12
w(t)
t[0] = 13
w(t)
t[0] = 14
w(t)
t[2147483648] = 15
w(t)
t[9.223372036854776e+18] = 16
w(t)
t[-9.223372036854776e+18] = 17
w(t)
t[-1] = 18
w(t)
t[-2] = 19
w(t)
t[-0.5] = 20
w(t)
t[0.5] = 21
w(t)
t[4294967296] = 22
w(t)
t[-4294967296] = 23
w(t)
t[4.611686018427388e+18] = 24
w(t)
t[1.0000000200408773e+20] = 25
w(t)
t[-1.0000000200408773e+20] = 26
w(t)
x(t, 0)
x(t, 1/0)
