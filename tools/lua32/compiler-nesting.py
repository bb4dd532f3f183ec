#!/usr/bin/env python3
"""The deepest nesting the compiler accepts, shape by shape, and the C stack it takes there.

    tools/lua32/compiler-nesting.py RUNNER [REFERENCE]

For each shape (nested functions, parentheses, table constructors, blocks, calls, long operator
chains) it finds the deepest nesting RUNNER compiles without a syntax error (a bisection up to
100,000), then the smallest `ulimit -s` under which RUNNER still runs that script (a bisection in
KB), and prints both with the words of the first refusal. With REFERENCE (the 3.2.2 interpreter) it
also prints what the reference does with the shape at our deepest nesting plus one and ten times
it: its exit status and the first line it writes to standard error (a crash shows as a signal).
"""
import os
import subprocess
import sys
import tempfile


def shapes():
    return {
        'function_exprs': lambda n: 'x = function() ' * n + 'end ' * n,
        'returned_functions': lambda n: 'return ' + 'function() return ' * n + '1 ' + 'end ' * n,
        'function_arguments': lambda n: 'if nil then f(' + 'function() f(' * n + ') ' + 'end) ' * n + 'end',
        'local_functions': lambda n: 'local x = ' + 'function() local x = ' * n + '1 ' + 'end ' * n,
        'long_strings': lambda n: 'x = [[' + '[[' * n + ']]' * n + ']]',
        'parentheses': lambda n: 'x = ' + '(' * n + '1' + ')' * n,
        'constructors': lambda n: 'x = ' + '{' * n + '}' * n,
        'calls': lambda n: 'x = ' + 'type(' * n + '1' + ')' * n,
        'indexes': lambda n: 'if nil then x = ' + 't[' * n + '1' + ']' * n + ' end',
        'methods': lambda n: 'if nil then x = ' + 't:m(' * n + ')' * n + ' end',
        'ifs': lambda n: 'if nil then ' * n + 'end ' * n,
        'whiles': lambda n: 'while nil do ' * n + 'end ' * n,
        'repeats': lambda n: 'repeat ' * n + 'until 1 ' * n,
        'dos': lambda n: 'do ' * n + 'end ' * n,
        'concat_chain': lambda n: 'a = "" x = a' + ' .. a' * n,
        'or_chain': lambda n: 'x = 1' + ' or 1' * n,
        'nots': lambda n: 'x = ' + 'not ' * n + '1',
        'minuses': lambda n: 'x = ' + '- ' * n + '1',
        'assign_targets': lambda n: 'a' + ', a' * n + ' = 1',
    }


def run(cmd, path, stack_kb=None):
    pre = 'ulimit -s %d; ' % stack_kb if stack_kb else ''
    r = subprocess.run(['bash', '-c', pre + 'exec "$@"', 'x'] + cmd + [path], capture_output=True,
                       env=dict(os.environ, ASAN_OPTIONS='detect_leaks=0'))
    err = r.stderr.decode(errors='replace').strip().splitlines()
    return r.returncode, (err[0] if err else '')


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    runner = [os.path.abspath(sys.argv[1])]
    ref = [os.path.abspath(sys.argv[2])] if len(sys.argv) == 3 else None
    work = tempfile.mkdtemp()
    path = os.path.join(work, 'nest.lua')

    def write(shape, n):
        with open(path, 'w') as f:
            f.write(shape(n) + '\n')

    print('%-16s %8s %10s  %s' % ('shape', 'deepest', 'C stack KB', 'words past it'))
    only = os.environ.get('ONLY', '')
    for name, shape in shapes().items():
        if only and only not in name:
            continue
        lo, hi = 0, 100000  # lo compiles, hi does not (or is the bound)
        words = ''
        while hi - lo > 1:
            mid = (lo + hi) // 2
            write(shape, mid)
            status, err = run(runner, path)
            if status == 0:
                lo = mid
            else:
                hi = mid
                words = err
        write(shape, lo)
        small, big = 16, 65536  # KB: `small` fails, `big` runs
        if run(runner, path, big)[0] != 0:
            print('%-16s %8d %10s' % (name, lo, '> 64 MB'))
            continue
        while big - small > 8:
            mid = (small + big) // 2
            if run(runner, path, mid)[0] == 0:
                big = mid
            else:
                small = mid
        line = '%-16s %8d %10d  %s' % (name, lo, big, words[:70])
        if ref:
            for n in (lo + 1, lo * 10):
                write(shape, n)
                status, err = run(ref, path)
                line += '\n%16s reference at %d: status %d %s' % ('', n, status, err[:60])
        print(line, flush=True)


if __name__ == '__main__':
    main()
