#!/usr/bin/env python3
"""Writes the collector's fixtures (lua32/testdata/gc/NAME.lua) and records what the reference
interpreter prints for each (NAME.out).

    tools/lua32/record-gc.py [LUA32_TOOLS]

LUA32_TOOLS defaults to ../shared/tools/lua32 beside the repository. Every script is run as source
and as chunks of each compiler form (default, -d, -n, -d -n -O), kept beside it as NAME.FORM.luc
(FORM: plain, d, n, dnO); they must print the same, or the recording stops. The scripts use the built-in functions alone (no string library, as the game),
and show each rule in figures that do not depend on how many blocks the state holds when it opens:
what a collection freed, how far apart collections come, the order "gc" methods run in.
"""
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, '..', 'shared', 'tools', 'lua32')
OUT = os.path.join(ROOT, 'lua32', 'testdata', 'gc')
FORMS = [[], ['-d'], ['-n'], ['-d', '-n', '-O']]

# Helpers most scripts share: a string of n bytes, a record of figures printed at the end (printing
# makes strings, which would count), and a limit far enough that no collection comes but the
# script's own.
COMMON = '''-- (tools/lua32/record-gc.py)
function bytes(n) local s = "" while n > 0 do s = s .. "q" n = n - 1 end return s end
said = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
nsaid = 0
function note(x) nsaid = nsaid + 1 said[nsaid] = x end
function show() local i = 1 while i <= nsaid do print(said[i]) i = i + 1 end nsaid = 0 end
quiet = 1000000
'''

SCRIPTS = {}

# What one dead object counts: collectgarbage() returns the blocks a collection freed.
SCRIPTS['counts'] = COMMON + '''
s64, s63, s1000 = bytes(64), bytes(63), bytes(1000)
function list(n) local t = {} local i = 1 while i <= n do t[i] = i i = i + 1 end return t end
function mk() return function() end end
k = 5
collectgarbage(quiet)
x = {} x = nil note("empty table") note(collectgarbage(quiet))
x = list(8) x = nil note("8 keys") note(collectgarbage(quiet))
x = list(9) x = nil note("9 keys") note(collectgarbage(quiet))
x = list(33) x = nil note("33 keys") note(collectgarbage(quiet))
x = list(66) x = nil note("66 keys") note(collectgarbage(quiet))
x = list(1000) x = nil note("1000 keys") note(collectgarbage(quiet))
x = {1, 2, 3, 4, 5, 6, 7, 8} x = nil note("list of 8") note(collectgarbage(quiet))
x = {a = 1, b = 2, c = 3, d = 4, e = 5, f = 6, g = 7, h = 8} x = nil note("record of 8") note(collectgarbage(quiet))
s63 = nil note("63 bytes") note(collectgarbage(quiet))
s64 = nil note("64 bytes") note(collectgarbage(quiet))
s1000 = nil note("1000 bytes") note(collectgarbage(quiet))
x = function() return %k end x = nil note("closure with an upvalue") note(collectgarbage(quiet))
x = function() end x = nil note("function without upvalues") note(collectgarbage(quiet))
note("one function without upvalues") note(mk() == mk())
x = dostring("return 1") note("a chunk") note(collectgarbage(quiet))
x = dostring("return function() end") note("a chunk, its function kept") note(collectgarbage(quiet))
x = nil note("the function") note(collectgarbage(quiet))
x = dostring("if nil then x = function() return %k end end") note("a chunk of two functions") note(collectgarbage(quiet))
x = nil note("the userdata it gave") note(collectgarbage(quiet))
x = newtag() note("newtag") note(collectgarbage(quiet))
t = {} x = {} t[x] = 1 t[x] = nil x = nil note("a cleared key") note(collectgarbage(quiet))
t = nil note("its table") note(collectgarbage(quiet))
x = 12345 .. "" x = nil note("a number made a string") note(collectgarbage(quiet))
show()
'''

