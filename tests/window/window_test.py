#!/usr/bin/env python3
"""window_test.py — the SDL window system on a real X server, used as a person would use it.

Usage: window_test.py GROUP WINDOW_CLIENT ENTRY_CLIENT CURSOR_PROBE, GROUP one of display, input,
cursor, dialog, box, entry, or dialog-wm, box-wm and close-wm under a window manager (openbox). Starts its own Xvfb
(1024x768x24) on a display number that the server picks itself, drives window_client through its
orders and the server through xdotool, and reads the screen back with ImageMagick's import. Every
wait has a deadline; no step relies on a sleep alone.

Depends on: Xvfb, xdotool, xwininfo and xprop (x11-utils), ImageMagick, openbox, Python's PIL.
Does not: leave anything behind: the server, the window manager and the clients end with it.
"""
import io
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageChops

WIDTH, HEIGHT = 1024, 768
# Machines are shared and loaded: a deadline costs nothing when the condition comes at once.
DEADLINE = 60.0


def fail(message):
    raise AssertionError(message)


def wait_for(what, probe, timeout=DEADLINE):
    """Polls probe() until it returns something true; that value, or a failure at the deadline."""
    end = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > end:
            fail("timed out waiting for " + what)
        time.sleep(0.02)


class Server:
    def __init__(self, managed=False, screen="%dx%dx24" % (WIDTH, HEIGHT)):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        end = time.monotonic() + DEADLINE
        while not number.endswith(b"\n"):
            if not select.select([read_end], [], [], max(0.0, end - time.monotonic()))[0]:
                self.process.kill()
                fail("Xvfb did not start")
            chunk = os.read(read_end, 16)
            if not chunk:
                self.process.kill()
                fail("Xvfb ended at start")
            number += chunk
        os.close(read_end)
        self.env = dict(os.environ, DISPLAY=":" + number.decode().strip())
        self.env.pop("WAYLAND_DISPLAY", None)
        self.manager = None
        if managed:
            # What it says goes to a file, read when it fails to start.
            self.manager_said = tempfile.TemporaryFile()
            self.manager = subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL,
                                            stderr=self.manager_said)
            try:
                # A loaded machine (the other window tests run beside this one) may take a while.
                wait_for("the window manager", self.manager_ready, timeout=2 * DEADLINE)
            except BaseException:
                self.stop()  # nothing of ours outlives a failed start
                raise

    def manager_ready(self):
        if self.manager.poll() is not None:
            self.manager_said.seek(0)
            fail("openbox ended at start with status %d: %r" % (self.manager.returncode, self.manager_said.read()))
        return "window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK")

    def run(self, *command):
        return subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=DEADLINE).stdout

    def xdotool(self, *arguments):
        subprocess.run(["xdotool"] + [str(a) for a in arguments], env=self.env, check=True, timeout=DEADLINE)

    def window_named(self, name):
        """The id of the shown window of that exact name, at any depth (a window manager frames
        them), or None. A hidden one does not count: the Save dialog's stays, hidden, between
        dialogs."""
        for line in self.run("xwininfo", "-root", "-tree").splitlines():
            line = line.strip()
            if line.startswith("0x") and line.split(None, 1)[1].startswith('"%s":' % name):
                window = int(line.split()[0], 16)
                if "IsViewable" in self.run("xwininfo", "-id", str(window)):
                    return window
        return None

    def find_window(self, name):
        return wait_for("a window named " + name, lambda: self.window_named(name))

    def stacking(self):
        """Ids of the top-level windows, top first: as the window manager stacks them, or else as
        xwininfo lists the root's children."""
        if self.manager:
            listed = self.run("xprop", "-root", "_NET_CLIENT_LIST_STACKING").split("#", 1)[1]
            return [int(word.strip(), 16) for word in reversed(listed.split(","))]
        return [int(line.split()[0], 16) for line in self.run("xwininfo", "-root", "-children").splitlines()
                if line.strip().startswith("0x")]

    def has_keyboard(self, window):
        """The window has the input focus, and the window manager, if any, knows it as active."""
        focus = self.run("xdotool", "getwindowfocus").strip()
        if not focus.isdigit() or int(focus) != window:
            return False
        if self.manager:
            active = self.run("xprop", "-root", "_NET_ACTIVE_WINDOW").split("#")
            return len(active) == 2 and active[1].strip().startswith("0x") and int(active[1], 16) == window
        return True

    def screenshot(self):
        png = subprocess.run(["import", "-window", "root", "png:-"], env=self.env, capture_output=True,
                             check=True, timeout=DEADLINE).stdout
        return Image.open(io.BytesIO(png)).convert("RGB")

    def stop(self):
        if self.manager:
            self.manager.terminate()
            self.manager.wait(timeout=DEADLINE)
        self.process.terminate()
        self.process.wait(timeout=DEADLINE)


