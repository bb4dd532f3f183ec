#!/usr/bin/env python3
"""Writes the scripts whose errors the runtime is timed by, and measures them.

    tools/lua32/error-shapes.py write DIR
    tools/lua32/error-shapes.py measure [--core N] [--pairs N] [--tools DIR] RUNNER...

`write` puts NAME.lua into DIR. `measure` writes them into a temporary folder, makes the chunks of
each compiler form (default, -d, -n, -d -n -O) with luac32f, and for each file and each RUNNER
(lua32run, scriptrun: any program taking a script's path) prints the median ratio of CPU time (user
+ system) of the runner to the reference over PAIRS pairs (7 by default). The programs of a pair
run in turn on one core (2 by default), the order rotated every pair, one warm-up round dropped.
All must print the same. --tools defaults to ../shared/tools/lua32 beside the repository.

The shapes: a loop of `dostring`s of texts with syntax errors (each error found at another depth of
the text: at once, inside an expression, inside nested blocks and functions, at the text's end, by
the lexer), and a loop of runtime errors caught by `call(f, args, "x", handler)` (arithmetic on nil,
`error`, a built-in's bad argument, a call of nil three Lua calls down, a "function" tag method
that raises). Each error goes to a handler that counts it. Each loop runs for about half a second on
the reference, so that the hundredths time(1) gives hide no difference of a few percent.
"""
import os
import shutil
import statistics
import sys
import tempfile

from shapetools import DEFAULT_TOOLS, forms, rounds, write


def shapes():
    out = {}
    # Each text holds its number, so that each error's message is a new string.
    out['syntax_errors'] = r'''
count = 0
_ERRORMESSAGE = function(m) count = count + 1 end
local texts = {
  "x = = ",
  "local a, b = 1, 2 if a then b = (a + ) end -- ",
  "function f(x) local t = {1, 2, 3; n = x} while x do if x > 1 then return t[1] + end end end -- ",
  "function g(x) return function(y) return function(z) return {a = {b = {c = z *}}} end end end -- ",
  "while 1 do x = x + 1 if x then y = 2 -- ",
  "y = 'unfinished ",
}
local i, k, ok = 0, 1, 0
while i < 240000 do
  if dostring(texts[k] .. i) then ok = ok + 1 end
  k = k + 1
  if k > 6 then k = 1 end
  i = i + 1
end
print(count, ok)
'''
    out['runtime_errors'] = r'''
count = 0
local handler = function(m) count = count + 1 end
function h(t) return t.x + nothing() end
function g(t) return h(t) + 1 end
local fns = {
  function(i) local t = nil return t + i end,
  function(i) error("failed at " .. i) end,
  function(i) return foreach(i, print) end,
  function(i) return g({x = i}) end,
}
local tag = newtag()
settagmethod(tag, "function", function(self, i) error("method " .. i) end)
fns[5] = {}
settag(fns[5], tag)
local i, k, ok = 0, 1, 0
while i < 600000 do
  if call(fns[k], {i}, "x", handler) then ok = ok + 1 end
  k = k + 1
  if k > 5 then k = 1 end
  i = i + 1
end
print(count, ok)
'''
    return out


def measure(runners, pairs, tools, core):
    runners = [os.path.abspath(r) for r in runners]
    ref = os.path.join(tools, 'lua32f')
    luac = os.path.join(tools, 'luac32f')
    work = tempfile.mkdtemp()
    try:
        write(work, shapes())
        bad = False
        names = [os.path.basename(r) for r in runners]
        print('%-24s' % 'file' + ''.join(' %10s' % n for n in names) + ' %8s' % 'ref s')
        for name in sorted(shapes()):
            for f in forms(luac, work, name):
                ratios, ref_times, _, same = rounds(ref, runners, f, work, core, pairs)
                bad = bad or not same
                print('%-24s' % f + ''.join(' %9.2fx' % statistics.median(ratios[r]) for r in runners) +
                      ' %8.2f' % statistics.median(ref_times) + ('' if same else '  OUTPUT DIFFERS'),
                      flush=True)
        return 1 if bad else 0
    finally:
        shutil.rmtree(work)


def main():
    args = sys.argv[1:]
    if len(args) == 2 and args[0] == 'write':
        write(args[1], shapes())
        return 0
    if args and args[0] == 'measure':
        args.pop(0)
        pairs, tools, core = 7, DEFAULT_TOOLS, '2'
        while args and args[0].startswith('--') and len(args) > 1:
            a = args.pop(0)
            if a == '--pairs':
                pairs = int(args.pop(0))
            elif a == '--tools':
                tools = args.pop(0)
            elif a == '--core':
                core = args.pop(0)
            else:
                sys.exit(__doc__)
        if args:
            return measure(args, pairs, tools, core)
    sys.exit(__doc__)


if __name__ == '__main__':
    sys.exit(main())
