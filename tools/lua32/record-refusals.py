#!/usr/bin/env python3
"""Writes the fixtures of memory refused (lua32/testdata/refusals/NAME.lua) and records what the
reference interpreter prints for each (NAME.out) under an address-space limit.

    tools/lua32/record-refusals.py [LUA32_TOOLS]

LUA32_TOOLS defaults to ../shared/tools/lua32 beside the repository. Each script fills memory until
the system refuses it (caught by `call`, with a handler and without, or by `dostring`), goes on and
checks what it makes next. Every script is run as source and as chunks of each compiler form
(default, -d, -n, -d -n -O), kept beside it as NAME.FORM.luc (FORM: plain, d, n, dnO), each under
several limits (`ulimit -v`). What is recorded is the lines printed, which must be the same in every
run that ends normally: where the limit falls changes nothing in them. A run that ends by a signal
or with a failure is the reference failing on its own (its error report under the limit); it is
listed and left out, and the recording stops when fewer than three runs of a file are left.
"""
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, '..', 'shared', 'tools', 'lua32')
OUT = os.path.join(ROOT, 'lua32', 'testdata', 'refusals')
FORMS = [('plain', []), ('d', ['-d']), ('n', ['-n']), ('dnO', ['-d', '-n', '-O'])]
# Address-space limits in KB: each run fills up to where its limit falls.
LIMITS = [20000, 30000, 60000, 100000, 150000, 200000]

SCRIPTS = {}

# A fill of small tables caught by `call` with a handler: the handler sees the words, the state
# goes on once the fill is garbage, and a second fill is caught the same way.
SCRIPTS['call_handler'] = '''-- (tools/lua32/record-refusals.py)
function fill() local i = 1 while 1 do keep[i] = {i, i, i, i, i, i, i, i} i = i + 1 end end
function h(m) msg = m end
keep = {}
r = call(fill, {}, "x", h)
print(r, msg)
keep = nil msg = nil
collectgarbage()
t = {} i = 1
while i <= 1000 do t[i] = {i, i * 2} i = i + 1 end
s = 0 i = 1
while i <= 1000 do s = s + t[i][2] - t[i][1] i = i + 1 end
print(s, t[500][2], t[1] == t[2])
keep = {}
r = call(fill, {}, "x", h)
print(r, msg)
'''

# The same without a handler: `call` gives nil, and two constructors made after it are two tables.
SCRIPTS['call_plain'] = '''-- (tools/lua32/record-refusals.py)
function fill() local i = 1 while 1 do keep[i] = {i, i, i, i} i = i + 1 end end
keep = {}
r = call(fill, {}, "x")
print(r)
keep = nil
collectgarbage()
a, b = {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}
print(a == b, a[8] + b[1])
keep = {}
print(call(fill, {}, "x"))
'''

# `dostring` of a fill gives nil; what the fill kept stays, and a dostring after it runs.
SCRIPTS['dostring_fill'] = '''-- (tools/lua32/record-refusals.py)
keep = {}
r = dostring("local i = 1 while 1 do keep[i] = {i, i, i, i, i} i = i + 1 end")
print(r, type(keep))
keep = nil
collectgarbage()
r = dostring("x = {} local i = 1 while i <= 100 do x[i] = i .. '' i = i + 1 end return 'done'")
print(r, x[100], x[1] .. x[2])
keep = {}
print(dostring("local i = 1 while 1 do keep[i] = {i} i = i + 1 end"))
print(keep[5][1])
'''

# Strings kept in one table (the string table grows as they come): the handler runs, and what the
# fill kept reads back.
SCRIPTS['strings_handler'] = '''-- (tools/lua32/record-refusals.py)
function fill() local i = 1 while 1 do keep[i] = 'abcdefghijklmnopqrstuvwxyz' .. i i = i + 1 end end
function h(m) msg = m end
keep = {}
r = call(fill, {}, "x", h)
print(r, msg, keep[1], keep[2])
keep = nil msg = nil
collectgarbage()
keep = {}
r = call(fill, {}, "x", h)
print(r, msg, keep[3])
'''


def run_limited(path, limit):
    r = subprocess.run(['bash', '-c', 'ulimit -v %d && exec "$0" "$1"' % limit,
                        os.path.join(TOOLS, 'lua32f'), os.path.basename(path)],
                       cwd=os.path.dirname(path), capture_output=True)
    return r.returncode, r.stdout


def main():
    os.makedirs(OUT, exist_ok=True)
    luac = os.path.join(TOOLS, 'luac32f')
    for name, text in SCRIPTS.items():
        src = os.path.join(OUT, name + '.lua')
        with open(src, 'w') as f:
            f.write(text)
        files = [src]
        for form, flags in FORMS:
            chunk = os.path.join(OUT, '%s.%s.luc' % (name, form))
            subprocess.run([luac] + flags + ['-o', chunk, src], check=True, capture_output=True)
            files.append(chunk)
        recorded = None
        for path in files:
            outs = []
            for limit in LIMITS:
                status, out = run_limited(path, limit)
                if status != 0:
                    print('%s at %d KB: the reference ends with %d (left out)' %
                          (os.path.basename(path), limit, status))
                    continue
                outs.append(out)
            if len(outs) < 3:
                sys.exit('%s: fewer than three runs ended normally' % path)
            if any(o != outs[0] for o in outs) or (recorded is not None and outs[0] != recorded):
                sys.exit('%s: the lines printed change with the limit or the form' % path)
            recorded = outs[0]
        with open(os.path.join(OUT, name + '.out'), 'wb') as f:
            f.write(recorded)
        print('%s: %d lines' % (name, recorded.count(b'\n')))
    return 0


if __name__ == '__main__':
    sys.exit(main())
