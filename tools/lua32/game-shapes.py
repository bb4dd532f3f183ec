#!/usr/bin/env python3
"""Writes the shapes of a level's scripts that the game loads whenever a level is entered, and
measures their loading against the reference in every form.

    tools/lua32/game-shapes.py write DIR
    tools/lua32/game-shapes.py measure [--pairs N] [--core N] [--only NAME,...] [--tools DIR]
                                       RUNNER...

`write` puts NAME.lua into DIR (and the modules of many_files in DIR/many_files/). `measure` is
loading-shapes.py's: each shape as source and as chunks of every compiler form (many_files' modules
compiled in the same form as its main script, which names them so), the median ratio of CPU time to
the reference's over N interleaved rounds on one core, and the peaks. At the end it prints the
geometric mean of each form's ratios. All must print the same as the reference.

The shapes (LF line ends unless the name ends in _crlf):
- setup_straight: a level's setup as one straight main function of 40,000 mixed statements (calls,
  table stores, global sets, concatenations);
- setup_straight_crlf: the same with CR LF line ends;
- straight_calls: 50,000 `y = f(y + n, "kn")`;
- many_functions: 2,000 functions of 30-80 lines with locals, loops and nested tables;
- many_files: a main script that dofiles 300 small files, each a module table of data and 3-6
  functions;
- data_tables: one constructor of 12,000 records of numbers, names and nested lists;
- dialogue: 3,000 dialogue functions, each a chain of tests on its state returning lines;
- mixed_level_crlf: zones' tables and handlers, setup statements between them and a few loops run
  once, with CR LF line ends;
- string_pool: 20,000 globals of long texts (descriptions, lore), most of them different;
- handlers_small: 30,000 one-line handlers stored in tables (`Obj[n].OnClick = function ...`);
- dostring_small: 60,000 dostrings of a few statements run once.
"""
import os
import subprocess
import sys

from shapetools import FORMS, forms, in_folder, measure_args, measure_table, sentence, write

MODULES = 300


def crlf(text):
    return text.replace('\n', '\r\n')


def setup_straight():
    """40,000 statements of a level's setup, none of them a jump."""
    out = ['Objects = {}\nNames = {}\nfunction Add(t, n) t.n = n return t end\n'
           'function Place(name, x, y) Objects[name] = {x = x, y = y} return name end\n']
    for i in range(40000):
        k = i % 5
        if k == 0:
            out.append(f'Place("obj{i}", {i % 640}, {(i * 7) % 480})\n')
        elif k == 1:
            out.append(f'Objects.obj{i - 1}.sound = "step{i % 9}.wav"\n')
        elif k == 2:
            out.append(f'Count{i % 400} = {i}\n')
        elif k == 3:
            out.append(f'Names[{i}] = "obj" .. {i} .. "_" .. "label{i % 31}"\n')
        else:
            out.append(f'Add(Objects.obj{i - 4}, {i}.5)\n')
    out.append('print(Objects.obj39995.x, Objects.obj39995.sound, Count99, Names[39998], Objects.obj39995.n)\n')
    return ''.join(out)


def straight_calls():
    return 'function f(a, b) return a end\ny = 0\n' + \
        ''.join('y = f(y + %d, "k%d")\n' % (i % 7, i % 13) for i in range(50000)) + 'print(y)\n'


def long_function(i):
    """A function of 30-80 lines with locals, loops and nested tables."""
    lines = [f'function Act{i}(self, x, y)', '  local t = { pos = { x = x, y = y }, list = {} }',
             '  local n, s = 0, ""']
    for j in range(9 + i % 17):
        k = (i + j) % 4
        if k == 0:
            lines += [f'  while n < {j + 3} do', f'    n = n + 1', f'    t.list[n] = {{ n, n * {j}, "v{j}" }}',
                      '  end']
        elif k == 1:
            lines += [f'  if x > {j * 10} then', f'    s = s .. "a{j}"', '  else', f'    t.pos.x = t.pos.x + {j}',
                      '  end']
        elif k == 2:
            lines += [f'  local v{j} = {{ name = "n{i}_{j}", at = {{ {j}, {j + 1}, {j + 2} }} }}',
                      f'  t["k{j}"] = v{j}']
        else:
            lines += [f'  Call{j % 5}(self, t, {j}, "w{j}")']
    lines += ['  return t, n, s', 'end', '']
    return '\n'.join(lines)


def many_functions():
    out = ['function Call0() end\nCall1, Call2, Call3, Call4 = Call0, Call0, Call0, Call0\n']
    out += [long_function(i) for i in range(2000)]
    out.append('local t, n, s = Act1999({}, 500, 1)\nprint(n, s, t.list[2][2], t.pos.x)\n')
    return ''.join(out)


def module(i):
    """A small file: a module table of data and 3-6 functions."""
    out = [f'Mod{i} = {{ name = "module{i}", version = {i % 7}, items = {{ "a{i}", "b{i}", "c" }},\n'
           f'  pos = {{ x = {i}, y = {i * 2} }}, enabled = 1 }}\n']
    for j in range(3 + i % 4):
        out.append(f'function Mod{i}.f{j}(self, a)\n  local r = a + {j}\n'
                   f'  if r > 10 then r = r - self.version end\n  return r .. ":" .. self.name\nend\n')
    return ''.join(out)


def many_files_main(suffix):
    """The main script that runs the modules, named in the form they are in."""
    return ('local i = 0\nwhile i < %d do\n  dofile("many_files/m" .. i .. "%s")\n  i = i + 1\nend\n'
            'print(Mod0:f2(3), Mod299.name, Mod150:f1(20))\n' % (MODULES, suffix))


