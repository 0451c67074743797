"""Reads an image with PIL and writes what PIL found: a line "WIDTH HEIGHT MODE FORMAT", then the
pixels top row first (one byte per pixel for L and P, red, green, blue for RGB), and for P the
palette. Usage: read_bitmap.py IMAGE OUTPUT"""
import sys

from PIL import Image

with Image.open(sys.argv[1]) as image:
    image.load()
    with open(sys.argv[2], "wb") as out:
        out.write(f"{image.width} {image.height} {image.mode} {image.format}\n".encode())
        out.write(image.tobytes())
        if image.mode == "P":
            out.write(bytes(image.getpalette()[:768]))
