#!/usr/bin/env python3
"""Fails on reserved identifiers and unbraced bodies in our C++ sources, on
an anonymous namespace in a header, on literal colours in our QML outside
app/theme, and on a file of the views that no CMakeLists.txt lists.

A name that begins with an underscore and a capital letter, or holds two
underscores in a row, belongs to the compiler and the standard library. The
few such names we use from them are listed below; any other one is ours and
must be renamed. Comments, string and character literals are skipped.

Types private to a file live in an anonymous namespace of its source: in a
header each file that includes it would get types of its own, and the files
that compile together (cmake/KorvaneTargets.cmake, korvane_unity) count on
file-local types coming only from source files.

A view takes its colours from the palette (KvPalette, KvTone, KvTheme in
app/theme), so that a colour is decided once: a "#rrggbb" or named colour,
also in markup, and Qt.rgba() and its kin are refused. "transparent" is not
a colour of the palette and stays allowed.

The views' module (app/ui/CMakeLists.txt) names its files by hand: a new
file under app/theme/ or app/ui/ that no list names would silently stay out
of the build.

Usage: tools/check_sources.py [--fix] [FILE...] (default: every tracked .cpp,
.h and .qml)
"""

import os
import re
import subprocess
import sys

# Names the implementation provides and our code uses.
PROVIDED = {"_Exit", "_M_X64", "_M_ARM64", "_IOLBF", "_IONBF", "_IOFBF", "__cplusplus", "__func__"}
PROVIDED_PREFIXES = ("_SC_", "__builtin_", "__sanitizer_", "__asan_", "__lsan_")
RESERVED = re.compile(r"^_[A-Z]|__")
# Folders whose files reach the build only by being named in app/ui's CMakeLists.txt files.
LISTED_ROOTS = ("app/theme/", "app/ui/")

# The folder whose QML files may spell colours: the theme's own.
QML_COLOUR_HOME = "/app/theme/"
HEX_COLOUR = r"#(?:[0-9a-fA-F]{8}|[0-9a-fA-F]{6}|[0-9a-fA-F]{3,4})"
WHOLE_HEX = re.compile(HEX_COLOUR + r"$")
MARKUP_HEX = re.compile(r"color\s*=\s*\\?[\"']?(" + HEX_COLOUR + r")\b", re.IGNORECASE)
COLOUR_CALL = re.compile(r"\bQt\.(?:rgba|rgb|hsla|hsva)\s*\(")
# The SVG colour names QML accepts, "transparent" left out.
COLOUR_NAMES = set("""
aliceblue antiquewhite aqua aquamarine azure beige bisque black blanchedalmond blue blueviolet brown
burlywood cadetblue chartreuse chocolate coral cornflowerblue cornsilk crimson cyan darkblue darkcyan
darkgoldenrod darkgray darkgreen darkgrey darkkhaki darkmagenta darkolivegreen darkorange darkorchid
darkred darksalmon darkseagreen darkslateblue darkslategray darkslategrey darkturquoise darkviolet
deeppink deepskyblue dimgray dimgrey dodgerblue firebrick floralwhite forestgreen fuchsia gainsboro
ghostwhite gold goldenrod gray grey green greenyellow honeydew hotpink indianred indigo ivory khaki
lavender lavenderblush lawngreen lemonchiffon lightblue lightcoral lightcyan lightgoldenrodyellow
lightgray lightgreen lightgrey lightpink lightsalmon lightseagreen lightskyblue lightslategray
lightslategrey lightsteelblue lightyellow lime limegreen linen magenta maroon mediumaquamarine
mediumblue mediumorchid mediumpurple mediumseagreen mediumslateblue mediumspringgreen
mediumturquoise mediumvioletred midnightblue mintcream mistyrose moccasin navajowhite navy oldlace
olive olivedrab orange orangered orchid palegoldenrod palegreen paleturquoise palevioletred
papayawhip peachpuff peru pink plum powderblue purple red rosybrown royalblue saddlebrown salmon
sandybrown seagreen seashell sienna silver skyblue slateblue slategray slategrey snow springgreen
steelblue tan teal thistle tomato turquoise violet wheat white whitesmoke yellow yellowgreen
""".split())


def provided(name):
    if name in PROVIDED or name.startswith(PROVIDED_PREFIXES):
        return True
    # Predefined macros and attributes: __GNUC__, __attribute__, __x86_64__ ...
    return len(name) > 4 and name.startswith("__") and name.endswith("__")