def data_tables():
    out = ['Data = {\n']
    for i in range(12000):
        out.append(f'  {{ id = {i}, name = "rec{i}", kind = "k{i % 40}", x = {i % 100}.5, y = -{i % 37},\n'
                   f'    list = {{ {i % 9}, {i % 11}, {i % 13}, "t{i % 17}" }}, sub = {{ a = 1, b = "two" }} }},\n')
    out.append('}\nprint(Data[12000].name, Data[1].list[4], Data[5000].x)\n')
    return ''.join(out)


def dialogue():
    out = []
    for i in range(3000):
        out.append(f'function Talk{i}(state, who)\n')
        for s in range(1 + i % 6):
            out.append(f'  {"if" if s == 0 else "elseif"} state == {s} then\n'
                       f'    return {{ who = who, text = "{sentence(i + s, 8)}", next = {s + 1} }}\n')
        out.append(f'  end\n  return {{ who = who, text = "{sentence(i, 3)}" }}\nend\n')
    out.append('print(Talk2999(0, "me").text, Talk5(3, "you").next)\n')
    return ''.join(out)


def mixed_level():
    out = ['Zones = {}\nfunction Sound(s) return s end\n']
    for i in range(2500):
        out.append(f'Zones[{i}] = {{ name = "zone{i}", rect = {{ {i % 640}, {i % 480}, 32, 48 }}, '
                   f'sound = Sound("s{i % 9}.wav") }}\n'
                   f'function Zones_{i}_Click(x, y)\n  local z = Zones[{i}]\n'
                   f'  if x < z.rect[1] then return nil end\n  z.clicks = (z.clicks or 0) + 1\n'
                   f'  return z.name .. "@" .. x\nend\n'
                   f'Zones[{i}].click = Zones_{i}_Click\n')
        if i % 100 == 0:
            out.append(f'local k = 0\nwhile k < 10 do Zones[{i}][k] = k k = k + 1 end\n')
    out.append('print(Zones_2499_Click(700, 1), Zones[2400][9], Zones[7].sound)\n')
    return crlf(''.join(out))


def string_pool():
    out = []
    for i in range(20000):
        out.append(f'Text{i} = "{sentence(i, 12 + i % 20)}"\n')
    out.append('print(Text19999, Text5)\n')
    return ''.join(out)


def handlers_small():
    out = ['Obj = {}\n']
    for i in range(30000):
        if i % 3 == 0:
            out.append(f'Obj[{i // 3}] = {{}}\n')
        out.append(f'Obj[{i // 3}].On{i % 3} = function(self, x) return x + {i} end\n')
    out.append('print(Obj[9999].On2(nil, 1), Obj[0].On0(nil, 2))\n')
    return ''.join(out)


def shapes():
    return {
        'setup_straight': setup_straight(),
        'setup_straight_crlf': crlf(setup_straight()),
        'straight_calls': straight_calls(),
        'many_functions': many_functions(),
        'many_files': many_files_main('.lua'),
        'data_tables': data_tables(),
        'dialogue': dialogue(),
        'mixed_level_crlf': mixed_level(),
        'string_pool': string_pool(),
        'handlers_small': handlers_small(),
        'dostring_small': '''
x = 0
t = {}
local i = 0
while i < 60000 do
  dostring("local k = " .. i .. " x = x + k t[k] = {k, k + 1; name = 'n'} if x > 1e30 then x = 0 end")
  i = i + 1
end
print(x, t[59999][2], t[5].name)
''',
    }


def write_modules(folder):
    os.makedirs(os.path.join(folder, 'many_files'), exist_ok=True)
    for i in range(MODULES):
        with open(os.path.join(folder, 'many_files', 'm%d.lua' % i), 'w') as f:
            f.write(module(i))


def many_files_forms(luac, work):
    """many_files' main script in each form, its modules compiled in the same form."""
    files = ['many_files.lua']
    for suffix, flags in FORMS:
        for i in range(MODULES):
            subprocess.run([luac] + flags + ['-o', 'many_files/m%d%s' % (i, suffix), 'many_files/m%d.lua' % i],
                           cwd=work, check=True, capture_output=True)
        main = 'many_files_main' + suffix.replace('.luc', '')
        write(work, {main: many_files_main(suffix)})
        subprocess.run([luac] + flags + ['-o', 'many_files' + suffix, main + '.lua'], cwd=work, check=True,
                       capture_output=True)
        files.append('many_files' + suffix)
    return files


def measure(runners, pairs, tools, core, only):
    ref = os.path.join(tools, 'lua32f')
    luac = os.path.join(tools, 'luac32f')
    all_shapes = shapes()
    names = [n for n in all_shapes if not only or n in only]

    def table(work):
        write_modules(work)
        files = [(name, many_files_forms(luac, work) if name == 'many_files' else forms(luac, work, name))
                 for name in names]
        return 0 if measure_table(ref, runners, work, pairs, core, files) else 1
    return in_folder({n: all_shapes[n] for n in names}, table)


def main():
    args = sys.argv[1:]
    if len(args) == 2 and args[0] == 'write':
        write(args[1], shapes())
        write_modules(args[1])
        return 0
    if args and args[0] == 'measure':
        pairs, tools, core, only, runners = measure_args(args[1:], __doc__, 6)
        return measure(runners, pairs, tools, core, only)
    sys.exit(__doc__)


if __name__ == '__main__':
    sys.exit(main())
