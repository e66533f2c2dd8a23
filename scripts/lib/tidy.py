#!/usr/bin/env python3
"""clang-tidy on the sources of a compile database that match a pattern, in parallel, with a
cache of results.

A file's result is taken from the cache only when everything it depends on is as it was when the
result was made: the file's content, its compile commands, the content of every header the
compile included (the build's own dependency record, `ninja -t deps`), every `.clang-tidy` from
its folder up to the root, and the clang-tidy program itself (its version and the bytes of its
executable). A file whose dependencies the build has not recorded, or recorded as out of date, is
checked again. The cache is a folder of one small file per key; deleting it is always safe.

Prints a line per file as it is done, the findings of each file that has any, and one line of
totals; exits 1 when any file has findings."""

import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading

CACHE_FORMAT = b"quarnel clang-tidy cache 1\n"


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True, help="the build folder (compile_commands.json)")
    parser.add_argument("--cache", required=True, help="the folder of cached results")
    parser.add_argument("--root", required=True, help="the source tree's root")
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--clang-tidy", default="clang-tidy")
    parser.add_argument("pattern", help="regular expression the absolute source paths match")
    return parser.parse_args()


class Hashes:
    """The SHA-256 of files' contents, each file read once."""

    def __init__(self):
        self._known = {}
        self._lock = threading.Lock()

    def of(self, path):
        with self._lock:
            if path in self._known:
                return self._known[path]
        digest = hashlib.sha256()
        try:
            with open(path, "rb") as f:
                for block in iter(lambda: f.read(1 << 20), b""):
                    digest.update(block)
            value = digest.hexdigest()
        except OSError:
            value = None
        with self._lock:
            self._known[path] = value
        return value


def recorded_deps(build):
    """{output: [dependency paths, absolute]} of every output whose record is up to date."""
    text = subprocess.run(["ninja", "-C", build, "-t", "deps"], check=True, capture_output=True,
                          text=True).stdout
    deps, current = {}, None
    for line in text.splitlines():
        if not line.strip():
            current = None
        elif not line.startswith(" "):
            # "OUTPUT: #deps N, deps mtime T (VALID|STALE)"
            output, _, state = line.partition(": #deps ")
            current = [] if state.rstrip().endswith("(VALID)") else None
            if current is not None:
                deps[os.path.normpath(os.path.join(build, output))] = current
        elif current is not None:
            current.append(os.path.normpath(os.path.join(build, line.strip())))
    return deps


def output_of(entry):
    """The object file a compile command writes ("output", or its -o), or None."""
    if "output" in entry:
        return entry["output"]
    arguments = entry.get("arguments") or shlex.split(entry["command"])
    for i, argument in enumerate(arguments[:-1]):
        if argument == "-o":
            return arguments[i + 1]
    return None


def tidy_configs(root, source):
    """Every .clang-tidy from the source's folder up to the root."""
    configs, folder = [], os.path.dirname(source)
    while True:
        candidate = os.path.join(folder, ".clang-tidy")
        if os.path.exists(candidate):
            configs.append(candidate)
        if os.path.samefile(folder, root) or os.path.dirname(folder) == folder:
            return configs
        folder = os.path.dirname(folder)


def expand_unity(database):
    """Each source of a unity build's group as an entry of its own, with the group's command (and
    its output, whose recorded headers cover the source's)."""
    out = []
    for entry in database:
        path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        if "/Unity/unity_" not in path:
            out.append(entry)
            continue
        with open(path) as f:
            members = re.findall(r'^#include "(.+)"$', f.read(), re.M)
        for member in members:
            e = dict(entry, file=member)
            if "command" in e:
                e["command"] = e["command"].replace(entry["file"], member)
            if "arguments" in e:
                e["arguments"] = [member if a == entry["file"] else a for a in e["arguments"]]
            out.append(e)
    return out


PCH_INCLUDE = re.compile(r"(^|/)cmake_pch\.hxx$")


