settagmethod(tag(nil), "gc", function(o) if not hit and step > 0 then hit = step end end)
step = 0 a = "x"
function run0(lim, base)
  hit = nil step = 0
  collectgarbage(lim)
  step = 1 local t1 = {}
  step = 2 local t2 = {}
  step = 3 local t3 = {}
  step = 4 local t4 = {}
  step = 5 local t5 = {}
  step = 6 local t6 = {}
  step = 7 local t7 = {}
  step = 8 local t8 = {}
  step = 9 local t9 = {}
  step = 10
  return hit
end
print("constructor, 1 block", run0(5, 1000), run0(5, 1100), run0(3, 1200), run0(12, 1300))
function run1(lim, base)
  hit = nil step = 0
  collectgarbage(lim)
  step = 1 local t1 = a .. (base + 1)
  step = 2 local t2 = a .. (base + 2)
  step = 3 local t3 = a .. (base + 3)
  step = 4 local t4 = a .. (base + 4)
  step = 5 local t5 = a .. (base + 5)
  step = 6 local t6 = a .. (base + 6)
  step = 7 local t7 = a .. (base + 7)
  step = 8 local t8 = a .. (base + 8)
  step = 9 local t9 = a .. (base + 9)
  step = 10
  return hit
end
print("concatenation, 2 blocks", run1(5, 1000), run1(5, 1100), run1(3, 1200), run1(12, 1300))
function run2(lim, base)
  hit = nil step = 0
  collectgarbage(lim)
  step = 1 local t1 = function() return %a end
  step = 2 local t2 = function() return %a end
  step = 3 local t3 = function() return %a end
  step = 4 local t4 = function() return %a end
  step = 5 local t5 = function() return %a end
  step = 6 local t6 = function() return %a end
  step = 7 local t7 = function() return %a end
  step = 8 local t8 = function() return %a end
  step = 9 local t9 = function() return %a end
  step = 10
  return hit
end
print("closure with an upvalue, 1 block", run2(5, 1000), run2(5, 1100), run2(3, 1200), run2(12, 1300))
function run3(lim, base)
  hit = nil step = 0
  collectgarbage(lim)
  step = 1 local t1 = tostring(base + 1)
  step = 2 local t2 = tostring(base + 2)
  step = 3 local t3 = tostring(base + 3)
  step = 4 local t4 = tostring(base + 4)
  step = 5 local t5 = tostring(base + 5)
  step = 6 local t6 = tostring(base + 6)
  step = 7 local t7 = tostring(base + 7)
  step = 8 local t8 = tostring(base + 8)
  step = 9 local t9 = tostring(base + 9)
  step = 10
  return hit
end
print("tostring of a number, 1 block", run3(5, 1000), run3(5, 1100), run3(3, 1200), run3(12, 1300))
function run4(lim, base)
  hit = nil step = 0
  collectgarbage(lim)
  step = 1 local t1 = dostring("return 1")
  step = 2 local t2 = dostring("return 1")
  step = 3 local t3 = dostring("return 1")
  step = 4 local t4 = dostring("return 1")
  step = 5 local t5 = dostring("return 1")
  step = 6 local t6 = dostring("return 1")
  step = 7 local t7 = dostring("return 1")
  step = 8 local t8 = dostring("return 1")
  step = 9 local t9 = dostring("return 1")
  step = 10
  return hit
end
print("dostring of a chunk, 5 blocks", run4(5, 1000), run4(5, 1100), run4(3, 1200), run4(12, 1300))
function run5(lim, base)
  hit = nil step = 0
  collectgarbage(lim)
  step = 1 local t1 = dostring("w = 1")
  step = 2 local t2 = dostring("w = 1")
  step = 3 local t3 = dostring("w = 1")
  step = 4 local t4 = dostring("w = 1")
  step = 5 local t5 = dostring("w = 1")
  step = 6 local t6 = dostring("w = 1")
  step = 7 local t7 = dostring("w = 1")
  step = 8 local t8 = dostring("w = 1")
  step = 9 local t9 = dostring("w = 1")
  step = 10
  return hit
end
print("dostring of a chunk returning nothing, 6 then 5 blocks", run5(5, 1000), run5(5, 1100), run5(3, 1200), run5(12, 1300))
settagmethod(tag(nil), "gc", nil)
