-- a table tagged while its tag had no method, dying in the collection whose earlier method sets it
A = newtag() B = newtag()
n = 0
settagmethod(A, "gc", function(t) settagmethod(B, "gc", function(t) n = n + 1 end) end)
settag({}, A) settag({}, B)
collectgarbage()
print(n)