SCRIPTS['rhythm'] = COMMON + '''-- Where collections come in a loop, and collectgarbage(limit). The nil "gc" method notes the loop's
-- count at each collection; a loop of `local x = {}` collects every L tables, L the blocks alive.
ncol = 0 at = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
i = 0
settagmethod(tag(nil), "gc", function(o) ncol = ncol + 1 if ncol <= 30 then at[ncol] = i end end)
function tables(n) i = 0 ncol = 0 while i < n do local x = {} i = i + 1 end end
function period() tables(3000) return at[3] - at[2] end
function list(n) local t = {} local j = 1 while j <= n do t[j] = j j = j + 1 end return t end
p = period()
note("steady") note(at[4] - at[3] == p)
keep = list(1000)
note("a kept table of 1000 keys lengthens the period by") note(period() - p)
keep = bytes(64 * 30 - 1)
note("a kept string of 30 blocks") note(period() - p)
keep = nil
note("dropped") note(period() - p)
collectgarbage(50) tables(1000)
note("collectgarbage(50): the 51st constructor collects") note(at[1])
note("then the usual") note(at[2] - at[1] == p)
collectgarbage(1) tables(1000)
note("collectgarbage(1)") note(at[1])
a = "x"
function concats(n) i = 0 ncol = 0 while i < n do local s = a .. i i = i + 1 end end
collectgarbage(50) concats(100)
note("concatenations of 2 blocks each, collectgarbage(50): the 25th collects") note(at[1])
collectgarbage(51) concats(100)
note("collectgarbage(51)") note(at[1])
settagmethod(tag(nil), "gc", nil)
show()
'''

# Which operations may collect: armed by collectgarbage(1), each operation runs after blocks were
# counted without a collection (a table grown).
CHECKS = [
    ('constructor', 'y = {}'), ('concatenation', 'y = s1 .. s2'),
    ('number concatenation', 'y = 1 .. ""'), ('closure with an upvalue', 'y = function() return %z end'),
    ('function without upvalues', 'y = function() end'), ('Lua call', 'y = f()'),
    ('Lua call making a table', 'y = h()'), ('gettable', 'y = t.a'), ('settable', 't.b = 2'),
    ('new global', 'brandnew = 1'), ('string arithmetic', 'y = 12 + "3"'), ('loop', 'local c = 0 while c < 2 do c = c + 1 end'),
    ('tag', 'y = tag(x)'), ('type', 'y = type(x)'), ('tostring of a number', 'y = tostring(5)'),
    ('tostring of a string', 'y = tostring(s1)'), ('next', 'y = next(t, nil)'), ('rawgettable', 'y = rawgettable(t, "a")'),
    ('rawsettable', 'rawsettable(t, "c", 1)'), ('settag', 'settag(t, T)'), ('newtag', 'y = newtag()'),
    ('tonumber', 'y = tonumber("12")'), ('getn', 'y = getn(t)'), ('foreach', 'foreach(t, function(k, v) end)'),
    ('tinsert', 'tinsert(t, 5)'), ('tremove', 'y = tremove(t)'), ('sort', 'sort(l)'), ('call', 'y = call(f, args)'),
    ('getglobal', 'y = getglobal(nm)'), ('setglobal', 'setglobal(nm, 2)'), ('rawgetglobal', 'y = rawgetglobal(nm)'),
    ('gettagmethod', 'y = gettagmethod(T, ev)'), ('settagmethod', 'settagmethod(T, ev, nil)'),
    ('dostring returning a value', 'y = dostring("return 1")'), ('dostring returning nothing', 'y = dostring("w = 1")'),
    ('error', 'y = call(error, eargs, "x", nil)'), ('assert', 'assert(1)'), ('seterrormethod', 'y = seterrormethod(_ERRORMESSAGE)'),
    ('rawsetglobal', 'rawsetglobal(nm, 3)'), ('type of nil', 'y = type(nil)'), ('print of a string', 'print(s1)'),
    ('print of nothing', 'print()'), ('call with options', 'y = call(f, args, "x")'),
    ('call with options and a handler', 'y = call(f, args, "x", f)'), ('nextvar', 'y = nextvar(nm)'),
    ('foreachvar', 'y = foreachvar(f)'), ('copytagmethods', 'y = copytagmethods(T, T)'),
]
lines = ['T = newtag() x = 1 t = {1, 2; a = 1} l = {3, 1, 2} s1 = "ab" s2 = "cd" nm = "x" ev = "index"',
         'args = {} eargs = {"e"} local z = 1',
         'function f() end function h() return {} end',
         '_ERRORMESSAGE = function(m) end',
         'settagmethod(tag(nil), "gc", function(o) if step then hit = step end end)',
         '-- a table that grows counts more blocks, and growing never collects',
         'function arm() local g = {} local i = 1 while i <= 40 do g[i] = i i = i + 1 end keep = g end']
