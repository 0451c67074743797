#!/usr/bin/env python3
"""viewer_test.py — the viewer itself on a real X server, used as a person would use it.

Usage: viewer_test.py GROUP RARIDIZE WINDOW_CLIENT JULIA_RENDER, GROUP one of:
  session  the start-up box, Return, a Julia set on the screen that follows the pointer, S, C,
           Ctrl+S with a name typed into the Save dialog, Escape, and the lines it said of the
           files it wrote, whose c and colour table given to julia-render make the same exports
           byte for byte; then no display, or a driver without a screen;
  help     F1 and H open the help box over a picture that stands while it is up, Return closes
           it and the picture follows the pointer again;
  idle     a settled viewer costs almost nothing, and shows the same picture after another
           window covered it;
  moving   at 1920x1080, while the pointer moves, the loop's own pause sets the pace;
  signals  a signal while the start-up box is up ends everything of the viewer;
  keyboard under a window manager (openbox), every key to whatever has the keyboard: after the
           start-up box, the help box, the box of a failed export and the Save dialog the viewer
           has the keyboard again by itself, and the next key counts;
  installed  a copy of the viewer in a folder its user cannot write (as root, run as nobody):
           the first Save dialog opens in the user's pictures folder, else in the home folder;
  eight    on an 8-bit screen with a colour map, the set in greys, and a capture of 8-bit greys
           that is the screen;
  lost     the display server killed, with the viewer idle, its Save dialog up or in the middle
           of an export: status 1 and a line that says so, after the export's own;
  threads  RARIDIZE_THREADS=256 in too little address space: it runs on the threads that start;
  zoom     the wheel (xdotool click 4 and 5) and the keys zoom and pan; the settled zoomed screen is
           its capture, which julia-render makes again byte for byte from the capture's line (c,
           table, view, limit); Home, and the wheel back out, give the first frame again;
  files    S and Ctrl+S on a full file system (a 2 MB tmpfs, as root) say what they could not
           write, on standard error and in a box on the screen, and leave the old files; SIGINT,
           SIGQUIT, SIGTERM, SIGHUP in the middle of an export end the viewer with no part of a
           file left.
Each starts its own Xvfb (1024x768x24 unless told) and the viewer in a scratch folder. Every wait
has a deadline; no step relies on a sleep alone.
"""
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
import threading
import time

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_test import DEADLINE, HEIGHT, WIDTH, Client, Server, fail, wait_for  # noqa: E402

SKIPPED = 77  # the status ctest counts as a skipped test (SKIP_RETURN_CODE)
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


def found_by_title(server, title):
    """The windows that desktop tools find by that title (xdotool reads _NET_WM_NAME and WM_NAME)."""
    done = subprocess.run(["xdotool", "search", "--name", "^%s$" % title], env=server.env, capture_output=True,
                          text=True, timeout=DEADLINE)
    return [int(word) for word in done.stdout.split()]


def viewer_state():
    """What became of the viewer started last, for a failure's message."""
    if not started:
        return "no viewer started"
    status = started[-1].poll()
    if status is None:
        return "the viewer still runs"
    return "the viewer ended with status %d, saying %r" % (status, started[-1].stderr.read()[-2000:])


def wait_for_box(server):
    """The start-up box as desktop tools see it; a failure says what became of the viewer."""
    try:
        return wait_for("the start-up box, by its title", lambda: found_by_title(server, "Raridizes - KVO"),
                        timeout=EXPORT_WAIT)[0]  # a loaded machine starts slowly
    except AssertionError as failure:
        fail("%s: %s" % (failure, viewer_state()))


def past_the_box(server, least=8):
    """Waits for the start-up box as desktop tools see it, closes it with Return, and waits for
    a Julia set on the screen: `least` colours at least."""
    box = wait_for_box(server)
    wait_for("the box to take the keyboard", lambda: server.has_keyboard(box))
    server.xdotool("key", "Return")

    def julia():
        shot = server.screenshot()
        return shot if colours(shot) >= least and not found_by_title(server, "Raridizes - KVO") else None
    return wait_for("a Julia set on the screen", julia, timeout=EXPORT_WAIT)  # a loaded machine is slow


started = []  # every viewer a test started, the last one last


def start_viewer(server, program, folder, **env):
    started.append(subprocess.Popen([program], cwd=folder, env=dict(server.env, **env), stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE))
    return started[-1]


def capture_as(server, name):
    """Ctrl+S, and `name` typed into the Save dialog over the name it shows."""
    server.xdotool("key", "ctrl+s")
    server.find_window("Enregistrer")
    server.xdotool("key", "ctrl+a")
    server.xdotool("type", "--delay", 10, name)
    server.xdotool("key", "Return")
    return name


