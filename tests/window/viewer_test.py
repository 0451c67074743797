#!/usr/bin/env python3
"""viewer_test.py — the viewer itself on a real X server, used as a person would use it.

Usage: viewer_test.py RARIDIZE. Starts its own Xvfb (1024x768x24), starts the viewer in a scratch
folder, and goes through a session: the start-up box, Return, a Julia set on the screen that
follows the pointer, S, C, Ctrl+S with a name typed into the Save dialog, Escape, and the lines
it said of what it wrote. Then its files on a full file system (a 2 MB tmpfs, as root), a signal
in the middle of an export, and the viewer without a display. Every wait has a deadline; no step
relies on a sleep alone.
"""
import os
import re
import signal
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


def capture_as(server, name):
    """Ctrl+S, and `name` typed into the Save dialog over the name it shows."""
    server.xdotool("key", "ctrl+s")
    server.find_window("Enregistrer")
    server.xdotool("key", "ctrl+a")
    server.xdotool("type", "--delay", 10, name)
    server.xdotool("key", "Return")
    return name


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
        name = capture_as(server, os.path.join(folder, "screen"))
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
        said = viewer.stderr.read().decode()
        if status != 0:
            fail("the viewer ended with status %d: %s" % (status, said))
        if took > 2.0:
            fail("the viewer took %.1f s to end after Escape" % took)

        # One line for each file it wrote: the exports with their folder, seconds and c. The capture
        # and the S of its Ctrl+S may come in either order, as the window system delivers the key.
        export = r"raridize: wrote %s/Frac%%d\.bmp and %s/Frac%%d\.txt in \d+\.\d\d s, c = -?[\d.e-]+,-?[\d.e-]+" % (
            re.escape(folder), re.escape(folder))
        expected = [export % (0, 0), re.escape("raridize: wrote " + capture), export % (1, 1)]
        lines = [line for line in said.splitlines() if line.startswith("raridize: ")]
        if len(lines) == 3 and re.fullmatch(expected[1], lines[2]):
            lines[1], lines[2] = lines[2], lines[1]
        if len(lines) != 3 or not all(re.fullmatch(e, line) for e, line in zip(expected, lines)):
            fail("what the viewer said of its files: %r" % said)
    finally:
        if viewer.poll() is None:
            viewer.kill()
            viewer.wait()


def start_viewer(server, program, folder, said):
    viewer = subprocess.Popen([program], cwd=folder, env=server.env, stdout=subprocess.DEVNULL, stderr=said)
    server.find_window("Raridizes - KVO")
    server.xdotool("key", "Return")
    wait_for("a Julia set on the screen",
             lambda: colours(server.screenshot()) >= 8 and not server.window_named("Raridizes - KVO"))
    return viewer


def wait_said(what, path, pattern, timeout=DEADLINE):
    """Waits for a line of standard error (kept in `path`) that matches `pattern`."""
    def probe():
        with open(path) as f:
            return any(re.fullmatch(pattern, line) for line in f.read().splitlines())
    try:
        wait_for(what, probe, timeout=timeout)
    except AssertionError:
        with open(path) as f:
            fail("%s: the viewer said %r" % (what, f.read()))


def strays(folder, expected):
    return sorted(set(os.listdir(folder)) - set(expected))


def test_full_folder(server, program, folder):
    """S, and Ctrl+S with its S, in a folder on a full 2 MB tmpfs: nothing is written but lines that
    say so, and the old Frac0.bmp stands."""
    if os.geteuid() != 0:
        print("window.viewer: the full file system takes root to mount: skipped")
        return
    full = os.path.join(folder, "full")
    os.mkdir(full)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", full], check=True)
    said = os.path.join(folder, "said-full.txt")
    viewer = None
    try:
        with open(os.path.join(full, "Frac0.bmp"), "wb") as f:
            f.write(b"precious")
        with open(said, "w") as said_file:
            viewer = start_viewer(server, program, full, said_file)
        server.xdotool("key", "s")
        no_space = r"raridize: could not write %s/Frac%d\.bmp and %s/Frac%d\.txt: Frac%d\.(bmp|txt): No space left on device"
        wait_said("the export's failure said", said, no_space % (re.escape(full), 0, re.escape(full), 0, 0),
                  timeout=EXPORT_WAIT)
        name = capture_as(server, os.path.join(full, "screen"))
        wait_said("the capture's failure said", said,
                  re.escape("raridize: could not write %s.bmp: No space left on device" % name))
        wait_for("the dialog to go", lambda: not server.window_named("Enregistrer"))
        server.xdotool("key", "Escape")
        if viewer.wait(timeout=EXPORT_WAIT) != 0:
            fail("the viewer ended with status %d" % viewer.returncode)
        with open(said) as f:
            wrote = [line for line in f.read().splitlines() if not re.fullmatch(r"raridize: could not write .*", line)]
        if wrote:
            fail("on a full file system the viewer said %r" % wrote)
        with open(os.path.join(full, "Frac0.bmp"), "rb") as f:
            if f.read() != b"precious":
                fail("a failed export changed the Frac0.bmp that stood")
        if strays(full, ["Frac0.bmp"]):
            fail("left on the full file system: %s" % strays(full, ["Frac0.bmp"]))
    finally:
        if viewer is not None and viewer.poll() is None:
            viewer.kill()
            viewer.wait()
        subprocess.run(["umount", "-l", full])


def test_signal_during_export(server, program, folder):
    """SIGINT, SIGTERM or SIGHUP while an export is written: the viewer ends by that signal, its
    temporary files are gone, and the Frac0.bmp that stood before stands."""
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        here = os.path.join(folder, "signal-%d" % number)
        os.mkdir(here)
        with open(os.path.join(here, "Frac0.bmp"), "wb") as f:
            f.write(b"precious")
        with open(os.path.join(folder, "said-%d.txt" % number), "w") as said:
            viewer = start_viewer(server, program, here, said)
        try:
            server.xdotool("key", "s")

            def writing():
                temporary = [n for n in os.listdir(here) if "~" in n]
                return len(temporary) == 2 and any(os.path.getsize(os.path.join(here, n)) > 100000
                                                   for n in temporary if n.startswith("Frac0.bmp~"))
            wait_for("the export under way", writing, timeout=EXPORT_WAIT)
            viewer.send_signal(number)
            status = viewer.wait(timeout=DEADLINE)
        finally:
            if viewer.poll() is None:
                viewer.kill()
                viewer.wait()
        if status != -number:
            fail("after signal %d the viewer ended with status %d" % (number, status))
        with open(os.path.join(here, "Frac0.bmp"), "rb") as f:
            if f.read() != b"precious":
                fail("signal %d: the Frac0.bmp that stood was changed" % number)
        if strays(here, ["Frac0.bmp"]):
            fail("signal %d left %s" % (number, strays(here, ["Frac0.bmp"])))
        # The window is gone with the process, and the next viewer finds its box anew.
        wait_for("the viewer's windows to go", lambda: not server.window_named("Raridize"))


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
            test_full_folder(server, program, folder)
            test_signal_during_export(server, program, folder)
        finally:
            server.stop()
        test_no_display(program, folder)
    print("window.viewer: 1 passed, 0 failed")


if __name__ == "__main__":
    main()
