-- (tools/lua32/record-gc.py)
x = {} y = 1 .. 2
function g(...) end
T = {} function T:m() end
a = collectgarbage(1000000)
print("the first collection frees", a)
print("then", collectgarbage(1000000))
a = collectgarbage(1000000) dostring("function h(...) end") b = collectgarbage(1000000)
print("dostring of a vararg function leaves", b)
