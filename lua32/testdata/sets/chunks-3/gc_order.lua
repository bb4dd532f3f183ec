-- the freed tables' methods run oldest first, nil's after them
T = newtag()
U = newtag()
settagmethod(T, "gc", function(t) print("T", t.n) end)
settagmethod(U, "gc", function(t) print("U", t.n) end)
settagmethod(tag(nil), "gc", function(x) if go then print("nil") end end)
keep = {}
local i, tg = 1, T
while i <= 6 do
  keep[i] = settag({n = i}, tg)
  if tg == T then tg = U else tg = T end
  i = i + 1
end
keep = nil
go = 1
collectgarbage()
settagmethod(tag(nil), "gc", nil)
print("end")
