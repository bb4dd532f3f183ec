-- the same chain over three tags
t1 = newtag() t2 = newtag() t3 = newtag()
settagmethod(t1, "gc", function(o) c1 = (c1 or 0) + 1 settag({}, t2) end)
settagmethod(t2, "gc", function(o) c2 = (c2 or 0) + 1 settag({}, t3) settag({}, t1) end)
settagmethod(t3, "gc", function(o) c3 = (c3 or 0) + 1 settag({}, t1) settag({}, t2) collectgarbage() end)
i = 0
while i < 200 do settag({}, t1) settag({}, t2) settag({}, t3) i = i + 1 end
print("made")
collectgarbage()
print(c1, c2, c3)