def stop_viewer(viewer):
    if viewer.poll() is None:
        viewer.kill()
        viewer.wait()


def render_again(julia_render, folder, line, number):
    """The S export that a report line describes, made again by julia-render from the line's c and
    table; its bitmap must be the viewer's FracN.bmp, byte for byte."""
    match = re.search(r", c = (\S+), table = (\S+)$", line)
    if not match:
        fail("no c and table in %r" % line)
    again = os.path.join(folder, "again%d" % number)
    subprocess.run([julia_render, "--size", "4096x3072", "--limit", "512", "--view", "0,0,1.5999999999999999,1.2",
                    "--c", match.group(1), "--table", match.group(2), "--export", again + ".bmp," + again + ".txt"],
                   check=True, capture_output=True, timeout=EXPORT_WAIT)
    with open(again + ".bmp", "rb") as made, open(os.path.join(folder, "Frac%d.bmp" % number), "rb") as viewer:
        if made.read() != viewer.read():
            fail("julia-render with %r does not make Frac%d.bmp again" % (match.groups(), number))


def test_session(server, program, folder, julia_render):
    viewer = start_viewer(server, program, folder)
    try:
        box = wait_for("the start-up box, by its title", lambda: found_by_title(server, "Raridizes - KVO"),
                       timeout=EXPORT_WAIT)[0]
        # Named as desktop tools read names, and of the viewer's own class, as its window is.
        names = server.run("xprop", "-id", str(box), "WM_CLASS", "_NET_WM_NAME")
        window_class = server.run("xprop", "-id", str(server.find_window("Raridize")), "WM_CLASS")
        if ('WM_CLASS(STRING) = "raridize"' not in names or window_class not in names or
                '_NET_WM_NAME(UTF8_STRING) = "Raridizes - KVO"' not in names):
            fail("the box names itself as %r, the viewer's window as %r" % (names, window_class))
        # Over the black full-screen window, and nothing else on the screen yet.
        geometry = server.run("xdotool", "getwindowgeometry", "--shell", str(box))
        place = dict(line.split("=", 1) for line in geometry.split())
        x, y, w, h = (int(place[key]) for key in ("X", "Y", "WIDTH", "HEIGHT"))
        around = server.screenshot()
        around.paste((0, 0, 0), (x, y, x + w, y + h))
        if colours(around) != 1:
            fail("the screen shows more than the box over a black window")
        past_the_box(server)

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
        capture = capture_as(server, os.path.join(folder, "screen")) + ".bmp"
        wait_for(capture, file_of_size(capture, CAPTURE_BYTES))
        with Image.open(capture) as image:
            if image.size != (WIDTH, HEIGHT) or image.mode != "RGB":
                fail("the capture reads as %s %s" % (image.size, image.mode))
            if differs(image.convert("RGB"), on_screen):
                fail("the capture is not the picture on the screen")
        wait_for("Frac1.bmp, the S of Ctrl+S", file_of_size(os.path.join(folder, "Frac1.bmp"), S_BITMAP_BYTES),
                 timeout=EXPORT_WAIT)
        wait_for("the dialog to go", lambda: not server.window_named("Enregistrer"))

        # Escape ends the viewer, with status 0.
        wait_for("Frac1.txt", lambda: lines_of(os.path.join(folder, "Frac1.txt")) == 3075, timeout=EXPORT_WAIT)
        server.xdotool("key", "Escape")
        status = viewer.wait(timeout=DEADLINE)
        said = viewer.stderr.read().decode()
        if status != 0:
            fail("the viewer ended with status %d: %s" % (status, said))
        if Stats.LINE.search(said):
            fail("without RARIDIZE_STATS the viewer printed its statistics")

        # One line for each file it wrote: the exports with their folder, seconds and c. The capture
        # and the S of its Ctrl+S may come in either order, as the window system delivers the key.
        picture = r", c = -?[\d.e-]+,-?[\d.e-]+, table = \d+,-?\d+,-?\d+"
        export = r"raridize: wrote %s/Frac%%d\.bmp and %s/Frac%%d\.txt in \d+\.\d\d s" % (
            re.escape(folder), re.escape(folder)) + picture
        expected = [export % (0, 0), re.escape("raridize: wrote " + capture) + picture, export % (1, 1)]
        lines = [line for line in said.splitlines() if line.startswith("raridize: ")]
        if len(lines) == 3 and re.fullmatch(expected[1], lines[2]):
            lines[1], lines[2] = lines[2], lines[1]
        if len(lines) != 3 or not all(re.fullmatch(e, line) for e, line in zip(expected, lines)):
            fail("what the viewer said of its files: %r" % said)
        # Before C and after it: the line's words make the same picture; the capture's too, as a
        # frame of the screen's size.
        render_again(julia_render, folder, lines[0], 0)
        render_again(julia_render, folder, lines[2], 1)
        words = re.search(r", c = (\S+), table = (\S+)$", lines[1]).groups()
        again = os.path.join(folder, "again-screen.bmp")
        subprocess.run([julia_render, "--size", "%dx%d" % (WIDTH, HEIGHT), "--bpp", "3", "--c", words[0], "--table",
                        words[1], "--out", again], check=True, capture_output=True, timeout=EXPORT_WAIT)
        with open(again, "rb") as made, open(capture, "rb") as shot:
            if made.read() != shot.read():
                fail("julia-render with %r does not make the capture again" % (words,))
    finally:
        stop_viewer(viewer)
    test_no_display(server, program, folder)


