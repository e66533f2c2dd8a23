#!/usr/bin/env python3
"""A program's listing quoted in a manual is the program's own: check_listing.py MANUAL -- COMMAND...

Runs COMMAND and checks that its standard output, every line indented by four spaces (a Markdown
code block), appears in MANUAL as one block, line for line. Exit status 0 when it does, 1 when
the manual quotes something else (the lines that differ are printed), 2 for bad arguments or a
command that fails.
"""
import subprocess
import sys


def main(argv):
    if len(argv) < 4 or argv[2] != "--":
        print("usage: check_listing.py MANUAL -- COMMAND...", file=sys.stderr)
        return 2
    manual, command = argv[1], argv[3:]
    run = subprocess.run(command, capture_output=True, text=True, check=False)
    if run.returncode != 0 or not run.stdout.strip():
        print(f"{' '.join(command)}: exit status {run.returncode}, {run.stderr.strip()}", file=sys.stderr)
        return 2
    block = "".join("    " + line + "\n" for line in run.stdout.splitlines())
    with open(manual, encoding="utf-8") as f:
        text = f.read()
    if block in text:
        print(f"{manual}: quotes the {len(run.stdout.splitlines())} lines of the listing as they are")
        return 0
    quoted = {line.rstrip("\n") for line in text.splitlines()}
    print(f"{manual}: does not quote the listing of {' '.join(command)} as one block; lines missing:")
    for line in block.splitlines():
        if line not in quoted:
            print(line)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
