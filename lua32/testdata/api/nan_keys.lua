-- foreach and next over tables that hold NaN keys: every NaN stored is a key of its own that no
-- read finds; foreach hands each over, and next from a NaN cannot find its place.
nan = 0/0
function walk(t)
  out = ""
  foreach(t, function(k, v) out = out .. " " .. tostring(k) .. "=" .. v end)
  print("foreach:" .. out)
end
function steps(t)
  local out = ""
  local k, v = next(t, nil)
  local n = 0
  while k and n < 20 do
    out = out .. " " .. tostring(k) .. "=" .. v  n = n + 1
    k, v = call(next, {t, k}, "x", function(m) print("error: " .. m) end)
  end
  print("next:" .. out)
end
function after(t, k)
  local a, b = call(next, {t, k}, "x", function(m) print("error: " .. m) end)
  print("after", tostring(k), a, type(b))
end
t = {}
t[1] = "a"  t[nan] = "b"  t[nan] = "c"  t[2] = "d"
walk(t) steps(t)
after(t, nan) after(t, 1) after(t, 2)
print(t[nan], rawgettable(t, nan))
t[nan] = nil
walk(t) steps(t)
u = {[nan] = "x", [0/0] = "y", [7] = "z", [5] = "w"}
walk(u) steps(u)
after(u, nan)
print(foreach(u, function(k, v) if k ~= k then return "found " .. v end end))
v = {}
v[nan] = 1
print(next(v, nil))
k, x = next(v, nil)  print(k, x)
after(v, nan)
r = foreachi({nan, nan; n = 2}, function(i, x) print(i, x) end)
