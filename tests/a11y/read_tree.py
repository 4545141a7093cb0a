"""Reads the running window's accessible tree over AT-SPI, as a screen reader
would, and checks what a user without sight is told. Clicks and keys are
real ones, from xdotool."""

import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib
from testlib import CAPTION, Checks, application, wait_for

ENTRIES = [("Pmin", "-1"), ("Pmax", "0"), ("Qmin", "-1"), ("Qmax", "1")]

checks = Checks()
check = checks.check


# Roles are compared by their number: their names change between releases of
# at-spi2-core ("push button" became "button" in 2.53.1).
def descendants(node, role):
    return pyatspi.findAllDescendants(node, lambda o: o.getRole() == role)


def click(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    # Not --sync: it waits long for a move to where the pointer already is.
    subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2),
                    "sleep", "0.1", "click", "1"], check=True)


def frame_of(app):
    for n in range(app.childCount):
        child = app.getChildAtIndex(n)
        if child is not None and child.name == CAPTION:
            return child
    return None


def alert_of(app):
    children = (app.getChildAtIndex(n) for n in range(app.childCount))
    return next((c for c in children if c is not None and c.getRole() == pyatspi.ROLE_ALERT), None)


def run_loop_until(done, seconds):
    loop = GLib.MainLoop()
    deadline = time.monotonic() + seconds

    def poll():
        if done() or time.monotonic() > deadline:
            loop.quit()
            return False
        return True

    GLib.timeout_add(50, poll)
    loop.run()


def labelled_by(node):
    names = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [relation.getTarget(n).name for n in range(relation.getNTargets())]
    return names


