#!/usr/bin/env python3
"""Writes the table fixtures (lua32/testdata/tables/NAME.lua) and records what the reference
interpreter prints for each (NAME.out).

    tools/lua32/record-tables.py [LUA32_TOOLS]

LUA32_TOOLS defaults to ../shared/tools/lua32 beside the repository. The scripts are made here, the
random ones from fixed seeds, so a new recording changes only what the interpreter printed.

globals.lua walks the globals instead: setglobal("N".."M", V) lines (V a number or nil),
collectgarbage() and walk() (the names with a global, last set first).

Any other fixture is a prelude (up to the line "-- ops") and one operation per line, the form
lua32/TableTest.cpp replays:
    t = {}                        a new table
    t = {V, V, ...; [K]=V, ...}   a new table made by a constructor (list items, fields, either
                                  part first or alone)
    t[K] = V                      V a number (each key's own id) or nil
    w(t)                          prints the values in the order foreach visits their keys
    x(t, K)                       prints the value of the key next(t, K) gives, "end" or "error"
K is a numeral, or 0/0, 1/0, -1/0.
"""
import os
import random
import struct
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, '..', 'shared', 'tools', 'lua32')
OUT = os.path.join(ROOT, 'lua32', 'testdata', 'tables')

PRELUDE = '''-- What the walks of number keys see (tools/lua32/record-tables.py).
function w(t)
  walk_s = "w:"
  foreach(t, function(k, v) walk_s = walk_s .. " " .. v end)
  print(walk_s)
end
function x(t, k)
  x_err = nil
  local a, b = call(next, {t, k}, "x", function(m) x_err = 1 end)
  if x_err then print("error") elseif a == nil then print("end") else print(b) end
end
-- ops
'''


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def lit(x):
    """The numeral of a float32 value, exact."""
    x = f32(x)
    if x != x:
        return '0/0'
    if x in (float('inf'), float('-inf')):
        return '1/0' if x > 0 else '-1/0'
    if x == int(x) and abs(x) < 2 ** 53:
        return str(int(x))
    return repr(x)


class Script:
    def __init__(self):
        self.lines = []
        self.next_id = 1
        self.keys = []

    def new(self, keys=(), items=0, items_first=True):
        """{} or a constructor of `items` list items and a field for each of `keys`"""
        fields = []
        for k in keys:
            fields.append('[%s]=%d' % (lit(k), self.next_id))
            self.next_id += 1
        values = []
        for _ in range(items):
            values.append(str(self.next_id))
            self.next_id += 1
        parts = [', '.join(p) for p in ((values, fields) if items_first else (fields, values)) if p]
        self.lines.append('t = {' + '; '.join(parts) + '}')
        self.keys = list(keys) + list(range(1, items + 1))

    def set(self, k):
        self.lines.append('t[%s] = %d' % (lit(k), self.next_id))
        self.next_id += 1
        self.keys.append(k)

    def clear(self, k):
        self.lines.append('t[%s] = nil' % lit(k))

    def walk(self):
        self.lines.append('w(t)')

    def next_of(self, k):
        self.lines.append('x(t, %s)' % lit(k))

    def text(self):
        return PRELUDE + '\n'.join(self.lines) + '\n'


def pool(r, mode):
    c = r.random() if mode == 'mixed' else {'small': 0.0, 'neg': 0.45, 'frac': 0.6, 'mid': 0.75,
                                             'big': 0.9}[mode]
    if c < 0.4:
        return float(r.randint(0, 60))
    if c < 0.55:
        return float(r.randint(-60, 0))
    if c < 0.7:
        return r.randint(-2000, 2000) + r.choice([0.25, 0.5, 0.75])
    if c < 0.85:
        return float(r.randint(0, 10 ** 6))
    return f32(float(r.choice([r.randint(-10 ** 9, 10 ** 9), r.randint(0, 2 ** 40)])))


def random_script(seed, mode, ops, clear_p, walk_p):
    r = random.Random(seed)
    s = Script()
    s.new()
    for i in range(ops):
        if s.keys and r.random() < clear_p:
            s.clear(r.choice(s.keys))
        else:
            s.set(pool(r, mode))
        if r.random() < walk_p or i == ops - 1:
            s.walk()
    return s


def constructors():
    s = Script()
    for n in list(range(0, 18)) + [31, 32, 33, 64, 65, 131, 132]:
        s.new([1000 * i + 7 for i in range(1, n + 1)])
        s.walk()
        s.set(100003)  # one more key: grows the table when the hint was just enough
        s.walk()
    # colliding fields over two flushes of 32, each set last first
    s.new([i * 97 * 5 + 3 for i in range(1, 41)])
    s.walk()
    # list items (flushes of 64, each set last first) and fields colliding with them
    for first in (True, False):
        s.new([24, 25, 47], 12, first)
        s.walk()
        s.new([i * 397 + 1 for i in range(1, 20)], 150, first)
        s.walk()
    for n in (1, 4, 7, 8, 64, 65, 100):
        s.new([], n)
        s.walk()
    return s


def growth():
    s = Script()
    s.new()
    for n in range(1, 400):
        s.set(n * 1000 + 0.5)
        if n < 40 or n in (64, 65, 66, 131, 132, 133, 264, 265, 266, 399):
            s.walk()
    return s