for name, op in CHECKS:
    lines += ['step = nil hit = nil collectgarbage(1) arm()',
              'step = "%s"' % name, op, 'step = nil',
              'if hit then print("collects: %s") else print("does not: %s") end' % (name, name)]
lines.append('settagmethod(tag(nil), "gc", nil)')
SCRIPTS['checks'] = '\n'.join(lines) + '\n'

# Whether an operation checks before or after it makes its object: collectgarbage(limit) lets
# `limit` blocks come; an operation that checks first collects at the one after the limit-th block,
# one that checks after at the one that makes it.
PLACES = [
    ('constructor, 1 block', '{}'),
    ('concatenation, 2 blocks', 'a .. (base + K)'),
    ('closure with an upvalue, 1 block', 'function() return %a end'),
    ('tostring of a number, 1 block', 'tostring(base + K)'),
    ('dostring of a chunk, 5 blocks', 'dostring("return 1")'),
    ('dostring of a chunk returning nothing, 6 then 5 blocks', 'dostring("w = 1")'),
]
lines = ['settagmethod(tag(nil), "gc", function(o) if not hit and step > 0 then hit = step end end)',
         'step = 0 a = "x"']
for n, (name, op) in enumerate(PLACES):
    lines += ['function run%d(lim, base)' % n, '  hit = nil step = 0', '  collectgarbage(lim)']
    for k in range(1, 10):
        lines.append('  step = %d local t%d = %s' % (k, k, op.replace('K', str(k))))
    lines += ['  step = 10', '  return hit', 'end',
              'print("%s", run%d(5, 1000), run%d(5, 1100), run%d(3, 1200), run%d(12, 1300))' % (name, n, n, n, n)]
lines.append('settagmethod(tag(nil), "gc", nil)')
SCRIPTS['places'] = '\n'.join(lines) + '\n'

# print converts its values one by one, fetching `tostring' by name for each (a check), and keeps every
# text on the stack until it returns: a collection while it writes frees none of them.
SCRIPTS['print'] = COMMON + '''
settagmethod(tag(nil), "gc", function() ncol = ncol + 1 end)
function printed(lim, base)
  ncol = 0
  collectgarbage(lim)
  print(base + 1, base + 2, base + 3, base + 4)
  local n = ncol
  note(lim) note(n) note(collectgarbage(quiet))
end
printed(1, 1000) printed(2, 2000) printed(3, 3000) printed(4, 4000) printed(5, 5000)
settagmethod(tag(nil), "gc", nil)
show()
'''

# tostring of a number checks before it makes the text as well as after (and the built-ins that take
# a global's name check before they make a number's text): when a table's growth (which
# never collects) has taken the count past the threshold, its collection comes before the text exists,
# which leaves one block less alive and brings the next collection two blocks sooner than the same
# text made by a concatenation (which checks after only).
SCRIPTS['text'] = COMMON + '''
settagmethod(tag(nil), "gc", function() if armed and not at then at = turn end end)
function grow(n) local g = {} local i = 1 while i <= n do g[i] = i i = i + 1 end return g end
function next_collection()
  turn = 0 at = nil armed = 1
  while turn < 1000 do turn = turn + 1 local x = {} end
  armed = nil
  return at
end
collectgarbage(1) keep = grow(40) s = tostring(12345)
t = next_collection()
s = nil keep = nil collectgarbage()
collectgarbage(1) keep = grow(40) s = 12345 .. ""
c = next_collection()
s = nil keep = nil collectgarbage()
note("the next collection after tostring of a number comes sooner than after a concatenation by")
note(c - t)
collectgarbage(1) keep = grow(40) s = getglobal(12345)
t = next_collection()
s = nil keep = nil collectgarbage()
collectgarbage(1) keep = grow(40) setglobal(23456, 1)
u = next_collection()
keep = nil collectgarbage()
note("after getglobal and setglobal of a number's name") note(c - t) note(c - u)
collectgarbage(1) keep = grow(40) s = tostring("abc")
note("tostring of a string") note(next_collection())
settagmethod(tag(nil), "gc", nil)
show()
'''

