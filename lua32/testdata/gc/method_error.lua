-- (tools/lua32/record-gc.py)
function bytes(n) local s = "" while n > 0 do s = s .. "q" n = n - 1 end return s end
said = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
nsaid = 0
function note(x) nsaid = nsaid + 1 said[nsaid] = x end
function show() local i = 1 while i <= nsaid do print(said[i]) i = i + 1 end nsaid = 0 end
quiet = 1000000
-- A method's error: it leaves collectgarbage; the other dead tables of that collection go to no
-- method, nil's method is not called; the threshold stays four times what it was when the
-- collection began, and what that collection freed stays counted for good.
_ERRORMESSAGE = function(m) end
T = newtag() U = newtag()
settagmethod(T, "gc", function(t) note("T") note(t.id) error("in gc") end)
settagmethod(U, "gc", function(t) note("U") note(t.id) end)
ncol = 0 at = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
i = 0
settagmethod(tag(nil), "gc", function(o) ncol = ncol + 1 if ncol <= 30 then at[ncol] = i end end)
function tables(n) i = 0 ncol = 0 while i < n do local x = {} i = i + 1 end end
function period() tables(3000) return at[3] - at[2] end
function list(n) local t = {} local j = 1 while j <= n do t[j] = j j = j + 1 end return t end
args = {}
p = period()
collectgarbage(300)
a = settag({id = 1}, U) b = settag({id = 2}, T) c = settag({id = 3}, U)
a = nil b = nil c = nil
g = list(1000) g = nil
ncol = 0
note("leaves collectgarbage") note(call(collectgarbage, args, "x"))
note("nil's method ran") note(ncol)
tables(8000)
note("the next collection after 4 x (p + 300) less p and what stayed counted") note(4 * (p + 300) - p - at[1])
note("the period grew by") note(at[3] - at[2] - p)
settagmethod(tag(nil), "gc", nil) settagmethod(T, "gc", nil)
show()
