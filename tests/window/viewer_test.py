#!/usr/bin/env python3
"""viewer_test.py — the viewer itself on a real X server, used as a person would use it.

Usage: viewer_test.py RARIDIZE. Starts its own Xvfb (1024x768x24), starts the viewer in a scratch
folder, and goes through a session: the start-up box, Return, a Julia set on the screen that
follows the pointer, S, C, Ctrl+S with a name typed into the Save dialog, Escape. Then the viewer
without a display. Every wait has a deadline; no step relies on a sleep alone.
"""
import os
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_test import DEADLINE, HEIGHT, WIDTH, Server, fail, wait_for  # noqa: E402

EXPORT_WAIT = 60.0  # an S export pauses 1.92 s by design; a loaded machine renders slowly
S_BITMAP_BYTES = 4096 * 3072 + 1078
CAPTURE_BYTES = 54 + WIDTH * 3 * HEIGHT


def colours(image):
    """How many different colours the picture has."""
    return len(image.getcolors(WIDTH * HEIGHT))


def differs(a, b):
    return ImageChops.difference(a, b).getbbox() is not None


def settled(server):
    """A screenshot once two in a row agree: c has reached its target and the picture stands."""
    last = [server.screenshot()]

    def probe():
        shot = server.screenshot()
        same = not differs(shot, last[0])
        last[0] = shot
        return shot if same else None
    return wait_for("the picture to settle", probe, timeout=EXPORT_WAIT)


def file_of_size(path, size):
    return lambda: os.path.exists(path) and os.path.getsize(path) == size


def lines_of(path):
    with open(path, "rb") as f:
        return f.read().count(b"\n")


def test_session(server, program, folder):
    viewer = subprocess.Popen([program], cwd=folder, env=server.env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
    try:
        server.find_window("Raridizes - KVO")  # the start-up box, over the black full-screen window
        box = server.screenshot()
        if colours(box) > 64:
            fail("the start-up box shows more than a box")
        server.xdotool("key", "Return")

        def julia():
            shot = server.screenshot()
            return shot if colours(shot) >= 8 and not server.window_named("Raridizes - KVO") else None
        wait_for("a Julia set on the screen", julia)

        server.xdotool("mousemove", 300, 200)
        first = settled(server)
        server.xdotool("mousemove", 700, 500)
        wait_for("the picture to follow the pointer", lambda: differs(server.screenshot(), first))

        # S: the export, "Frac0.bmp" and "Frac0.txt" in the current folder.
        server.xdotool("key", "s")
        bitmap, log = os.path.join(folder, "Frac0.bmp"), os.path.join(folder, "Frac0.txt")
        wait_for("Frac0.bmp", file_of_size(bitmap, S_BITMAP_BYTES), timeout=EXPORT_WAIT)
        wait_for("Frac0.txt", lambda: os.path.exists(log) and lines_of(log) == 3075, timeout=EXPORT_WAIT)
        with Image.open(bitmap) as image:
            if image.size != (4096, 3072) or image.mode != "P":
                fail("Frac0.bmp reads as %s %s" % (image.size, image.mode))

        # C: new colours on the same set.
        before = settled(server)
        server.xdotool("key", "c")
        wait_for("new colours", lambda: set(c for _, c in server.screenshot().getcolors(WIDTH * HEIGHT))
                 != set(c for _, c in before.getcolors(WIDTH * HEIGHT)))
        on_screen = settled(server)

        # Ctrl+S: the Save dialog, a typed name, the ".bmp" added; the S of it exports as well.
        server.xdotool("key", "ctrl+s")
        server.find_window("Enregistrer")
        name = os.path.join(folder, "screen")
        server.xdotool("key", "ctrl+a")
        server.xdotool("type", "--delay", 10, name)
        server.xdotool("key", "Return")
        capture = name + ".bmp"
        wait_for(capture, file_of_size(capture, CAPTURE_BYTES))
        with Image.open(capture) as image:
            if image.size != (WIDTH, HEIGHT) or image.mode != "RGB":
                fail("the capture reads as %s %s" % (image.size, image.mode))
            if differs(image.convert("RGB"), on_screen):
                fail("the capture is not the picture on the screen")
        wait_for("Frac1.bmp, the S of Ctrl+S", file_of_size(os.path.join(folder, "Frac1.bmp"), S_BITMAP_BYTES),
                 timeout=EXPORT_WAIT)
        wait_for("the dialog to go", lambda: not server.window_named("Enregistrer"))

        # Escape ends the viewer at once, with status 0.
        wait_for("Frac1.txt", lambda: lines_of(os.path.join(folder, "Frac1.txt")) == 3075, timeout=EXPORT_WAIT)
        pressed = time.monotonic()
        server.xdotool("key", "Escape")
        status = viewer.wait(timeout=DEADLINE)
        took = time.monotonic() - pressed
        if status != 0:
            fail("the viewer ended with status %d: %s" % (status, viewer.stderr.read().decode()))
        if took > 2.0:
            fail("the viewer took %.1f s to end after Escape" % took)
    finally:
        if viewer.poll() is None:
            viewer.kill()
            viewer.wait()


def test_no_display(program, folder):
    env = dict(os.environ, DISPLAY=":65000")
    env.pop("WAYLAND_DISPLAY", None)
    started = time.monotonic()
    done = subprocess.run([program], cwd=folder, env=env, capture_output=True, text=True, timeout=DEADLINE)
    # (The system's display libraries may say more of their own before it.)
    said = done.stderr.splitlines()
    if done.returncode != 1 or not any(line.startswith("raridize: cannot open a display: ") for line in said):
        fail("without a display: status %d, %r" % (done.returncode, done.stderr))
    if time.monotonic() - started > 5.0:
        fail("without a display the viewer did not end at once")


def main():
    program = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as folder:
        server = Server()
        try:
            test_session(server, program, folder)
        finally:
            server.stop()
        test_no_display(program, folder)
    print("window.viewer: 1 passed, 0 failed")


if __name__ == "__main__":
    main()