# While a chunk that dostring loaded runs, the next collection comes twice the blocks of its load
# later; when it returns, the threshold drops back by as much. The same loop run as a function and
# through dostring: the dostring's first collection comes later by the blocks of its load (a
# prototype and its name, 6), not sooner by them.
SCRIPTS['loads'] = COMMON + '''
settagmethod(tag(nil), "gc", function() if not at then at = IT end end)
function direct() IT = 0 while IT < 1000 do IT = IT + 1 local x = {} end end
collectgarbage() at = nil direct() d = at
collectgarbage() at = nil dostring("IT = 0 while IT < 1000 do IT = IT + 1 local x = {} end") s = at
note("dostring's loop collects later than the same loop as a function by") note(s - d)
collectgarbage(20) at = nil
dostring("IT = 0 while IT < 18 do IT = IT + 1 local x = {} end")
IT = -1 local y = {}
note("20 blocks of room, 18 tables made by a dostring: the collection comes after it, at") note(at)
settagmethod(tag(nil), "gc", nil)
show()
'''

# A file's load does not collect: its check comes before the parse, so what the parse made and nothing
# keeps (the names of the locals a compile declares itself, "arg" and "self", not constants) is still
# there at the script's first collection, and the script's first statements do not collect.
SCRIPTS['load_garbage'] = '''-- (tools/lua32/record-gc.py)
x = {} y = 1 .. 2
function g(...) end
T = {} function T:m() end
a = collectgarbage(1000000)
print("the first collection frees", a)
print("then", collectgarbage(1000000))
a = collectgarbage(1000000) dostring("function h(...) end") b = collectgarbage(1000000)
print("dostring of a vararg function leaves", b)
'''

SCRIPTS['methods'] = COMMON + '''-- "gc" methods: the order tables go in, the method each one meets, nil's at the end, a collection
-- inside a method, a method that keeps its table (3.2.2 frees it all the same: what the table
-- holds is not read here; lua32/CollectorTest.cpp shows that ours stays whole).
T = newtag() U = newtag() V = newtag()
settagmethod(T, "gc", function(t) note("T") note(t.id) end)
settagmethod(tag(nil), "gc", function() note("nil") end)
collectgarbage(quiet)
first = {id = "made first, tagged last"}
a = settag({id = "a"}, T) b = settag({id = "b"}, T) keep = settag({id = "kept"}, T)
c = settag({id = "c"}, V) d = settag({id = "d"}, T)
settag(first, T)
first = nil a = nil b = nil c = nil d = nil
note("collect") note(collectgarbage(quiet)) show()
settagmethod(T, "gc", function(t)
  note("T") note(t.id)
  if t.id == "e" then
    settagmethod(%T, "gc", nil)
    settagmethod(%U, "gc", function(t) note("U set inside") note(t.id) end)
  end
end)
e = settag({id = "e"}, T) f = settag({id = "f"}, T) g = settag({id = "g"}, U)
e = nil f = nil g = nil
note("a method changes the methods") note(collectgarbage(quiet)) show()
settagmethod(T, "gc", function(t) note("T") note(t.id) if t.id == "h" then settag(t, %U) end end)
settagmethod(U, "gc", function(t) note("U") note(t.id) end)
h = settag({id = "h"}, T) j = settag({id = "j"}, U) settag(j, T)
h = nil j = nil
note("retagged") note(collectgarbage(quiet)) note(collectgarbage(quiet)) show()
settagmethod(T, "gc", function(t)
  note("T") note(t.id)
  if t.id == "m" then note("inside frees") note(collectgarbage(quiet)) end
  note("T out") note(t.id)
end)
garbage = {{}, {}, {}} garbage = nil
m = settag({id = "m"}, T) n = settag({id = "n"}, T)
m = nil n = nil
note("a collection inside a method")
note(collectgarbage(quiet))
show()
settagmethod(T, "gc", function(t) kept = t end)
settag({id = "p"; {id = "q"}}, T)
note("freed with a kept table") note(collectgarbage(quiet))
note("the method kept it") note(kept ~= nil)
kept = nil
note("then") note(collectgarbage(quiet))
settagmethod(T, "gc", nil) settagmethod(U, "gc", nil) settagmethod(tag(nil), "gc", nil)
show()
'''

