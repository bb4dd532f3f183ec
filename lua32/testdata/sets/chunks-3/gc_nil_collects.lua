-- nil's "gc" method collects: it runs when the state closes, with a collection of its own
settagmethod(tag(nil), "gc", function(x) collectgarbage() end)
print("set")
