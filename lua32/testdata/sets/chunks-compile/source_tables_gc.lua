-- The tables a source script makes are watched as a chunk's are: "gc" of the tag of all tables sees them.
settagmethod(tag({}), 'gc', function(t) if t.n then print('gc', t.n) end end)
local a = {n = 1}  a = nil  b = {n = 2} b = nil collectgarbage()
settagmethod(tag({}), 'gc', nil)
c = {n = 3} c = nil collectgarbage() print('end')
