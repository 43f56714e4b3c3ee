#!/usr/bin/env python3
"""Packs PNG images into one Windows icon file, each image stored whole and in the order given.

usage: make-ico.py OUTPUT.ico IMAGE.png...

Windows reads a PNG-compressed image straight out of an icon file; its directory entry still names
the size, where 0 stands for 256 pixels, the largest an entry can hold.
"""
import struct
import sys

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_size(data, name):
    # The first chunk is IHDR, whose data opens with the width and the height.
    if not data.startswith(PNG_SIGNATURE) or data[12:16] != b"IHDR":
        sys.exit(f"make-ico: {name} is not a PNG image")
    width, height = struct.unpack(">II", data[16:24])
    if not (1 <= width <= 256 and 1 <= height <= 256):
        sys.exit(f"make-ico: {name} is {width}x{height}; an icon image is at most 256x256")
    return width, height


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__.strip().splitlines()[2])
    output, names = sys.argv[1], sys.argv[2:]
    images = []
    for name in names:
        with open(name, "rb") as file:
            data = file.read()
        images.append((data, *png_size(data, name)))

    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, bodies = [], []
    for data, width, height in images:
        # width, height, colours (none: true colour), reserved, planes, bits per pixel, bytes, offset
        entries.append(struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset))
        bodies.append(data)
        offset += len(data)
    with open(output, "wb") as file:
        file.write(header + b"".join(entries) + b"".join(bodies))


if __name__ == "__main__":
    main()
