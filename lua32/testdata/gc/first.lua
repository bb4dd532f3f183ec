-- (tools/lua32/record-gc.py)
settagmethod(tag(nil), "gc", function() n = n + 1 if n <= 3 then at[n] = i end end)
n = 0 at = {} i = 0
while i < 3000 do local x = {} i = i + 1 end
settagmethod(tag(nil), "gc", nil)
print(at[1] - (at[2] - at[1]), at[3] - at[2] == at[2] - at[1])
