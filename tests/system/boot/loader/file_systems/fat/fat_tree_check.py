#!/usr/bin/env python3
"""Compares what loader-host sees of a FAT32 image with what mtools reports.

usage: fat_tree_check.py LOADER_HOST IMAGE TREE

The tree mdir -/ lists must be the one "loader-host ls --json -R" lists
(paths, types, sizes), with two differences the loader's rules make:
entries without a long name keep the letter case they are stored in
(capitals), and a long name of more than 255 bytes of UTF-8 gives way to
the 8.3 name. Every file's bytes read with "loader-host cat" must be those of its
host copy in TREE (or, where there is none, those mtype reads).
Prints each difference and exits with 1 when there is one.
"""

import hashlib
import json
import os
import re
import subprocess
import sys

VOLUME = "/UNKNOWN"
ENTRY_LINE = re.compile(
    r"^(.{8}) (.{3}) +(<DIR>|\d+) +\d{4}-\d\d-\d\d +\d+:\d\d ?(?:  (.*))?$")
DIRECTORY_LINE = re.compile(r"^Directory for ::(.*)$")
MAX_NAME_BYTES = 255


def mtools_entries(image):
    """(mtools path, loader path, type, size) of every entry the loader sees."""
    listing = subprocess.run(["mdir", "-/", "-a", "-i", image, "::"],
        check=True, capture_output=True, text=True).stdout
    entries = []
    directory = None
    for line in listing.splitlines():
        match = DIRECTORY_LINE.match(line)
        if match:
            directory = match.group(1).rstrip("/")
            loader_directory = directory_in_loader(entries, directory)
            continue
        match = ENTRY_LINE.match(line)
        if not match or directory is None:
            continue
        base, extension, size, long_name = match.groups()
        short = base.rstrip().upper()
        if extension.rstrip():
            short += "." + extension.rstrip().upper()
        if short in (".", "..") or loader_directory is None:
            continue
        name = long_name or short
        loader_name = name
        if len(name.encode()) > MAX_NAME_BYTES:
            loader_name = short
        entries.append((directory + "/" + name,
            loader_directory + "/" + loader_name,
            "dir" if size == "<DIR>" else "file",
            0 if size == "<DIR>" else int(size)))
    return entries


def directory_in_loader(entries, directory):
    """The loader's path of an mtools directory."""
    if directory == "":
        return ""
    for mtools_path, loader_path, kind, size in entries:
        if mtools_path == directory and kind == "dir":
            return loader_path
    return None


def run_loader(loader, image, *arguments):
    return subprocess.run([loader, "--disk", image] + list(arguments),
        capture_output=True, check=False)


def expected_bytes(image, tree, mtools_path):
    host = os.path.join(tree, mtools_path.lstrip("/"))
    if os.path.isfile(host):
        with open(host, "rb") as f:
            return f.read()
    if len(os.path.basename(mtools_path).encode()) > MAX_NAME_BYTES \
            and os.path.isfile(tree + ".over255"):
        with open(tree + ".over255", "rb") as f:
            return f.read()
    return subprocess.run(["mtype", "-i", image, "::" + mtools_path],
        check=True, capture_output=True).stdout


def main():
    loader, image, tree = sys.argv[1:4]
    problems = []

    expected = {(loader_path, kind, size)
        for _, loader_path, kind, size in mtools_entries(image)}
    listed = run_loader(loader, image, "ls", "--json", "-R", VOLUME)
    if listed.returncode != 0:
        problems.append("ls failed: " + listed.stderr.decode(errors="replace"))
        seen = set()
    else:
        seen = {(entry["path"][len(VOLUME):], entry["type"], entry["size"])
            for entry in json.loads(listed.stdout)}
    for entry in sorted(expected - seen):
        problems.append("not listed by the loader: %r" % (entry,))
    for entry in sorted(seen - expected):
        problems.append("listed only by the loader: %r" % (entry,))

    files = 0
    for mtools_path, loader_path, kind, size in mtools_entries(image):
        if kind != "file":
            continue
        files += 1
        read = run_loader(loader, image, "cat", VOLUME + loader_path)
        want = hashlib.sha256(expected_bytes(image, tree, mtools_path))
        if read.returncode != 0 \
                or hashlib.sha256(read.stdout).digest() != want.digest():
            problems.append("cat %s: other bytes (%d of %d, status %d)"
                % (loader_path, len(read.stdout), size, read.returncode))

    for problem in problems:
        print("  " + problem)
    print("%s: %d entries, %d files compared" % (os.path.basename(image),
        len(expected), files))
    return 1 if problems or files == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
