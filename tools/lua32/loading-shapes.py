#!/usr/bin/env python3
"""Writes the scripts whose loading the runtime is timed by, and measures them.

    tools/lua32/loading-shapes.py write DIR
    tools/lua32/loading-shapes.py measure [--pairs N] [--core N] [--only NAME,...] [--tools DIR]
                                          RUNNER...

`write` puts NAME.lua into DIR, for `speed.py --dir DIR`. `measure` writes them (or those named by
--only) into a temporary folder, makes the chunks of each compiler form (default, -d, -n, -d -n -O)
with luac32f, and for each file and each RUNNER (`lua32run`, and `scriptrun`, which opens the file
as the game does) prints the median ratio of CPU time (user + system) to the reference's over N
rounds (7 by default; pinned to core 2 unless --core says another; each round runs the reference
and every runner, in an order turned by one each round; a warm-up round dropped), and the peak
resident memory of both (the kernel's maximum resident set size of each run) and its ratio. DIR of
--tools defaults to ../shared/tools/lua32 beside the repository. All must print the same.

The shapes, of what a level's scripts hold and what a game does with `dostring`:
- large_file: 5.4 MB of tables and handlers of a level's zones, loaded and barely run;
- game_data: 6.5 MB of dialogue functions returning nested constructors, and item tables with
  long strings;
- small_functions: 4.9 MB in 100,000 small functions, a third of them making closures with upvalues;
- huge_functions: 4.9 MB in six functions of 22,000 straight statements, 31,000 constants each;
- dostring_functions, dostring_small: 60,000 dostrings of small chunks (each defining a function;
  each a few statements run once);
- dostring_large: 200 dostrings of one text of 20 KB.
"""
import os
import sys

from shapetools import forms, in_folder, measure_args, measure_table, sentence, write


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


def data_unit(i):
    """Game data: a dialogue function returning nested constructors, and an item's table with long
    strings."""
    return f"""
function Dialogue{i}(who, state)
  if state == 1 then
    return {{ speaker = "npc{i % 300}", mood = {{ calm = 0.5, angry = {i % 3} }},
      lines = {{
        {{ text = "{sentence(i, 9)}", voice = "d{i}_1.wav", wait = 2.5 }},
        {{ text = "{sentence(i + 1, 7)}", voice = "d{i}_2.wav", wait = 1.75,
          choices = {{ {{ "{sentence(i + 2, 3)}"; next = {i + 1} }}, {{ "{sentence(i + 3, 2)}"; next = {i + 2} }} }} }},
      }} }}
  elseif state == 2 then
    return {{ speaker = who, lines = {{ {{ text = "{sentence(i + 4, 6)}" }} }}, ends = 1 }}
  end
  return {{ speaker = who, lines = {{ "{sentence(i + 5, 4)}" }} }}
end

Items[{i}] = {{
  name = "item{i}", icon = "icons/item{i % 500}.bmp", weight = {i % 13}.5, price = {i * 3 % 997},
  description = "{sentence(i, 40)}",
  lore = [[{sentence(i + 6, 25)}
{sentence(i + 7, 20)}]],
  flags = {{ usable = 1, stackable = {i % 2}, quest = nil }},
  combine = {{ {{ with = "item{(i * 31) % 5000}", gives = "item{(i * 17) % 5000}" }} }},
}}
"""


def game_data():
    """About 6.5 MB of dialogue functions and item tables."""
    units, size, i = ['Items = {}\n'], 0, 0
    while size < 6500000:
        u = data_unit(i)
        units.append(u)
        size += len(u)
        i += 1
    last = i - 1
    return ''.join(units) + (f'local d = Dialogue{last}("me", 1)\n'
                             f'print(d.lines[2].choices[1].next, Items[{last}].name, Items[0].weight)\n')


def small_functions():
    """About 4.8 MB in 100,000 small functions; a third make closures with upvalues."""
    out = ['Lib = {}\n']
    for i in range(100000):
        k = i % 6
        if k == 0:
            out.append(f'function M{i}(k) return function(x) return x * %k end end\n')
        elif k == 1:
            out.append(f'function Lib.f{i}(a) return a + {i} end\n')
        elif k == 2:
            out.append(f'function F{i}(t) return t.v{i % 50} end\n')
        elif k == 3:
            out.append(f'function C{i}(t) return function() %t.n = %t.n + 1 return %t.n end end\n')
        elif k == 4:
            out.append(f'function G{i}(a, b) return a * b - {i} end\n')
        else:
            out.append(f'function Lib:m{i}(x) self.x = x end\n')
    out.append('local c = C99993({n = 10}) c()\n'
               'Lib:m99995(7)\n'
               'print(M0(3)(2), G99994(2, 3), c(), Lib.f99997(1), Lib.x, F2({v2 = 5}))\n')
    return ''.join(out)


def huge_functions():
    """About 4.9 MB in six functions of 22,000 straight statements, 31,000 constants each."""
    out = ['T = {}\n']
    for f in range(6):
        out.append(f'function Huge{f}(scale, offset, suffix)\n')
        for j in range(22000):
            if j % 5 < 2:
                out.append(f'  G{f}_{j} = {j}.25 * scale + offset\n')
            else:
                out.append(f'  T.s = "text {f} {j} here" .. suffix\n')
        out.append('  return T.s\nend\n')
    out.append('print(Huge5(2, 1, "!"), G5_21995, G0_1)\n')
    return ''.join(out)


def dostring_large():
    """200 dostrings of one text of about 20 KB."""
    body = []
    for i in range(240):
        body.append(f'Conf.e{i} = {{ name = "entry {i}", x = {i}, y = {i * 2}, tags = {{ "a", "b{i}" }} }}\n')
        if i % 8 == 0:
            body.append(f'function Conf.f{i}(a) local b = a + {i} return b * 2 end\n')
    text = ''.join(body)
    return ('local text = [[\nConf = {}\n' + text + 'n = n + 1\n]]\n'
            'n = 0\nlocal i = 0\nwhile i < 200 do\n  dostring(text)\n  i = i + 1\nend\n'
            'print(n, Conf.e239.name, Conf.f8(1))\n')


def level_file():
    """A level's scripts in one file of 5.4 MB: about 4,000 zones."""
    units, size, i = [], 0, 0
    while size < 5400000:
        u = level_unit(i)
        units.append(u)
        size += len(u)
        i += 1
    return ''.join(units) + f'print(Zone{i - 1}.name, Zone0.points[10], Zone{i - 1}.x)\n'


def shapes():
    out = {}
    out['large_file'] = level_file()
    out['game_data'] = game_data()
    out['small_functions'] = small_functions()
    out['huge_functions'] = huge_functions()
    out['dostring_large'] = dostring_large()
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


def measure(runners, pairs, tools, core, only):
    ref = os.path.join(tools, 'lua32f')
    luac = os.path.join(tools, 'luac32f')
    all_shapes = shapes()
    names = sorted(n for n in all_shapes if not only or n in only)

    def table(work):
        files = [(name, forms(luac, work, name)) for name in names]
        return 0 if measure_table(ref, runners, work, pairs, core, files) else 1
    return in_folder({n: all_shapes[n] for n in names}, table)


def main():
    args = sys.argv[1:]
    if len(args) == 2 and args[0] == 'write':
        write(args[1], shapes())
        return 0
    if args and args[0] == 'measure':
        pairs, tools, core, only, runners = measure_args(args[1:], __doc__, 2)
        return measure(runners, pairs, tools, core, only)
    sys.exit(__doc__)


if __name__ == '__main__':
    sys.exit(main())
