#!/usr/bin/env python3
"""Writes the scripts that stand for a level's scripts as they run, frame after frame, and times them.

    tools/lua32/running-shapes.py write DIR
    tools/lua32/running-shapes.py measure [--core N] [--pairs N] RUNNER... [--tools LUA32_TOOLS]

Each shape is a level's handlers called once a frame for some thousands of frames, each frame making
garbage: records with string keys, sorts, tag methods, closures, `call`-protected handlers, text
built and dropped, and phases whose garbage changes size. `write` puts NAME.lua into DIR. `measure`
runs each through every RUNNER and the reference interpreter (LUA32_TOOLS defaults to
../shared/tools/lua32 beside the repository) in interleaved rounds pinned to one core (default 4),
the first round measuring the peaks, and prints for each runner the median ratio of its CPU time to
the reference's and the ratio of its peak resident memory, then each runner's geometric means. All
must print the same.
"""
import math
import os
import statistics
import sys

from shapetools import DEFAULT_TOOLS, in_folder, rounds, write

# The frames: `frame(f)` called for f = 1..N, then the script prints what it kept.
def frames(n, body, end):
    return body + 'f = 1 while f <= %d do frame(f) f = f + 1 end\n' % n + end


def shapes():
    out = {}
    # Records with string keys made, sorted by a field and dropped each frame (the inventory's list).
    out['records_sort'] = frames(80, (
        'seed = 1\n'
        'function rnd() seed = seed * 13 + 7 while seed >= 10007 do seed = seed - 10007 end return seed end\n'
        'function frame(f)\n'
        '  local list, i = {}, 1\n'
        '  while i <= 4000 do list[i] = {key = rnd(), name = "item" .. i, count = i, owner = "player"} i = i + 1 end\n'
        '  sort(list, function(a, b) return a.key < b.key end)\n'
        '  last = list[1].key + list[4000].key\n'
        'end\n'), 'print(last)\n')
    # A table of string keys that entries come into and leave (objects named by the frame).
    out['string_keyed_churn'] = frames(4000, (
        'live = {} n = 0\n'
        'function frame(f)\n'
        '  local i = 1\n'
        '  while i <= 60 do live["obj" .. (f * 60 + i)] = {f, i} i = i + 1 end\n'
        '  i = 1\n'
        '  while i <= 60 do live["obj" .. ((f - 40) * 60 + i)] = nil i = i + 1 end\n'
        '  n = n + 1\n'
        'end\n'), 'local k, c = next(live, nil), 0 while k do c = c + 1 k = next(live, k) end print(c, n)\n')
    # Small tables and strings dropped at once: positions, events, messages.
    out['frame_garbage'] = frames(12000, (
        'sum = 0\n'
        'function frame(f)\n'
        '  local i = 1\n'
        '  while i <= 40 do\n'
        '    local p = {x = i, y = f, z = i + f}\n'
        '    local e = {"move", p, "zone" .. i}\n'
        '    sum = sum + p.x + e[2].y\n'
        '    i = i + 1\n'
        '  end\n'
        'end\n'), 'print(sum)\n')
    # Objects whose fields are read and written through tag methods each frame.
    out['tag_methods'] = frames(18000, (
        'T = newtag() store = {}\n'
        'settagmethod(T, "gettable", function(t, k) return rawgettable(store, k) end)\n'
        'settagmethod(T, "settable", function(t, k, v) rawsettable(store, k, v) end)\n'
        'settagmethod(T, "add", function(a, b) return settag({v = rawgettable(a, "v") + rawgettable(b, "v")}, tag(a)) end)\n'
        'function frame(f)\n'
        '  local i, acc = 1, settag({v = 0}, T)\n'
        '  while i <= 30 do\n'
        '    local o = settag({v = i}, T)\n'
        '    o.name = "o" .. i\n'
        '    acc = acc + o\n'
        '    i = i + 1\n'
        '  end\n'
        '  total = rawgettable(acc, "v")\n'
        'end\n'), 'print(total, store.name)\n')
    # Handlers made as closures each frame and called once.
    out['closures'] = frames(15000, (
        'hits = 0\n'
        'function frame(f)\n'
        '  local handlers, i = {}, 1\n'
        '  while i <= 30 do\n'
        '    local k, name = i, "h" .. i\n'
        '    handlers[i] = function(x) hits = hits + x + %k return %name end\n'
        '    i = i + 1\n'
        '  end\n'
        '  i = 1\n'
        '  while i <= 30 do handlers[i](f) i = i + 1 end\n'
        'end\n'), 'print(hits)\n')
    # Handlers run through call with an error handler, one in ten raising.
    out['call_protected'] = frames(100000, (
        'errors, done = 0, 0\n'
        'function handler(i, f)\n'
        '  local t = {i, f; tag = "h"}\n'
        '  if i == 7 then error("bad " .. f) end\n'
        '  return t[1] + t[2]\n'
        'end\n'
        'function catch(m) errors = errors + 1 end\n'
        'function frame(f)\n'
        '  local i = 1\n'
        '  while i <= 10 do\n'
        '    local r = call(handler, {i, f}, "x", catch)\n'
        '    if r then done = done + 1 end\n'
        '    i = i + 1\n'
        '  end\n'
        'end\n'), 'print(errors, done)\n')
    # Text for the screen built by concatenation, numbers turned to text, and dropped.
    out['text_building'] = frames(18000, (
        'shown = 0\n'
        'function frame(f)\n'
        '  local line, i = "", 1\n'
        '  while i <= 12 do line = line .. i .. ": word" .. f .. "; " i = i + 1 end\n'
        '  local parts = {line, tostring(f * 0.25), line .. "!"}\n'
        '  if parts[3] ~= line then shown = shown + 1 end\n'
        'end\n'), 'print(shown)\n')
    # Scenes that change the garbage's size: each keeps strings of one size for 200 frames.
    out['phases_sizes'] = frames(2000, (
        'sizes = {20, 600, 60, 2500, 150, 1200, 40, 3500, 300, 900}\n'
        'bases = {} i = 1\n'
        'while i <= 10 do local s, j = "", 1 while j <= sizes[i] do s = s .. "p" j = j + 1 end bases[i] = s i = i + 1 end\n'
        'n, scene, left = 0, 0, 0\n'
        'function frame(f)\n'
        '  if left == 0 then scene, left = scene + 1, 200 end\n'
        '  left = left - 1\n'
        '  local base, keep, i = bases[scene], {}, 1\n'
        '  while i <= 80 do keep[i] = base .. (f * 80 + i) i = i + 1 end\n'
        '  n = n + 1\n'
        'end\n'), 'print(n, keep)\n')
    # A live world of records beside each frame's garbage, some records replaced each frame.
    out['live_world'] = frames(1500, (
        'world, slot = {}, 1 i = 1\n'
        'while i <= 20000 do world[i] = {id = i, name = "w" .. i, pos = {i, i}} i = i + 1 end\n'
        'function frame(f)\n'
        '  local i = 1\n'
        '  while i <= 40 do\n'
        '    slot = slot + 7 if slot > 20000 then slot = slot - 20000 end\n'
        '    local k = slot\n'
        '    world[k] = {id = k, name = "w" .. k .. "." .. f, pos = {f, i}}\n'
        '    i = i + 1\n'
        '  end\n'
        'end\n'), 'print(world[1].id, world[20000].id)\n')
    # Handlers with variable arguments (each call makes its `arg` table), and lists walked by foreach.
    out['vararg_foreach'] = frames(30000, (
        'total = 0\n'
        'function notify(...) local s, i = 0, 1 while i <= arg.n do s = s + arg[i] i = i + 1 end return s end\n'
        'function frame(f)\n'
        '  local list, i = {}, 1\n'
        '  while i <= 20 do list[i] = notify(i, f, 1) i = i + 1 end\n'
        '  foreach(list, function(k, v) total = total + v end)\n'
        '  foreachi(list, function(k, v) if v < 0 then return v end end)\n'
        'end\n'), 'print(total)\n')
    # Tables with a "gc" method made each frame (sounds, timers the engine releases).
    out['gc_methods'] = frames(60000, (
        'T = newtag() released = 0\n'
        'settagmethod(T, "gc", function(t) released = released + 1 end)\n'
        'function frame(f)\n'
        '  local i = 1\n'
        '  while i <= 25 do local t = settag({f, i}, T) i = i + 1 end\n'
        'end\n'), 'collectgarbage() print(released)\n')
    # Lists that grow and are emptied with tinsert and tremove (a queue of events).
    out['event_queue'] = frames(9000, (
        'q = {n = 0} handled = 0\n'
        'function frame(f)\n'
        '  local i = 1\n'
        '  while i <= 40 do tinsert(q, {kind = "tick", at = f, seq = i}) i = i + 1 end\n'
        '  while q.n > 5 do local e = tremove(q, 1) handled = handled + e.seq end\n'
        'end\n'), 'print(handled, q.n)\n')
    return out


