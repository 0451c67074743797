"""Opens an export bitmap with PIL, a real reader, and checks what it sees.

check_export_bitmap.py EXPORT_SAMPLE FOLDER: runs export_sample into FOLDER, then checks the size,
the 8-bit palette mode, the palette against the sample's table, and that the reader's top row is
the file's last stored row (the bitmap is bottom-up)."""
import os
import subprocess
import sys

from PIL import Image

sample, folder = sys.argv[1], sys.argv[2]
os.makedirs(folder, exist_ok=True)
subprocess.run([sample, folder], check=True)
path = os.path.join(folder, "Frac0.bmp")

with Image.open(path) as image:
    assert image.format == "BMP", image.format
    assert image.size == (160, 120), image.size
    assert image.mode == "P", image.mode
    palette = image.getpalette()[: 3 * 256]
    expected = []
    for k in range(256):
        expected += [k ^ 0x5A, 255 - k, k]  # red, green, blue
    assert palette == expected, "palette differs from the colour table"
    seen = image.tobytes()

with open(path, "rb") as f:
    stored = f.read()[1078:]
rows = [stored[i * 160:(i + 1) * 160] for i in range(120)]
assert seen == b"".join(reversed(rows)), "the reader's rows are not the stored rows bottom-up"
assert len(set(seen)) > 20, "the sample should have detail"
print("ok: 160x120, 8 bits, palette and rows as written")
