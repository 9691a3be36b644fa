#!/usr/bin/env python3
"""Fails on an #include "..." under src/ that goes up the layer map.

The application's code depends only downwards. The layers, lowest first (the README keeps the
same map):

  reactive   src/reactive/, src/consts.h: values, tasks, the awaitable future, coroutines
  bridge     src/bridge/ and the generated bridge: the core library and its calls
  platform   src/platform/: windows, screens, files, links, single instance
  context    the window context and identity, the native model, the tab closer interface, the
             readers of outside JSON
  models     src/models/, src/native/, src/utils/ and the non-UI helpers of src/common/
  ui kit     src/common/widgets/, the theme: dialogs, fields, overlays, presenters
  desktop    src/desktop/: pages, the session screens, desktop widgets
  program    src/main.cpp, src/program.*, src/start_modes.*

A file may include its own layer and any layer below it. Includes of Qt and other libraries
(#include <...>) are not layers and are not checked.

There are no exceptions: a file that needs something of a higher layer gets it through an
interface its own layer declares (as the models do with the session prompts).

Usage: check_layers.py <src folder>
"""
import pathlib
import re
import sys

LAYERS = ["reactive", "bridge", "platform", "context", "models", "ui kit", "desktop", "program"]

# Most specific first: the first pattern a path starts with decides its layer.
PLACES = [
    ("consts.h", "reactive"),
    ("reactive/", "reactive"),
    ("generated_bridge.h", "bridge"),
    ("generated_operations.h", "bridge"),
    ("bridge/", "bridge"),
    ("platform/", "platform"),
    ("common/window_context.", "context"),
    ("common/window_identity.", "context"),
    ("common/tab_closer.", "context"),
    ("common/json_fields.", "context"),
    ("models/native_model.", "context"),
    ("common/widgets/", "ui kit"),
    ("common/theme.", "ui kit"),
    ("common/", "models"),
    ("models/", "models"),
    ("native/", "models"),
    ("utils/", "models"),
    ("desktop/", "desktop"),
    ("mobile/", "desktop"),
    ("plugin/widgets/", "desktop"),
    ("plugin/", "models"),
    ("main.cpp", "program"),
    ("program.", "program"),
    ("start_modes.", "program"),
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path: str):
    for prefix, layer in PLACES:
        if path.startswith(prefix):
            return layer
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
            other = layer_of(target)
            if other is None:
                unplaced.append(f"{target} (included by {name}:{number})")
                continue
            if LAYERS.index(other) <= LAYERS.index(own):
                continue
            problems.append(f"{name}:{number}: {own} includes {target} of the higher layer "
                            f"{other}")

    for entry in unplaced:
        print(f"no layer for {entry}: add it to the map in tools/check_layers.py and the README")
    for problem in problems:
        print(problem)
    if unplaced or problems:
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
