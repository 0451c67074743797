"""check_viewer.py — reads what the viewer showed and wrote, with PIL as a real reader.

  screen PICTURE INDICES [TABLE_BITMAP]
      PICTURE (a screenshot or a capture) shows the frame whose colour indices are the 8-bit
      bitmap INDICES: every pixel of one index has one colour, and with TABLE_BITMAP (an export,
      whose colour table is the viewer's) exactly that entry's colour.
  export BITMAP LOG WIDTH HEIGHT
      an export as a reader sees it: an 8-bit palette image of that size, and its log in
      Windows-1252 with its head and one line per row.
"""
import sys

from PIL import Image


def screen(picture_path, indices_path, table_path=None):
    picture = Image.open(picture_path).convert("RGB")
    indices = Image.open(indices_path)
    if indices.mode == "P":  # our grey bitmaps: the palette index is the colour index
        indices = Image.frombytes("L", indices.size, indices.tobytes())
    if picture.size != indices.size:
        print("the picture is %dx%d, the frame %dx%d" % (picture.size + indices.size))
        return 1
    table = None
    if table_path:
        with open(table_path, "rb") as f:
            raw = f.read(54 + 1024)[54:]
        table = [(raw[4 * i + 2], raw[4 * i + 1], raw[4 * i]) for i in range(256)]
    colours = {}
    wrong = 0
    for index, colour in zip(indices.getdata(), picture.getdata()):
        expected = table[index] if table else colours.setdefault(index, colour)
        if colour != expected:
            wrong += 1
    distinct = len(set(picture.getdata()))
    print("%d of %d pixels off the frame, %d colours" % (wrong, picture.size[0] * picture.size[1], distinct))
    return 0 if wrong == 0 and distinct >= 3 else 1


def export(bitmap_path, log_path, width, height):
    image = Image.open(bitmap_path)
    image.load()
    if image.format != "BMP" or image.mode != "P" or image.size != (width, height):
        print("the export reads as %s %s %s" % (image.format, image.mode, image.size))
        return 1
    with open(log_path, encoding="cp1252", newline="") as f:
        lines = f.read().split("\n")
    if lines[-1] != "" or len(lines) - 1 != height + 3 or lines[1] != "Total par itération:":
        print("the log has %d lines, its second %r" % (len(lines) - 1, lines[1] if len(lines) > 1 else None))
        return 1
    if not all(line.startswith("Iterations ") for line in lines[3:-1]):
        print("the log's row lines are not all row lines")
        return 1
    print("the export reads as a %dx%d palette bitmap with a log of %d lines" % (width, height, len(lines) - 1))
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "screen":
        sys.exit(screen(*sys.argv[2:]))
    sys.exit(export(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])))
