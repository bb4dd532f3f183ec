-- (tools/lua32/record-gc.py)
function bytes(n) local s = "" while n > 0 do s = s .. "q" n = n - 1 end return s end
said = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
nsaid = 0
function note(x) nsaid = nsaid + 1 said[nsaid] = x end
function show() local i = 1 while i <= nsaid do print(said[i]) i = i + 1 end nsaid = 0 end
quiet = 1000000

settagmethod(tag(nil), "gc", function() ncol = ncol + 1 end)
function printed(lim, base)
  ncol = 0
  collectgarbage(lim)
  print(base + 1, base + 2, base + 3, base + 4)
  local n = ncol
  note(lim) note(n) note(collectgarbage(quiet))
end
printed(1, 1000) printed(2, 2000) printed(3, 3000) printed(4, 4000) printed(5, 5000)
settagmethod(tag(nil), "gc", nil)
show()
