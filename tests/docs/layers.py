#!/usr/bin/env python3
"""Checks that the rooms of each part of the tree include only downward: a
file may include headers of its own room and of the rooms below it, never
one above, so that no rooms include each other in a circle. Each part has its
order, lowest room first; src/ follows the library's design, from the
platform operations up to the exports. In a part marked `qualified`, each
include of the part's own headers names its room ("decode/fields.h"), so
that a name shows where its header lives.

    layers.py [ROOT]

Any upward include or room outside its part's order fails it.
"""
import argparse
import re
import sys
from dataclasses import dataclass, field
from fnmatch import fnmatch
from pathlib import Path


@dataclass
class Part:
    root: str                # folder of the part, from the tree's root
    rooms: list              # lowest first
    search: list             # include folders after the file's own, from the tree's root
    loose: dict = field(default_factory=dict)  # room of files at the part's top: pattern -> room
    qualified: bool = False  # the part's own headers are included by their room: "room/name.h"


PARTS = [
    Part("src", ["platform", "trace", "port", "link", "commands", "layout", "exports"], ["src", "include"]),
    # quarnctl: the system's operations, the tool's model of the exports,
    # the port trace, the card renderer, the built-in simulator, the core
    # (options, session, running an export), the command line's wiring, one
    # room per command, the commands that join issue and queue, the console,
    # and main on top.
    Part("tools/quarnctl",
         ["os", "exports", "trace", "preview", "builtin_sim", "core", "cli", "demo", "ports", "issue", "queue",
          "doctor", "commands", "console", "main"],
         ["tools/quarnctl", "tools", "src", "sim", "include"],
         {"main.cpp": "main"}, qualified=True),
    # The simulator: the shared command line, the Windows error texts, the
    # decoder of the line (quarnctl's too), the device, and serving it on a
    # line; the program's main above them all.
    Part("sim", ["command_line", "windows", "decode", "device", "serve", "main"], ["sim", "src", "include"],
         {"main.cpp": "main"}, qualified=True),
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def resolve(tree: Path, path: Path, included: str, search):
    """The file a quoted include names, as the compiler finds it: beside
    the including file first, then in the part's include folders."""
    for folder in [path.parent] + [tree / s for s in search]:
        candidate = folder / included
        if candidate.is_file():
            return candidate.resolve()
    return None


def room_of(part: Part, base: Path, path: Path):
    rel = path.relative_to(base)
    if len(rel.parts) > 1:
        return rel.parts[0]
    return next((room for pattern, room in part.loose.items() if fnmatch(rel.name, pattern)), None)


def sources(base: Path):
    return sorted(p for p in base.rglob("*") if p.suffix in (".h", ".cpp") and p.is_file())


def inside(path: Path, base: Path) -> bool:
    try:
        path.relative_to(base)
        return True
    except ValueError:
        return False


def room_edges(tree: Path, part: Part, faults: list):
    """(from room, to room) -> the includes that make the edge."""
    base = (tree / part.root).resolve()
    edges = {}
    for path in sources(base):
        room = room_of(part, base, path)
        name = path.relative_to(tree.resolve())
        if room not in part.rooms:
            faults.append(f"{name} is in no room of {part.root}/'s order")
            continue
        for included in INCLUDE.findall(path.read_text(encoding="utf-8")):
            target = resolve(tree, path, included, part.search)
            if target is None:
                if "/" in included:
                    faults.append(f"{name} includes {included}, which is nowhere in {part.root}/'s folders")
                continue
            if not inside(target, base):
                continue
            to = room_of(part, base, target)
            written = target.relative_to(base).as_posix()
            if part.qualified and to in part.rooms and included != written and len(Path(written).parts) > 1:
                faults.append(f"{name} includes {included}: write it as {written}")
            if to != room:
                edges.setdefault((room, to), []).append(f"{name} ({room}) includes {included} ({to})")
    return edges


def check(tree: Path, part: Part):
    """The part's faults: rooms outside the order and upward includes. With
    every room in one order and every include downward, no rooms can
    include each other in a circle."""
    base = tree / part.root
    faults = []
    for folder in sorted(p.name for p in base.iterdir() if p.is_dir()):
        if folder not in part.rooms:
            faults.append(f"{part.root}/ has a room outside its order: {folder}/")
    edges = room_edges(tree, part, faults)
    for (a, b), lines in sorted(edges.items(), key=str):
        if b in part.rooms and part.rooms.index(b) > part.rooms.index(a):
            faults += [line + ": upward" for line in lines]
    return faults


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("root", nargs="?", default=Path(__file__).resolve().parents[2], type=Path)
    options = parser.parse_args()
    failed = False
    for part in PARTS:
        faults = check(options.root, part)
        for fault in faults:
            print(fault, file=sys.stderr)
        if not faults:
            print(f"{part.root}/: {len(part.rooms)} rooms, every include downward, no circle")
        failed |= bool(faults)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