def measure(runners, tools, core, pairs):
    ref = os.path.join(tools, 'lua32f')
    runners = [os.path.abspath(r) for r in runners]
    return in_folder(shapes(), lambda work: table(ref, runners, work, core, pairs))


def table(ref, runners, work, core, pairs):
    bad = False
    logs = {r: ([], []) for r in runners}
    print('%-20s' % 'shape' + ''.join('   time%d  peak%d' % (k, k) for k in range(len(runners))) + '   ref s  ref MB')
    for name in sorted(shapes()):
        ratios, ref_times, peaks, same = rounds(ref, runners, name + '.lua', work, core, pairs)
        bad = bad or not same
        line = '%-20s' % name
        for r in runners:
            t = statistics.median(ratios[r])
            p = peaks[r] / peaks[ref]
            logs[r][0].append(t)
            logs[r][1].append(p)
            line += ' %6.2fx %5.2fx' % (t, p)
        line += ' %7.3f %7.1f' % (statistics.median(ref_times), peaks[ref])
        print(line + ('' if same else '  OUTPUT DIFFERS'), flush=True)
    geo = lambda xs: math.exp(sum(math.log(x) for x in xs) / len(xs))
    line = '%-20s' % 'geometric mean'
    for r in runners:
        line += ' %6.2fx %5.2fx' % (geo(logs[r][0]), geo(logs[r][1]))
    print(line)
    for k, r in enumerate(runners):
        print('%d: %s' % (k, r))
    return 1 if bad else 0


def main():
    args = sys.argv[1:]
    if args[:1] == ['write'] and len(args) == 2:
        return write(args[1], shapes()) or 0
    if args[:1] != ['measure']:
        sys.exit(__doc__)
    args = args[1:]
    core, pairs, tools, runners = 4, 5, DEFAULT_TOOLS, []
    while args:
        a = args.pop(0)
        if a == '--core':
            core = int(args.pop(0))
        elif a == '--pairs':
            pairs = int(args.pop(0))
        elif a == '--tools':
            tools = args.pop(0)
        else:
            runners.append(a)
    if not runners:
        sys.exit(__doc__)
    return measure(runners, tools, core, pairs)


if __name__ == '__main__':
    sys.exit(main())
