#!/usr/bin/env python3
"""dialog_words_test.py — the Linux dialogs speak French whatever the user's language.

Usage: dialog_words_test.py DIALOG_WORDS. Runs dialog_words on its own Xvfb in several languages
and reads what the dialogs' widgets hold: the Save dialog's buttons "_Enregistrer" and "_Annuler",
GTK's other words in French, the box's one button "OK"; the program's other threads meanwhile
keep the system's reasons in the user's language (English without one); once the dialogs are gone,
the language and locale as they were before. Last, a name typed and taken at once while the
chooser's own work still holds it: the path comes back, and the chooser stays whole for that work.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_test import DEADLINE, Server, fail  # noqa: E402

ENGLISH = {"_Save", "_Cancel", "_Name:", "Name", "Home", "Desktop", "Other Locations", "Size", "Modified", "_Create",
           "Recent", "Computer", "Connect to _Server"}

CASES = [  # (environment, arguments, the LANGUAGE and LC_MESSAGES it has after the dialogs)
    ({}, [], "(unset) C"),
    ({"LANGUAGE": "de"}, [], "de C"),
    ({"LANG": "C.UTF-8", "LANGUAGE": "de"}, ["--user-locale"], "de C.UTF-8"),
    ({"LC_ALL": "C.UTF-8", "LANGUAGE": "en_GB:en"}, ["--user-locale"], "en_GB:en C.UTF-8"),
]
NO_SPACE = "No space left on device"


def main():
    probe = os.path.abspath(sys.argv[1])
    server = Server()
    try:
        for extra, arguments, after in CASES:
            env = {key: value for key, value in server.env.items()
                   if not key.startswith("LC_") and key not in ("LANG", "LANGUAGE")}
            env.update(extra)
            done = subprocess.run([probe] + arguments, env=env, capture_output=True, text=True,
                                  timeout=6 * DEADLINE)
            said = "%s: %r" % (extra, done.stdout + done.stderr)
            dialogs = {}
            for line in done.stdout.splitlines():
                kind, _, words = line.partition(" ")
                if kind == "dialog":
                    current = dialogs.setdefault(words, {"button": [], "label": []})
                elif kind in ("button", "label"):
                    current[kind].append(words)
            save, box = dialogs.get("Enregistrer"), dialogs.get("Raridize - Touches")
            if done.returncode != 0 or not save or not box:
                fail("the dialogs did not come: " + said)
            if "_Enregistrer" not in save["button"] or "_Annuler" not in save["button"]:
                fail("the Save dialog's buttons are %r in %s" % (save["button"], extra))
            if "_Nom\u00a0:" not in save["label"] or ENGLISH & set(save["button"] + save["label"]):
                fail("the Save dialog's words are not French in %s: %r" % (extra, save))
            if box["button"] != ["OK"]:
                fail("the box's buttons are %r in %s" % (box["button"], extra))
            reasons = [line for line in done.stdout.splitlines() if line.startswith("reason ")]
            if len(reasons) != 4 or len(set(reasons)) != 1 or (not arguments and reasons[0] != "reason " + NO_SPACE):
                fail("the system's reasons change with the dialogs in %s: %r" % (extra, reasons))
            typed = [line for line in done.stdout.splitlines() if line.startswith("typed ")]
            if len(typed) != 1 or not typed[0].startswith("typed 1 /") or not typed[0].endswith("/photo"):
                fail("the typed name came back as %r in %s: %r" % (typed, extra, done.stderr))
            if "chooser whole" not in done.stdout.splitlines():
                fail("the Save dialog tore its chooser down under its pending work in %s: %r" % (extra, said))
            if "after %s LC_MESSAGES=%s" % (("LANGUAGE=" + after.split()[0]), after.split()[1]) not in done.stdout:
                fail("the language is not given back: " + said)
    finally:
        server.stop()
    print("window.dialog-words: 1 passed, 0 failed")


if __name__ == "__main__":
    main()
