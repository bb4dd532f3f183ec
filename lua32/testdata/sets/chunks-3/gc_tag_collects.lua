-- a user tag's "gc" method collects: it runs for the table kept to the close of the state
T = newtag()
settagmethod(T, "gc", function(t) collectgarbage() end)
keep = settag({}, T)
print("set")
