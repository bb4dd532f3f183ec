-- The machine's commonest runs of instructions: a local or a global plus, minus, times or over a
-- number or another local and stored, and compared with one in a condition, over values of every
-- type.
function H(m) print("ERR") end
function V(x) if type(x) == "number" or type(x) == "string" then return x end return type(x) end
function try(f, a) call(f, {a}, "x", H) end

function locals(v)
  local x, y = v, 0
  x = x + 1 print(x)
  y = x - 2 print(y)
  y = x * 3 print(y)
  y = x / 4 print(y)
  if x < 10 then print("lt") else print("ge") end
  if x >= 10 then print("ge") end
  local n = 0
  while n < 3 do n = n + 1 end print(n)
  repeat n = n - 1 until n <= 0 print(n)
  local k, m = 2, v
  y = x + k print(y)
  y = k - x print(y)
  y = m * m print(y)
  if x < k then print("lt k") end
  if k <= x then print("k le") end
  while n < k do n = n + 1 end print(n)
end

function globals(v)
  G = v
  G = G + 1 print(G)
  H2 = G - 2 print(H2)
  H2 = G * 3 print(H2)
  H2 = G / 4 print(H2)
  if G < 10 then print("lt") else print("ge") end
  if G >= 10 then print("ge") end
  C = 0
  while C < 3 do C = C + 1 end print(C)
  repeat C = C - 1 until C <= 0 print(C)
  local k, m = 2, v
  H2 = G + k print(H2)
  H2 = G * m print(H2)
  if G > k then print("gt k") end
  while C < k do C = C + 1 end print(C)
end

T = newtag()
settagmethod(T, "add", function(a, b) print("add", V(a), V(b)) return 5 end)
settagmethod(T, "sub", function(a, b) print("sub", V(a), V(b)) return 6 end)
settagmethod(T, "mul", function(a, b) print("mul", V(a), V(b)) return 7 end)
settagmethod(T, "div", function(a, b) print("div", V(a), V(b)) return 8 end)
settagmethod(T, "lt", function(a, b) print("lt", V(a), V(b)) return 1 end)
settagmethod(T, "ge", function(a, b) print("ge", V(a), V(b)) return nil end)
settagmethod(T, "le", function(a, b) print("le", V(a), V(b)) return 1 end)

values = {1, -2.5, 1e30, "5", " 7 ", "1e2", "0x10", "", "abc", settag({}, T), print}
i = 1
while i <= getn(values) do
  print("--", i)
  try(locals, values[i])
  try(globals, values[i])
  i = i + 1
end
print("-- nil")
try(locals, nil)
try(globals, nil)

-- nil's arithmetic and order methods, and the globals' methods of nil
settagmethod(tag(nil), "add", function(a, b) print("nil add", V(a), V(b)) return 3 end)
settagmethod(tag(nil), "lt", function(a, b) print("nil lt", V(a), V(b)) return nil end)
try(locals, nil)
try(globals, nil)
settagmethod(tag(nil), "getglobal", function(n, v) print("getglobal", n) return 2 end)
settagmethod(tag(nil), "setglobal", function(n, o, v) print("setglobal", n, type(v)) rawsetglobal(n, v) end)
G = nil C = nil H2 = nil
function g2() G = G + 1 print(G) if C < 1 then print("C lt") end U = U * 2 print(U) end
try(g2)
-- a number's 0/0 compared
local z = 0 / 0
if z < 1 then print("nan lt") else print("nan not lt") end
if z >= 1 then print("nan ge") else print("nan not ge") end
