#!/usr/bin/env python3
"""Makes the picture of the main screen in README.md from the program's own
headless screen dump (build/tests/kivos_screendump): doc/screen.svg in the
screen's real colours, doc/screen.txt as plain text, and the text again in
README.md between its screen markers.

  scripts/screenshot.py            write the three files anew
  scripts/screenshot.py --check    regenerate and compare; exit 1 on a difference

--build DIR names the build tree (default: build)."""
import argparse
import difflib
import html
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SVG = os.path.join(ROOT, "doc", "screen.svg")
TXT = os.path.join(ROOT, "doc", "screen.txt")
README = os.path.join(ROOT, "README.md")
BEGIN, END = "<!-- screen text: made by scripts/screenshot.py -->", "<!-- end of screen text -->"

# Two files selected, the cursor bar on a file with a long host name.
KEYS = "Down Down Down Down Space Down Down Down Space"

# The 16 colours of a PC's text mode (CGA/VGA palette), by colour number.
PALETTE = ["#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
           "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"]
CELL_W, CELL_H, FONT = 9, 18, 15


def dump(build):
    """The screen as 25 text rows and 25 rows of 80 attribute bytes."""
    tool = os.path.join(build, "tests", "kivos_screendump")
    out = subprocess.run([tool, KEYS], capture_output=True, check=True, timeout=60,
                         env={**os.environ, "LC_ALL": "C.UTF-8"}).stdout.decode("utf-8")
    lines = out.split("\n")
    t, a = lines.index("# text"), lines.index("# attributes")
    text = lines[t + 1:a]
    attrs = [bytes.fromhex(row) for row in lines[a + 1:a + 26]]
    if len(text) != 25 or len(attrs) != 25 or any(len(r) != 80 for r in text + attrs):
        sys.exit("screenshot: the dump is not 80 x 25")
    return text, attrs


def runs(values):
    """(start, end, value) of each run of equal values."""
    start = 0
    for i in range(1, len(values) + 1):
        if i == len(values) or values[i] != values[start]:
            yield start, i, values[start]
            start = i


def svg(text, attrs):
    w, h = 80 * CELL_W, 25 * CELL_H
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">',
           "<title>Kivo's main screen</title>",
           f'<g font-family="DejaVu Sans Mono, Menlo, Consolas, monospace" font-size="{FONT}" '
           'style="white-space:pre">']
    for r in range(25):
        y = r * CELL_H
        for s, e, bg in runs([a >> 4 for a in attrs[r]]):
            out.append(f'<rect x="{s * CELL_W}" y="{y}" width="{(e - s) * CELL_W}" height="{CELL_H}" '
                       f'fill="{PALETTE[bg]}"/>')
        for s, e, fg in runs([a & 15 for a in attrs[r]]):
            chunk = text[r][s:e]
            if not chunk.strip():
                continue
            # Every glyph at its own cell, so no font can bend the grid.
            xs = " ".join(str(c * CELL_W) for c in range(s, e))
            out.append(f'<text x="{xs}" y="{y + CELL_H - 5}" fill="{PALETTE[fg]}" xml:space="preserve">'
                       f'{html.escape(chunk, quote=False)}</text>')
    out += ["</g>", "</svg>", ""]
    return "\n".join(out)


def plain(text):
    return "\n".join(row.rstrip() for row in text) + "\n"


def readme_with(screen_text, readme):
    if BEGIN not in readme or END not in readme:
        sys.exit("screenshot: README.md has no screen markers")
    head, rest = readme.split(BEGIN, 1)
    _, tail = rest.split(END, 1)
    return f"{head}{BEGIN}\n```text\n{screen_text}```\n{END}{tail}"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    args = ap.parse_args()
    text, attrs = dump(args.build)
    with open(README, encoding="utf-8") as f:
        readme = f.read()
    wanted = {SVG: svg(text, attrs), TXT: plain(text), README: readme_with(plain(text), readme)}
    if not args.check:
        for path, content in wanted.items():
            with open(path, "w", encoding="utf-8") as f:
                f.write(content)
        return 0
    differs = False
    for path, content in wanted.items():
        try:
            with open(path, encoding="utf-8") as f:
                old = f.read()
        except FileNotFoundError:
            old = ""
        if old != content:
            differs = True
            name = os.path.relpath(path, ROOT)
            sys.stdout.writelines(difflib.unified_diff(old.splitlines(True), content.splitlines(True),
                                                       name + " (committed)", name + " (program)", n=1))
    if differs:
        print("screenshot: the picture no longer matches the program; run scripts/screenshot.py")
    return 1 if differs else 0


if __name__ == "__main__":
    sys.exit(main())
