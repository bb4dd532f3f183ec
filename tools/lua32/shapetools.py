"""What the shape scripts (memory-shapes.py, loading-shapes.py, error-shapes.py) share: writing the
shapes into a folder, the chunks of each compiler form, where the reference lies, and timing runners
against it in interleaved rounds."""
import os
import shutil
import subprocess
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
