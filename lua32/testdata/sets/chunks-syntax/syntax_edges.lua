-- lexical edges and syntax errors (each syntax error through dostring, which reports it and gives nil)
_ERRORMESSAGE = function(m) print("  syntax error reported") end
print(dostring("x = "))
print(dostring("x = 1 2"))
print(dostring("return 1 + "))
print(dostring("if 1 then"))
print(dostring("local = 3"))
print(dostring("x = {1; 2}"))
print(dostring("x = (a).b"))
print(dostring("f(")) 
print(dostring("return return"))
print(dostring("x = 1..2"))
print(dostring("x = 'unfinished"))
print(dostring("x = [[unfinished"))
print(dostring("function f() %x end"))
print(dostring("x = %y"))
print(dostring("return 1 ; x = 2"))
print(dostring("return 7"))
print(dostring("return 1, 2, 3"))
print(dostring(""))
print(dostring("-- only a comment"))
print(dostring("x = 1;;"))
print(dostring(";"))
s = [[a
b [[nested]] c]]
print(s)
print("esc: \65\066\t|\\|\"|\'|\n|", 'single "q"', "a\
b")
print(1e2, 1E2, .5, 5., 3e-2)
x = 1 -- comment
--[[ not a block comment in 3.2
print("line after the opener runs")
--]]
print(x)
local true_, for_ = 1, 2
t = {["in"] = 3, ["break"] = 4}
print(t["in"], t["break"])
$if 1
print("if branch")
$else
print("else branch")
$end
$ifnot undefinedglobalxyz
print("ifnot branch")
$end
print("end")