# What collectgarbage() gives: the count before less the count after, so what the "gc" methods
# make (a string print makes, tables) counts against what was freed, below zero when they make more.
SCRIPTS['results'] = '''-- (tools/lua32/record-gc.py)
quiet = 1000000
collectgarbage(quiet)
T = newtag() keep = {}
settagmethod(T, "gc", function(t) print("gc", t.id) end)
x = settag({id = 1, s = "s1" .. 29}, T) x = nil
x = settag({id = 2, s = "s2" .. 19}, T) x = nil
print("methods that print", collectgarbage(quiet))
settagmethod(T, "gc", function(t) local i = 1 while i <= 50 do keep[i] = {} i = i + 1 end end)
x = settag({}, T) x = nil
print("a method that keeps 50 tables", collectgarbage(quiet))
settagmethod(T, "gc", function(t) if t.id == 1 then print("nested", collectgarbage(quiet)) end end)
y = {{}, {}, {}} y = nil
x = settag({id = 1}, T) x = nil
z = settag({id = 2}, T) z = nil
print("a collection inside", collectgarbage(quiet))
settagmethod(T, "gc", function(t) if t.id == 1 then w = {{}, {}, {}} w = nil print("nested", collectgarbage(quiet)) end end)
x = settag({id = 1}, T) x = nil
print("garbage made and freed inside", collectgarbage(quiet))
settagmethod(T, "gc", nil)
'''

# The tag of all tables takes a "gc" method too.
SCRIPTS['all_tables'] = '''-- (tools/lua32/record-gc.py)
seen = 0
settagmethod(tag({}), "gc", function(t) if t.id then seen = seen + t.id end end)
a = {id = 1} b = {id = 10} c = {id = 100}
a = nil c = nil
collectgarbage()
settagmethod(tag({}), "gc", nil)
print(seen)
'''

SCRIPTS['method_error'] = COMMON + '''-- A method's error: it leaves collectgarbage; the other dead tables of that collection go to no
-- method, nil's method is not called; the threshold stays four times what it was when the
-- collection began, and what that collection freed stays counted for good.
_ERRORMESSAGE = function(m) end
T = newtag() U = newtag()
settagmethod(T, "gc", function(t) note("T") note(t.id) error("in gc") end)
settagmethod(U, "gc", function(t) note("U") note(t.id) end)
ncol = 0 at = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
i = 0
settagmethod(tag(nil), "gc", function(o) ncol = ncol + 1 if ncol <= 30 then at[ncol] = i end end)
function tables(n) i = 0 ncol = 0 while i < n do local x = {} i = i + 1 end end
function period() tables(3000) return at[3] - at[2] end
function list(n) local t = {} local j = 1 while j <= n do t[j] = j j = j + 1 end return t end
args = {}
p = period()
collectgarbage(300)
a = settag({id = 1}, U) b = settag({id = 2}, T) c = settag({id = 3}, U)
a = nil b = nil c = nil
g = list(1000) g = nil
ncol = 0
note("leaves collectgarbage") note(call(collectgarbage, args, "x"))
note("nil's method ran") note(ncol)
tables(8000)
note("the next collection after 4 x (p + 300) less p and what stayed counted") note(4 * (p + 300) - p - at[1])
note("the period grew by") note(at[3] - at[2] - p)
settagmethod(tag(nil), "gc", nil) settagmethod(T, "gc", nil)
show()
'''

