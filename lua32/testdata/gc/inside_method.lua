-- (tools/lua32/record-gc.py)
function bytes(n) local s = "" while n > 0 do s = s .. "q" n = n - 1 end return s end
said = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
nsaid = 0
function note(x) nsaid = nsaid + 1 said[nsaid] = x end
function show() local i = 1 while i <= nsaid do print(said[i]) i = i + 1 end nsaid = 0 end
quiet = 1000000
-- While methods run the threshold is four times what it was when the collection began: a method
-- that makes tables meets its first collection there.
U = newtag()
ncol = 0
settagmethod(tag(nil), "gc", function(o) ncol = ncol + 1 end)
function period() local c0 = ncol while ncol == c0 do local x = {} end c0 = ncol local j = 0 while ncol == c0 do local x = {} j = j + 1 end return j end
settagmethod(U, "gc", function(t)
  local c0 = ncol
  local j = 0
  while ncol == c0 do local x = {} j = j + 1 end
  inside = j
  c0 = ncol j = 0
  while ncol == c0 do local x = {} j = j + 1 end
  inside2 = j
end)
p = period()
collectgarbage(300)
settag({}, U)
collectgarbage()
note("inside: 4 x (p + 300) less p and the table handed") note(4 * (p + 300) - p - inside)
note("then the period grows by") note(inside2 - p)
note("after") note(period() - p)
settagmethod(tag(nil), "gc", nil)
show()
