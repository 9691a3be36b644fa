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

Usage: check_layers.py <src folder> [--allow <file of known includes>]
The allow file lists "including-file -> included-file" lines that are tolerated for now; an
entry that no longer occurs is reported too, so the list only shrinks.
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
    ("common/tab_closer.h", "context"),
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
    allow_file = None
    if "--allow" in args:
        i = args.index("--allow")
        allow_file = pathlib.Path(args[i + 1])
        del args[i:i + 2]
    if len(args) != 1:
        print(__doc__.strip().splitlines()[-4], file=sys.stderr)
        return 2
    src = pathlib.Path(args[0])
    allowed = set()
    if allow_file:
        for line in allow_file.read_text(encoding="utf-8").splitlines():
            line = line.split("#", 1)[0].strip()
            if line:
                allowed.add(" ".join(line.split()))

    problems = []
    unplaced = []
    seen_allowed = set()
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
            key = f"{name} -> {target}"
            if key in allowed:
                seen_allowed.add(key)
                continue
            problems.append(f"{name}:{number}: {own} includes {target} of the higher layer "
                            f"{other}")

    for entry in unplaced:
        print(f"no layer for {entry}: add it to the map in tools/check_layers.py and the README")
    for problem in problems:
        print(problem)
    stale = sorted(allowed - seen_allowed)
    for entry in stale:
        print(f"no longer included, take it off the allow list: {entry}")
    if unplaced or problems or stale:
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
