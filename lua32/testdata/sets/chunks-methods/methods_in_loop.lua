-- results of tag methods that are functions of the chunk, amid other operands
tags = {}
i = 1
while i <= 6 do tags[i] = newtag() i = i + 1 end
function many(a, b) return 10, 20, 30 end
function none(a, b) end
settagmethod(tags[1], "add", many)
settagmethod(tags[1], "sub", none)
settagmethod(tags[1], "mul", function(a, b, e) return e end)
settagmethod(tags[1], "unm", function(a, b, e) return e end)
settagmethod(tags[1], "pow", function(a, b, e) return e end)
settagmethod(tags[1], "concat", function(a, b, e) return e end)
settagmethod(tags[1], "lt", function(a, b, e) return e end)
settagmethod(tags[1], "gt", function(a, b, e) return nil end)
settagmethod(tags[1], "index", function(t, k) return "i" .. k end)
settagmethod(tags[2], "gettable", function(t, k) return k .. "!" end)
settagmethod(tags[2], "div", function(a, b) return a end)
o = settag({}, tags[1])
p = settag({}, tags[2])
print(1 + (o + 1), o - 2, o * 3, -o, o ^ 2, o .. "x", o < 1, o > 1)
print(o.a, o.b .. o.c, p.q, p[4], (p / 2) == p)
local a, b, c = 5, o.z, (o + o)
print(a, b, c)
-- a method that raises more methods, and one that calls itself through its own event
settagmethod(tags[3], "index", function(t, k) return o[k] .. p[k] end)
q = settag({}, tags[3])
print(q.w, q.w .. q.v)
depth = 0
settagmethod(tags[4], "add", function(a, b)
  depth = depth + 1
  if b > 0 then return a + (b - 1) end
  return depth
end)
r = settag({}, tags[4])
print(r + 50)
-- tags read in turn from more tables than any short list keeps, retagged and copied
j = 1
while j <= 6 do
  settagmethod(tags[j], "function", function(self, x) return x * 2 end)
  j = j + 1
end
copytagmethods(tags[6], tags[1])
ts = {}
j = 1
while j <= 6 do ts[j] = settag({}, tags[j]) j = j + 1 end
s = ""
k = 1
while k <= 3 do
  j = 1
  while j <= 6 do s = s .. ts[j](j) .. "," j = j + 1 end
  k = k + 1
end
print(s, ts[6] + 1, ts[5](1))
settag(ts[5], tags[6])
print(ts[5] + 1)
-- globals read and stored raw, then through methods set later
g = 1
g = g + 1
settagmethod(tag(nil), "getglobal", function(name, v) return name .. "?" end)
settagmethod(tags[5], "setglobal", function(name, old, new) rawsetglobal(name, new .. "*") end)
print(g, undefined)
h = settag({}, tags[5])
h = "x"
print(h)
settagmethod(tag(nil), "getglobal", nil)
print(undefined2)
