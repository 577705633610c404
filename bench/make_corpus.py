#!/usr/bin/env python3
"""Generates the packing benchmark's corpus: many small text files in nested
folders (compressible, like documents and source code) and a few large
incompressible files (like photos and videos). Deterministic for a given
file count, so runs compare like with like."""
import os
import random
import sys

WORDS = ("archive folder compress extract header member stream block table "
         "압축 폴더 파일 사진 문서 보고서 the of and to in is for on with as "
         "int main return void const static struct class namespace include").split()


def text(rng, size):
    out = []
    length = 0
    while length < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 14)))
        if rng.random() < 0.2:
            line += " %d" % rng.randint(0, 10 ** 6)
        out.append(line)
        length += len(line.encode()) + 1
    return ("\n".join(out) + "\n").encode()


def main():
    root, count = sys.argv[1], int(sys.argv[2])
    rng = random.Random(20240601)
    for i in range(count):
        folder = os.path.join(root, "docs", "d%02d" % (i % 40), "s%d" % (i % 7))
        os.makedirs(folder, exist_ok=True)
        size = int(rng.lognormvariate(8.5, 1.0))  # median ~5 KB, long tail
        with open(os.path.join(folder, "file%05d.txt" % i), "wb") as f:
            f.write(text(rng, min(size, 400_000)))
    media = os.path.join(root, "media")
    os.makedirs(media, exist_ok=True)
    for i in range(3):
        with open(os.path.join(media, "clip%d.bin" % i), "wb") as f:
            for _ in range(32):
                f.write(rng.randbytes(1 << 20))


if __name__ == "__main__":
    main()
