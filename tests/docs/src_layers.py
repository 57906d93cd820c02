#!/usr/bin/env python3
"""Checks that src/'s rooms include only downward: each room may include its
own headers and those of the rooms below it, never one above. The order is
the library's design, from the platform operations up to the exports."""
import re
import sys
from pathlib import Path

ROOMS = ["platform", "trace", "port", "link", "commands", "layout", "exports"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/[^"]+"', re.M)


def upward_includes(src: Path):
    rooms = {p.name for p in src.iterdir() if p.is_dir()}
    unknown = sorted(rooms - set(ROOMS))
    if unknown:
        yield f"src/ has rooms outside the known order: {', '.join(unknown)}"
    for room in ROOMS:
        for path in sorted((src / room).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for included in INCLUDE.findall(path.read_text(encoding="utf-8")):
                if included not in ROOMS:
                    yield f"{path.relative_to(src.parent)} includes from unknown room {included}/"
                elif ROOMS.index(included) > ROOMS.index(room):
                    yield f"{path.relative_to(src.parent)} ({room}) includes upward from {included}/"


def main() -> int:
    src = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2] / "src"
    faults = list(upward_includes(src))
    for fault in faults:
        print(fault, file=sys.stderr)
    if not faults:
        print(f"src/: {len(ROOMS)} rooms, every include downward")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
