-- methods that chain collections without end stop with the stack's overflow
t1 = newtag() t2 = newtag()
settagmethod(t1, "gc", function(o) c1 = (c1 or 0) + 1 settag({}, t2) end)
settagmethod(t2, "gc", function(o) c2 = (c2 or 0) + 1 settag({}, t1) settag({}, t1) collectgarbage() end)
i = 0
while i < 300 do settag({}, t1) settag({}, t2) i = i + 1 end
collectgarbage()
print(c1, c2)
