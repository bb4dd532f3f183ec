-- Reading t[nil] from a plain table is an error however table reads are routed: with no method,
-- with a user tag's "gettable" or "settable", with "index" for every table, with an order method;
-- from a local, a global, a field and a key that is a nil global, as source and as chunk.
_ERRORMESSAGE = function(m) print("error:", m) end
P = {}
g = {}
h = {f = {}}
function reads(title)
  local plain = P
  print(title)
  print(call(function() return %plain[nil] end, {}, "x"))
  print(call(function() return g[nil] end, {}, "x"))
  print(call(function() return h.f[nil] end, {}, "x"))
  print(call(function() return g[undefinedkey] end, {}, "x"))
  print(call(function() local k return h.f[k] end, {}, "x"))
  g[1] = "one"
  print(g[1], h.f[1], g[2])
end
reads("no method")
local u = newtag()
settagmethod(u, "gettable", function(t, k) return "gettable" end)
reads("gettable of a user tag")
settagmethod(u, "gettable", nil)
settagmethod(u, "settable", function(t, k, v) rawsettable(t, k, v) end)
reads("settable of a user tag")
settagmethod(u, "settable", nil)
settagmethod(tag({}), "index", function(t, k) return "index" end)
reads("index of every table")
settagmethod(tag({}), "index", nil)
settagmethod(u, "lt", function(a, b) return 1 end)
reads("an order method")
