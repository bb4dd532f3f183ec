-- Errors of each kind, raised in each place a script may be, end at the call that protects them;
-- the script goes on with everything as it was.
seen = 0
handler = function(m) seen = seen + 1 print("handler", seen, m) end
tag = newtag()
settagmethod(tag, "function", function(self, a) error("method " .. a) end)
callable = {}
settag(callable, tag)
kinds = {
  function(a) error("raised " .. a) end,
  function(a) error() end,
  function(a) local t = nil return t + a end,
  function(a) return -{} end,
  function(a) return {} .. a end,
  function(a) local t = nil return t.x end,
  function(a) local t = nil t.x = a end,
  function(a) local t = {} t[nil] = a end,
  function(a) return nothing(a) end,
  function(a) return callable(a) end,
  function(a) return foreach(a, print) end,
  function(a) return {n = 1, [nil] = 2} end,
}
itag = newtag()
settagmethod(itag, "index", function(t, k) return kinds[k](k) end)
places = {
  function(f, a) return f(a) end,
  function(f, a) local t = {} settag(t, itag) return t[a] end,
  function(f, a) local r = {3, 1, 2} sort(r, function(x, y) return %f(x) end) end,
  function(f, a) foreachi({a}, function(i, v) return %f(v) end) end,
  function(f, a) dostring("kinds[" .. a .. "](" .. a .. ")") end,
  function(f, a) return call(f, {a}) end,
}
local p = 1
while places[p] do
  local k = 1
  while kinds[k] do
    local before = seen
    local r = call(places[p], {kinds[k], k}, "x", handler)
    print(p, k, type(r), seen - before)
    k = k + 1
  end
  p = p + 1
end
-- Nested protected calls: each ends its own error, the outer one goes on.
print(call(function() local r = call(kinds[1], {7}, "x", handler) return r, "after" end, {}, "x", handler))