def shrink():
    """grown to 397 nodes, most keys cleared, then new keys: the rebuild sizes by the live keys"""
    s = Script()
    s.new()
    for i in range(1, 201):
        s.set(i * 13 + 0.5)
    for i in range(1, 196):
        s.clear(i * 13 + 0.5)
    s.walk()
    for i in range(1, 30):
        s.set(i * 1000 + 1)
        s.walk()
    for i in range(1, 30):
        s.clear(i * 1000 + 1)
    for i in range(1, 8):
        s.set(-i * 7.0)
        s.walk()
    return s


def collisions():
    s = Script()
    for j in range(1, 31):
        s.new()
        for k in (1, 2, 3, 4, 5, 1 + 11 * j, 7, 9):
            s.set(k)
        s.walk()
    for d in range(0, 9):
        s.new()
        for i in range(1, 9):
            s.set(i * 7)
        for i in range(1, d + 1):
            s.clear(i * 7)
        s.set(1000)
        s.walk()
    return s


def cleared():
    s = Script()
    s.new()
    for k in (1, 2, 3, 4):
        s.set(k)
    s.clear(2)
    s.next_of(2)        # goes on after a cleared key
    s.next_of(7)        # a key never in the table
    s.next_of(1.5)
    s.clear(6)          # nil on an absent key takes a node
    s.walk()
    s.set(10)
    s.walk()
    s.next_of(2)        # the rebuild dropped the cleared key
    s.new()
    s.next_of(0)
    for k in (1, 6, 11, 16):
        s.set(k)
    s.clear(1)
    s.clear(6)
    s.set(21)           # a cleared node is not taken again
    s.walk()
    s.next_of(6)
    return s


def nan_and_edge_keys():
    nan, inf = float('nan'), float('inf')
    s = Script()
    s.new()
    for k in (1, nan, nan, 2):
        s.set(k)
    s.walk()
    s.next_of(1)
    s.next_of(nan)
    s.set(nan)
    s.walk()
    s.new([nan, nan, 5])
    s.walk()
    s.new()
    for k in (inf, -inf, 1e30, -1e30, -0.0, 0.0, 2147483648.0, 2 ** 63, -2 ** 63, -1, -2, -0.5,
              0.5, 4294967296.0, -4294967296.0, 2 ** 62, 1e20, -1e20):
        s.set(k)
        s.walk()
    s.next_of(-0.0)
    s.next_of(inf)
    return s


GLOBALS_PRELUDE = '''-- The globals walk over names made at run time (tools/lua32/record-tables.py): it prints the
-- names with a global, up to the prelude's own.
function walk()
  local s = "walk:"
  local n, v = nextvar(nil)
  while n and n ~= "walk" do
    s = s .. " " .. n
    n, v = nextvar(n)
  end
  print(s)
end
-- ops
'''


def globals_script():
    """setglobal of names made by concatenation (no constant holds them), nil among the values,
    collections that free the names whose global is nil, walks. Short, so that no collection
    comes but those asked for."""
    r = random.Random(400)
    lines = []
    fixed = [('p1', '1'), ('p2', '1'), ('p3', '1'), None, ('p1', 'nil'), None, ('p1', '2'), None,
             ('p2', 'nil'), 'gc', None, ('p2', '3'), None, ('q1', 'nil'), ('q2', '1'), ('q1', '1'),
             None, ('p3', 'nil'), ('p3', '4'), None]
    ops = fixed[:]
    for i in range(120):
        c = r.random()
        if c < 0.1:
            ops.append('gc')
        elif c < 0.25:
            ops.append(None)
        else:
            name = 'n%d' % r.randint(1, 12)
            ops.append((name, 'nil' if r.random() < 0.35 else str(r.randint(1, 9))))
    ops.append(None)
    for op in ops:
        if op is None:
            lines.append('walk()')
        elif op == 'gc':
            lines.append('collectgarbage()')
        else:
            name, value = op
            lines.append('setglobal("%s".."%s", %s)' % (name[0], name[1:], value))
    return GLOBALS_PRELUDE + '\n'.join(lines) + '\n'


def main():
    scripts = {
        'constructors': constructors(),
        'growth': growth(),
        'collisions': collisions(),
        'cleared': cleared(),
        'nan_and_edge_keys': nan_and_edge_keys(),
        'shrink': shrink(),
    }
    for i, mode in enumerate(['small', 'neg', 'frac', 'mid', 'big', 'mixed']):
        scripts['random_%s' % mode] = random_script(100 + i, mode, 300, 0.0, 0.04)
        scripts['random_%s_clear' % mode] = random_script(200 + i, mode, 400, 0.3, 0.04)
    scripts['random_long'] = random_script(300, 'mixed', 3000, 0.2, 0.002)
    texts = {name: s.text() for name, s in scripts.items()}
    texts['globals'] = globals_script()
    lua32f = os.path.join(TOOLS, 'lua32f')
    for name, text in sorted(texts.items()):
        path = os.path.join(OUT, name + '.lua')
        with open(path, 'w') as f:
            f.write(text)
        out = subprocess.run([lua32f, name + '.lua'], cwd=OUT, capture_output=True, text=True)
        if out.returncode != 0:
            sys.exit('record-tables: %s failed: %s' % (name, out.stderr))
        with open(os.path.join(OUT, name + '.out'), 'w') as f:
            f.write(out.stdout)


main()
