#!/usr/bin/env python3
"""Writes the scripts whose loading the runtime is timed by, and measures them.

    tools/lua32/loading-shapes.py write DIR
    tools/lua32/loading-shapes.py measure RUNNER [PAIRS] [LUA32_TOOLS]

`write` puts NAME.lua into DIR, for `speed.py --dir DIR`. `measure` writes them into a temporary
folder, makes the chunks of each compiler form (default, -d, -n, -d -n -O) with luac32f, and for
each file prints the median ratio of CPU time (user + system) of RUNNER to the reference over PAIRS
pairs (7 by default; pinned to one core, the order swapped every pair, one warm-up pair dropped, as
speed.py times), and the peak resident memory of both (/usr/bin/time's "Maximum resident set
size") and its ratio. LUA32_TOOLS defaults to ../shared/tools/lua32 beside the repository. Both
must print the same.

The shapes: a large file of the functions and tables a level's scripts hold (5.4 MB, loaded and
barely run), and `dostring` of small chunks in a loop (each defining a function; each a few
statements run once).
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

from shapetools import DEFAULT_TOOLS, forms, write


def level_unit(i):
    """One zone of a level's script: a table of records, handlers with locals, tests, loops and
    calls, a list of numbers and one of names."""
    return f'''
Zone{i} = {{
  name = "zone{i}", x = {i % 640}, y = {(i * 7) % 480}, w = 32, h = 48, visible = 1,
  cursor = "hand", sound = "step{i % 9}.wav", next = "zone{i + 1}",
  points = {{ {i % 100}, {(i * 3) % 100}, 12.5, -4, 0.25, {i}, 7, 8, 9, 10 }},
  names = {{ "door", "key", "lamp", "book{i % 17}" }},
  [1] = "first", [2] = "second",
}}

function Zone{i}_Click(x, y, button)
  local zone = Zone{i}
  local dx, dy = x - zone.x, y - zone.y
  if dx < 0 or dy < 0 or dx > zone.w or dy > zone.h then
    return nil
  end
  if button == 1 then
    PlaySound(zone.sound, 1, 0.5)
    Inventory.Add("key{i % 23}", {{ count = 1, kind = "item" }})
    State.visited[{i}] = (State.visited[{i}] or 0) + 1
  elseif button == 2 then
    ShowText("zone{i}: " .. zone.name .. " at " .. x .. "," .. y)
  else
    local n = 0
    while n < 3 do
      n = n + 1
      zone.points[n] = zone.points[n] * 2 + dx / 4
    end
  end
  return zone.next
end

function Zone{i}_Enter(self, from)
  local t = {{ from = from, at = Clock(), flags = {{ 1, 0, 1, 1 }} }}
  if not from then t.from = "start" end
  repeat
    t.at = t.at - 1
  until t.at <= 0 or t.at ~= t.at
  Zone{i}.last = t
  return t, self
end
'''


def shapes():
    out = {}
    # A level's scripts in one file of 5.4 MB: about 4,000 zones.
    units = []
    size = 0
    i = 0
    while size < 5400000:
        u = level_unit(i)
        units.append(u)
        size += len(u)
        i += 1
    out['large_file'] = ''.join(units) + f'print(Zone{i - 1}.name, Zone0.points[10], Zone{i - 1}.x)\n'
    # 60,000 dostrings that each define a function.
    out['dostring_functions'] = '''
local i = 0
while i < 60000 do
  dostring("function F" .. i .. "(a, b) local c = a + b if c > 10 then return c * 2 end return c - " .. i .. " end")
  i = i + 1
end
print(F0(1, 2), F59999(30, 1), F123(5, 5))
'''
    # Small chunks of a few statements, run once each.
    out['dostring_small'] = '''
x = 0
t = {}
local i = 0
while i < 60000 do
  dostring("local k = " .. i .. " x = x + k t[k] = {k, k + 1; name = 'n'} if x > 1e30 then x = 0 end")
  i = i + 1
end
print(x, t[59999][2], t[5].name)
'''
    return out


def run(cmd, cwd):
    """CPU time, peak resident MB and output of one run, pinned to a core."""
    r = subprocess.run(['taskset', '-c', '2', '/usr/bin/time', '-f', '%U %S %M'] + cmd, cwd=cwd,
                       capture_output=True)
    user, system, kb = r.stderr.split(b'\n')[-2].split()
    return float(user) + float(system), int(kb) / 1024.0, r.stdout


def measure(runner, pairs, tools):
    runner = os.path.abspath(runner)
    ref = os.path.join(tools, 'lua32f')
    luac = os.path.join(tools, 'luac32f')
    work = tempfile.mkdtemp()
    try:
        write(work, shapes())
        bad = False
        print('%-30s %6s %9s %9s %7s' % ('file', 'time', 'ours MB', 'ref MB', 'memory'))
        for name in sorted(shapes()):
            files = forms(luac, work, name)
            for f in files:
                ratios, ours_mb, ref_mb, outs = [], [], [], set()
                for i in range(pairs + 1):
                    order = [('a', runner), ('b', ref)]
                    if i % 2:
                        order.reverse()
                    t = {}
                    for k, prog in order:
                        t[k], mb, out = run([prog, f], work)
                        (ours_mb if k == 'a' else ref_mb).append(mb)
                        outs.add(out)
                    if i:
                        ratios.append(t['a'] / t['b'])
                same = len(outs) == 1
                bad = bad or not same
                ours, theirs = max(ours_mb), max(ref_mb)
                print('%-30s %5.2fx %9.1f %9.1f %6.2fx%s' %
                      (f, statistics.median(ratios), ours, theirs, ours / theirs,
                       '' if same else '  OUTPUT DIFFERS'), flush=True)
        return 1 if bad else 0
    finally:
        shutil.rmtree(work)


def main():
    args = sys.argv[1:]
    if len(args) == 2 and args[0] == 'write':
        write(args[1], shapes())
        return 0
    if len(args) in (2, 3, 4) and args[0] == 'measure':
        pairs = int(args[2]) if len(args) >= 3 else 7
        tools = args[3] if len(args) == 4 else DEFAULT_TOOLS
        return measure(args[1], pairs, tools)
    sys.exit(__doc__)


if __name__ == '__main__':
    sys.exit(main())
