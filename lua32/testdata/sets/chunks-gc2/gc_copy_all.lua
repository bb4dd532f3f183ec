-- copytagmethods onto the tag of all tables copies a "gc" method too (a chunk may set one there),
-- and a copy from a tag without methods clears them
all = {}
T = newtag()
settagmethod(T, "index", function(t, i) return "T" .. i end)
settagmethod(T, "gc", function(t) print("gc", t[1]) end)
copytagmethods(tag(all), T)
print(gettagmethod(tag(all), "gc") == gettagmethod(T, "gc"))
print(all.x)
local t = {"plain"}
t = nil
collectgarbage()
copytagmethods(tag(all), newtag())
print(gettagmethod(tag(all), "gc"), gettagmethod(tag(all), "index"))
local u = {"after"}
u = nil
collectgarbage()
print("end")
