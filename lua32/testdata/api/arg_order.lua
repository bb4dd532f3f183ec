-- With more than one bad argument, the tag-method built-ins name the one the reference checks first:
-- the arguments from the last, then the event's name, then the tags.
_ERRORMESSAGE = function(m) print("error:", m) end
T = newtag()
cases = {
  {settagmethod}, {settagmethod, {}, "zz"}, {settagmethod, {}, {}, 1}, {settagmethod, "a", {}, 1},
  {settagmethod, {}, "zz", 1}, {settagmethod, 1000, "zz", 1}, {settagmethod, -1, "zz", 1},
  {settagmethod, 1000, "gc", 1}, {settagmethod, 1000, "gettable", 1}, {settagmethod, -1, "gc", 1},
  {settagmethod, 1.5, "gettable", 1},
  {gettagmethod}, {gettagmethod, 1000}, {gettagmethod, {}, {}}, {gettagmethod, {}, "zz"},
  {gettagmethod, "x", "gettable"}, {gettagmethod, 1000, "zz"}, {gettagmethod, -1, "zz"},
  {gettagmethod, 1000, "gettable"},
  {copytagmethods}, {copytagmethods, 1000}, {copytagmethods, {}, {}}, {copytagmethods, "1", {}},
  {copytagmethods, {}, 2000}, {copytagmethods, 1000, 2000}, {copytagmethods, 1000, -1},
  {copytagmethods, -1, 2000}, {copytagmethods, 1, T}, {copytagmethods, T, 1},
}
foreachi(cases, function(i, c)
  local f = tremove(c, 1)
  print(i, call(f, c, "x"))
end)
