-- (tools/lua32/record-gc.py)
seen = 0
settagmethod(tag({}), "gc", function(t) if t.id then seen = seen + t.id end end)
a = {id = 1} b = {id = 10} c = {id = 100}
a = nil c = nil
collectgarbage()
settagmethod(tag({}), "gc", nil)
print(seen)
