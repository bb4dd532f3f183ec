#!/usr/bin/env python3
"""Writes the loader's fixtures (lua32/testdata/loads/) and records what the reference interpreter
prints for each: what a failed load leaves to the collector, where it leaves the stack, chunk numbers
written as text that is empty, holds a zero byte or has no digits, the type a bad constant names, and
a chunk name that holds a zero byte.

    tools/lua32/record-loads.py [LUA32_TOOLS]

LUA32_TOOLS defaults to ../shared/tools/lua32 beside the repository. Each script NAME.lua is kept with
its chunks of each compiler form (NAME.luc, NAME-d.luc, NAME-n.luc, NAME-dnO.luc) and what the
reference printed on stdout (NAME.out) and stderr (NAME.err); a form that printed otherwise than the
source gets its own NAME-FORM.out or NAME-FORM.err. The scripts `dofile` the files written beside them
here: a chunk cut at several places (cut_N.luc, its first N bytes), a chunk of nested functions
(deep.luc), and crafted chunks (num_*.luc, type_*.luc).
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, '..', 'shared', 'tools', 'lua32')
OUT = os.path.join(ROOT, 'lua32', 'testdata', 'loads')
FORMS = [('', []), ('-d', ['-d']), ('-n', ['-n']), ('-dnO', ['-d', '-n', '-O'])]

PUSHCONSTANT, SETGLOBAL, ENDCODE = 11, 25, 0


def long(v):
    return v.to_bytes(4, 'big')


def text(s):
    return long(len(s) + 1) + s + b'\0'


# A chunk of numbers written as text: its main function sets the global v to its first constant,
# whose type byte and bytes are `constant`.
def number_chunk(constant):
    code = bytes([2, 0, PUSHCONSTANT, 0, SETGLOBAL, 1, ENDCODE])
    return (b'\x1bLua\x32\x00' + long(0) + text(b'@crafted.lua') + long(len(code)) + code + long(0) + long(2) +
            constant + b'\x02' + text(b'v'))


NUMBER_TEXTS = {
    'empty': b'', 'zero': b'\0', 'zero_digits': b'\0' + b'99', 'digits_zero': b'12\0x', 'point': b'.',
    'minus': b'-', 'minus_point': b'-.', 'exponent': b'e5', 'minus_exponent': b'-e1', 'blank': b' ',
    'blanks_after': b'7 \t\v\f\r\n', 'point_five': b'-.5', 'cut_exponent': b'1e\0', 'huge': b'1e400',
    'bad_sign': b'+1', 'bad_blank_first': b' 12', 'bad_exponent': b'1e+', 'bad_after_zero': b'x\0' + b'12',
}
BAD_TYPES = [0, 3, 5, 7, 8, 11, 12, 255]

SCRIPTS = {}

# A failed load leaves what the parse had made (a prototype for each function begun, the names and
# strings read, the chunk's name) to the next collection; a chunk cut short leaves what was read of
# it. collectgarbage() counts them, and the next collection comes that much sooner. The messages are
# kept, so that their words (the game's own for a syntax error) count nothing.
lines = ['''-- (tools/lua32/record-loads.py)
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
end''']
for src in ['y = = 1', '= 1', "'abc", "abc 'def' ghi 'jkl", 'local q = [[abc', 'w = 1e',
            'function f(...) = end', 'function a:b() = end', 'function a:b(...) local arg = 1 = end',
            "q1 = {y1 = 1, 'z1', z1 = = 1}", 'f = function(p, q) local r end w = 1 2',
            '$if foo\\nw = 1\\n$end\\ny = = 1', '$if nil\\nw = 1\\n$else\\nv = 2\\n$end\\ny = = 1',
            '$debug\\n w = 1 y = = 1', 'while 1 do local a, b, c end = 1', "w = 'while' y = = 1",
            "w = 'print' y = = 1", "w = 'abc' .. 'abc' y = 'abc' =", 'return 1 2',
            'function g() return function() return function() = end end end',
            'function g() end function h() end function i() end 1', 'function a() function b() end end',
            'local function', 'w = "a\\\\0b" =', 'w = ' + 'x' * 150 + ' =',
            'longname_abcdefghijklmnopqrstuvwxyz_abcdefghijklmnopqrstuvwxyz_abcdef = =',
            'function m(a, b) local c return function() return %d + %c end end']:
    lines.append('try("%s")' % src.replace('"', '\\"'))
lines.append('''-- a chunk cut short: the prototype counts from its first byte, its strings once read
print("cut")''')
CUT_BASE = '''local a = "alpha"
function ff(x, y) local z = x .. "beta" return z end
b = 3.5
'''
CUTS = [3, 6, 12, 22, 23, 40, 54, 55, 66, 74, 75, 100, 122, 123, 158]
for n in CUTS:
    lines.append('cut("cut_%d.luc")' % n)
lines.append('''-- the next collection comes as much sooner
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
dostring("y = = 1", "nm\\0cdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz")
print(collectgarbage(1000000))
_ERRORMESSAGE = default
dostring("y = = 1", "ab\\0cd")
dostring("y = = 1", "@ab\\0cd")
dostring("y = = 1", "\\0cd")''')
SCRIPTS['failed_loads'] = '\n'.join(lines) + '\n'

# Recursion through call after loads that grew the stack: a syntax error met with the prototypes of
# the functions being compiled on the stack (one for each function not ended), where the error
# method runs; and a chunk of nested functions, whose loading takes no place on the stack. The stack
# keeps what it grew, so that the overflows come where the reference's come.
PROBE = '''function quiet(m) end
_ERRORMESSAGE = quiet
depth = 0
function r(x, y) local a, b, c, d, e, f, g, h, i, j = 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 depth = depth + 1 call(r, {1, 2}) end
function probe() depth = 0 call(r, {}, "x", quiet) return depth end
'''
SCRIPTS['stack_syntax'] = ('-- (tools/lua32/record-loads.py)\n' + PROBE + '''function nest(n)
  if n > 0 then dostring("nest(" .. (n - 1) .. ")") else dostring("w = function() return function() = end end") end
end
nest(50)
print(probe(), probe(), probe())
''')


def padded(k, call):
    names = ', '.join('a%d' % i for i in range(k))
    return 'function pad() local %s = %s %s end\n' % (names, ', '.join(['1'] * k), call)


SCRIPTS['stack_chunk'] = ('-- (tools/lua32/record-loads.py)\n' + PROBE + padded(117, 'dofile("deep.luc")') +
                          'pad()\nprint(probe(), probe(), probe())\n')
SCRIPTS['stack_error'] = ('-- (tools/lua32/record-loads.py)\n' + PROBE +
                          padded(113, 'dostring("w = function() return function() = end end")') +
                          'pad()\nprint(probe(), probe(), probe())\n')
DEEP = 'w = function() return function() return function() return function() end end end end\n'

# Chunk numbers written as text: read up to a zero byte; no digits at all is a zero.
lines = ['-- (tools/lua32/record-loads.py)', 'function quiet(m) end', 'default = _ERRORMESSAGE',
         '_ERRORMESSAGE = quiet']
for name in NUMBER_TEXTS:
    lines.append('v = "none" dofile("num_%s.luc") print("%s", v)' % (name, name))
lines.append('_ERRORMESSAGE = default')
for name in NUMBER_TEXTS:
    if name.startswith('bad'):
        lines.append('dofile("num_%s.luc")' % name)
for t in BAD_TYPES:
    lines.append('dofile("type_%d.luc")' % t)
SCRIPTS['crafted'] = '\n'.join(lines) + '\n'


def run(args, cwd):
    p = subprocess.run(args, cwd=cwd, capture_output=True)
    return p.stdout, p.stderr


def main():
    os.makedirs(OUT, exist_ok=True)
    for f in os.listdir(OUT):
        os.remove(os.path.join(OUT, f))
    lua, luac = os.path.join(TOOLS, 'lua32f'), os.path.join(TOOLS, 'luac32f')
    for name, src in (('cut_base', CUT_BASE), ('deep', DEEP)):
        with open(os.path.join(OUT, name + '.lua'), 'w') as f:
            f.write(src)
        subprocess.run([luac, '-o', name + '.luc', name + '.lua'], cwd=OUT, check=True, capture_output=True)
        os.remove(os.path.join(OUT, name + '.lua'))
    with open(os.path.join(OUT, 'cut_base.luc'), 'rb') as f:
        base = f.read()
    os.remove(os.path.join(OUT, 'cut_base.luc'))
    for n in CUTS:
        with open(os.path.join(OUT, 'cut_%d.luc' % n), 'wb') as f:
            f.write(base[:n])
    for name, constant in NUMBER_TEXTS.items():
        with open(os.path.join(OUT, 'num_%s.luc' % name), 'wb') as f:
            f.write(number_chunk(b'\x01' + bytes([len(constant)]) + constant))
    for t in BAD_TYPES:
        with open(os.path.join(OUT, 'type_%d.luc' % t), 'wb') as f:
            f.write(number_chunk(bytes([t])))
    for name, src in SCRIPTS.items():
        with open(os.path.join(OUT, name + '.lua'), 'w') as f:
            f.write(src)
        out, err = run([lua, name + '.lua'], OUT)
        with open(os.path.join(OUT, name + '.out'), 'wb') as f:
            f.write(out)
        with open(os.path.join(OUT, name + '.err'), 'wb') as f:
            f.write(err)
        for suffix, flags in FORMS:
            subprocess.run([luac] + flags + ['-o', name + suffix + '.luc', name + '.lua'], cwd=OUT, check=True,
                           capture_output=True)
            fout, ferr = run([lua, name + suffix + '.luc'], OUT)
            if fout != out:
                with open(os.path.join(OUT, name + (suffix or '-default') + '.out'), 'wb') as f:
                    f.write(fout)
            # a bad constant's message holds its function's address, which changes from run to run
            if re.sub(rb'0x[0-9a-f]+', b'', ferr) != re.sub(rb'0x[0-9a-f]+', b'', err):
                with open(os.path.join(OUT, name + (suffix or '-default') + '.err'), 'wb') as f:
                    f.write(ferr)


if __name__ == '__main__':
    main()
