-- (tools/lua32/record-loads.py)
msgs = {}
nmsgs = 0
function keep(m) nmsgs = nmsgs + 1 msgs[nmsgs] = m end
default = _ERRORMESSAGE
_ERRORMESSAGE = keep
function try(s)
  collectgarbage(1000000)
  local r = dostring(s, "A")
  print(collectgarbage(1000000), r)
end
function cut(file)
  collectgarbage(1000000)
  local r = dofile(file)
  print(collectgarbage(1000000), r)
end
try("y = = 1")
try("= 1")
try("'abc")
try("abc 'def' ghi 'jkl")
try("local q = [[abc")
try("w = 1e")
try("function f(...) = end")
try("function a:b() = end")
try("function a:b(...) local arg = 1 = end")
try("q1 = {y1 = 1, 'z1', z1 = = 1}")
try("f = function(p, q) local r end w = 1 2")
try("$if foo\nw = 1\n$end\ny = = 1")
try("$if nil\nw = 1\n$else\nv = 2\n$end\ny = = 1")
try("$debug\n w = 1 y = = 1")
try("while 1 do local a, b, c end = 1")
try("w = 'while' y = = 1")
try("w = 'print' y = = 1")
try("w = 'abc' .. 'abc' y = 'abc' =")
try("return 1 2")
try("function g() return function() return function() = end end end")
try("function g() end function h() end function i() end 1")
try("function a() function b() end end")
try("local function")
try("w = \"a\\0b\" =")
try("w = xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx =")
try("longname_abcdefghijklmnopqrstuvwxyz_abcdefghijklmnopqrstuvwxyz_abcdef = =")
try("function m(a, b) local c return function() return %d + %c end end")
-- a chunk cut short: the prototype counts from its first byte, its strings once read
print("cut")
cut("cut_3.luc")
cut("cut_6.luc")
cut("cut_12.luc")
cut("cut_22.luc")
cut("cut_23.luc")
cut("cut_40.luc")
cut("cut_54.luc")
cut("cut_55.luc")
cut("cut_66.luc")
cut("cut_74.luc")
cut("cut_75.luc")
cut("cut_100.luc")
cut("cut_122.luc")
cut("cut_123.luc")
cut("cut_158.luc")
-- the next collection comes as much sooner
ncol = 0
settagmethod(tag(nil), "gc", function() ncol = ncol + 1 end)
function until_collected()
  local i = 0
  while ncol == 0 do i = i + 1 local t = {} end
  return i
end
collectgarbage(100)
ncol = 0
dostring("local u1, u2 = 'u3', 'u4' function g() return function() = end end")
print("tables until the collection after a syntax error", until_collected())
collectgarbage(100)
ncol = 0
dofile("cut_100.luc")
print("tables until the collection after a cut chunk", until_collected())
settagmethod(tag(nil), "gc", nil)
-- a chunk's name ends at its first zero byte (its string counted so, and its messages say so)
collectgarbage(1000000)
dostring("y = = 1", "nm\0cdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz")
print(collectgarbage(1000000))
_ERRORMESSAGE = default
dostring("y = = 1", "ab\0cd")
dostring("y = = 1", "@ab\0cd")
dostring("y = = 1", "\0cd")
