-- The globals walk over names given a global by the built-ins: nextvar and foreachvar see them in the
-- walk's order, skip those set to nil, and see a name set again.
function walk()
  local s, c = "", 0
  local n, v = nextvar(nil)
  while n do
    if rawgettable({zq_a = 1, zq_b = 1, zq_c = 1, zq_d = 1}, n) then c = c + 1 s = s .. " " .. n .. "=" .. v end
    n, v = nextvar(n)
  end
  print("nextvar", c, s)
  local r = {s = "", c = 0}
  foreachvar(function(n, v)
    if rawgettable({zq_a = 1, zq_b = 1, zq_c = 1, zq_d = 1}, n) then %r.c = %r.c + 1 %r.s = %r.s .. " " .. n .. "=" .. v end
  end)
  print("foreachvar", r.c, r.s)
end
rawsetglobal("zq_a", 1)
setglobal("zq_b", "two")
rawsetglobal("zq_c", 3)
walk()
rawsetglobal("zq_b", nil)
walk()
setglobal("zq_d", 4)
rawsetglobal("zq_b", "again")
walk()
print(foreachvar(function(n, v) if n == "zq_c" then return v end end))
print(call(nextvar, {"zq_never_set"}, "x"))
-- A global's name ends at its first zero byte: each of the four built-ins names the global before
-- it, the walk sees that shorter name, and a "getglobal" method is handed it.
zq_k = 5
print(getglobal("zq_k\0zz"), rawgetglobal("zq_k\0"))
print(setglobal("zq_m\0a", 7), rawsetglobal("zq_n\0b", 8), zq_m, zq_n, getglobal("zq_m\0b"))
setglobal("\0abc", 11)
print(getglobal(""), rawgetglobal("\0x"))
function short()
  local r = {s = ""}
  foreachvar(function(n, v) if n == "" or n == "zq_m" or n == "zq_n" then %r.s = %r.s .. " [" .. n .. "]=" .. v end end)
  print("names", r.s)
end
short()
settagmethod(tag(nil), "getglobal", function(n, v) print("method", n, v) return v end)
print(getglobal("zq_none\0zq_k"))
