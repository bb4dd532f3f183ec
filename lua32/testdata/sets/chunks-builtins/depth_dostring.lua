function R0(n) local s, i = "D = D + 1 return 1", 1 while i <= 50 do s = "D = D + 1 return dostring([[" .. s .. "]])" i = i + 1 end return dostring(s) end
D = 0 R0() print(D)
function R1(n, p0, p1, p2, p3, p4, p5, p6, p7, p8, p9) local l0, l1, l2, l3, l4 = 1 D = n return R1(n + 1) + 1 end
D = 0 call(R1, {1}, "x", function() end) print(D)
D = 0 call(R1, {1}, "x", function() end) print(D)