def main():
    app = wait_for(application)
    if app is None:
        print("FAIL the program never joined the accessibility bus")
        return 1
    frame = wait_for(lambda: frame_of(app))
    check("the window is a frame named by its caption",
          frame is not None and frame.getRole() == pyatspi.ROLE_FRAME, frame and frame.getRoleName())
    if frame is None:
        return 1

    entries = descendants(frame, pyatspi.ROLE_TEXT)
    by_name = {e.name: e for e in entries}
    for label, text in ENTRIES:
        entry = by_name.get(label)
        check(f"an entry is named {label}", entry is not None, sorted(by_name))
        if entry is not None:
            check(f"{label} shows {text}", entry.queryText().getText(0, -1) == text,
                  entry.queryText().getText(0, -1))
            check(f"{label}'s entry is labelled by its label", labelled_by(entry) == [label],
                  labelled_by(entry))

    buttons = descendants(frame, pyatspi.ROLE_PUSH_BUTTON)
    check("the button is named Рисовать", [b.name for b in buttons] == ["Рисовать"],
          [b.name for b in buttons])
    bars = descendants(frame, pyatspi.ROLE_PROGRESS_BAR)
    check("the progress bar is named", len(bars) == 1 and bars[0].name == "Ход рисования",
          [b.name for b in bars])
    images = descendants(frame, pyatspi.ROLE_IMAGE)
    check("the picture is one named image", len(images) == 1 and images[0].name == "Рисунок",
          [i.name for i in images])
    if not (buttons and bars and images):
        return 1
    image, bar, button = images[0], bars[0], buttons[0]
    check("before a draw the picture is described as empty",
          image.description == "Пусто: ещё ничего не нарисовано", image.description)
    check("the bar stands at 0", bar.queryValue().currentValue == 0, bar.queryValue().currentValue)

    # A draw: the picture's description changes, with the event for it.
    heard = []

    def on_description(event):
        if event.source == image:
            heard.append(event.source.description)

    # The bar's value is heard as often as the bar is painted (once a display
    # frame at most), not for each of the hundred positions it is given.
    values = []

    def on_value(event):
        if event.source == bar:
            values.append(bar.queryValue().currentValue)

    pyatspi.Registry.registerEventListener(on_description, "object:property-change:accessible-description")
    pyatspi.Registry.registerEventListener(on_value, "object:property-change:accessible-value")
    click(button)
    run_loop_until(lambda: heard, 10)
    expected = "Множество Мандельброта: p от -1 до 0, q от -1 до 1"
    check("a draw announces the new description", heard[-1:] == [expected], heard)
    check("the bar's value is heard a few times, not a hundred", 0 < len(values) < 50 and values[-1] == 100, values)
    check("after a draw the picture describes its rectangle", image.description == expected, image.description)
    check("the bar stands at 100", bar.queryValue().currentValue == 100, bar.queryValue().currentValue)

    # Another rectangle, typed in as a user would: the description follows.
    pmax = by_name["Pmax"]
    click(pmax)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+a"], check=True)
    subprocess.run(["xdotool", "type", "--delay", "20", "--", "-0.5"], check=True)
    heard.clear()
    click(button)
    run_loop_until(lambda: heard, 10)
    expected = "Множество Мандельброта: p от -1 до -0.5, q от -1 до 1"
    check("a second draw describes the new rectangle", heard[-1:] == [expected] and image.description == expected,
          (heard, image.description))

    # A bad entry: the error box is an alert whose text and button can be read.
    click(pmax)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+a"], check=True)
    subprocess.run(["xdotool", "type", "--delay", "20", "--", "abc"], check=True)
    click(button)
    alert = wait_for(lambda: alert_of(app), 10)
    check("a refused entry brings up an alert", alert is not None)
    if alert is not None:
        message = "'abc' is not a valid floating point value."
        texts = [alert.name, alert.description] + [o.name for o in descendants(alert, pyatspi.ROLE_LABEL)]
        for o in descendants(alert, pyatspi.ROLE_TEXT):
            texts.append(o.queryText().getText(0, -1))
        check("the alert's message can be read", message in texts, texts)
        named = [o.name for o in descendants(alert, pyatspi.ROLE_TEXT)]
        check("the alert's text is named with its message", named == [message], named)
        icons = [o.name for o in descendants(alert, pyatspi.ROLE_IMAGE)]
        check("the alert's icon is named", icons == ["Ошибка"], icons)
        alert_buttons = [b.name for b in descendants(alert, pyatspi.ROLE_PUSH_BUTTON)]
        check("the alert has its OK button", alert_buttons == ["OK"], alert_buttons)
        subprocess.run(["xdotool", "key", "Return"], check=True)
        gone = wait_for(lambda: alert_of(app) is None, 10)
        check("Return closes the alert", bool(gone))
    # A huge paste: the box fits the screen, and its OK button takes a real click.
    long_entry = "1 2 " * 8191 + "123"
    pmax.queryEditableText().setTextContents(long_entry)
    check("the entry takes a paste of 32767 characters", pmax.queryText().characterCount == len(long_entry),
          pmax.queryText().characterCount)
    click(button)
    alert = wait_for(lambda: alert_of(app), 10)
    check("the long entry brings up an alert", alert is not None)
    if alert is not None:
        screen = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        box = alert.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        check("the alert fits the 1024 x 768 screen",
              box.x >= 0 and box.y >= 0 and box.x + box.width <= 1024 and box.y + box.height <= 768,
              (box.x, box.y, box.width, box.height, screen.x))
        check("the alert reads the whole message",
              alert.description == "'" + long_entry + "' is not a valid floating point value.",
              len(alert.description))
        ok = descendants(alert, pyatspi.ROLE_PUSH_BUTTON)
        ok_box = ok[0].queryComponent().getExtents(pyatspi.DESKTOP_COORDS) if ok else None
        check("its OK button is on the screen", ok_box is not None and ok_box.x >= 0 and ok_box.y >= 0 and
              ok_box.x + ok_box.width <= 1024 and ok_box.y + ok_box.height <= 768,
              ok_box and (ok_box.x, ok_box.y, ok_box.width, ok_box.height))
        if ok:
            click(ok[0])
        gone = wait_for(lambda: alert_of(app) is None, 10)
        check("a click on OK closes it", bool(gone))
    check("the description stays that of the last draw",
          image.description == "Множество Мандельброта: p от -1 до -0.5, q от -1 до 1", image.description)

    return checks.finish("accessible tree")


if __name__ == "__main__":
    sys.exit(main())