def test_help(server, program, folder, window_client):
    viewer = start_viewer(server, program, folder)
    try:
        past_the_box(server)
        for key, (x, y) in (("F1", (700, 500)), ("h", (300, 200))):
            server.xdotool("mousemove", 1024 - x, 768 - y)
            before = settled(server)
            server.xdotool("key", key)
            box = wait_for("the help box on " + key, lambda: found_by_title(server, "Raridize - Touches"))[0]
            wait_for("the help box to take the keyboard", lambda: server.has_keyboard(box))
            # The loop waits: the pointer moves and the set stays where it was around the box.
            geometry = dict(line.split("=", 1) for line in
                            server.run("xdotool", "getwindowgeometry", "--shell", str(box)).split())
            left, top = int(geometry["X"]), int(geometry["Y"])
            hidden = (left, top, left + int(geometry["WIDTH"]), top + int(geometry["HEIGHT"]))
            server.xdotool("mousemove", x, y)
            time.sleep(0.5)  # time enough for frames to come, were the loop running
            around, behind = server.screenshot(), before.copy()
            around.paste((0, 0, 0), hidden)
            behind.paste((0, 0, 0), hidden)
            if differs(around, behind):
                fail("the picture moved while the help box was up")
            server.xdotool("key", "Return")
            wait_for("the help box to go", lambda: not found_by_title(server, "Raridize - Touches"))
            wait_for("the picture to follow the pointer after the box", lambda: differs(server.screenshot(), before))
        server.xdotool("key", "Escape")
        if viewer.wait(timeout=DEADLINE) != 0:
            fail("the viewer ended with status %d" % viewer.returncode)
    finally:
        stop_viewer(viewer)


def test_no_display(server, program, folder):
    """No server, or a video driver that shows nothing: the message and status 1 (waiting for
    one would end at the deadline)."""
    nowhere = dict(os.environ, DISPLAY=":65000")
    nowhere.pop("WAYLAND_DISPLAY", None)
    nowhere.pop("XDG_RUNTIME_DIR", None)
    for env in (nowhere, dict(server.env, SDL_VIDEODRIVER="dummy"), dict(server.env, SDL_VIDEODRIVER="offscreen")):
        done = subprocess.run([program], cwd=folder, env=env, capture_output=True, text=True, timeout=DEADLINE)
        # One line: what the drivers and the system's display libraries said is set aside.
        if done.returncode != 1 or done.stderr != "raridize: cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)\n":
            fail("DISPLAY=%s SDL_VIDEODRIVER=%s: status %d, %r" % (env["DISPLAY"], env.get("SDL_VIDEODRIVER"),
                                                                 done.returncode, done.stderr))


