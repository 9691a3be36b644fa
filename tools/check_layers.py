#!/usr/bin/env python3
"""Fails on an #include "..." under src/ that goes up the layers, on a file outside them, or on
a widget in a layer that knows none.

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

The models and the layers below them know no widgets: a file there includes no header of Qt
Widgets (#include <X> or <QtWidgets/X>) and declares no class of it (class QWidget;). A header of
Qt Widgets is a file of Qt Widgets' own include folder, which the build passes as --widgets; the
few files there that only forward to a header of another module (qaction.h to Qt GUI's, say) are
that module's. The folder's own list, not a list kept here, so that no widget header is missed.
Platform and context are windows' and take widgets.

Usage: check_layers.py <src folder> [--widgets <Qt Widgets include folder>]
"""
import pathlib
import re
import sys

LAYERS = ["reactive", "bridge", "platform", "context", "models", "ui", "desktop", "app"]

# Headers the build generates into a folder of its own, included by bare name.
GENERATED = {"generated_bridge.h": "bridge", "generated_operations.h": "bridge"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')

# The layers that know no widgets: the models and those below them but platform and context,
# which are windows'.
WITHOUT_WIDGETS = ["reactive", "bridge", "models"]

SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s*<([^>]+)>')
CLASS_DECLARATION = re.compile(r'^\s*class\s+(\w+)\s*;')
# An include of another Qt module's header, as the forwarding headers hold.
MODULE_INCLUDE = re.compile(r'^\s*#\s*include\s*<(Qt\w+)/[^>]+>')


def widget_headers(folder: pathlib.Path) -> set:
    """The names of the Qt Widgets headers in its include folder, without those that only forward
    to another module's header."""
    names = set()
    for path in folder.iterdir():
        if not path.is_file():
            continue
        includes = [MODULE_INCLUDE.match(line) for line in
                    path.read_text(encoding="utf-8", errors="replace").splitlines()
                    if line.lstrip().startswith("#") and "include" in line]
        if includes and all(m and m.group(1) != "QtWidgets" for m in includes):
            continue
        names.add(path.name)
    return names


def widget_uses(name: str, text: str, widgets: set) -> list:
    problems = []
    for number, line in enumerate(text.splitlines(), 1):
        match = SYSTEM_INCLUDE.match(line)
        if match:
            target = match.group(1)
            header = target[len("QtWidgets/"):] if target.startswith("QtWidgets/") else target
            if header in widgets:
                problems.append(f"{name}:{number}: includes the widget header <{target}>")
            continue
        match = CLASS_DECLARATION.match(line)
        if match and match.group(1) in widgets:
            problems.append(f"{name}:{number}: declares the widget class {match.group(1)}")
    return problems


def layer_of(path: str):
    if path in GENERATED:
        return GENERATED[path]
    top = path.split("/", 1)[0]
    if top in LAYERS and "/" in path:
        return top
    return None


def main(argv) -> int:
    args = argv[1:]
    widgets = set()
    if len(args) == 3 and args[1] == "--widgets":
        folder = pathlib.Path(args[2])
        widgets = widget_headers(folder) if folder.is_dir() else set()
        if "QWidget" not in widgets:
            print(f"{folder} is not the include folder of Qt Widgets: it has no QWidget",
                  file=sys.stderr)
            return 2
        args = args[:1]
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
        text = path.read_text(encoding="utf-8")
        if own in WITHOUT_WIDGETS:
            problems += [f"{problem}, and {own} knows no widgets" for problem in
                         widget_uses(name, text, widgets)]
        for number, line in enumerate(text.splitlines(), 1):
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
