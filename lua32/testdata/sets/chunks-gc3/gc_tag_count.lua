-- tagging many tables with a counting method, then one collection
T = newtag()
n = 0
settagmethod(T, "gc", function(t) n = n + 1 end)
i = 1
while i <= 2000 do settag({i}, T) i = i + 1 end
collectgarbage()
print(n)
