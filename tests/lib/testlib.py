"""What the Python tests share, as the shell tests share tests/lib/test-lib.sh.

CAPTION, RECTS   the window's caption, and each control's (x, y, width,
                 height) by name, read once from ui/Unit1.ui
PROGRAM          the program's name: its application on the accessibility
                 bus and the error box's caption
Checks           counts checks and prints them as the shell tests do:
                 check(what, ok, seen) prints "ok   WHAT" or "FAIL WHAT: SEEN";
                 finish(name) prints "NAME: P passed, F failed" and returns
                 the exit status, 0 only if something passed and nothing failed
wait_for(find, seconds)
                 calls find every tenth of a second until it gives something
                 (an exception counts as nothing), and returns it, or None
application()    the program's application on the accessibility bus, or None
"""

import pathlib
import time
import xml.etree.ElementTree as ElementTree

PROGRAM = "mandelbrot"


def _read_form():
    form = ElementTree.parse(pathlib.Path(__file__).resolve().parents[2] / "ui" / "Unit1.ui").getroot().find("widget")
    rects = {}
    for widget in form.iter("widget"):
        rect = widget.find("property[@name='geometry']/rect")
        if rect is not None:
            rects[widget.get("name")] = tuple(int(rect.find(side).text) for side in ("x", "y", "width", "height"))
    return form.find("property[@name='windowTitle']/string").text, rects


CAPTION, RECTS = _read_form()


class Checks:
    def __init__(self, show_passes=True):
        self.passed = self.failed = 0
        self.show_passes = show_passes

    def check(self, what, ok, seen=""):
        ok = bool(ok)
        if ok:
            self.passed += 1
            if self.show_passes:
                print("ok   " + what)
        else:
            self.failed += 1
            print("FAIL " + what + (f": {seen!r}" if seen != "" else ""))
        return ok

    def finish(self, name):
        print(f"{name}: {self.passed} passed, {self.failed} failed")
        return 0 if self.passed and not self.failed else 1


def wait_for(find, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            found = find()
        except Exception:  # the tree may change under us while the program starts
            found = None
        if found:
            return found
        time.sleep(0.1)
    return None


def application():
    import pyatspi  # Debian's, which only the accessibility tests need

    desktop = pyatspi.Registry.getDesktop(0)
    for n in range(desktop.childCount):
        app = desktop.getChildAtIndex(n)
        if app is not None and app.name == PROGRAM:
            return app
    return None