def without_precompiled_header(entry):
    """The entry without the build's precompiled header (cmake/Precompiled.cmake): GCC made it,
    clang cannot read it, and a source is checked with only what it includes itself."""
    arguments = entry.get("arguments") or shlex.split(entry["command"])
    kept, i = [], 0
    while i < len(arguments):
        if arguments[i] == "-include" and i + 1 < len(arguments) and PCH_INCLUDE.search(
                arguments[i + 1]):
            i += 2
            continue
        if arguments[i] != "-Winvalid-pch":
            kept.append(arguments[i])
        i += 1
    if len(kept) == len(arguments):
        return entry
    e = {k: v for k, v in entry.items() if k != "command"}
    e["arguments"] = kept
    return e


def main():
    args = parse_args()
    build, root = os.path.abspath(args.build), os.path.abspath(args.root)
    with open(os.path.join(build, "compile_commands.json")) as f:
        database = [without_precompiled_header(e) for e in expand_unity(json.load(f))]
    # The database clang-tidy reads: the build's, with the sources compiled in groups (unity
    # builds: cmake/TestCode.cmake, cmake/LibraryUnity.cmake) given entries of their own, and
    # without the precompiled header.
    database_dir = os.path.join(build, "lint-db")
    os.makedirs(database_dir, exist_ok=True)
    with open(os.path.join(database_dir, "compile_commands.json"), "w") as f:
        json.dump(database, f)
    pattern = re.compile(args.pattern)
    commands = {}
    for entry in database:
        source = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        if pattern.search(source):
            commands.setdefault(source, []).append(entry)
    sources = sorted(commands)

    tidy = shutil.which(args.clang_tidy)
    if not tidy:
        print(f"{args.clang_tidy} not found", file=sys.stderr)
        return 2
    hashes = Hashes()
    version = subprocess.run([tidy, "--version"], check=True, capture_output=True).stdout
    program = hashlib.sha256(version + (hashes.of(os.path.realpath(tidy)) or "").encode())
    deps = recorded_deps(build)
    os.makedirs(args.cache, exist_ok=True)

    def key_of(source):
        """The cache key of a file's result, or None when its dependencies are not known."""
        key = program.copy()
        key.update(CACHE_FORMAT)
        for config in tidy_configs(root, source):
            key.update(f"config {config} {hashes.of(config)}\n".encode())
        key.update(f"source {source} {hashes.of(source)}\n".encode())
        for entry in commands[source]:
            command = entry.get("arguments") or entry["command"]
            key.update(f"command {entry['directory']} {json.dumps(command)}\n".encode())
            output = output_of(entry)
            if output is None:
                return None
            recorded = deps.get(os.path.normpath(os.path.join(entry["directory"], output)))
            if recorded is None:
                return None
            for path in recorded:
                digest = hashes.of(path)
                if digest is None:
                    return None
                key.update(f"include {path} {digest}\n".encode())
        return key.hexdigest()

    def check(source):
        key = key_of(source)
        cached = os.path.join(args.cache, key) if key else None
        if cached and os.path.exists(cached):
            with open(cached) as f:
                result = json.load(f)
            return result["status"], result["output"], True
        run = subprocess.run([tidy, "-p", database_dir, "-quiet", source], capture_output=True,
                             text=True, errors="replace")
        output = run.stdout + run.stderr
        # A run ended by a signal says nothing about the file: it is not kept.
        if cached and run.returncode >= 0:
            fd, temporary = tempfile.mkstemp(dir=args.cache)
            with os.fdopen(fd, "w") as f:
                json.dump({"file": source, "status": run.returncode, "output": output}, f)
            os.replace(temporary, cached)
        return run.returncode, output, False

    done = from_cache = 0
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        futures = {pool.submit(check, source): source for source in sources}
        for future in concurrent.futures.as_completed(futures):
            source = futures[future]
            status, output, hit = future.result()
            done += 1
            from_cache += hit
            name = os.path.relpath(source, root)
            verdict = "clean" if status == 0 else "FINDINGS"
            print(f"[{done}/{len(sources)}] {name}: {verdict}{' (cached)' if hit else ''}",
                  flush=True)
            if status != 0:
                failed.append(name)
                print(output, flush=True)
    print(f"clang-tidy: {len(sources)} files, {from_cache} of them from the cache, "
          f"{len(failed)} with findings{': ' + ', '.join(sorted(failed)) if failed else ''}",
          flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
