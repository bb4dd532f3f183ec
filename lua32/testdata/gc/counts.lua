-- (tools/lua32/record-gc.py)
function bytes(n) local s = "" while n > 0 do s = s .. "q" n = n - 1 end return s end
said = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
nsaid = 0
function note(x) nsaid = nsaid + 1 said[nsaid] = x end
function show() local i = 1 while i <= nsaid do print(said[i]) i = i + 1 end nsaid = 0 end
quiet = 1000000

s64, s63, s1000 = bytes(64), bytes(63), bytes(1000)
function list(n) local t = {} local i = 1 while i <= n do t[i] = i i = i + 1 end return t end
function mk() return function() end end
k = 5
collectgarbage(quiet)
x = {} x = nil note("empty table") note(collectgarbage(quiet))
x = list(8) x = nil note("8 keys") note(collectgarbage(quiet))
x = list(9) x = nil note("9 keys") note(collectgarbage(quiet))
x = list(33) x = nil note("33 keys") note(collectgarbage(quiet))
x = list(66) x = nil note("66 keys") note(collectgarbage(quiet))
x = list(1000) x = nil note("1000 keys") note(collectgarbage(quiet))
x = {1, 2, 3, 4, 5, 6, 7, 8} x = nil note("list of 8") note(collectgarbage(quiet))
x = {a = 1, b = 2, c = 3, d = 4, e = 5, f = 6, g = 7, h = 8} x = nil note("record of 8") note(collectgarbage(quiet))
s63 = nil note("63 bytes") note(collectgarbage(quiet))
s64 = nil note("64 bytes") note(collectgarbage(quiet))
s1000 = nil note("1000 bytes") note(collectgarbage(quiet))
x = function() return %k end x = nil note("closure with an upvalue") note(collectgarbage(quiet))
x = function() end x = nil note("function without upvalues") note(collectgarbage(quiet))
note("one function without upvalues") note(mk() == mk())
x = dostring("return 1") note("a chunk") note(collectgarbage(quiet))
x = dostring("return function() end") note("a chunk, its function kept") note(collectgarbage(quiet))
x = nil note("the function") note(collectgarbage(quiet))
x = dostring("if nil then x = function() return %k end end") note("a chunk of two functions") note(collectgarbage(quiet))
x = nil note("the userdata it gave") note(collectgarbage(quiet))
x = newtag() note("newtag") note(collectgarbage(quiet))
t = {} x = {} t[x] = 1 t[x] = nil x = nil note("a cleared key") note(collectgarbage(quiet))
t = nil note("its table") note(collectgarbage(quiet))
x = 12345 .. "" x = nil note("a number made a string") note(collectgarbage(quiet))
show()
