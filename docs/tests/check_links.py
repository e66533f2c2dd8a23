#!/usr/bin/env python3
"""Checks the relative links of README.md and docs/*.md.

usage: check_links.py ROOT [--manual FILE]...

Every link or image whose target is not a URL must name a file or folder inside ROOT, and its
#anchor, if any, a heading of the Markdown file it names (the same file when the path is empty),
by the anchors GitHub gives headings. A manual (each FILE given, relative to ROOT) must have a
"Contents" section that links to each of the headings after it, in their order; so must any
other checked file that has one. Problems are printed as FILE:LINE: message; the exit status
is 1 when there is any, 2 for bad arguments.
"""

import os
import re
import sys
import unicodedata

CONTENTS = "Contents"
LINK = re.compile(r"!?\[((?:[^\[\]]|\[[^\]]*\])*)\]\(\s*(<[^>]*>|[^)\s]+)(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^ {0,3}\[[^\]]+\]:\s*(\S+)")
ATX = re.compile(r"^ {0,3}(#{1,6})(?:[ \t]+(.*?))?(?:[ \t]+#+)?[ \t]*$")
SETEXT = re.compile(r"^ {0,3}(=+|-+)[ \t]*$")
FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")
URL = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:|^//")
LINE_ANCHOR = re.compile(r"^L\d+(-L\d+)?$")


def slug(text):
    """The anchor GitHub gives a heading: its text lower-cased, every character but letters,
    marks, digits, connector punctuation (the underscore), spaces and hyphens dropped, each
    space a hyphen."""
    kept = []
    for ch in text.strip().lower():
        category = unicodedata.category(ch)
        if ch in " -" or category[0] in "LMN" or category == "Pc":
            kept.append("-" if ch == " " else ch)
    return "".join(kept)


def heading_text(raw):
    """The text a heading shows: code spans as their content, links as their text, HTML tags
    and emphasis markers dropped."""
    parts = []
    end = 0
    for m in list(CODE_SPAN.finditer(raw)) + [None]:
        text = raw[end : m.start() if m else len(raw)]
        text = LINK.sub(lambda link: link.group(1), text)
        text = re.sub(r"<[^>]+>", "", text)
        parts.append(re.sub(r"(\*+|(?<!\w)_+|_+(?!\w))", "", text))
        if m:
            parts.append(m.group(2).strip())
            end = m.end()
    return "".join(parts)


class Document:
    """A Markdown file's headings (with their anchors) and links, outside code."""

    def __init__(self, path):
        self.path = path
        self.headings = []  # (line, level, text, anchor)
        self.links = []  # (line, target)
        with open(path, encoding="utf-8") as f:
            self._read(f.read().split("\n"))

    def anchors(self):
        return {anchor for _, _, _, anchor in self.headings}

    def _add_heading(self, number, level, raw, seen):
        text = heading_text(raw)
        base = slug(text)
        count = seen.get(base, 0)
        seen[base] = count + 1
        anchor = base if count == 0 else f"{base}-{count}"
        self.headings.append((number, level, text.strip(), anchor))

    def _read(self, lines):
        seen = {}
        fence = None
        previous = ""  # the last line of an open paragraph, or ""
        for number, line in enumerate(lines, 1):
            opening = FENCE.match(line)
            if fence:
                closing = opening.group(1) if opening else ""
                if closing[:1] == fence[0] and len(closing) >= len(fence):
                    fence = None
                continue
            if opening:
                fence = opening.group(1)
                previous = ""
                continue
            if not line.strip():
                previous = ""
                continue
            if re.match(r"^( {4}|\t)", line) and not previous:
                continue  # an indented code block
            atx = ATX.match(line)
            setext = SETEXT.match(line)
            if atx:
                self._add_heading(number, len(atx.group(1)), atx.group(2) or "", seen)
                previous = ""
                continue
            if setext and previous and not previous.lstrip().startswith(("|", "-", "*", "+", ">")):
                self._add_heading(number - 1, 1 if setext.group(1)[0] == "=" else 2, previous, seen)
                previous = ""
                continue
            self._scan_links(number, line)
            previous = line

    def _scan_links(self, number, line):
        bare = CODE_SPAN.sub(lambda m: " " * len(m.group(0)), line)
        for m in LINK.finditer(bare):
            target = m.group(2)
            self.links.append((number, target[1:-1] if target.startswith("<") else target))
        reference = REFERENCE.match(bare)
        if reference:
            self.links.append((number, reference.group(1)))


