-- "gc" methods that tag the freed tables, make tables and set methods, inside the collections
-- that hand them over: every table is handed once
collectgarbage()
all = {}
tg = newtag()
settagmethod(tg, "gc", function(o) cnt = (cnt or 0) + 1 end)
settagmethod(tag(all), "gc", function(t)
  settag(t, tg)
  settagmethod(tg, "index", function(t, i) return i end)
  settagmethod(tag({}), "index", function(t, i) return 1 end)
  settag({}, tg)
end)
i = 0
while i < 8 do local t = {i} settag({}, tg) i = i + 1 end
collectgarbage()
print(cnt)
collectgarbage()
print(cnt)
collectgarbage()
print(cnt)
settagmethod(tag(all), "gc", nil)
collectgarbage()
print(cnt)
