#!/usr/bin/env python3
"""make_ico.py OUT.ico IN.png...: a Windows icon file holding the PNG pictures as they are (each
entry a PNG, as Windows reads them since Vista), sizes from the pictures' own headers."""
import struct
import sys


def main(out, pngs):
    images = [open(p, "rb").read() for p in pngs]
    header = struct.pack("<HHH", 0, 1, len(images))  # reserved, type 1 (icon), count
    entries = b""
    offset = len(header) + 16 * len(images)
    for data in images:
        width, height = struct.unpack(">II", data[16:24])  # the IHDR chunk
        # 256 is written as 0; 1 plane, 32 bits a pixel
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(out, "wb") as f:
        f.write(header + entries + b"".join(images))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
