#!/usr/bin/env python3
"""Writes the scripts whose peak memory the runtime is measured by, and measures it.

    tools/lua32/memory-shapes.py write DIR
    tools/lua32/memory-shapes.py measure RUNNER [LUA32_TOOLS]

`write` puts NAME.lua into DIR. `measure` writes them into a temporary folder, makes the chunks of
each compiler form (default, -d, -n, -d -n -O) with luac32f, runs each file through RUNNER and
through the reference interpreter, and prints the peak resident memory of both (/usr/bin/time's
"Maximum resident set size") and their ratio. LUA32_TOOLS defaults to ../shared/tools/lua32 beside
the repository. Both must print the same.

The shapes: garbage made by straight-line code (a dostring of many statements, one long `or`
expression), a long chunk of table constructors, deep nesting, many live tagged tables, the
smallest script, and garbage that changes size: phases that each hold about 8 MB of strings of one
size and then drop them, and the wider set of garbage_shapes() (strings, tables of several sizes,
closures, tables that grow and shrink, nested constructors, alternating phases, dostring's garbage,
memory of one kind dropped before memory of another). A ratio over 2 is marked.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from shapetools import DEFAULT_TOOLS, forms, write

# A string of 12 KB: 3 bytes doubled 12 times.
BIG_STRING = 's = "abc"\n' + 's = s .. s\n' * 12


def shapes():
    out = {}
    # 16,384 statements run by one dostring, each making a 12 KB string that is garbage at once.
    body = ''.join('x = s .. n  n = n + 1\n' for _ in range(16384))
    out['dostring_concat'] = BIG_STRING + 'n = 0\ndostring([[\n' + body + ']])\nprint(n)\n'
    # One `or` expression of 2,000 operands, each a 12 KB string compared with a number.
    terms = ' or\n'.join('(s .. %d) == 1' % i for i in range(2000))
    out['or_chain'] = BIG_STRING + 'x = ' + terms + '\nprint(x)\n'
    # 20,000 statements `x = {0, 1, ..., 99}` in one chunk.
    row = 'x = {' + ', '.join(str(i) for i in range(100)) + '}\n'
    out['constructors'] = row * 20000 + 'print(x[100])\n'
    # Long straight code of calls and globals: 50,000 statements.
    out['straight_calls'] = 'function f(a, b) return a end\ny = 0\n' + \
        ''.join('y = f(y + %d, "k%d")\n' % (i % 7, i % 13) for i in range(50000)) + 'print(y)\n'
    out['print_one'] = 'print(1)\n'
    # 200,000 small tables of a user tag, alive at the end in a list (the state closes with them).
    out['tagged_tables'] = ('T = newtag() t = {} i = 1\n'
                            'while i <= 200000 do local x = {} settag(x, T) t[i] = x i = i + 1 end\n'
                            'print(i)\n')
    # Phases that each hold about 8 MB of strings of one size, then drop them: sizes that grow
    # (100, 300, ..., 3,900 bytes), and ten between 24 and 3,000 bytes in no order.
    out['phases_growing'] = phases(range(100, 4000, 200))
    out['phases_mixed'] = phases([24, 3000, 180, 700, 40, 1500, 90, 2200, 350, 60])
    out.update(garbage_shapes())
    return out


# A loop of N turns: `while i <= N do BODY i = i + 1 end`, in a function of its own.
def loop(n, body, pre=''):
    return 'do local i = 1 %s while i <= %d do %s i = i + 1 end end\n' % (pre, n, body)


# The strings of `count` texts of about `size` bytes, kept in `keep` (a phase's live set).
def keep_strings(size, count):
    return 'keep = {}\n' + loop(count, 'keep[i] = base .. i', 'local base = "%s"' % ('s' * max(1, size - 6)))


def garbage_shapes():
    """Garbage whose size changes as the script goes: strings, tables of several sizes, closures,
    tables that grow and shrink, nested constructors, phases that alternate, dostring's garbage."""
    out = {}
    row = lambda n: '{' + ', '.join(str(k) for k in range(n)) + '}'
    # strings
    out['strings_short_garbage'] = loop(2000000, 'local s = "k" .. i') + 'print("done")\n'
    out['strings_doubling'] = ('n = 0\n' + loop(200, 'local s = "ab" local j = 1 while j <= 18 do s = s .. s j = j + 1 end n = n + 1') +
                               'print(n)\n')
    out['phases_shrinking'] = phases(range(3900, 0, -200))
    out['phases_sawtooth'] = phases([60, 2000] * 6)
    out['phases_large_strings'] = phases([6000, 100, 20000, 300, 100000, 50, 9000])
    # memory of one kind, freed, then of another that the slabs do not serve
    out['small_then_large'] = ('keep = {}\n' + loop(250000, 'keep[i] = {i, i, i, i, i}') +
                               'keep = nil collectgarbage()\n' + keep_strings(20000, 1500) + 'print(keep[1500] ~= nil)\n')
    out['large_then_small'] = (keep_strings(20000, 1500) + 'keep = nil collectgarbage()\n' +
                               'keep = {}\n' + loop(250000, 'keep[i] = {i, i, i, i, i}') + 'print(keep[9][5])\n')
    # tables of several sizes
    sizes = [1, 8, 40, 100, 400, 3, 60, 1000]
    text = 'function fill(n, size) local keep, i = {}, 1\n' \
           '  while i <= n do local t, j = {}, 1 while j <= size do t[j] = j j = j + 1 end keep[i] = t i = i + 1 end\n' \
           '  return n end\nn = 0\n'
    for size in sizes:
        text += 'n = n + fill(%d, %d)\n' % ((12 << 20) // (48 + 32 * 2 * size), size)
    out['tables_phases'] = text + 'print(n)\n'
    out['tables_growing'] = (loop(8, 'local t, j = {}, 1 while j <= 150000 * i / 4 do t[j] = j j = j + 1 end t = nil') +
                             'print("done")\n')
    out['tables_cleared'] = ('t = {}\n' + loop(6, 'local j = 1 while j <= 100000 do t[j + i * 1000000] = j j = j + 1 end '
                                                    'j = 1 while j <= 100000 do t[j + i * 1000000] = nil j = j + 1 end') +
                             'print(next(t))\n')
    out['records_garbage'] = loop(600000, 'local r = {x = i, y = i + 1, z = i + 2, name = "r"}') + 'print("done")\n'
    out['lists_garbage'] = loop(300000, 'local r = %s' % row(20)) + 'print("done")\n'
    out['sizes_alternating'] = loop(200000, 'local a = {i} local b = %s local c = %s' % (row(12), row(70))) + 'print("done")\n'
    # nested constructors
    out['nested_constructors'] = loop(200000, 'local t = {{1, 2}, {3, {4, 5}}, {a = {b = {c = i}}}, {{{{}}}}}') + 'print("done")\n'
    out['trees'] = ('function tree(d) if d == 0 then return {} end return {tree(d - 1), tree(d - 1), d} end\n'
                    'depths = {14, 12, 15, 13, 11, 15, 12, 14, 13, 15, 11, 14}\n' +
                    loop(12, 'local t = tree(depths[i])') + 'print("done")\n')
    out['matrix_then_strings'] = ('m = {}\n' + loop(400, 'local r, j = {}, 1 while j <= 400 do r[j] = {j} j = j + 1 end m[i] = r') +
                                  'm = nil collectgarbage()\n' + keep_strings(500, 40000) + 'print(keep[7] ~= nil)\n')
    # closures
    out['closures_garbage'] = loop(500000, 'local a, b = i, i + 1 local f = function() return %a + %b end') + 'print("done")\n'
    out['closures_phases'] = ('keep = {}\n' + loop(200000, 'local a = i keep[i] = function() return %a end') +
                              'keep = {}\n' + loop(50000, 'local a, b, c, d, e = i, i, i, i, i '
                                                           'keep[i] = function() return %a + %b + %c + %d + %e end') +
                              'keep = nil collectgarbage()\n' + keep_strings(300, 30000) + 'print("done")\n')
    out['closures_tables'] = loop(300000, 'local t = {i} local f = function(x) return %t[1] + x end t = {f, f}') + 'print("done")\n'
    # tables that grow and shrink
    out['grow_shrink'] = ('t = {}\n' + loop(5, 'local j = 1 while j <= 60000 * i do t[j] = "v" .. j j = j + 1 end '
                                             'j = 1 while j <= 60000 * i do t[j] = nil j = j + 1 end t = {}') + 'print("done")\n')
    out['queue'] = ('q = {} first, last = 1, 0\n' +
                    loop(600000, 'last = last + 1 q[last] = {last} if last - first > 5000 then q[first] = nil first = first + 1 end') +
                    'print(last - first)\n')
    out['stack_waves'] = ('s = {} n = 0 waves = {1, 5, 2, 9, 3, 7, 1, 10, 4, 6}\n' +
                          loop(10, 'local j = 1 while j <= 20000 * waves[i] do n = n + 1 s[n] = {n} j = j + 1 end '
                                   'while n > 0 do s[n] = nil n = n - 1 end') + 'print(n)\n')
    # alternating phases
    out['alternate_tables_strings'] = ''.join(
        ('keep = {}\n' + loop(60000, 'keep[i] = {i, i, i, i, i, i, i, i}') if k % 2 == 0 else keep_strings(500, 15000))
        for k in range(8)) + 'print("done")\n'
    out['alternate_five_sizes'] = phases([40, 400, 1200, 2500, 4000] * 4)
    out['live_and_flowing'] = (keep_strings(200, 20000) + 'live = keep\n' +
                               ''.join('keep = nil\n' + keep_strings(size, (4 << 20) // (size + 40)) for size in
                                       [30, 900, 60, 3000, 150, 1800, 500]) + 'print(live[5] ~= nil)\n')
    # every twentieth table stays: few pages are freed whole
    out['fragmented'] = ('keep, held, k = {}, {}, 0\n' +
                         loop(100000, 'keep[i] = {i, i, i} k = k + 1 if k == 20 then k = 0 held[i] = keep[i] end') +
                         'keep = nil collectgarbage()\n' + keep_strings(1500, 6000) + 'print("done")\n')
    # dostring's garbage
    out['dostring_small'] = loop(60000, 'local f = dostring("return " .. i)') + 'print("done")\n'
    out['dostring_functions'] = (loop(300, 'local body = "" local j = 1 while j <= 20 + i do body = body .. "x = x + 1 " j = j + 1 end '
                                           'dostring("x = 0 function f" .. i .. "() " .. body .. " end f" .. i .. "() f" .. i .. " = nil")') +
                                 'print(x)\n')
    out['dostring_tables'] = loop(20000, 'dostring("local t = {1, 2, 3, {4, 5}, a = {b = 1}} t = {t, t, t}")') + 'print("done")\n'
    out['dostring_growing'] = loop(12, 'local s = "x = {" local j = 1 while j <= 400 * i do s = s .. j .. ", " j = j + 1 end '
                                       'dostring(s .. "}")') + 'print(x[1])\n'
    # others
    out['gc_methods'] = ('T = newtag() settagmethod(T, "gc", function(t) n = n + 1 end) n = 0\n' +
                         loop(300000, 'local t = settag({i, i}, T)') + 'collectgarbage() print(n > 0)\n')
    out['concat_building'] = loop(6, 'local s, j = "", 1 while j <= 4000 do s = s .. "piece " .. j j = j + 1 end') + 'print("done")\n'
    out['numbers_to_strings'] = loop(500000, 'local s = tostring(i * 1.5)') + 'print("done")\n'
    out['vararg_tables'] = ('function v(...) return arg.n end\n' + loop(400000, 'local n = v(i, i, i) + v(i)') +
                            'print("done")\n')
    out['table_copies'] = ('src = {}\n' + loop(30000, 'src[i] = i') +
                           loop(30, 'local c = {} foreach(src, function(k, v) %c[k] = v end) src = c') + 'print(src[30000])\n')
    return out


def phases(sizes):
    text = ('function phase(base, count)\n'
            '  local keep, i = {}, 1\n'
            '  while i <= count do keep[i] = base .. i  i = i + 1 end\n'
            '  return count\n'
            'end\n'
            'n = 0\n')
    for size in sizes:
        # each string is the base and its number: about `size` bytes, every one a new text
        text += 'n = n + phase("%s", %d)\n' % ('p' * max(1, size - 5), (8 << 20) // (size + 40))
    return text + 'print(n)\n'


def peak(cmd, cwd):
    r = subprocess.run(['/usr/bin/time', '-v'] + cmd, cwd=cwd, capture_output=True)
    kb = int(re.search(rb'Maximum resident set size \(kbytes\): (\d+)', r.stderr).group(1))
    return kb / 1024.0, r.stdout


def measure(runner, tools):
    runner = os.path.abspath(runner)
    ref = os.path.join(tools, 'lua32f')
    luac = os.path.join(tools, 'luac32f')
    work = tempfile.mkdtemp()
    try:
        write(work, shapes())
        bad = False
        print('%-34s %9s %9s %7s' % ('file', 'ours MB', 'ref MB', 'ratio'))
        for name in sorted(shapes()):
            files = forms(luac, work, name)
            for f in files:
                ours, out1 = peak([runner, f], work)
                theirs, out2 = peak([ref, f], work)
                same = out1 == out2
                bad = bad or not same
                print('%-34s %9.1f %9.1f %6.2fx%s%s' % (f, ours, theirs, ours / theirs,
                                                         '' if same else '  OUTPUT DIFFERS',
                                                         '  OVER 2x' if ours > 2 * theirs else ''), flush=True)
        return 1 if bad else 0
    finally:
        shutil.rmtree(work)


def main():
    args = sys.argv[1:]
    if len(args) == 2 and args[0] == 'write':
        write(args[1], shapes())
        return 0
    if len(args) in (2, 3) and args[0] == 'measure':
        tools = args[2] if len(args) == 3 else DEFAULT_TOOLS
        return measure(args[1], tools)
    sys.exit(__doc__)


if __name__ == '__main__':
    sys.exit(main())
