#!/usr/bin/env python3
"""The layer check on a copy of the tree with one include planted in it:
an upward include, a bare include in a qualified part and a folder outside
the order each fail the check, with their message.

    layers_test.py TREE
"""
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

CHECK = Path(__file__).resolve().parent / "layers.py"

# What is planted, where, and what the check must say.
PLANTS = [
    ("src/platform/platform.h", '#include "exports/export_list.h"\n',
     "src/platform/platform.h (platform) includes exports/export_list.h (exports): upward"),
    ("src/port/clock.h", '#include "port/../link/frame.h"\n',
     "src/port/clock.h (port) includes port/../link/frame.h (link): upward"),
    ("sim/decode/fields.h", '#include "device/device.h"\n',
     "sim/decode/fields.h (decode) includes device/device.h (device): upward"),
    ("sim/serve/pty.h", '#include "host_watch.h"\n',
     "sim/serve/pty.h includes host_watch.h: write it as serve/host_watch.h"),
    ("tools/quarnctl/builtin_sim/line.h", '#include "console/console.h"\n',
     "tools/quarnctl/builtin_sim/line.h (builtin_sim) includes console/console.h (console): upward"),
    ("tools/quarnctl/queue/heartbeat.h", '#include "schema.h"\n',
     "tools/quarnctl/queue/heartbeat.h includes schema.h: write it as queue/schema.h"),
    ("tools/quarnctl/widgets/widget.h", "", "tools/quarnctl/ has a room outside its order: widgets/"),
    ("src/gadgets/gadget.h", "", "src/ has a room outside its order: gadgets/"),
]


def run(tree):
    return subprocess.run([sys.executable, str(CHECK), str(tree)], capture_output=True, text=True)


def main():
    source = Path(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="quarn-layers-") as work:
        clean = Path(work) / "clean"
        for part in ("src", "tools", "sim", "include"):
            shutil.copytree(source / part, clean / part)
        result = run(clean)
        assert result.returncode == 0, result.stderr
        for i, (file, line, message) in enumerate(PLANTS):
            tree = Path(work) / str(i)
            shutil.copytree(clean, tree)
            planted = tree / file
            planted.parent.mkdir(parents=True, exist_ok=True)
            text = planted.read_text() if planted.exists() else ""
            planted.write_text(line + text)
            result = run(tree)
            assert result.returncode != 0, (file, result.stderr)
            assert message in result.stderr.splitlines(), (message, result.stderr)
            print(f"{file} + {line.strip() or '(new folder)'}: fails")


if __name__ == "__main__":
    main()