class Client:
    """window_client on the test's display: orders in, one line each; what it says, line by line."""

    def __init__(self, server, program):
        self.process = subprocess.Popen([program], env=server.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.pending = b""
        self.said = []  # every line, for checks over a stretch of the run

    def order(self, text):
        self.process.stdin.write((text + "\n").encode())
        self.process.stdin.flush()

    def line(self, timeout=DEADLINE):
        end = time.monotonic() + timeout
        while b"\n" not in self.pending:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                return None
            chunk = os.read(self.process.stdout.fileno(), 4096)
            if not chunk:
                fail("the client ended; it said: %r" % self.said[-10:])
            self.pending += chunk
        text, self.pending = self.pending.split(b"\n", 1)
        self.said.append(text.decode())
        return self.said[-1]

    def expect(self, prefix, timeout=DEADLINE):
        """The next line that starts with prefix; lines before it are kept in `said` only."""
        end = time.monotonic() + timeout
        while True:
            text = self.line(max(0.0, end - time.monotonic()))
            if text is None:
                fail("timed out waiting for %r; the client said %r" % (prefix, self.said[-10:]))
            if text.startswith(prefix):
                return text

    def ask(self, text, prefix=None):
        self.order(text)
        return self.expect(prefix or text.split()[0])

    def quit(self):
        self.order("quit")
        self.process.wait(timeout=DEADLINE)


# ---- The picture that window_client draws, computed here on our own --------------------------------

def pattern(bits, width, height):
    """What the screen must show for window_client's picture at `bits` bits a pixel."""
    data = bytearray()
    for y in range(height):
        for x in range(width):
            if bits == 8:
                grey = (x + 2 * y) & 255
                data += bytes((grey, grey, grey))
            else:
                blue, green, red = x & 255, y & 255, (x ^ y) & 255
                if bits == 16:  # 5 bits a channel, widened to the full range of 8
                    red, green, blue = ((c >> 3) * 255 // 31 for c in (red, green, blue))
                data += bytes((red, green, blue))
    return Image.frombytes("RGB", (width, height), bytes(data))


def same(actual, expected):
    return ImageChops.difference(actual, expected).getbbox() is None


def first_difference(actual, expected):
    box = ImageChops.difference(actual, expected).getbbox()
    if not box:
        return "none"
    x, y = box[0], box[1]
    for yy in range(box[1], box[3]):
        for xx in range(box[0], box[2]):
            if actual.getpixel((xx, yy)) != expected.getpixel((xx, yy)):
                x, y = xx, yy
                break
        else:
            continue
        break
    return "at (%d, %d): %s instead of %s" % (x, y, actual.getpixel((x, y)), expected.getpixel((x, y)))


def expect_screen(server, what, expected, box=(0, 0, WIDTH, HEIGHT)):
    shot = None

    def probe():
        nonlocal shot
        shot = server.screenshot()
        return same(shot.crop(box), expected)
    try:
        wait_for(what, probe)
    except AssertionError:
        fail("%s: the screen differs %s" % (what, first_difference(shot.crop(box), expected)))
    return shot


def expect_above(server, top, below, what):
    def above():
        order = server.stacking()
        return top in order and below in order and order.index(top) < order.index(below)
    wait_for(what + " above the full-screen window", above)


# ---- Groups -------------------------------------------------------------------------------------

def test_display(server, client, programs):
    assert client.ask("metrics") == "metrics 1024 768 32", client.said[-1]
    client.order("modes")
    count = client.expect("modes")
    assert "mode 1024 768 32" in client.said and "current 1024 768 32" in client.said, client.said
    assert count == "modes 1", count  # Xvfb offers its one mode
    assert client.ask("change 800 600 32") == "change -2"  # no such mode
    assert client.ask("change 1024 768 32") == "change 0"

    assert client.ask("open full") == "opened 1024 768"
    pictures = {}
    cases = [(32, "dib", "top"), (32, "dib", "bottom"), (24, "dib", "top"), (16, "dib", "top"), (8, "dib", "top"),
             (32, "section", "bottom"), (24, "section", "top"), (8, "section", "top"), (32, "compatible", "top")]
    for bits, method, order in cases:
        if bits not in pictures:
            pictures[bits] = pattern(bits, WIDTH, HEIGHT)
        said = client.ask("draw %d %s %s" % (bits, method, order), "drawn")
        assert said in ("drawn 768", "drawn 1 1"), said
        expect_screen(server, "%d bits by %s, %s row first" % (bits, method, order), pictures[bits])
        # Another picture in between, so that each case shows its own drawing.
        client.ask("draw 8 dib top", "drawn")
    assert client.ask("restore") == "restore 0"
    client.ask("close")

    # A smaller popup lies where it was asked, and the rest of the screen is left as it was.
    def gone():
        shot = server.screenshot()
        return shot if not same(shot, pictures[8]) else None
    background = wait_for("the window to go", gone)
    assert client.ask("open popup 100 60 320 200") == "opened 320 200"
    client.ask("draw 32 dib top", "drawn")
    shot = expect_screen(server, "a popup at (100, 60)", pattern(32, 320, 200), (100, 60, 420, 260))
    outside = background.copy()
    outside.paste(shot.crop((100, 60, 420, 260)), (100, 60))
    assert same(shot, outside), "the popup drew outside its place " + first_difference(shot, outside)
    # Given new sizes from outside, its picture is lost: one WM_PAINT asks for it again, however
    # many sizes came meanwhile.
    ours = server.find_window("window test")
    client.ask("pump off")
    for width in (300, 320):
        server.xdotool("windowsize", "--sync", ours, width, 200)
    start = len(client.said)
    client.ask("take")
    assert client.said[start:].count("paint") == 1, client.said[start:]
    client.ask("pump on")
    client.ask("close")

    # A captioned window's client area lies inside the frame the program reckons with.
    assert client.ask("open caption 200 100 326 225") == "opened 320 200"
    client.ask("draw 32 dib top", "drawn")
    expect_screen(server, "a captioned window's client area", pattern(32, 320, 200), (203, 122, 523, 322))
    client.ask("close")


def test_input(server, client, programs):
    client.ask("open full")
    client.ask("draw 8 dib top", "drawn")
    server.xdotool("mousemove", "--sync", 5, 5)
    client.ask("take")

    # Moves made while the program takes no message arrive as one, at the latest position.
    client.ask("pump off")
    for x, y in ((10, 20), (200, 100), (300, 150)):
        server.xdotool("mousemove", "--sync", x, y)
    start = len(client.said)
    client.ask("take")
    moves = [line for line in client.said[start:] if line.startswith("mouse")]
    assert moves == ["mouse WM_MOUSEMOVE 0 300 150"], moves
    client.ask("pump on")

    # Buttons with their MK_ bits and client coordinates; Shift and Ctrl join the bits.
    steps = [(("mousedown", 1), "mouse WM_LBUTTONDOWN 1 300 150"),
             (("mouseup", 1), "mouse WM_LBUTTONUP 0 300 150"),
             (("keydown", "shift"), None),
             (("mousedown", 3), "mouse WM_RBUTTONDOWN 6 300 150"),
             (("mouseup", 3), "mouse WM_RBUTTONUP 4 300 150"),
             (("keyup", "shift"), None),
             (("keydown", "ctrl"), None),
             (("mousemove", "--sync", 310, 155), "mouse WM_MOUSEMOVE 8 310 155"),
             (("keyup", "ctrl"), None)]
    for action, said in steps:
        server.xdotool(*action)
        if said:
            assert client.expect("mouse") == said, (action, client.said[-1])

    # Keys arrive as virtual-key codes; GetKeyState(VK_CONTROL) tells Ctrl while they are handled.
    for name, code in (("a", 65), ("z", 90), ("s", 83), ("5", 53), ("0", 48), ("Escape", 27), ("Return", 13),
                       ("space", 32)):
        server.xdotool("key", name)
        assert client.expect("key down") == "key down %d 0" % code, name
        assert client.expect("key up") == "key up %d 0" % code, name
    server.xdotool("keydown", "ctrl")
    server.xdotool("key", "s")
    server.xdotool("keyup", "ctrl")
    for said in ("key down 17 1", "key down 83 1", "key up 83 1", "key up 17 0"):
        assert client.expect("key") == said, client.said[-6:]

    # A key tapped between two looks at it is seen by the second (bit 0), and only by that one.
    client.ask("pump off")
    client.ask("async 67")
    server.xdotool("key", "c")
    seen = wait_for("the tap of C", lambda: (lambda s: s if s != "async 67 0000" else None)(client.ask("async 67")))
    assert seen == "async 67 0001", seen
    assert client.ask("async 67") == "async 67 0000"
    # A key held: down now (bit 15), pressed once.
    server.xdotool("keydown", "x")
    seen = wait_for("X held", lambda: (lambda s: s if s != "async 88 0000" else None)(client.ask("async 88")))
    assert seen == "async 88 8001", seen
    assert client.ask("async 88") == "async 88 8000"
    server.xdotool("keyup", "x")
    wait_for("X released", lambda: client.ask("async 88") == "async 88 0000")


def test_cursor(server, client, programs):
    def shown():
        return server.run(programs["probe"]).strip()
    server.xdotool("mousemove", "--sync", 300, 200)
    root = wait_for("the root window's cursor", shown)
    client.ask("open full")
    client.ask("cursor arrow")
    arrow = wait_for("the arrow over the window", lambda: (lambda now: now if now != root else None)(shown()))
    # While busy the program pumps nothing: the change must reach the server at once all the same.
    client.ask("pump off")
    client.ask("cursor wait")
    wait_for("the busy cursor", lambda: shown() not in (arrow, root))
    client.ask("cursor arrow")
    wait_for("the arrow again", lambda: shown() == arrow)


def test_dialog(server, client, programs):
    client.ask("open full")
    client.ask("draw 8 dib top", "drawn")
    ours = server.find_window("window test")
    folder = tempfile.mkdtemp(prefix="raridize-dialog-")
    try:
        # The pointer away from where the dialog shows: it must take the keyboard all the same.
        server.xdotool("mousemove", "--sync", 5, 5)

        def open_dialog(max_file):
            client.order("save %d %s Ecran" % (max_file, folder))
            dialog = server.find_window("Enregistrer")
            expect_above(server, dialog, ours, "the dialog")
            wait_for("the dialog to take the keyboard", lambda: server.has_keyboard(dialog))
            return dialog

        # A typed name comes back as a path in the initial folder; the keys never reach our window.
        start = len(client.said)
        open_dialog(1024)
        server.xdotool("key", "ctrl+a")
        server.xdotool("type", "photo")
        server.xdotool("key", "Return")
        assert client.expect("save") == "save 1 1 %s/photo" % folder, client.said[-1]
        assert not [line for line in client.said[start:] if line.startswith("key")], client.said[start:]
        # Our window has the keyboard again.
        server.xdotool("key", "a")
        assert client.expect("key down") == "key down 65 0"

        # Escape cancels.
        open_dialog(1024)
        server.xdotool("key", "Escape")
        assert client.expect("save") == "save 0 0 -", client.said[-1]

        # A path longer than nMaxFile allows is refused.
        open_dialog(len(folder) + 6)  # room for "/photo" but not for its terminating zero
        server.xdotool("key", "ctrl+a")
        server.xdotool("type", "photo")
        server.xdotool("key", "Return")
        assert client.expect("save") == "save 0 0 -", client.said[-1]
        wait_for("the dialog to go", lambda: server.window_named("Enregistrer") is None)
    finally:
        os.rmdir(folder)


def test_box(server, client, programs):
    client.ask("open full")
    client.ask("draw 8 dib top", "drawn")
    ours = server.find_window("window test")
    server.xdotool("mousemove", "--sync", 5, 5)
    client.order("box Raridizes - KVO")
    box = server.find_window("Raridizes - KVO")
    expect_above(server, box, ours, "the box")
    wait_for("the box to take the keyboard", lambda: server.has_keyboard(box))
    # A box with no owner leaves our window its messages, as Windows' own loop of the box does.
    server.xdotool("mousemove", "--sync", 40, 30)
    client.expect("mouse WM_MOUSEMOVE 0 40 30")
    assert not [line for line in client.said if line.startswith("box")], client.said
    server.xdotool("key", "Return")
    assert client.expect("box") == "box 1", client.said[-1]
    server.xdotool("key", "a")
    assert client.expect("key down") == "key down 65 0"
    # Escape closes it as OK does; GTK destroys the box on the way, with no critical (they are fatal here).
    start = len(client.said)
    client.order("box Raridizes - KVO")
    box = server.find_window("Raridizes - KVO")
    wait_for("the box to take the keyboard", lambda: server.has_keyboard(box))
    server.xdotool("key", "Escape")
    assert client.expect("box") == "box 1", client.said[start:]
    server.xdotool("key", "a")
    assert client.expect("key down") == "key down 65 0"


def test_close(server, client, programs):
    # The window manager's Close (Alt+F4 in openbox) is refused, as CS_NOCLOSE asks.
    client.ask("open full")
    ours = server.find_window("window test")
    # Alt+F4 does close a window that allows it: the Save dialog.
    client.order("save 1024 / Ecran")
    dialog = server.find_window("Enregistrer")
    wait_for("the dialog to take the keyboard", lambda: server.has_keyboard(dialog))
    server.xdotool("key", "alt+F4")
    assert client.expect("save") == "save 0 0 -", client.said[-1]
    wait_for("our window to take the keyboard back", lambda: server.has_keyboard(ours))
    server.xdotool("key", "alt+F4")
    # A key after the Close: once it arrives, the Close request has been read before it.
    server.xdotool("key", "a")
    assert client.expect("key down 65") == "key down 65 0"
    assert server.window_named("window test") == ours
    assert client.ask("metrics") == "metrics 1024 768 32"


NO_DISPLAY = "raridize: cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)\n"


def test_entry(server, client, programs):
    # No display server: the message and status 1 (waiting for none would end at the deadline).
    for display in (None, ":65000", "bogus"):  # unset, a server nobody runs, no display name at all
        env = dict(server.env)
        env.pop("DISPLAY")
        if display:
            env["DISPLAY"] = display
        env.pop("XDG_RUNTIME_DIR", None)  # libwayland's complaint of its own comes too, and is set aside
        run = subprocess.run([programs["entry"]], env=env, capture_output=True, text=True, timeout=DEADLINE)
        assert run.returncode == 1, (display, run.returncode)
        assert run.stderr == NO_DISPLAY, run.stderr
        assert "entered" not in run.stdout
        # With RARIDIZE_STATS=1, what the drivers said before the line.
        run = subprocess.run([programs["entry"]], env=dict(env, RARIDIZE_STATS="1"), capture_output=True, text=True,
                             timeout=DEADLINE)
        said = run.stderr.splitlines()
        assert run.returncode == 1 and said[-1] + "\n" == NO_DISPLAY, run.stderr
        assert any(line.startswith("raridize: the video drivers said: ") and "x11" in line for line in said), said

    # --version and --help answer with or without a display, and end with 0 before the program runs.
    no_display = dict(server.env)
    no_display.pop("DISPLAY")
    for env in (no_display, server.env):
        for argument, first_line in (("--version", r"raridize \d+\.\d+\.\d+$"), ("--help", r"usage: raridize")):
            run = subprocess.run([programs["entry"], "stray", argument, "--other"], env=env, capture_output=True,
                                 text=True, timeout=DEADLINE)
            assert run.returncode == 0 and run.stderr == "", (argument, run.returncode, run.stderr)
            assert re.match(first_line, run.stdout.splitlines()[0]), run.stdout
            assert "entered" not in run.stdout
    # What standard output cannot take is a failure, with its reason, as coreutils have it.
    for argument in ("--version", "--help"):
        for redirection, reason in ((">/dev/full", "No space left on device"), (">&-", "Bad file descriptor")):
            run = subprocess.run(f"'{programs['entry']}' {argument} {redirection}", shell=True, env=no_display,
                                 capture_output=True, text=True, timeout=DEADLINE)
            assert run.returncode == 1 and run.stderr == f"raridize: write error on standard output: {reason}\n", \
                (argument, redirection, run.returncode, run.stderr)
    help_text = subprocess.run([programs["entry"], "--help"], env=no_display, capture_output=True, text=True,
                               timeout=DEADLINE).stdout
    for key in ("Escape", "Ctrl+S", "Frac0.bmp"):
        assert key in help_text, key

    def start(*arguments):
        process = subprocess.Popen([programs["entry"], *arguments], env=server.env, stdout=subprocess.PIPE,
                                   text=True)
        if process.stdout.readline().strip() != "entered":
            fail("the entry did not run the program")
        server.find_window("entry test")
        return process

    # With a display, main returns the program's own exit code; other arguments change nothing.
    process = start("--verbose", "-h", "version")
    server.xdotool("key", "Escape")
    assert process.wait(timeout=DEADLINE) == 7
    # Ctrl+C in the terminal ends the program: SDL keeps its hands off SIGINT.
    process = start()
    process.send_signal(signal.SIGINT)
    assert process.wait(timeout=DEADLINE) == -signal.SIGINT


def main():
    group, client_program, entry_program, probe_program = sys.argv[1:5]
    programs = {"entry": entry_program, "probe": probe_program}
    server = Server(managed=group.endswith("-wm"))
    client = None
    try:
        client = Client(server, client_program)
        globals()["test_" + group.replace("-wm", "")](server, client, programs)
        client.quit()
        client = None
        print("window.%s: 1 passed, 0 failed" % group)
    finally:
        if client:
            client.process.kill()
        server.stop()


if __name__ == "__main__":
    main()
