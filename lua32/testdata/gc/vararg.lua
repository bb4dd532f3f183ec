-- (tools/lua32/record-gc.py)
settagmethod(tag(nil), "gc", function(o) if not hit and step > 0 then hit = step seen = inside end end)
step = 0
function vi(...) inside = step end
function vf(a, b, ...) inside = step return a end
T1 = {1} T0 = {}
function run(lim, op)
  hit = nil step = 0 inside = 0
  collectgarbage(lim)
  step = 1 op() step = 2 op() step = 3 op() step = 4 op() step = 5 op() step = 6 op() step = 7
  return (hit or "-") .. "/" .. (seen or "-")
end
function show(name, op)
  print(name, run(1, op), run(2, op), run(3, op), run(4, op), run(5, op), run(6, op))
end
ct = newtag() settagmethod(ct, "function", function(self, ...) inside = step end)
callable = settag({}, ct)
show("no arguments", function() vi() end)
show("one argument", function() vi(1) end)
show("nine arguments", function() vi(1, 2, 3, 4, 5, 6, 7, 8, 9) end)
show("fixed ones", function() vf(1, 2, 3) end)
show("too few", function() vf(1) end)
show("call", function() call(vi, T1) end)
show("call, none", function() call(vi, T0) end)
show("callable table", function() callable(1, 2) end)
function kept(...) return arg end
collectgarbage(1000000)
x = kept(1) x = nil print("one argument's table", collectgarbage(1000000))
x = kept(1, 2, 3, 4, 5, 6, 7, 8, 9) x = nil print("nine", collectgarbage(1000000))
settagmethod(tag(nil), "gc", nil)
function va(...) return arg.n end
function loop() local i = 0 while i < 50 do i = i + 1 va(i) end end
function h(m) print("handler", m, armed) end
gt = newtag()
settagmethod(gt, "gc", function(o) if armed then armed = nil error("from gc") end end)
function try(lim)
  collectgarbage()
  collectgarbage(lim)
  local x = settag({}, gt)
  x = nil armed = 1
  print(lim, call(loop, T0, "x", h))
end
try(2) try(3) try(8)
settagmethod(gt, "gc", nil)
print("end")
