#!/usr/bin/env python3
"""Fails on an #include "..." under src/ that goes up the layers, or on a file outside them.

The application's code depends only downwards. Its top folders are its layers, lowest first (the
README keeps the same table):

  reactive   values, tasks, the awaitable future, coroutines, the build's constants
  bridge     the core library and its calls (with the generated bridge, included by bare name)
  platform   windows, screens, files, links, single instance, the web view
  context    the window context and identity, the native model, the tab closer interface, the
             readers of outside JSON
  models     what the windows show and do, without widgets, in a folder per subsystem
  ui         the UI kit: the theme, dialogs, fields, overlays, gestures
  desktop    the pages, the session screens and the desktop widgets, per subsystem
  app        the program's start: main, the program, the start modes

A file's layer is its top folder under src/. A file may include its own layer and any layer below
it. Includes of Qt and other libraries (#include <...>) are not layers and are not checked.

There are no exceptions: a file that needs something of a higher layer gets it through an
interface its own layer declares (as the models do with the session prompts).

Usage: check_layers.py <src folder>
"""
import pathlib
import re
import sys

LAYERS = ["reactive", "bridge", "platform", "context", "models", "ui", "desktop", "app"]

# Headers the build generates into a folder of its own, included by bare name.
GENERATED = {"generated_bridge.h": "bridge", "generated_operations.h": "bridge"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path: str):
    if path in GENERATED:
        return GENERATED[path]
    top = path.split("/", 1)[0]
    if top in LAYERS and "/" in path:
        return top
    return None


def main(argv) -> int:
    args = argv[1:]
    if len(args) != 1:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    src = pathlib.Path(args[0])

    problems = []
    unplaced = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".h"):
            continue
        name = path.relative_to(src).as_posix()
        own = layer_of(name)
        if own is None:
            unplaced.append(name)
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if target.endswith(".moc"):
                continue
            other = layer_of(target)
            if other is None:
                unplaced.append(f"{target} (included by {name}:{number})")
                continue
            if LAYERS.index(other) <= LAYERS.index(own):
                continue
            problems.append(f"{name}:{number}: {own} includes {target} of the higher layer "
                            f"{other}")

    for entry in unplaced:
        print(f"outside the layers: {entry}: a file lies in the top folder of its layer "
              f"({', '.join(LAYERS)}), and is included by its path from src/")
    for problem in problems:
        print(problem)
    if unplaced or problems:
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
