#!/usr/bin/env python3
"""The layer check on small trees of its own: what it lets through and what fails it.

Usage: test_check_layers.py <Qt Widgets include folder> [unittest arguments]
"""
import contextlib
import io
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_layers  # noqa: E402

WIDGETS = None


class CheckLayersTest(unittest.TestCase):
    def check(self, files: dict):
        """Runs the check on a tree of the given files (path from src/: text); (code, output)."""
        with tempfile.TemporaryDirectory() as root:
            src = pathlib.Path(root) / "src"
            for name, text in files.items():
                path = src / name
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(text, encoding="utf-8")
            out = io.StringIO()
            with contextlib.redirect_stdout(out), contextlib.redirect_stderr(out):
                code = check_layers.main(["check_layers.py", str(src), "--widgets", WIDGETS])
            return code, out.getvalue()

    def test_widget_headers_fail_in_the_layers_without_widgets(self):
        cases = {
            "a model including QWidget": ("models/display/a.cpp", "#include <QWidget>\n"),
            "by the module's folder": ("models/display/a.h", "#include <QtWidgets/QScrollBar>\n"),
            "a lower-case header": ("models/windows/a.cpp", "#  include <qabstractslider.h>\n"),
            "the whole module": ("bridge/a.cpp", "#include <QtWidgets>\n"),
            "the application": ("reactive/a.cpp", "#include <QApplication>\n"),
            "a declared widget class": ("models/windows/a.h", "class QWidget;\n"),
        }
        for label, (name, text) in cases.items():
            with self.subTest(label):
                code, output = self.check({name: text})
                self.assertEqual(code, 1, output)
                self.assertIn(f"{name}:1:", output)
                self.assertIn("knows no widgets", output)

    def test_what_is_no_widget_passes(self):
        cases = {
            "Qt Core and GUI in a model": (
                "models/display/a.cpp",
                "#include <QObject>\n#include <QPointer>\n#include <QScreen>\n#include <QImage>\n"
                "class QTimer;\n"),
            # QtWidgets/qaction.h only forwards to Qt GUI's QAction.
            "a header Qt Widgets forwards to Qt GUI": ("models/a.cpp", "#include <qaction.h>\n"),
            "widgets in platform": ("platform/a.cpp", "#include <QWidget>\nclass QWidget;\n"),
            "widgets in context": ("context/a.cpp", "#include <QApplication>\n"),
            "widgets in the UI kit": ("ui/a.cpp", "#include <QtWidgets/QLabel>\n"),
            "a project header of the same name": ("models/a.cpp", '#include "models/QWidget"\n'),
        }
        for label, (name, text) in cases.items():
            with self.subTest(label):
                code, output = self.check({name: text})
                self.assertEqual(code, 0, output)

    def test_a_folder_without_qwidget_is_refused(self):
        with tempfile.TemporaryDirectory() as root:
            out = io.StringIO()
            with contextlib.redirect_stdout(out), contextlib.redirect_stderr(out):
                code = check_layers.main(["check_layers.py", root, "--widgets", root])
            self.assertEqual(code, 2)
            self.assertIn("not the include folder of Qt Widgets", out.getvalue())


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        sys.exit(2)
    WIDGETS = sys.argv.pop(1)
    unittest.main()