def test_threads(server, program, folder, window_client):
    """Threads the system refuses (RARIDIZE_THREADS=256 in 1.2 GB of address space, too little for
    their stacks): the viewer draws on those that started, says so once, and ends as asked."""
    room = 1200000 * 1024

    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (room, room))
    viewer = subprocess.Popen([program], cwd=folder, env=dict(server.env, RARIDIZE_THREADS="256"),
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, preexec_fn=limited)
    try:
        past_the_box(server)
        server.xdotool("key", "Escape")
        status = viewer.wait(timeout=DEADLINE)
        said = viewer.stderr.read().decode(errors="replace")
    finally:
        stop_viewer(viewer)
    pool = re.findall(r"^raridize: only \d+ of 256 threads could start \(.+\); rendering on \d+$", said, re.M)
    if status != 0 or len(pool) != 1 or "terminate" in said:
        fail("RARIDIZE_THREADS=256 in %d KB: status %d, said %r" % (room // 1024, status, said))


class Stats:
    """The RARIDIZE_STATS lines of a viewer's standard error, as they come: (frames a second,
    ms computing, ms presenting)."""
    LINE = re.compile(r"raridize: (\d+) frames/s, ([\d.]+) ms computing, ([\d.]+) ms presenting a frame")

    def __init__(self, viewer):
        self.seconds = []
        self.reader = threading.Thread(target=self.read, args=(viewer.stderr,), daemon=True)
        self.reader.start()

    def read(self, stream):
        for line in stream:
            match = self.LINE.match(line.decode(errors="replace"))
            if match:
                self.seconds.append(tuple(float(group) for group in match.groups()))

    def after(self, count):
        """The seconds reported once `count` had been."""
        return self.seconds[count:]


def cpu_seconds(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def test_idle(server, program, folder, window_client):
    viewer = start_viewer(server, program, folder, RARIDIZE_STATS="1")
    stats = Stats(viewer)
    try:
        past_the_box(server)
        server.xdotool("mousemove", 300, 200)
        picture = settled(server)

        # Settled, the viewer draws nothing and costs almost nothing.
        reported = len(stats.seconds)
        before, started = cpu_seconds(viewer.pid), time.monotonic()
        time.sleep(5.0)
        share = (cpu_seconds(viewer.pid) - before) / (time.monotonic() - started)
        if share >= 0.05:
            fail("a settled viewer used %.1f %% of a core" % (100 * share))
        idle = stats.after(reported + 1)  # whole seconds since it settled
        if len(idle) < 3 or any(frames for frames, _, _ in idle):
            fail("a settled viewer still drew frames: %r" % idle)

        # Another window over it, then gone: the same picture, exactly.
        other = Client(server, window_client)
        try:
            other.ask("open popup 100 60 320 200", "opened")
            other.ask("draw 32 dib top", "drawn")
            wait_for("the other window on the screen", lambda: differs(server.screenshot(), picture))
            other.ask("close")
            other.quit()
        finally:
            if other.process.poll() is None:
                other.process.kill()
        wait_for("the picture again where the other window was", lambda: not differs(server.screenshot(), picture))
    finally:
        stop_viewer(viewer)


def test_moving(server, program, folder, window_client):
    width, height = 1920, 1080
    viewer = start_viewer(server, program, folder, RARIDIZE_STATS="1")
    stats = Stats(viewer)
    try:
        past_the_box(server)
        reported = len(stats.seconds)
        # Far jumps every 50 ms: c glides towards each, so every frame is new.
        moves = []
        for k in range(100):
            moves += ["mousemove", (k * 617) % width, (k * 331) % height, "sleep", "0.05"]
        server.xdotool(*moves)
        moving = [second for second in stats.after(reported)[1:-1] if second[0] > 0]  # whole seconds
        if len(moving) < 2:
            fail("too few seconds of moving reported: %r" % stats.seconds)
        frames, computing, presenting = max(moving)
        print("moving at %dx%d: %d frames a second, %.2f ms computing, %.2f ms presenting a frame" %
              (width, height, frames, computing, presenting))
        pause = 5.0
        # Presenting takes less than the pause; nothing but the three paces the loop. (Computing
        # depends on the machine's other work, presenting on the path to the screen.)
        if presenting >= pause:
            fail("presenting %.2f ms a frame, beside the %.0f ms pause" % (presenting, pause))
        if frames * (pause + computing + presenting) < 700:
            fail("%d frames a second of %.2f + %.2f + %.0f ms: something else paces the loop" %
                 (frames, computing, presenting, pause))
    finally:
        stop_viewer(viewer)


def our_processes(server):
    """Processes that hold the test's display in their environment, its server aside."""
    found = []
    mark = ("DISPLAY=" + server.env["DISPLAY"]).encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                if mark in f.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            pass
    return found


def test_signals(server, program, folder, window_client):
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGKILL):
        viewer = start_viewer(server, program, folder)
        try:
            wait_for_box(server)
            viewer.send_signal(number)
            viewer.wait(timeout=DEADLINE)
            wait_for("every window of the viewer to go after %s" % signal.Signals(number).name,
                     lambda: not server.run("xwininfo", "-root", "-children").count("\n     0x"))
            left = our_processes(server)
            if left:
                fail("after %s these remain: %r" % (signal.Signals(number).name, left))
        finally:
            stop_viewer(viewer)


def test_lost(server, program, folder, window_client):
    """The display server killed, with the viewer idle, with its Save dialog up, and in the middle
    of an export: status 1 and a line that says so; the export is finished first, its files
    whole and its line said before."""
    servers = [server]
    try:
        for when in ("idle", "dialog", "export"):
            if when != "idle":
                servers.append(Server())
            here = os.path.join(folder, when)
            os.mkdir(here)
            viewer = start_viewer(servers[-1], program, here)
            try:
                past_the_box(servers[-1])
                if when == "dialog":
                    servers[-1].xdotool("key", "ctrl+s")
                    servers[-1].find_window("Enregistrer")
                if when == "export":
                    servers[-1].xdotool("key", "s")
                    wait_for("the export under way", lambda: any("~" in n for n in os.listdir(here)),
                             timeout=EXPORT_WAIT)
                servers[-1].process.kill()
                servers[-1].process.wait(timeout=DEADLINE)
                status = viewer.wait(timeout=EXPORT_WAIT)
                said = [line for line in viewer.stderr.read().decode().splitlines() if line.startswith("raridize: ")]
                lost = [line for line in said if line.startswith("raridize: lost the display: ")]
                if status != 1 or len(lost) != 1 or said[-1] != lost[0]:
                    fail("the server gone (%s): status %d, %r" % (when, status, said))
                if when == "export":
                    wrote = r"raridize: wrote %s/Frac0\.bmp and %s/Frac0\.txt in .*" % ((re.escape(here),) * 2)
                    if len(said) != 2 or not re.fullmatch(wrote, said[0]):
                        fail("the server gone in the middle of an export: the viewer said %r" % said)
                    whole = file_of_size(os.path.join(here, "Frac0.bmp"), S_BITMAP_BYTES)() and lines_of(
                        os.path.join(here, "Frac0.txt")) == 3075
                    if not whole or strays(here, ["Frac0.bmp", "Frac0.txt"]):
                        fail("the export's files after the server went: %r" % os.listdir(here))
            finally:
                stop_viewer(viewer)
    finally:
        for other in servers[1:]:
            other.stop()


def said_lines(viewer):
    """What the viewer has said on standard error so far, read as it comes."""
    lines = []

    def read():
        for line in viewer.stderr:
            lines.append(line.decode().rstrip("\n"))
    threading.Thread(target=read, daemon=True).start()
    return lines


def wait_said(what, lines, pattern, timeout=DEADLINE):
    """Waits for a line the viewer said that matches `pattern`."""
    try:
        wait_for(what, lambda: any(re.fullmatch(pattern, line) for line in lines), timeout=timeout)
    except AssertionError:
        fail("%s: the viewer said %r" % (what, lines))


def strays(folder, expected):
    return sorted(set(os.listdir(folder)) - set(expected))


def ready_for_keys(server):
    """Past the start-up box, the pointer on the viewer, the picture settled: as the session
    starts its keys."""
    past_the_box(server)
    server.xdotool("mousemove", 300, 200)
    settled(server)


def test_files(server, program, folder, window_client):
    test_full_folder(server, program, folder)
    test_signal_during_export(server, program, folder)


def test_full_folder(server, program, folder):
    """S, and Ctrl+S with its S, in a folder on a full 2 MB tmpfs: nothing is written but lines that
    say so, and the old Frac0.bmp stands."""
    if os.geteuid() != 0:
        print("window.viewer.files: the full file system takes root to mount: skipped")
        return
    full = os.path.join(folder, "full")
    os.mkdir(full)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", full], check=True)
    viewer = None
    try:
        with open(os.path.join(full, "Frac0.bmp"), "wb") as f:
            f.write(b"precious")
        viewer = start_viewer(server, program, full)
        said = said_lines(viewer)
        ready_for_keys(server)
        server.xdotool("key", "s")
        no_space = r"raridize: could not write %s/Frac%d\.bmp and %s/Frac%d\.txt: Frac%d\.(bmp|txt): No space left on device"
        wait_said("the export's failure said", said, no_space % (re.escape(full), 0, re.escape(full), 0, 0),
                  timeout=EXPORT_WAIT)
        close_failure_boxes(server, 1)
        # The export's last pause drops the keys pressed in it: Ctrl+S once the loop runs again.
        before = settled(server)
        server.xdotool("mousemove", 700, 500)
        wait_for("the picture to follow the pointer after the box", lambda: differs(server.screenshot(), before))
        name = capture_as(server, os.path.join(full, "screen"))
        wait_said("the capture's failure said", said,
                  re.escape("raridize: could not write %s.bmp: No space left on device" % name))
        # The capture's box, then the export's; or, when the viewer took a message ahead of the
        # key-down and so ran the export first, the capture's box above the export's.
        close_failure_boxes(server, 1)
        wait_for("the dialog to go", lambda: not server.window_named("Enregistrer"))
        wait_said("the failure of the S of Ctrl+S said", said,
                  no_space % (re.escape(full), 1, re.escape(full), 1, 1), timeout=EXPORT_WAIT)
        close_failure_boxes(server, 1)
        server.xdotool("key", "Escape")
        if viewer.wait(timeout=EXPORT_WAIT) != 0:
            fail("the viewer ended with status %d" % viewer.returncode)
        wrote = [line for line in said if not re.fullmatch(r"raridize: could not write .*", line)]
        if wrote:
            fail("on a full file system the viewer said %r" % wrote)
        with open(os.path.join(full, "Frac0.bmp"), "rb") as f:
            if f.read() != b"precious":
                fail("a failed export changed the Frac0.bmp that stood")
        if strays(full, ["Frac0.bmp"]):
            fail("left on the full file system: %s" % strays(full, ["Frac0.bmp"]))
    finally:
        if viewer is not None:
            stop_viewer(viewer)
        subprocess.run(["umount", "-l", full])


def close_failure_boxes(server, count):
    """Closes `count` boxes that say a file was not written, the one with the keyboard first. A box
    that a box above it had covered gets the keyboard back as a click gives it."""
    for _ in range(count):
        wait_for("the failure's box", lambda: found_by_title(server, "Raridize - Erreur"), timeout=EXPORT_WAIT)

        def with_keyboard():
            return next((box for box in found_by_title(server, "Raridize - Erreur") if server.has_keyboard(box)),
                        None)
        try:
            box = wait_for("a failure's box to take the keyboard", with_keyboard, timeout=DEADLINE / 4)
        except AssertionError:
            box = found_by_title(server, "Raridize - Erreur")[-1]
            server.xdotool("windowfocus", "--sync", box)
            wait_for("the failure's box to take the keyboard", lambda: server.has_keyboard(box))
        server.xdotool("key", "Return")
        wait_for("the failure's box to go", lambda: box not in found_by_title(server, "Raridize - Erreur"))


def test_installed(server, program, folder, window_client):
    """The viewer copied into a folder that its user (nobody) cannot write, as an installed
    program is: the first Save dialog opens in the user's pictures folder, where a name typed
    alone lands; without one, in the home folder."""
    if os.geteuid() != 0:
        print("window.viewer.installed: running as another user takes root: skipped")
        sys.exit(SKIPPED)
    installed = os.path.join(folder, "bin")
    os.mkdir(installed)
    copy = os.path.join(installed, "raridize")
    subprocess.run(["cp", program, copy], check=True)
    os.chmod(installed, 0o555)
    os.chmod(folder, 0o755)
    for pictures, where in (("Images", "the pictures folder"), (None, "the home folder")):
        home = tempfile.mkdtemp(dir=folder)
        os.makedirs(os.path.join(home, ".config"))
        if pictures:
            os.mkdir(os.path.join(home, pictures))
            with open(os.path.join(home, ".config", "user-dirs.dirs"), "w") as f:
                f.write('XDG_PICTURES_DIR="$HOME/%s"\n' % pictures)
        subprocess.run(["chown", "-R", "nobody:nogroup", home], check=True)
        env = {key: value for key, value in server.env.items() if not key.startswith("XDG_")}
        env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        viewer = subprocess.Popen(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", copy], cwd=home,
                                  env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            ready_for_keys(server)
            capture_as(server, "first")
            shot = os.path.join(home, pictures or "", "first.bmp")
            wait_for("the capture in %s" % where, file_of_size(shot, CAPTURE_BYTES), timeout=EXPORT_WAIT)
            wait_for("the S of Ctrl+S", file_of_size(os.path.join(home, "Frac0.bmp"), S_BITMAP_BYTES),
                     timeout=EXPORT_WAIT)
            server.xdotool("key", "Escape")
            if viewer.wait(timeout=EXPORT_WAIT) != 0:
                fail("the installed viewer ended with status %d: %r" % (viewer.returncode, viewer.stderr.read()))
        finally:
            stop_viewer(viewer)
        if os.listdir(installed) != ["raridize"]:
            fail("the program's folder holds %r" % os.listdir(installed))


def test_signal_during_export(server, program, folder):
    """SIGINT, SIGQUIT, SIGTERM or SIGHUP while an export is written: the viewer ends by that
    signal, its temporary files are gone, and the Frac0.bmp that stood before stands."""
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # SIGQUIT's end leaves no core file beside them
    for number in (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGHUP):
        here = os.path.join(folder, "signal-%d" % number)
        os.mkdir(here)
        with open(os.path.join(here, "Frac0.bmp"), "wb") as f:
            f.write(b"precious")
        viewer = start_viewer(server, program, here)
        try:
            ready_for_keys(server)
            server.xdotool("key", "s")

            def writing():
                temporary = [n for n in os.listdir(here) if "~" in n]
                return len(temporary) == 2 and any(os.path.getsize(os.path.join(here, n)) > 100000
                                                   for n in temporary if n.startswith("Frac0.bmp~"))
            wait_for("the export under way", writing, timeout=EXPORT_WAIT)
            viewer.send_signal(number)
            status = viewer.wait(timeout=DEADLINE)
        finally:
            stop_viewer(viewer)
        if status != -number:
            fail("after %s the viewer ended with status %d" % (signal.Signals(number).name, status))
        with open(os.path.join(here, "Frac0.bmp"), "rb") as f:
            if f.read() != b"precious":
                fail("%s: the Frac0.bmp that stood was changed" % signal.Signals(number).name)
        if strays(here, ["Frac0.bmp"]):
            fail("%s left %s" % (signal.Signals(number).name, strays(here, ["Frac0.bmp"])))
        wait_for("every window of the viewer to go", lambda: not found_by_title(server, "Raridize"))


def test_zoom(server, program, folder, julia_render):
    viewer = start_viewer(server, program, folder)
    try:
        past_the_box(server)
        server.xdotool("mousemove", 300, 200)
        first = settled(server)
        # Three notches in at the pointer and three out again: the first frame, bit for bit.
        server.xdotool("click", "--repeat", 3, "--delay", 50, 4)
        wait_for("the wheel to zoom", lambda: differs(server.screenshot(), first))
        settled(server)
        server.xdotool("click", "--repeat", 3, "--delay", 50, 5)
        wait_for("the wheel out again to give the first frame", lambda: not differs(server.screenshot(), first),
                 timeout=EXPORT_WAIT)
        # In, then + of both keyboards and an arrow: a zoomed view off the centre.
        server.xdotool("click", "--repeat", 4, "--delay", 50, 4)
        server.xdotool("key", "plus", "KP_Add", "Right", "Down")
        wait_for("the keys to zoom", lambda: differs(server.screenshot(), first))
        zoomed = settled(server)
        capture = capture_as(server, os.path.join(folder, "zoomed")) + ".bmp"
        wait_for(capture, file_of_size(capture, CAPTURE_BYTES))
        with Image.open(capture) as image:
            if differs(image.convert("RGB"), zoomed):
                fail("the capture is not the zoomed picture on the screen")
        wait_for("the dialog to go", lambda: not server.window_named("Enregistrer"))
        wait_for("Frac0.txt, the S of Ctrl+S", lambda: os.path.exists(os.path.join(folder, "Frac0.txt")) and
                 lines_of(os.path.join(folder, "Frac0.txt")) == 3075, timeout=EXPORT_WAIT)
        server.xdotool("key", "Home")  # the screen may stand a moment yet: the export's pause
        wait_for("Home to give the first frame again", lambda: not differs(server.screenshot(), first),
                 timeout=EXPORT_WAIT)
        server.xdotool("key", "Escape")
        status = viewer.wait(timeout=DEADLINE)
        said = viewer.stderr.read().decode()
        if status != 0:
            fail("the viewer ended with status %d: %s" % (status, said))
        # The capture's line: c, table, view and limit, from which julia-render makes it again.
        line = [line for line in said.splitlines() if line.startswith("raridize: wrote " + capture)]
        match = re.search(r", c = (\S+), table = (\S+), view = (\S+), limit = (\d+)$", line[0] if line else "")
        if not match:
            fail("no view and limit on the capture's line: %r" % said)
        again = os.path.join(folder, "again.bmp")
        subprocess.run([julia_render, "--size", "%dx%d" % (WIDTH, HEIGHT), "--bpp", "3", "--c", match.group(1),
                        "--table", match.group(2), "--view", match.group(3), "--limit", match.group(4), "--out",
                        again], check=True, capture_output=True, timeout=EXPORT_WAIT)
        with open(again, "rb") as made, open(capture, "rb") as shot:
            if made.read() != shot.read():
                fail("julia-render with %r does not make the zoomed capture again" % (match.groups(),))
        # The export of the same Ctrl+S keeps the first view and its limit.
        render_again(julia_render, folder, [line for line in said.splitlines() if "Frac0.bmp" in line][0], 0)
    finally:
        stop_viewer(viewer)


def test_keyboard(server, program, folder, window_client):
    """Under a window manager (openbox), every key to whatever has the keyboard: after the start-up
    box, the help box, the box of a failed export and the Save dialog, the viewer's window has the
    keyboard again by itself, and the next key counts."""
    viewer = start_viewer(server, program, folder)
    try:
        ready_for_keys(server)  # the start-up box, closed with Return; the keys count once the set is drawn

        def has_keyboard():  # (GTK's leader window, never shown, has the viewer's title too)
            return any(server.has_keyboard(window) for window in found_by_title(server, "Raridize"))

        def next_key_counts(after, key, what, probe):
            wait_for("the viewer to have the keyboard " + after, has_keyboard)
            server.xdotool("key", key)
            wait_for("%s %s (%s)" % (what, after, key), probe, timeout=EXPORT_WAIT)

        def help_opens(after):
            next_key_counts(after, "F1", "the help box", lambda: found_by_title(server, "Raridize - Touches"))
            box = found_by_title(server, "Raridize - Touches")[0]
            wait_for("the help box to take the keyboard", lambda: server.has_keyboard(box))
            server.xdotool("key", "Return")
            wait_for("the help box to go", lambda: not found_by_title(server, "Raridize - Touches"))

        next_key_counts("after the start-up box", "s", "an export",
                        file_of_size(os.path.join(folder, "Frac0.bmp"), S_BITMAP_BYTES))
        wait_for("Frac0.txt", lambda: lines_of(os.path.join(folder, "Frac0.txt")) == 3075, timeout=EXPORT_WAIT)
        help_opens("after the export")
        help_opens("after the help box")
        os.mkdir(os.path.join(folder, "Frac1.txt"))  # the next export cannot be written
        server.xdotool("key", "s")
        box = wait_for("the failure's box", lambda: found_by_title(server, "Raridize - Erreur"), timeout=EXPORT_WAIT)[0]
        wait_for("the failure's box to take the keyboard", lambda: server.has_keyboard(box))
        server.xdotool("key", "Return")
        wait_for("the failure's box to go", lambda: not found_by_title(server, "Raridize - Erreur"))
        help_opens("after the box of a failed export")
        wait_for("the viewer to have the keyboard before Ctrl+S", has_keyboard)
        capture = capture_as(server, os.path.join(folder, "screen")) + ".bmp"
        wait_for(capture, file_of_size(capture, CAPTURE_BYTES))
        wait_for("the dialog to go", lambda: not server.window_named("Enregistrer"))
        wait_for("Frac2.txt, the S of Ctrl+S", lambda: os.path.exists(os.path.join(folder, "Frac2.txt")) and
                 lines_of(os.path.join(folder, "Frac2.txt")) == 3075, timeout=EXPORT_WAIT)
        help_opens("after the Save dialog")
        wait_for("the viewer to have the keyboard before Escape", has_keyboard)
        server.xdotool("key", "Escape")
        if viewer.wait(timeout=EXPORT_WAIT) != 0:
            fail("the viewer ended with status %d" % viewer.returncode)
    finally:
        stop_viewer(viewer)


def test_eight(server, program, folder, window_client):
    viewer = start_viewer(server, program, folder)
    try:
        # (GTK 3 draws nothing on such a screen: the box is there, and takes Return, unseen.)
        past_the_box(server, least=1)
        server.xdotool("mousemove", 300, 200)
        picture = settled(server)
        # A pixel of one byte is the blue of its colour, and a quarter of the colour tables have
        # one blue for all (amplitude 7): new colours until the set shows.
        for _ in range(12):
            if colours(picture) >= 8:
                break
            server.xdotool("key", "c")
            try:
                wait_for("new colours", lambda: colours(server.screenshot()) >= 8, timeout=2.0)
            except AssertionError:
                pass  # a blue as flat as the last: once more
            picture = settled(server)
        greys = set(colour for _, colour in picture.getcolors(WIDTH * HEIGHT))
        if len(greys) < 8 or any(r != g or g != b for r, g, b in greys):
            fail("an 8-bit screen shows %d colours, not the set in greys: %r" % (len(greys), sorted(greys)[:8]))
        capture = capture_as(server, os.path.join(folder, "grey")) + ".bmp"
        wait_for(capture, file_of_size(capture, 54 + 1024 + WIDTH * HEIGHT))
        with Image.open(capture) as image:
            if image.mode not in ("P", "L") or image.size != (WIDTH, HEIGHT):
                fail("the capture of an 8-bit screen reads as %s %s" % (image.size, image.mode))
            # The screen's colour map may lack a few greys (Xvfb's keeps some cells for itself):
            # the screen shows the nearest, a level away.
            off = max(ImageChops.difference(image.convert("RGB"), picture).getextrema(), key=lambda band: band[1])[1]
            if off > 1:
                fail("the capture of an 8-bit screen is not the picture on it: greys %d apart" % off)
    finally:
        stop_viewer(viewer)


def main():
    group, program, window_client, julia_render = sys.argv[1], *(os.path.abspath(path) for path in sys.argv[2:5])
    with tempfile.TemporaryDirectory() as folder:
        screens = {"moving": "1920x1080x24", "eight": "%dx%dx8" % (WIDTH, HEIGHT)}
        server = Server(screen=screens.get(group, "%dx%dx24" % (WIDTH, HEIGHT)), managed=group == "keyboard")
        try:
            if group in ("session", "zoom"):
                globals()["test_" + group](server, program, folder, julia_render)
            else:
                globals()["test_" + group](server, program, folder, window_client)
        finally:
            server.stop()
    print("window.viewer.%s: 1 passed, 0 failed" % group)


if __name__ == "__main__":
    main()
