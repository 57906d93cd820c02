#!/usr/bin/env python3
"""The layer check on a copy of the tree with one include planted in it:
an upward include fails the check where the part is enforced and is only
reported where it is not; a folder outside the order fails too.

    layers_test.py TREE
"""
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

CHECK = Path(__file__).resolve().parent / "layers.py"

# What is planted, where, the parts enforced, whether the check fails and
# what it must say.
PLANTS = [
    ("src/platform/platform.h", '#include "exports/export_list.h"\n', [], True,
     "src/platform/platform.h (platform) includes exports/export_list.h (exports): upward"),
    ("src/port/clock.h", '#include "port/../link/frame.h"\n', [], True,
     "src/port/clock.h (port) includes port/../link/frame.h (link): upward"),
    ("sim/decode/fields.h", '#include "device/device.h"\n', [], True,
     "sim/decode/fields.h (decode) includes device/device.h (device): upward"),
    ("sim/serve/pty.h", '#include "host_watch.h"\n', [], True,
     "sim/serve/pty.h includes host_watch.h: write it as serve/host_watch.h"),
    ("tools/quarnctl/builtin_sim/line.h", '#include "console/console.h"\n', [], True,
     "tools/quarnctl/builtin_sim/line.h (builtin_sim) includes console/console.h (console): upward"),
    ("tools/quarnctl/widgets/widget.h", "", [], True, "tools/quarnctl/ has a room outside its order: widgets/"),
    ("src/gadgets/gadget.h", "", [], True, "src/ has a room outside its order: gadgets/"),
]


def run(tree, enforce):
    args = [sys.executable, str(CHECK)] + [a for part in enforce for a in ("--enforce", part)] + [str(tree)]
    return subprocess.run(args, capture_output=True, text=True)


def main():
    source = Path(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="quarn-layers-") as work:
        clean = Path(work) / "clean"
        for part in ("src", "tools", "sim", "include"):
            shutil.copytree(source / part, clean / part)
        result = run(clean, [])
        assert result.returncode == 0, result.stderr
        for i, (file, line, enforce, fails, message) in enumerate(PLANTS):
            tree = Path(work) / str(i)
            shutil.copytree(clean, tree)
            planted = tree / file
            planted.parent.mkdir(parents=True, exist_ok=True)
            text = planted.read_text() if planted.exists() else ""
            planted.write_text(line + text)
            result = run(tree, enforce)
            assert (result.returncode != 0) == fails, (file, enforce, result.returncode, result.stderr)
            assert message in result.stderr.splitlines(), (message, result.stderr)
            print(f"{file} + {line.strip() or '(new folder)'}: {'fails' if fails else 'reported'}")


if __name__ == "__main__":
    main()
