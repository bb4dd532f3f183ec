"""What the shape scripts (memory-shapes.py, loading-shapes.py) share: writing the shapes into a
folder, the chunks of each compiler form, and where the reference lies."""
import os
import subprocess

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