def tokens(text):
    """Yields (line, token, start, end): identifiers, punctuation and "" for a literal."""
    i, n, line = 0, len(text), 1
    at_line_start = True
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
            at_line_start = True
            continue
        if c in " \t\r":
            i += 1
            continue
        if c == "#" and at_line_start:
            # A preprocessor line, with its continuations.
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    line += 1
                    i += 1
                i += 1
            continue
        at_line_start = False
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += text.count("\n", i, end)
            i = end
        elif c == '"' or c == "'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            yield line, '""', i, j + 1
            i = j + 1
        elif c.isdigit():
            # A number, digit separators (30'000) included.
            j = i + 1
            while j < n and (text[j].isalnum() or text[j] in "._'" or (text[j] in "+-" and text[j - 1] in "eEpP")):
                j += 1
            i = j
        elif c.isalpha() or c == "_":
            j = i + 1
            while j < n and (text[j].isalnum() or text[j] == "_"):
                j += 1
            word = text[i:j]
            raw = re.match(r'(?:u8|u|U|L)?R"([^(\s]*)\(', text[i:i + 24])
            if raw:
                close = ")" + raw.group(1) + '"'
                end = text.find(close, i + raw.end())
                end = n if end < 0 else end + len(close)
                yield line, '""', i, end
                line += text.count("\n", i, end)
                i = end
                continue
            yield line, word, i, j
            i = j
        else:
            yield line, c, i, i + 1
            i += 1


def anonymous_namespaces(toks):
    """Lines that open a namespace without a name."""
    for k in range(len(toks) - 1):
        if toks[k][1] == "namespace" and toks[k + 1][1] == "{":
            yield toks[k][0]


def closing(toks, k):
    """The index of the bracket that closes the one at k."""
    pairs = {"(": ")", "[": "]", "{": "}"}
    stack = []
    for j in range(k, len(toks)):
        word = toks[j][1]
        if word in pairs:
            stack.append(pairs[word])
        elif stack and word == stack[-1]:
            stack.pop()
            if not stack:
                return j
    return len(toks) - 1


def unbraced(toks):
    """Yields (line, keyword, body) for each if/else/for/while/do whose body
    (starting at token index body) has no braces."""
    k, n = 0, len(toks)
    while k < n:
        line, word = toks[k][0], toks[k][1]
        k += 1
        if word in ("if", "for", "while"):
            if word == "if" and k < n and toks[k][1] == "constexpr":
                k += 1
            if k >= n or toks[k][1] != "(":
                continue
            j = closing(toks, k)
            after = toks[j + 1][1] if j + 1 < n else "{"
            # "} while (...);" closes a do loop.
            if after != "{" and not (word == "while" and after == ";"):
                yield line, word, j + 1
        elif word == "else":
            if k < n and toks[k][1] not in ("{", "if"):
                yield line, word, k
        elif word == "do":
            if k < n and toks[k][1] != "{":
                yield line, word, k


def statement_end(toks, k):
    """The index of the last token of the statement that starts at k, when
    every statement inside it is braced already; None otherwise."""
    n = len(toks)
    word = toks[k][1]
    if word in ("if", "for", "while", "switch"):
        j = k + 1
        if word == "if" and j < n and toks[j][1] == "constexpr":
            j += 1
        if j >= n or toks[j][1] != "(":
            return None
        j = closing(toks, j) + 1
        if j >= n or toks[j][1] != "{":
            return None
        end = closing(toks, j)
        while word == "if" and end + 1 < n and toks[end + 1][1] == "else":
            j = end + 2
            if j < n and toks[j][1] == "if":
                inner = statement_end(toks, j)
                return inner
            if j >= n or toks[j][1] != "{":
                return None
            end = closing(toks, j)
        return end
    if word in ("do", "try", "{", "else", "case", "default"):
        return None
    depth = 0
    for j in range(k, n):
        w = toks[j][1]
        if w in "([{":
            depth += 1
        elif w in ")]}":
            depth -= 1
            if depth < 0:
                return None
        elif w == ";" and depth == 0:
            return j
    return None


def add_braces(text):
    """The text with braces around every body that can be braced this pass."""
    toks = list(tokens(text))
    edits = []
    for _line, _word, body in unbraced(toks):
        if body >= len(toks):
            continue
        end = statement_end(toks, body)
        if end is None:
            continue
        edits.append((toks[body][2], "{ "))
        # A comment that ends the statement's line stays on it, inside the block.
        close = toks[end][3]
        rest = text[close:].lstrip(" \t")
        if rest.startswith("//"):
            newline = text.find("\n", close)
            edits.append((len(text) if newline < 0 else newline, "\n}"))
        else:
            edits.append((close, " }"))
    for at, insert in sorted(edits, reverse=True):
        text = text[:at] + insert + text[at:]
    return text, bool(edits)


