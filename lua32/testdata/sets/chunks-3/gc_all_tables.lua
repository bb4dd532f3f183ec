-- "gc" on the tag of all tables: called for every plain table freed (an `arg` too), tagged ones
-- excepted
freed = 0
tagged = 0
print(settagmethod(tag({}), "gc", function(t) if t.mark then freed = freed + t.mark end end))
print(gettagmethod(tag({}), "gc") ~= nil)
T = newtag()
settagmethod(T, "gc", function(t) tagged = tagged + 1 end)
function make(i) return {mark = 1, inner = {mark = 10}} end
local i = 1
while i <= 10 do local t = make(i) i = i + 1 end
function va(...) arg.mark = 1000000 end
va(1, 2)
settag({mark = 1000}, T)
keep = {mark = 100000}
collectgarbage()
print(freed, tagged)
settagmethod(tag({}), "gc", nil)
local j = {mark = 1}
j = nil
collectgarbage()
print(freed)
