-- copytagmethods(to, from) copies every event `to` takes, the ones `from` lacks as nil: methods of
-- `to` that `from` has not are cleared. Events `to` does not take stay as they are.
local a = newtag()
local b = newtag()
local m = function() return "m" end
local n = function() return "n" end
settagmethod(a, "add", m)
settagmethod(a, "index", m)
settagmethod(a, "gettable", m)
settagmethod(b, "index", n)
settagmethod(b, "concat", n)
print(copytagmethods(a, b) == a)
print(gettagmethod(a, "add"), gettagmethod(a, "gettable"))
print(gettagmethod(a, "index") == n, gettagmethod(a, "concat") == n)
-- into the tag of all tables: its "gettable" is not taken, "index" and "add" are
settagmethod(b, "gettable", n)
settagmethod(b, "add", n)
print(copytagmethods(tag({}), b) == tag({}))
print(gettagmethod(tag({}), "gettable"), gettagmethod(tag({}), "index") == n, gettagmethod(tag({}), "add") == n)
local t = {}
print(t.missing, t + 1)
-- from a tag that has none: everything taken is cleared
print(copytagmethods(tag({}), tag(1)))
print(gettagmethod(tag({}), "index"), gettagmethod(tag({}), "add"))
-- numbers take "gettable" and "pow": copied from a user tag, the rest refused by the tag is left
settagmethod(b, "pow", n)
copytagmethods(tag(1), b)
print(gettagmethod(tag(1), "gettable") == n, gettagmethod(tag(1), "pow") == n, gettagmethod(tag(1), "add"))
print(2 ^ 3)
copytagmethods(tag(1), a)
print(gettagmethod(tag(1), "gettable"), gettagmethod(tag(1), "pow"))
-- the tags are checked
_ERRORMESSAGE = function(m) print(m) end
print(call(copytagmethods, {1, a}, "x"))
print(call(copytagmethods, {a, -99}, "x"))