def listed():
    """The files that the views' CMakeLists.txt files name: relative to the
    folder given to korvane_ui_folder(), or else to the listing's own."""
    out = subprocess.run(["git", "ls-files", "app/ui/*CMakeLists.txt"], check=True, capture_output=True, text=True)
    paths = set()
    for listing in out.stdout.split():
        with open(listing, encoding="utf-8") as f:
            text = re.sub(r"#.*", "", f.read())
        for command, args in re.findall(r"(\w+)\s*\(([^()]*)\)", text):
            words = args.split()
            base = os.path.dirname(listing)
            if command == "korvane_ui_folder" and words:
                base = os.path.join("app", words.pop(0))
            paths.update(os.path.normpath(os.path.join(base, word)) for word in words)
    return paths


def unlisted():
    """Files under LISTED_ROOTS, tracked or new, that no listing names."""
    out = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard", *LISTED_ROOTS],
                         check=True, capture_output=True, text=True).stdout
    names = listed()
    return [p for p in out.split() if p.endswith((".h", ".cpp", ".qml")) and os.path.exists(p) and p not in names]


def qml_parts(text):
    """Yields (line, code or None, string or None) for the code between
    literals and for each string literal's content; comments are skipped."""
    i, n, line, start = 0, len(text), 1, 0
    while i < n:
        c = text[i]
        if text.startswith("//", i) or text.startswith("/*", i):
            yield line, text[start:i], None
            if text[i + 1] == "/":
                end = text.find("\n", i)
                end = n if end < 0 else end
            else:
                end = text.find("*/", i + 2)
                end = n if end < 0 else end + 2
            line += text.count("\n", start, end)
            i = start = end
        elif c in "\"'`":
            yield line, text[start:i], None
            line += text.count("\n", start, i)
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            yield line, None, text[i + 1:j]
            line += text.count("\n", i, j)
            i = start = j + 1
        else:
            i += 1
    yield line, text[start:], None


def literal_colours(text):
    """Yields (line, literal) for each colour a QML file spells itself."""
    for line, code, string in qml_parts(text):
        if code is not None:
            for m in COLOUR_CALL.finditer(code):
                yield line + code.count("\n", 0, m.start()), m.group(0).rstrip("( ") + "()"
        elif WHOLE_HEX.match(string) or string.lower() in COLOUR_NAMES:
            yield line, f'"{string}"'
        else:
            for m in MARKUP_HEX.finditer(string):
                yield line, f'"{m.group(1)}" (in markup)'


def main(argv):
    fix = "--fix" in argv
    files = [a for a in argv[1:] if a != "--fix"]
    if not files:
        out = subprocess.run(["git", "ls-files", "*.cpp", "*.h", "*.qml"], check=True, capture_output=True, text=True)
        files = out.stdout.split()
    bad = 0
    for path in (f for f in files if f.endswith(".qml") and QML_COLOUR_HOME not in "/" + f):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for line, literal in literal_colours(text):
            print(f"{path}:{line}: the colour {literal} belongs in the palette: add or use a KvPalette token "
                  "(app/theme/tokens.h)", file=sys.stderr)
            bad += 1
    for path in (f for f in files if not f.endswith(".qml")):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        if fix:
            changed, more = text, True
            while more:
                changed, more = add_braces(changed)
            if changed != text:
                with open(path, "w", encoding="utf-8") as f:
                    f.write(changed)
                text = changed
        toks = list(tokens(text))
        for line, word, _start, _end in toks:
            if RESERVED.search(word) and not provided(word):
                print(f"{path}:{line}: '{word}' is a reserved identifier: rename it", file=sys.stderr)
                bad += 1
        for line, word, _body in unbraced(toks):
            print(f"{path}:{line}: the body of this '{word}' needs braces", file=sys.stderr)
            bad += 1
        if path.endswith(".h"):
            for line in anonymous_namespaces(toks):
                print(f"{path}:{line}: an anonymous namespace in a header gives every file that includes it "
                      "types of its own: move them to the source file or name the namespace", file=sys.stderr)
                bad += 1
    for path in unlisted():
        print(f"{path}: not in the build: name it in app/ui/CMakeLists.txt", file=sys.stderr)
        bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
