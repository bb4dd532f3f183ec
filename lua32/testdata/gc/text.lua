-- (tools/lua32/record-gc.py)
function bytes(n) local s = "" while n > 0 do s = s .. "q" n = n - 1 end return s end
said = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
nsaid = 0
function note(x) nsaid = nsaid + 1 said[nsaid] = x end
function show() local i = 1 while i <= nsaid do print(said[i]) i = i + 1 end nsaid = 0 end
quiet = 1000000

settagmethod(tag(nil), "gc", function() if armed and not at then at = turn end end)
function grow(n) local g = {} local i = 1 while i <= n do g[i] = i i = i + 1 end return g end
function next_collection()
  turn = 0 at = nil armed = 1
  while turn < 1000 do turn = turn + 1 local x = {} end
  armed = nil
  return at
end
collectgarbage(1) keep = grow(40) s = tostring(12345)
t = next_collection()
s = nil keep = nil collectgarbage()
collectgarbage(1) keep = grow(40) s = 12345 .. ""
c = next_collection()
s = nil keep = nil collectgarbage()
note("the next collection after tostring of a number comes sooner than after a concatenation by")
note(c - t)
collectgarbage(1) keep = grow(40) s = getglobal(12345)
t = next_collection()
s = nil keep = nil collectgarbage()
collectgarbage(1) keep = grow(40) setglobal(23456, 1)
u = next_collection()
keep = nil collectgarbage()
note("after getglobal and setglobal of a number's name") note(c - t) note(c - u)
collectgarbage(1) keep = grow(40) s = tostring("abc")
note("tostring of a string") note(next_collection())
settagmethod(tag(nil), "gc", nil)
show()
