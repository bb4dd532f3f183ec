-- (tools/lua32/record-loads.py)
function quiet(m) end
_ERRORMESSAGE = quiet
depth = 0
function r(x, y) local a, b, c, d, e, f, g, h, i, j = 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 depth = depth + 1 call(r, {1, 2}) end
function probe() depth = 0 call(r, {}, "x", quiet) return depth end
function nest(n)
  if n > 0 then dostring("nest(" .. (n - 1) .. ")") else dostring("w = function() return function() = end end") end
end
nest(50)
print(probe(), probe(), probe())