SCRIPTS['inside_method'] = COMMON + '''-- While methods run the threshold is four times what it was when the collection began: a method
-- that makes tables meets its first collection there.
U = newtag()
ncol = 0
settagmethod(tag(nil), "gc", function(o) ncol = ncol + 1 end)
function period() local c0 = ncol while ncol == c0 do local x = {} end c0 = ncol local j = 0 while ncol == c0 do local x = {} j = j + 1 end return j end
settagmethod(U, "gc", function(t)
  local c0 = ncol
  local j = 0
  while ncol == c0 do local x = {} j = j + 1 end
  inside = j
  c0 = ncol j = 0
  while ncol == c0 do local x = {} j = j + 1 end
  inside2 = j
end)
p = period()
collectgarbage(300)
settag({}, U)
collectgarbage()
note("inside: 4 x (p + 300) less p and the table handed") note(4 * (p + 300) - p - inside)
note("then the period grows by") note(inside2 - p)
note("after") note(period() - p)
settagmethod(tag(nil), "gc", nil)
show()
'''

# Collections nested in "gc" methods, until the stack overflows.
SCRIPTS['nesting'] = '''-- (tools/lua32/record-gc.py)
T = newtag() depth = 0 deepest = 0
settagmethod(T, "gc", function(t)
  depth = depth + 1
  if depth > deepest then deepest = depth end
  settag({}, %T)
  collectgarbage()
  depth = depth - 1
end)
_ERRORMESSAGE = function(m) print(m) end
settag({}, T)
print(call(collectgarbage, {}, "x"))
print(deepest)
'''


# Collections inside methods while other dead tables wait for theirs: what only such a table reaches
# dies with the collection inside (the method that would read it does not: 3.2.2 has freed it);
# methods that make garbage and collect, each collection counting what the earlier ones left.
SCRIPTS['nested'] = '''-- (tools/lua32/record-gc.py)
quiet = 1000000
collectgarbage(quiet)
T = newtag()
G = {}
i = 0 while i < 1000 do G[i] = i i = i + 1 end
a = settag({}, T) b = settag({}, T)
b.x = G
a = nil b = nil
n = 0
settagmethod(T, "gc", function(o) n = n + 1 if n == 1 then G = nil print("inside", collectgarbage(quiet)) end end)
print("outer", collectgarbage(quiet))
print("after", collectgarbage(quiet))
said = {}
settagmethod(T, "gc", function(o)
  local j = 0 while j < 50 do local x = {j, j} j = j + 1 end
  local s = "s" .. o.id
  said[o.id] = collectgarbage(quiet)
end)
i = 1 while i <= 40 do settag({id = i}, T) i = i + 1 end
print("outer", collectgarbage(quiet))
i = 1 while i <= 40 do print(i, said[i]) i = i + 1 end
settagmethod(T, "gc", nil)
'''

# The first collection a state makes by itself leaves 8 blocks more room than twice what is left
# (an explicit collectgarbage() first does not): a loop of tables collects first at 2 x (L + 8) less
# what the loop found, then every L tables. The figure printed does not depend on L.
SCRIPTS['first'] = '''-- (tools/lua32/record-gc.py)
settagmethod(tag(nil), "gc", function() n = n + 1 if n <= 3 then at[n] = i end end)
n = 0 at = {} i = 0
while i < 3000 do local x = {} i = i + 1 end
settagmethod(tag(nil), "gc", nil)
print(at[1] - (at[2] - at[1]), at[3] - at[2] == at[2] - at[1])
'''

