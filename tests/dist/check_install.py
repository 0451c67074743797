"""check_install.py — what `cmake --install` and `cpack -G DEB` make of a Linux build, read by the
tools a desktop and Debian use: the programs answer with the project's version, the desktop entry
passes desktop-file-validate, every icon is a picture of its size (the small ones in a few
colours), the man pages render without warnings and name every option, the package depends on the
libraries the programs link, lintian finds no error and no warning in it, and its copyright file
grants the MIT licence in Debian's machine-readable format, naming the third-party code inside
with its licence.

Usage: check_install.py CMAKE CPACK BUILD SCRATCH VERSION
Depends on: desktop-file-validate (desktop-file-utils), man (man-db), dpkg-deb
and dpkg-shlibdeps (dpkg-dev), file, lintian, Python's PIL.
"""
import os
import re
import shutil
import subprocess
import sys

from PIL import Image

cmake, cpack, build, scratch, version = sys.argv[1:6]
shutil.rmtree(scratch, ignore_errors=True)
prefix = os.path.join(scratch, "prefix")
failures = []


def run(*command, **options):
    return subprocess.run(command, capture_output=True, text=True, check=False, **options)


def check(condition, message):
    if not condition:
        failures.append(message)


installed = run(cmake, "--install", build, "--prefix", prefix)
if installed.returncode != 0:
    sys.exit("cmake --install failed:\n" + installed.stderr)

for program in ("raridize", "julia-render"):
    answer = run(os.path.join(prefix, "bin", program), "--version")
    check(answer.returncode == 0 and answer.stdout == "%s %s\n" % (program, version),
          "%s --version: %r" % (program, answer.stdout))

entry = os.path.join(prefix, "share", "applications", "raridize.desktop")
validated = run("desktop-file-validate", entry)
check(validated.returncode == 0 and validated.stdout == "", "desktop-file-validate: " + validated.stdout)
with open(entry, encoding="utf-8") as text:
    fields = dict(line.rstrip("\n").split("=", 1) for line in text if "=" in line)
check("Graphics" in fields.get("Categories", "").split(";"), "the desktop entry is not in Graphics")
check(fields.get("Exec") == "raridize" and fields.get("Icon") == "raridize", "desktop entry: %r" % fields)

for size in (16, 24, 32, 48, 64, 128, 256):
    path = os.path.join(prefix, "share", "icons", "hicolor", "%dx%d" % (size, size), "apps", "raridize.png")
    if not os.path.exists(path):
        failures.append("no %d x %d icon" % (size, size))
        continue
    with Image.open(path) as icon:
        check(icon.format == "PNG" and icon.size == (size, size), "%s: %s %s" % (path, icon.format, icon.size))
        colours = icon.convert("RGB").getcolors(size * size)
        check(len(colours) >= 4, "the %d x %d icon shows no set" % (size, size))
        # The small ones are drawn for their size: a few flat colours, no downscaled blur.
        check(size > 32 or len(colours) <= 8, "the %d x %d icon has %d colours" % (size, size, len(colours)))

# Every option that julia-render's --help lists is in its man page, and every key in the viewer's.
usage = run(os.path.join(prefix, "bin", "julia-render"), "--help").stdout
pages = {"julia-render": set(re.findall(r"^  (--[a-z0-9]+)", usage, re.M)),
         "raridize": {"--help", "--version", "Escape", "Ctrl+S", "Frac0.bmp", "RARIDIZE_THREADS", "RARIDIZE_STATS",
                      "Raridize - Erreur", "XDG_PICTURES_DIR", "lost the display", "cannot open a display"}}
check(len(pages["julia-render"]) >= 15, "julia-render --help lists few options: %r" % usage)
pages["julia-render"] |= {"-pix_fmt yuv420p"}  # its video example makes a file that players open
for page, words in pages.items():
    path = os.path.join(prefix, "share", "man", "man1", page + ".1.gz")
    shown = run("man", "--warnings", "-l", path, env=dict(os.environ, MANWIDTH="100", MAN_KEEP_FORMATTING=""))
    check(shown.returncode == 0 and shown.stderr == "", "man %s: %s" % (page, shown.stderr))
    text = " ".join(shown.stdout.replace("\u2010", "-").replace("\u2212", "-").split())
    for word in words:
        check(word in text, "the man page of %s lacks %s" % (page, word))

packaged = run(cpack, "-G", "DEB", "-B", os.path.join(scratch, "package"), "--config",
               os.path.join(build, "CPackConfig.cmake"))
debs = [name for name in os.listdir(os.path.join(scratch, "package"))
        if name.endswith(".deb")] if packaged.returncode == 0 else []
if len(debs) != 1:
    sys.exit("cpack -G DEB made no package:\n" + packaged.stdout + packaged.stderr)
deb = os.path.join(scratch, "package", debs[0])
check(debs[0].startswith("raridize_%s_" % version), "package name " + debs[0])
depends = run("dpkg-deb", "-f", deb, "Depends").stdout
for library in ("libsdl2-2.0-0", "libgtk-3-0", "libstdc++6"):
    check(library in depends, "the package does not depend on %s: %s" % (library, depends))
# Debian's own checks of a package: no error and no warning.
linted = run("lintian", "--fail-on", "error,warning", deb)
check(linted.returncode == 0, "lintian: %s%s" % (linted.stdout, linted.stderr))
contents = run("dpkg-deb", "-c", deb).stdout
for path in ("./usr/bin/raridize", "./usr/bin/julia-render", "./usr/share/applications/raridize.desktop",
             "./usr/share/icons/hicolor/256x256/apps/raridize.png", "./usr/share/man/man1/julia-render.1.gz",
             "./usr/share/doc/raridize/changelog.gz", "./usr/share/doc/raridize/copyright"):
    check(path in contents, "the package lacks " + path)

# The copyright file: paragraphs of Debian's format, a licence for every file, each licence that a
# Files paragraph names given in full in a paragraph of its own, stb_image_write among the files.
with open(os.path.join(prefix, "share", "doc", "raridize", "copyright"), encoding="utf-8") as text:
    paragraphs = [dict(re.findall(r"^([A-Za-z-]+): ?(.*(?:\n .*)*)", block, re.M)) for block in text.read().split("\n\n")]
check(paragraphs[0].get("Format", "").endswith("/copyright-format/1.0/"), "copyright: no Format: %r" % paragraphs[0])
files = [block for block in paragraphs if "Files" in block]
named = {name for block in files for name in re.split(r" or | and ", block.get("License", "").split("\n")[0])}
given = {block["License"].split("\n")[0] for block in paragraphs if "Files" not in block and "License" in block}
check(files and files[0]["Files"] == "*" and files[0].get("License") == "Expat"
      and "The Raridize developers" in files[0].get("Copyright", ""), "copyright: ours is not MIT: %r" % files[:1])
check(any("stb_image_write" in block["Files"] and "Sean Barrett" in block.get("Copyright", "") for block in files),
      "copyright: stb_image_write is not named")
check(named and named <= given, "copyright: licences named but not given: %r" % (named - given))
check(all(len(block.get("License", "").split("\n")) > 5 for block in paragraphs if "Files" not in block and "License" in block),
      "copyright: a licence paragraph without its text")

shutil.rmtree(scratch, ignore_errors=True)
if failures:
    sys.exit("\n".join(failures))
print("installed and packaged: programs, desktop entry, %d icons, man pages, %s" % (7, debs[0]))
