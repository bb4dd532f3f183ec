-- The stack's limits and their words: recursion of each shape, nested dostring, methods, tables
-- called through themselves. The depths of chunks with debug information differ (one more slot).
_ERRORMESSAGE = function(m) if not reported then print("error: " .. m) reported = 1 end end
function measure(code) depth = 0 reported = nil dostring(code) return depth end
function r0() depth = depth + 1 r0() end
function r1(a) depth = depth + 1 r1(a) end
function r2(a, b) local c = 1 depth = depth + 1 r2(a, b) end
function r3() depth = depth + 1 local x = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10} r3() end
function rl() depth = depth + 1 local a, b, c, d, e, f, g, h, i, j = 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 local k, l, m, n, o, p, q, r, s, t = 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 local a1, b1, c1, d1, e1, f1, g1, h1, i1, j1 = 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 local k1, l1, m1, n1, o1, p1, q1, r1, s1, t1 = 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 local a2, b2, c2, d2, e2, f2, g2, h2, i2, j2 = 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 local k2, l2, m2, n2, o2, p2, q2, r2, s2 = 1, 2, 3, 4, 5, 6, 7, 8, 9 rl() end
print(measure("r0()"), measure("r1(1)"), measure("r2(1, 2)"), measure("r3()"), measure("rl()"))
function ds() depth = depth + 1 dostring("ds()") end
print(measure("ds()"))
tg = newtag()
t = {} settag(t, tg)
settagmethod(tg, "index", function(t, k) depth = depth + 1 return t[k] end)
print(measure("return t.x"))
settagmethod(tg, "settable", function(t, k, v) depth = depth + 1 t[k] = v end)
print(measure("t.x = 1"))
settagmethod(tg, "add", function(a, b) depth = depth + 1 return a + b end)
print(measure("return t + 1"))
settagmethod(tg, "function", t)
print(measure("t()"))
print("still running", measure("r1(1)"))