# A call of a function declared with `...` checks the count on entry, before it makes the table of
# its extra arguments (1 block, 2 past 7 arguments; its "n" a string while nothing else holds it):
# the collection comes in the function's call, before its body, and an error of a "gc" method there
# goes to the protected call around it. The same for a callable table whose method takes `...`, and
# for a function `call` runs.
SCRIPTS['vararg'] = '''-- (tools/lua32/record-gc.py)
settagmethod(tag(nil), "gc", function(o) if not hit and step > 0 then hit = step seen = inside end end)
step = 0
function vi(...) inside = step end
function vf(a, b, ...) inside = step return a end
T1 = {1} T0 = {}
function run(lim, op)
  hit = nil step = 0 inside = 0
  collectgarbage(lim)
  step = 1 op() step = 2 op() step = 3 op() step = 4 op() step = 5 op() step = 6 op() step = 7
  return (hit or "-") .. "/" .. (seen or "-")
end
function show(name, op)
  print(name, run(1, op), run(2, op), run(3, op), run(4, op), run(5, op), run(6, op))
end
ct = newtag() settagmethod(ct, "function", function(self, ...) inside = step end)
callable = settag({}, ct)
show("no arguments", function() vi() end)
show("one argument", function() vi(1) end)
show("nine arguments", function() vi(1, 2, 3, 4, 5, 6, 7, 8, 9) end)
show("fixed ones", function() vf(1, 2, 3) end)
show("too few", function() vf(1) end)
show("call", function() call(vi, T1) end)
show("call, none", function() call(vi, T0) end)
show("callable table", function() callable(1, 2) end)
function kept(...) return arg end
collectgarbage(1000000)
x = kept(1) x = nil print("one argument's table", collectgarbage(1000000))
x = kept(1, 2, 3, 4, 5, 6, 7, 8, 9) x = nil print("nine", collectgarbage(1000000))
settagmethod(tag(nil), "gc", nil)
function va(...) return arg.n end
function loop() local i = 0 while i < 50 do i = i + 1 va(i) end end
function h(m) print("handler", m, armed) end
gt = newtag()
settagmethod(gt, "gc", function(o) if armed then armed = nil error("from gc") end end)
function try(lim)
  collectgarbage()
  collectgarbage(lim)
  local x = settag({}, gt)
  x = nil armed = 1
  print(lim, call(loop, T0, "x", h))
end
try(2) try(3) try(8)
settagmethod(gt, "gc", nil)
print("end")
'''

# Scripts whose output depends on the chunk's form (debug information takes stack room; the
# optimiser's chunk counts a block more in a method's error, and in what a dostring's load makes; a
# chunk without debug information names no locals): a form that prints otherwise than the source has
# its own NAME.FORM.out (FORM: plain, d, n, dnO).
PER_FORM = {'nesting', 'method_error', 'loads', 'load_garbage'}


def run(args, cwd):
    p = subprocess.run(args, cwd=cwd, capture_output=True, timeout=300)
    return p.stdout.decode('latin-1'), p.returncode


def form_name(form):
    return ''.join(f.lstrip('-') for f in form) or 'plain'


def main():
    lua = os.path.join(TOOLS, 'lua32f')
    luac = os.path.join(TOOLS, 'luac32f')
    os.makedirs(OUT, exist_ok=True)
    ok = True
    for name, text in sorted(SCRIPTS.items()):
        path = os.path.join(OUT, name + '.lua')
        with open(path, 'w') as f:
            f.write(text)
        out, rc = run([lua, name + '.lua'], OUT)
        with open(os.path.join(OUT, name + '.out'), 'w') as f:
            f.write(out)
        for form in FORMS:
            chunk = '%s.%s.luc' % (name, form_name(form))
            subprocess.run([luac] + form + ['-o', chunk, name + '.lua'], cwd=OUT, check=True,
                           capture_output=True)
            got, _ = run([lua, chunk], OUT)
            other = os.path.join(OUT, '%s.%s.out' % (name, form_name(form)))
            if got == out:
                if os.path.exists(other):
                    os.remove(other)
            elif name in PER_FORM:
                with open(other, 'w') as f:
                    f.write(got)
            else:
                print('%s: the chunk of %s prints otherwise' % (name, ' '.join(form) or 'default'))
                ok = False
        print('%s: %d lines%s' % (name, out.count('\n'), '' if rc == 0 else ' (error exit)'))
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
