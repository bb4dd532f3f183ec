-- the issue's script, for N tables: "gc" methods that tag the freed tables and set methods,
-- inside the collections that hand them over
tg = newtag()
settagmethod(tg, "gc", function(o) cnt = (cnt or 0) + 1 end)
settagmethod(tag({}), "gc", function(t)
  settag(t, tg)
  keep = t
  settagmethod(tg, "index", function(t, i) return i end)
  settagmethod(tag({}), "index", function(t, i) return 1 end)
  settag({}, tg)
end)
i = 0
while i < N do local t = {i} settag({}, tg) i = i + 1 end
collectgarbage()
keep = nil
collectgarbage()
