-- (tools/lua32/record-gc.py)
function bytes(n) local s = "" while n > 0 do s = s .. "q" n = n - 1 end return s end
said = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
nsaid = 0
function note(x) nsaid = nsaid + 1 said[nsaid] = x end
function show() local i = 1 while i <= nsaid do print(said[i]) i = i + 1 end nsaid = 0 end
quiet = 1000000
-- Where collections come in a loop, and collectgarbage(limit). The nil "gc" method notes the loop's
-- count at each collection; a loop of `local x = {}` collects every L tables, L the blocks alive.
ncol = 0 at = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
i = 0
settagmethod(tag(nil), "gc", function(o) ncol = ncol + 1 if ncol <= 30 then at[ncol] = i end end)
function tables(n) i = 0 ncol = 0 while i < n do local x = {} i = i + 1 end end
function period() tables(3000) return at[3] - at[2] end
function list(n) local t = {} local j = 1 while j <= n do t[j] = j j = j + 1 end return t end
p = period()
note("steady") note(at[4] - at[3] == p)
keep = list(1000)
note("a kept table of 1000 keys lengthens the period by") note(period() - p)
keep = bytes(64 * 30 - 1)
note("a kept string of 30 blocks") note(period() - p)
keep = nil
note("dropped") note(period() - p)
collectgarbage(50) tables(1000)
note("collectgarbage(50): the 51st constructor collects") note(at[1])
note("then the usual") note(at[2] - at[1] == p)
collectgarbage(1) tables(1000)
note("collectgarbage(1)") note(at[1])
a = "x"
function concats(n) i = 0 ncol = 0 while i < n do local s = a .. i i = i + 1 end end
collectgarbage(50) concats(100)
note("concatenations of 2 blocks each, collectgarbage(50): the 25th collects") note(at[1])
collectgarbage(51) concats(100)
note("collectgarbage(51)") note(at[1])
settagmethod(tag(nil), "gc", nil)
show()
