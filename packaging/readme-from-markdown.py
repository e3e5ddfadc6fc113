#!/usr/bin/env python3
"""Writes the release archives' README.txt from docs/operators.md.

    packaging/readme-from-markdown.py [--set NAME=VALUE]... [--crlf] PAGE OUT

The operators' page is the one text; the archives carry it as plain text,
readable in any editor:

  - the page's title, then its "archive" comment block, the one part
    that names this archive, with every @NAME@ replaced by the value --set
    gives it (a name without a value is an error), filled as paragraphs;
  - headings underlined, paragraphs and list items filled to 76 columns;
  - code blocks indented by two spaces, exactly as written;
  - a table as one block per row: its first cell, then each other cell
    under it, named by its column's title;
  - links as their text, bold as its text, inline code as its text, in
    quotes when it has more than one word.

The output depends on the page and the values alone, so that the archives
rebuild bit for bit.  --crlf ends every line with CR LF (the Windows
archive, for older Notepad); otherwise LF.
"""

import argparse
import re
import sys
import textwrap

WIDTH = 76
ARCHIVE_BLOCK = re.compile(r"<!-- archive\n(.*?)\n-->\n", re.S)


# Inside inline code a blank must neither break the line nor change: it is
# held as one of these until the text is filled.
HELD = {" ": "\x00", "\t": "\x01"}


def code(match):
    """Inline code as its text, in quotes when it has several words."""
    text = match.group(1)
    if re.search(r"\s", text) and '"' not in text:
        text = f'"{text}"'
    for blank, held in HELD.items():
        text = text.replace(blank, held)
    return text


def inline(text):
    """Markdown's inline marks as plain text."""
    text = re.sub(r"\[([^\]]+)\]\([^)]+\)", r"\1", text)
    text = text.replace("**", "")
    return re.sub(r"`([^`]*)`", code, text)


def wrap(text, first, rest):
    # A word is never split, so that a path or a console line stays whole.
    text = textwrap.fill(text, WIDTH, initial_indent=first,
                         subsequent_indent=rest, break_long_words=False,
                         break_on_hyphens=False)
    for blank, held in HELD.items():
        text = text.replace(held, blank)
    return text


def fill(text, first="", rest=""):
    return wrap(inline(text), first, rest)


def underline(title, mark):
    return [title, mark * len(title)]


def table(rows):
    """A pipe table as one block per row, the header naming each cell."""
    cells = [[inline(c.strip()) for c in row.strip().strip("|").split("|")]
             for row in rows]
    header, body = cells[0], cells[2:]
    out = []
    for row in body:
        out.append(wrap(row[0], "  ", "  "))
        for title, cell in zip(header[1:], row[1:]):
            out.append(wrap(f"{title}: {cell}", "      ", "        "))
        out.append("")
    return out[:-1]


def convert(page, values):
    match = ARCHIVE_BLOCK.search(page)
    if match is None:
        sys.exit("readme-from-markdown: the page has no <!-- archive block")
    archive = match.group(1)
    for name in sorted(set(re.findall(r"@(\w+)@", archive))):
        if name not in values:
            sys.exit(f"readme-from-markdown: no --set {name}=VALUE")
        archive = archive.replace(f"@{name}@", values[name])
    page = page[:match.start()] + page[match.end():]

    out = []
    blocks = []  # the page's blocks, each a list of lines
    lines = page.split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("```"):
            end = i + 1
            while not lines[end].startswith("```"):
                end += 1
            blocks.append(("code", lines[i + 1:end]))
            i = end + 1
        elif not line.strip():
            i += 1
        else:
            end = i
            while end < len(lines) and lines[end].strip() and \
                    not lines[end].startswith("```"):
                end += 1
            blocks.append(("text", lines[i:end]))
            i = end

    for kind, block in blocks:
        if out:
            out.append("")
        if kind == "code":
            out.extend(("  " + l).rstrip() for l in block)
        elif block[0].startswith("# "):
            out.extend(underline(inline(block[0][2:]), "="))
            for paragraph in archive.split("\n\n"):
                out.append(fill(" ".join(paragraph.split("\n"))))
        elif block[0].startswith("## "):
            out.extend(underline(inline(block[0][3:]), "-"))
        elif block[0].startswith("|"):
            out.extend(table(block))
        elif block[0].startswith("- "):
            items = []
            for l in block:
                if l.startswith("- "):
                    items.append(l[2:])
                else:
                    items[-1] += " " + l.strip()
            out.extend(fill(item, "- ", "  ") for item in items)
        else:
            out.append(fill(" ".join(l.strip() for l in block)))
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--set", action="append", default=[],
                        metavar="NAME=VALUE")
    parser.add_argument("--crlf", action="store_true")
    parser.add_argument("page")
    parser.add_argument("out")
    args = parser.parse_args()
    values = dict(item.split("=", 1) for item in args.set)
    with open(args.page, encoding="utf-8") as f:
        text = convert(f.read(), values)
    if args.crlf:
        text = text.replace("\n", "\r\n")
    with open(args.out, "w", encoding="utf-8", newline="") as f:
        f.write(text)


if __name__ == "__main__":
    main()
