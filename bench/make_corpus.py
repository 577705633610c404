#!/usr/bin/env python3
"""Builds the benchmark's two corpora.

  make_corpus.py tree OUT MEGABYTES
      A source tree: the text files this machine's development packages
      install (C and C++ headers, Python, Perl and CMake modules) copied in
      their folder layout, in sorted order, until MEGABYTES are reached; if
      the machine holds less, another copy goes into a numbered folder.
      Tens of thousands of small compressible files, like a kernel subset.
  make_corpus.py media OUT COUNT MEBIBYTES
      COUNT incompressible files of MEBIBYTES each, like photos and videos.

Both are deterministic for one machine and the same arguments, so runs
compare like with like."""
import os
import random
import shutil
import sys

TREE_ROOTS = [
    "/usr/include",
    "/usr/lib/python3",
    "/usr/lib/python3.11",
    "/usr/share/perl",
    "/usr/share/perl5",
    "/usr/lib/x86_64-linux-gnu/perl",
    "/usr/share/cmake-3.25",
    "/usr/src",
]
SKIP_SUFFIXES = (".gz", ".xz", ".bz2", ".zst", ".zip", ".pyc", ".so", ".a", ".png", ".jpg")
MAX_FILE = 1 << 20


def text_files(root):
    """Regular text files under root, in sorted order, as (path, size)."""
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d != "__pycache__")
        for name in sorted(files):
            path = os.path.join(folder, name)
            if name.endswith(SKIP_SUFFIXES) or os.path.islink(path):
                continue
            try:
                size = os.path.getsize(path)
                if size > MAX_FILE:
                    continue
                with open(path, "rb") as f:
                    if b"\0" in f.read(8192):
                        continue
            except OSError:
                continue
            yield path, size


def make_tree(out, megabytes):
    target = megabytes * 1000 * 1000
    total = 0
    count = 0
    roots = [r for r in TREE_ROOTS if os.path.isdir(r)]
    for round_number in range(1, 100):
        copied_this_round = 0
        for root in roots:
            for path, size in text_files(root):
                prefix = "" if round_number == 1 else "again%d" % round_number
                dest = os.path.join(out, prefix, root.strip("/"), os.path.relpath(path, root))
                os.makedirs(os.path.dirname(dest), exist_ok=True)
                shutil.copyfile(path, dest)
                total += size
                count += 1
                copied_this_round += size
                if total >= target:
                    return count, total
        if copied_this_round == 0:
            break
    return count, total


def make_media(out, count, mebibytes):
    rng = random.Random(20240601)
    os.makedirs(out, exist_ok=True)
    for i in range(count):
        with open(os.path.join(out, "clip%02d.bin" % i), "wb") as f:
            for _ in range(mebibytes):
                f.write(rng.randbytes(1 << 20))


def main():
    kind = sys.argv[1] if len(sys.argv) > 1 else ""
    if kind == "tree" and len(sys.argv) == 4:
        count, total = make_tree(sys.argv[2], int(sys.argv[3]))
        if count == 0:
            sys.exit("no text files found under " + ", ".join(TREE_ROOTS))
        print("tree: %d files, %.0f MB" % (count, total / 1e6))
    elif kind == "media" and len(sys.argv) == 5:
        make_media(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
