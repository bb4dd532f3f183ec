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
size and then drop them.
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
        print('%-26s %9s %9s %7s' % ('file', 'ours MB', 'ref MB', 'ratio'))
        for name in sorted(shapes()):
            files = forms(luac, work, name)
            for f in files:
                ours, out1 = peak([runner, f], work)
                theirs, out2 = peak([ref, f], work)
                same = out1 == out2
                bad = bad or not same
                print('%-26s %9.1f %9.1f %6.2fx%s' % (f, ours, theirs, ours / theirs,
                                                     '' if same else '  OUTPUT DIFFERS'), flush=True)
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
