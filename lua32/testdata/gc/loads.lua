-- (tools/lua32/record-gc.py)
function bytes(n) local s = "" while n > 0 do s = s .. "q" n = n - 1 end return s end
said = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
nsaid = 0
function note(x) nsaid = nsaid + 1 said[nsaid] = x end
function show() local i = 1 while i <= nsaid do print(said[i]) i = i + 1 end nsaid = 0 end
quiet = 1000000

settagmethod(tag(nil), "gc", function() if not at then at = IT end end)
function direct() IT = 0 while IT < 1000 do IT = IT + 1 local x = {} end end
collectgarbage() at = nil direct() d = at
collectgarbage() at = nil dostring("IT = 0 while IT < 1000 do IT = IT + 1 local x = {} end") s = at
note("dostring's loop collects later than the same loop as a function by") note(s - d)
collectgarbage(20) at = nil
dostring("IT = 0 while IT < 18 do IT = IT + 1 local x = {} end")
IT = -1 local y = {}
note("20 blocks of room, 18 tables made by a dostring: the collection comes after it, at") note(at)
settagmethod(tag(nil), "gc", nil)
show()
