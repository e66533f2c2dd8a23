#!/usr/bin/env python3
"""The link check on small trees: a README and a docs/ folder written for each case."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_links  # noqa: E402

# A tree whose links all hold: same-file and other-file anchors, a repeated heading, headings
# with code, punctuation and an underscore, an image, a folder, URLs, and link-like text in code.
MANUAL = """# Manual

## Contents

- [Running it](#running-it)
- [The `--seed N` option](#the---seed-n-option)
- [Files, names & more](#files-names--more)
- [snake_case names](#snake_case-names)
- [Notes](#notes)
- [Notes again](#notes-1)

## Running it

See [the README](../README.md#the-two-commands) and [below](#notes-1).
![A picture](picture.png)

## The `--seed N` option

`[not a link](nowhere.md)` and https://example.com are not checked.

## Files, names & more

    [indented code](nowhere.md)

```
[fenced code](nowhere.md)
```

## snake_case names

## Notes

## Notes
"""

README = """# Project

## The two commands

Read [the manual](docs/manual.md), its [options](docs/manual.md#the---seed-n-option), the
[docs folder](docs/) and [the site](https://example.com/x.md#nothing).
"""


class Tree:
    def __init__(self, files):
        self.dir = tempfile.TemporaryDirectory()
        for name, text in files.items():
            path = os.path.join(self.dir.name, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)

    def __del__(self):
        self.dir.cleanup()

    def check(self, manuals=("docs/manual.md",)):
        checker = check_links.Checker(self.dir.name)
        checker.run(list(manuals))
        return checker.problems


def good_tree():
    return {"README.md": README, "docs/manual.md": MANUAL, "docs/picture.png": ""}


def with_change(name, old, new):
    files = good_tree()
    assert old in files[name], old
    files[name] = files[name].replace(old, new)
    return files


class SlugTest(unittest.TestCase):
    def test_anchors_follow_the_rules_github_gives_headings(self):
        cases = [
            ("The view's logical size", "the-views-logical-size"),
            ("The `--seed N` option", "the---seed-n-option"),
            ("Files, names & more", "files-names--more"),
            ("snake_case names", "snake_case-names"),
            ("Ünïcode Käse 2", "ünïcode-käse-2"),
            ("  Padded  ", "padded"),
        ]
        for text, anchor in cases:
            with self.subTest(text=text):
                self.assertEqual(check_links.slug(check_links.heading_text(text)), anchor)

    def test_a_repeated_heading_gets_a_counted_suffix(self):
        tree = Tree({"README.md": "# A\n\n## A\n\n## A\n"})
        doc = check_links.Document(os.path.join(tree.dir.name, "README.md"))
        self.assertEqual([h[3] for h in doc.headings], ["a", "a-1", "a-2"])


class LinkCheckTest(unittest.TestCase):
    def test_a_tree_whose_links_all_hold_passes(self):
        self.assertEqual(Tree(good_tree()).check(), [])

    def test_each_broken_link_is_reported_with_its_file_and_line(self):
        cases = [
            ("missing file", "README.md", "docs/manual.md)", "docs/manua.md)",
             "README.md:5: link to docs/manua.md: no such file"),
            ("missing image", "docs/manual.md", "(picture.png)", "(picture.jpg)",
             "docs/manual.md:15: link to picture.jpg: no such file"),
            ("broken same-file anchor", "docs/manual.md", "[below](#notes-1)", "[below](#notes-2)",
             "docs/manual.md:14: link to #notes-2: no heading with the anchor #notes-2"),
            ("broken other-file anchor", "docs/manual.md", "README.md#the-two-commands",
             "README.md#two-commands",
             "docs/manual.md:14: link to ../README.md#two-commands: "
             "no heading with the anchor #two-commands"),
            ("anchor with the punctuation kept", "docs/manual.md", "(#files-names--more)",
             "(#files,-names-&-more)",
             "docs/manual.md:7: link to #files,-names-&-more: "
             "no heading with the anchor #files,-names-&-more",
             "docs/manual.md:3: Contents does not list the heading #files-names--more"),
            ("outside the repository", "docs/manual.md", "(../README.md#", "(../../README.md#",
             "docs/manual.md:14: link to ../../README.md#the-two-commands: outside the repository"),
            ("anchor in a file that has no headings", "README.md", "(docs/)",
             "(docs/picture.png#top)",
             "README.md:6: link to docs/picture.png#top: #top is not a line of the file"),
        ]
        for name, file, old, new, *problems in cases:
            with self.subTest(name):
                self.assertEqual(Tree(with_change(file, old, new)).check(), problems)

    def test_contents_must_list_every_heading_in_order(self):
        cases = [
            ("a heading left out", "- [Notes](#notes)\n", "",
             ["docs/manual.md:3: Contents does not list the heading #notes"]),
            ("two swapped", "- [Notes](#notes)\n- [Notes again](#notes-1)\n",
             "- [Notes again](#notes-1)\n- [Notes](#notes)\n",
             ["docs/manual.md:3: Contents lists the headings out of their order"]),
            ("a heading added", "## snake_case names\n", "## snake_case names\n\n## Later\n",
             ["docs/manual.md:3: Contents does not list the heading #later"]),
        ]
        for name, old, new, problems in cases:
            with self.subTest(name):
                self.assertEqual(Tree(with_change("docs/manual.md", old, new)).check(), problems)

    def test_a_manual_without_contents_is_reported(self):
        files = with_change("docs/manual.md", "## Contents\n", "## Overview\n")
        files["docs/manual.md"] = files["docs/manual.md"].replace("](#", "](manual.md#")
        self.assertEqual(Tree(files).check(),
                         ['docs/manual.md:1: a manual needs a "Contents" section'])

    def test_the_program_exits_1_on_a_problem_and_0_without(self):
        good = Tree(good_tree())
        bad = Tree(with_change("README.md", "docs/manual.md)", "docs/manua.md)"))
        with open(os.devnull, "w") as null:
            stdout, stderr, sys.stdout, sys.stderr = sys.stdout, sys.stderr, null, null
            try:
                manual = ["--manual", "docs/manual.md"]
                self.assertEqual(check_links.main(["check", good.dir.name, *manual]), 0)
                self.assertEqual(check_links.main(["check", bad.dir.name]), 1)
                self.assertEqual(check_links.main(["check"]), 2)
            finally:
                sys.stdout, sys.stderr = stdout, stderr


if __name__ == "__main__":
    unittest.main()
