#!/usr/bin/env python3
"""Fails when a committed C++ source builds a capturing lambda or a std::function inside the
operand of a co_await. g++ 12 destroys such a temporary twice (a double free or a crash once
the capture owns anything); bind it to a named local first and co_await the local."""

import re
import subprocess
import sys
from pathlib import Path

# A lambda introducer with something captured, then its parameters or body.
CAPTURING_LAMBDA = re.compile(r"(?:^|[(,=\s{])\[\s*[^\]\s][^\]]*\]\s*(?:\(|\{|mutable\b|->)")
FUNCTION_TEMPORARY = re.compile(r"\bstd::function\s*<")


def code_only(text):
    """The text with comments, string and character literals blanked, line breaks kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i)
            delimiter = text[i + 2 : open_paren]
            end = text.find(")" + delimiter + '"', open_paren)
            end = n if end < 0 else end + len(delimiter) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif text[i] in "\"'" and not (text[i] == "'" and i > 0 and text[i - 1].isalnum()):
            quote, j = text[i], i + 1
            while j < n and text[j] != quote and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(" " * (min(j + 1, n) - i))
            i = j + 1
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def operand_end(code, start):
    """Where the operand that begins at `start` ends: at the statement's ";" or at the
    closing bracket or comma of whatever holds the co_await."""
    depth = 0
    for i in range(start, len(code)):
        c = code[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                return i
            depth -= 1
        elif c in ";," and depth == 0:
            return i
    return len(code)


def offences(path):
    code = code_only(path.read_text(encoding="utf-8"))
    for match in re.finditer(r"\bco_await\b", code):
        operand = code[match.end() : operand_end(code, match.end())]
        if CAPTURING_LAMBDA.search(operand) or FUNCTION_TEMPORARY.search(operand):
            yield code.count("\n", 0, match.start()) + 1


def main():
    root = Path(__file__).resolve().parent.parent
    files = subprocess.run(["git", "ls-files", "*.cpp", "*.h"], cwd=root, capture_output=True, text=True,
                           check=True).stdout.split()
    found = [f"{name}:{line}" for name in files for line in offences(root / name)]
    for place in found:
        print(f"capturing lambda or std::function built in a co_await operand: {place}", file=sys.stderr)
    if found:
        print("Bind it to a named local first, then co_await the local.", file=sys.stderr)
        return 1
    print(f"co_await operands: {len(files)} files checked.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
