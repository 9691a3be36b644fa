#!/usr/bin/env python3
"""Fails on a conditional operator in a statement that holds co_await.

GCC 12 evaluates both arms of such a conditional and destroys a class-type temporary twice (a
heap corruption that AddressSanitizer does not see when the second release happens inside Qt),
and `co_await (c ? taskA() : taskB())` would start both coroutines. Build the value in a local
before the co_await instead.

Usage: check_coawait.py <folder-or-file>...
"""
import pathlib
import re
import sys

SUFFIXES = {".cpp", ".h", ".hpp", ".cc"}

# Comments, then string and character literals (raw strings first), are blanked out with spaces
# (newlines kept) so that line numbers stay right and no '?' or ';' inside them counts.
LEXEME = re.compile(
    r'//[^\n]*'
    r'|/\*.*?\*/'
    r'|R"(?P<delim>[^(\s]*)\(.*?\)(?P=delim)"'
    r'|"(?:\\.|[^"\\\n])*"'
    r"|'(?:\\.|[^'\\\n])*'",
    re.S)


def blank(text: str) -> str:
    return LEXEME.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def findings(path: pathlib.Path):
    code = blank(path.read_text(encoding="utf-8", errors="replace"))
    start = 0
    # A statement here is the text between two of ';', '{' and '}': coarse, but it never joins
    # two statements, and a conditional inside a lambda body is split off from the co_await.
    for match in re.finditer(r"[;{}]", code + ";"):
        statement = code[start:match.start()]
        if re.search(r"\bco_await\b", statement) and "?" in statement:
            offset = start + statement.index("?")
            yield code.count("\n", 0, offset) + 1, " ".join(statement.split())
        start = match.end()


def main(argv):
    roots = [pathlib.Path(a) for a in argv[1:]]
    if not roots:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    files = []
    for root in roots:
        if root.is_dir():
            files += sorted(p for p in root.rglob("*") if p.suffix in SUFFIXES)
        else:
            files.append(root)
    bad = 0
    for path in files:
        for line, statement in findings(path):
            print(f"{path}:{line}: conditional operator in a statement with co_await: "
                  f"{statement[:160]}")
            bad += 1
    if bad:
        print(f"{bad} statement(s) to rewrite: build the value in a local before the co_await",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
