"""What the shape scripts (memory-shapes.py, loading-shapes.py, error-shapes.py) share: writing the
shapes into a folder, the chunks of each compiler form, where the reference lies, and timing runners
against it in interleaved rounds."""
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The reference beside the repository.
DEFAULT_TOOLS = os.path.join(ROOT, '..', 'shared', 'tools', 'lua32')
FORMS = [('.luc', []), ('-d.luc', ['-d']), ('-n.luc', ['-n']), ('-dnO.luc', ['-d', '-n', '-O'])]


def write(folder, shapes):
    """Puts each shape (a dict of name to text) into FOLDER as NAME.lua."""
    os.makedirs(folder, exist_ok=True)
    for name, text in shapes.items():
        with open(os.path.join(folder, name + '.lua'), 'w') as f:
            f.write(text)


def forms(luac, work, name):
    """NAME.lua in WORK and the chunks luac makes of it in every form: the files' names."""
    files = [name + '.lua']
    for suffix, flags in FORMS:
        subprocess.run([luac] + flags + ['-o', name + suffix, name + '.lua'], cwd=work, check=True,
                       capture_output=True)
        files.append(name + suffix)
    return files


def timed_run(cmd, cwd, core):
    """CPU time (user + system) and output of one run, pinned to CORE: the run's task clock as perf
    counts it from the program's start (microseconds; /usr/bin/time's hundredths hide a few percent
    of a run of a tenth of a second, and a wrapper's own start would add its milliseconds)."""
    r = subprocess.run(['taskset', '-c', str(core), 'perf', 'stat', '-x,', '-e', 'task-clock', '--'] + cmd,
                       cwd=cwd, capture_output=True)
    for line in r.stderr.decode(errors='replace').splitlines():
        if ',task-clock,' in line:
            return float(line.split(',')[0]) / 1000.0, r.stdout
    raise RuntimeError('no time for %s: %s' % (cmd, r.stderr[-300:]))


def peak_run(cmd, cwd, core):
    """Peak resident MB (/usr/bin/time's "Maximum resident set size") and output of one run."""
    r = subprocess.run(['taskset', '-c', str(core), '/usr/bin/time', '-f', 'peak %M'] + cmd, cwd=cwd,
                       capture_output=True)
    kb = int(r.stderr.split(b'\n')[-2].split()[-1])
    return kb / 1024.0, r.stdout


def rounds(ref, runners, path, cwd, core, pairs):
    """Runs the reference and every runner on PATH in PAIRS + 1 rounds, the first a warm-up that
    measures the peaks, in an order turned by one each round. Returns each runner's ratios to the
    reference's time of the same round, the reference's times, each program's peak MB, and whether
    all printed the same."""
    programs = [ref] + runners
    ratios = {r: [] for r in runners}
    ref_times = []
    peaks = {p: 0.0 for p in programs}
    outs = set()
    for i in range(pairs + 1):
        k = i % len(programs)
        t = {}
        for prog in programs[k:] + programs[:k]:
            if i == 0:
                peaks[prog], out = peak_run([prog, path], cwd, core)
            else:
                t[prog], out = timed_run([prog, path], cwd, core)
            outs.add(out)
        if i:
            ref_times.append(t[ref])
            for r in runners:
                ratios[r].append(t[r] / t[ref])
    return ratios, ref_times, peaks, len(outs) == 1


def in_folder(shapes, body):
    """Writes SHAPES into a temporary folder, and returns what BODY(folder) returns, the folder removed."""
    work = tempfile.mkdtemp()
    try:
        write(work, shapes)
        return body(work)
    finally:
        shutil.rmtree(work)


WORDS = ('the', 'old', 'lamp', 'door', 'opens', 'under', 'a', 'grey', 'sky', 'and', 'you', 'hear',
         'water', 'far', 'below', 'stone', 'steps', 'key', 'of', 'brass', 'gate', 'north', 'tower')


def sentence(i, n):
    """A sentence of N words picked by I, different for most I."""
    return ' '.join(WORDS[(i * 7 + k * k * 3 + k) % len(WORDS)] for k in range(n)) + ' %d.' % i


def measure_table(ref, runners, work, pairs, core, files):
    """For each (name, its files in WORK) of FILES, the median ratio of each runner's time to the
    reference's, and both peaks, a line each; then the geometric mean of each form's ratios for each
    runner. True when every run printed what the reference printed."""
    logs = {}
    same_all = True
    print('%-26s %-12s %6s %9s %9s %7s' % ('file', 'runner', 'time', 'ours MB', 'ref MB', 'memory'))
    for name, paths in files:
        for f in paths:
            ratios, _, peaks, same = rounds(ref, runners, f, work, core, pairs)
            same_all = same_all and same
            for r in runners:
                t = statistics.median(ratios[r])
                logs.setdefault((os.path.basename(r), f[len(name):]), []).append(math.log(t))
                print('%-26s %-12s %5.2fx %9.1f %9.1f %6.2fx%s' %
                      (f, os.path.basename(r), t, peaks[r], peaks[ref], peaks[r] / peaks[ref],
                       '' if same else '  OUTPUT DIFFERS'), flush=True)
    for (r, form), values in logs.items():
        print('geometric mean %-8s %-12s %5.2fx' % (form, r, math.exp(sum(values) / len(values))))
    return same_all


def measure_args(args, doc, default_core):
    """The options and runners of `measure [--pairs N] [--core N] [--only NAME,...] [--tools DIR]
    RUNNER...` (ARGS after the word): (pairs, tools, core, names to keep, absolute runners); exits
    with DOC when no runner is named."""
    options = {'--pairs': '7', '--tools': DEFAULT_TOOLS, '--core': str(default_core), '--only': ''}
    runners = []
    while args:
        if args[0] in options and len(args) >= 2:
            options[args[0]] = args[1]
            args = args[2:]
        else:
            runners.append(os.path.abspath(args.pop(0)))
    if not runners:
        sys.exit(doc)
    only = [n for n in options['--only'].split(',') if n]
    return int(options['--pairs']), options['--tools'], int(options['--core']), only, runners
