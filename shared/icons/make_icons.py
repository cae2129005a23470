#!/usr/bin/env python3
"""Draws the application icons with ImageMagick: PNGs of the sizes the desktop files use, the
macOS icon.icns (PNG entries) and the raw 32 x 32 RGBA window icon embedded in the executable.
Run it here to remake them; the results are committed."""

import pathlib
import struct
import subprocess

HERE = pathlib.Path(__file__).resolve().parent
MASTER = HERE / "icon-1024.png"
DRAW = ["-size", "1024x1024", "xc:none",
        "-fill", "#5b3fd6", "-draw", "roundrectangle 64,64 960,960 200,200",
        "-fill", "#ffffff", "-draw", "polygon 410,300 410,724 750,512"]


def main():
    subprocess.run(["convert", *DRAW, f"PNG32:{MASTER}"], check=True)
    for size in (32, 128, 256, 512):
        subprocess.run(["convert", str(MASTER), "-resize", f"{size}x{size}", f"PNG32:{HERE / f'{size}x{size}.png'}"],
                       check=True)
    subprocess.run(["convert", str(HERE / "32x32.png"), "-depth", "8", f"RGBA:{HERE / '32x32.rgba'}"], check=True)
    # icns: "icns", the file length, then entries of type, entry length and PNG data.
    entries = b""
    for kind, name in ((b"ic07", "128x128.png"), (b"ic08", "256x256.png"), (b"ic09", "512x512.png"),
                       (b"ic10", "icon-1024.png")):
        data = (HERE / name).read_bytes()
        entries += kind + struct.pack(">I", len(data) + 8) + data
    (HERE / "icon.icns").write_bytes(b"icns" + struct.pack(">I", len(entries) + 8) + entries)
    MASTER.unlink()


if __name__ == "__main__":
    main()