class Checker:
    def __init__(self, root):
        self.root = os.path.realpath(root)
        self.documents = {}
        self.problems = []
        self.checked = 0

    def document(self, path):
        path = os.path.realpath(path)
        if path not in self.documents:
            self.documents[path] = Document(path)
        return self.documents[path]

    def name(self, path):
        return os.path.relpath(path, self.root)

    def report(self, doc, line, message):
        self.problems.append(f"{self.name(doc.path)}:{line}: {message}")

    def inside(self, path):
        return os.path.commonpath([self.root, os.path.realpath(path)]) == self.root

    def check_link(self, doc, line, target):
        if URL.match(target):
            return
        self.checked += 1
        path, _, anchor = target.partition("#")
        resolved = doc.path
        if path:
            resolved = os.path.normpath(os.path.join(os.path.dirname(doc.path), path))
        if not self.inside(resolved):
            self.report(doc, line, f"link to {target}: outside the repository")
            return
        if not os.path.exists(resolved):
            self.report(doc, line, f"link to {target}: no such file")
            return
        if not anchor:
            return
        if resolved.endswith(".md") and os.path.isfile(resolved):
            if anchor not in self.document(resolved).anchors():
                self.report(doc, line, f"link to {target}: no heading with the anchor #{anchor}")
        elif not LINE_ANCHOR.match(anchor):
            self.report(doc, line, f"link to {target}: #{anchor} is not a line of the file")

    def check_contents(self, doc, required):
        at = [i for i, h in enumerate(doc.headings) if h[2] == CONTENTS]
        if not at:
            if required:
                self.report(doc, 1, f'a manual needs a "{CONTENTS}" section')
            return
        start = at[0]
        begin = doc.headings[start][0]
        end = doc.headings[start + 1][0] if start + 1 < len(doc.headings) else float("inf")
        listed = [t[1:] for n, t in doc.links if begin < n < end and t.startswith("#")]
        expected = [h[3] for h in doc.headings[start + 1:]]
        for missing in [a for a in expected if a not in listed]:
            self.report(doc, begin, f"{CONTENTS} does not list the heading #{missing}")
        order = [a for a in listed if a in expected]
        if order != [a for a in expected if a in listed]:
            self.report(doc, begin, f"{CONTENTS} lists the headings out of their order")

    def run(self, manuals):
        files = [os.path.join(self.root, "README.md")]
        docs = os.path.join(self.root, "docs")
        if os.path.isdir(docs):
            files += sorted(os.path.join(docs, f) for f in os.listdir(docs) if f.endswith(".md"))
        required = {os.path.realpath(os.path.join(self.root, m)) for m in manuals}
        for missing in sorted(required - {os.path.realpath(f) for f in files}):
            self.problems.append(f"{self.name(missing)}: the manual is not among the files checked")
        for path in files:
            if not os.path.isfile(path):
                self.problems.append(f"{self.name(path)}: missing")
                continue
            doc = self.document(path)
            for line, target in doc.links:
                self.check_link(doc, line, target)
            self.check_contents(doc, os.path.realpath(path) in required)
        return len(files)


def main(argv):
    args = argv[1:]
    manuals = []
    root = None
    while args:
        arg = args.pop(0)
        if arg == "--manual" and args:
            manuals.append(args.pop(0))
        elif root is None and not arg.startswith("-"):
            root = arg
        else:
            print(__doc__.strip().split("\n")[2], file=sys.stderr)
            return 2
    if root is None:
        print(__doc__.strip().split("\n")[2], file=sys.stderr)
        return 2
    checker = Checker(root)
    files = checker.run(manuals)
    for problem in checker.problems:
        print(problem)
    if checker.problems:
        print(f"{len(checker.problems)} broken link(s) or contents in {files} file(s)")
        return 1
    print(f"{checker.checked} relative links in {files} files: all found")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
