-- arithmetic tag methods: add sub mul div pow unm, for user tags, nil, numbers' and texts' cases
function E(m) print("  error") end
function try(f) print(call(f, {}, "x", E)) end
T = newtag()
for_each = {"add", "sub", "mul", "div", "pow"}
i = 1
while for_each[i] do
  local ev = for_each[i]
  settagmethod(T, ev, function(a, b, e) print(%ev, type(a), type(b), e) return %ev end)
  i = i + 1
end
settagmethod(T, "unm", function(a, b, e) print("unm", type(a), type(b), e) return "neg" end)
o = settag({}, T)
print(o + 1, 1 - o, o * o, "2" / o, o ^ 2, 2 ^ o, -o)
print(o + "x", "x" + o, nil + o, o - nil)
try(function() return 2 ^ 3 end)
try(function() return nil ^ nil end)
settagmethod(tag(nil), "add", function(a, b, e) print("nil add", type(a), type(b), e) return 0 end)
print(nil + 1, 1 + nil, nil + nil, "a" + nil)
try(function() return {} + 1 end)
settagmethod(tag(nil), "add", nil)
U = newtag()
settagmethod(U, "add", function(a, b) print("U add") return "u" end)
p = settag({}, U)
print(o + p, p + o)
settagmethod(T, "add", nil)
print(o + p, p + o)
try(function() return o + 1 end)
settagmethod(tag(1), "pow", function(a, b) print("number pow", type(a), b) return a * b end)
print(2 ^ 3, 2 ^ 3 ^ 2, "2" ^ 3)
try(function() return {} ^ 2 end)
print(gettagmethod(tag(1), "pow") ~= nil)
settagmethod(tag(1), "pow", nil)
try(function() return 2 ^ 3 end)
f = function(a, b) return 99 end
settagmethod(T, "sub", f)
print(o - 1, gettagmethod(T, "sub") == f)
local l = o
print(l * 3, -l, l / l)
