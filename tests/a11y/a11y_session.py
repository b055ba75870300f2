#!/usr/bin/python3
# Reads the program as a screen reader does, through the desktop's accessibility bus: the
# window and its text area in the tree, the line at the caret, the caret moved by keys and
# by the reader, a selection, and the text told after the log grows and is replaced.
# Run by the e2e harness (tests/e2e/e2e_a11y.py) inside a session bus on a private X display.
# Usage: a11y_session.py <lorvane binary> <work folder>
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

binary, work = sys.argv[1], sys.argv[2]
log = os.path.join(work, "app.log")
WAIT = 15  # seconds; the first start of Qt and of the registry is slow on a loaded machine


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def say(message):
    print(f"-- {message}", flush=True)


def log_line(n):
    return f"2024-05-17 10:{n // 60 % 60:02d}:{n % 60:02d} INFO  worker.{n % 4}  request {n} handled"


def append_lines(first, last):
    with open(log, "a", encoding="utf-8") as f:
        f.writelines(log_line(n) + "\n" for n in range(first, last + 1))


def pump(seconds, until=lambda: False):
    """Lets the bus deliver events for up to `seconds`, or until `until()` holds."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        while context.pending():
            context.iteration(False)
        if until():
            return True
        time.sleep(0.02)
    return until()


def tree(node):
    try:
        return "\n".join(f"  {n.getRoleName()} '{n.name}'" for n in descendants(node))
    except Exception as error:
        return f"  (unreadable: {error})"


def wait_for(what, condition, seconds=WAIT, shown=None):
    found = [None]

    def check():
        try:
            found[0] = condition()
        except Exception:  # a node that went away while it was read
            found[0] = None
        return bool(found[0])

    if not pump(seconds, check):
        fail(f"waited {seconds} s in vain for {what}" + (f"; the program's tree:\n{tree(shown)}" if shown else ""))
    return found[0]


def key(*names):
    subprocess.run(["xdotool", "key", "--delay", "30", *names], check=True)


def focus_window(*search):
    """Gives the window xdotool finds the keyboard, as a window manager would; there is none here."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", *search], capture_output=True, text=True).stdout.split()
    if not found:
        fail(f"no window on the display for xdotool search {' '.join(search)}")
    subprocess.run(["xdotool", "windowfocus", "--sync", found[0]], check=True)


def descendants(node, depth=0):
    if node is None or depth > 30:
        return
    yield node
    for i in range(node.childCount):
        yield from descendants(node.getChildAtIndex(i), depth + 1)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == program.pid:
            return app
    return None


events = []


def on_event(event):
    events.append((event.type, event.source, event.detail1, event.detail2, event.any_data))


def text_events(kind, since):
    return [e for e in events[since:] if e[0] == f"object:text-changed:{kind}" and e[1] == area]


def caret_moves(since):
    return [e for e in events[since:] if e[0] == "object:text-caret-moved" and e[1] == area]


def line_at(offset):
    got, start, end = text.getTextAtOffset(offset, pyatspi.TEXT_BOUNDARY_LINE_START)
    return got.removesuffix("\n"), start, end


def caret_line():
    return line_at(text.caretOffset)[0]


def lines_told():
    return text.getText(0, -1).split("\n")


# 3000 distinct lines: far more than the window of lines a reader is told.
with open(log, "w", encoding="utf-8") as f:
    pass
append_lines(1, 3000)
file_lines = [log_line(n) for n in range(1, 3001)]

pyatspi.Registry.registerEventListener(on_event, "object:text-changed", "object:text-caret-moved")
env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
program = subprocess.Popen([binary], cwd=work, env=env, stdin=subprocess.DEVNULL)
try:
    app = wait_for("the program in the desktop's tree", application)
    wait_for("its file dialog", lambda: any(n.getRole() == pyatspi.ROLE_DIALOG for n in descendants(app)))
    focus_window("--class", "^lorvane$")  # the dialog: the program's only window yet
    subprocess.run(["xdotool", "type", "--delay", "10", log], check=True)
    key("Return")

    frame = wait_for("a window titled 'Lorvane - app.log'", lambda: next(
        (n for n in descendants(app) if n.getRole() == pyatspi.ROLE_FRAME and n.name == "Lorvane - app.log"), None),
        shown=app)
    say(f"window '{frame.name}'")
    area = wait_for("a multi-line text area in it", lambda: next(
        (n for n in descendants(frame) if n.getRole() == pyatspi.ROLE_TEXT
         and n.getState().contains(pyatspi.STATE_MULTI_LINE)), None), shown=frame)
    text = area.queryText()
    states = area.getState()
    if not states.contains(pyatspi.STATE_READ_ONLY) or states.contains(pyatspi.STATE_EDITABLE):
        fail("the text area is not told as read-only")

    # Shown at its end: the text told is the last lines of the file, a few hundred at most.
    told = wait_for("the end of the file in the text told", lambda: (t := lines_told())[-2:] == [file_lines[-1], ""] and t)
    if not 10 < len(told) <= 257 or told[:-1] != file_lines[len(file_lines) - len(told) + 1:]:
        fail(f"the text told is not the file's last lines, a bounded number of them: {len(told)} lines")
    say(f"{len(told) - 1} of the file's {len(file_lines)} lines told, {text.characterCount} characters")
    # Opened, the caret is at the start of the last line (the empty one after the last break).
    if text.caretOffset != text.characterCount or line_at(text.caretOffset)[0] != "":
        fail(f"the caret is not at the start of the last line: '{line_at(text.caretOffset)[0]}' at {text.caretOffset}")

    focus_window("--name", f"^{frame.name}$")
    mark = len(events)
    key("ctrl+Home")
    wait_for("the caret on the first line after Ctrl+Home", lambda: caret_moves(mark) and caret_line() == file_lines[0])
    key("Down", "Down")
    wait_for("the caret on the third line after Down Down", lambda: caret_line() == file_lines[2])
    say("keys move the caret, and its line is the file's")

    # The reader puts the caret in the sixth line; End then acts from there.
    sixth = sum(len(file_lines[n]) + 1 for n in range(5))
    mark = len(events)
    if not text.setCaretOffset(sixth + 3):
        fail("setCaretOffset was refused")
    wait_for("a caret event after setCaretOffset", lambda: caret_moves(mark) and text.caretOffset == sixth + 3)
    key("End")
    wait_for("End to act from the caret the reader set",
             lambda: text.caretOffset == sixth + len(file_lines[5]) and caret_line() == file_lines[5])
    if not text.setSelection(0, sixth, sixth + 10):
        fail("setSelection was refused")
    wait_for("the selection set", lambda: text.getNSelections() == 1 and tuple(text.getSelection(0)) == (sixth, sixth + 10))
    key("Left")  # with a selection, to its start
    wait_for("Left to act on the selection the reader set",
             lambda: text.caretOffset == sixth and text.getNSelections() == 0)
    say("the reader's caret and selection are the view's")

    # Lines appended far below the caret: the view follows the end, the caret and the text
    # told stay. Nothing is to come, so the bus is watched for as long as 15 of the program's
    # ticks take.
    mark = len(events)
    caret = text.caretOffset
    append_lines(3001, 3005)
    pump(1.5)
    if caret_moves(mark) or text_events("insert", mark) or text_events("delete", mark) or text.caretOffset != caret:
        fail(f"an append far below the caret was told: {events[mark:]}, the caret at {text.caretOffset}")
    say("an append far below the caret tells nothing and keeps the caret")

    # With the caret at the end, an append is told as the lines inserted there, and the
    # caret stays at the end.
    key("ctrl+End")
    wait_for("the caret at the end, on the new last lines",
             lambda: text.caretOffset == text.characterCount and lines_told()[-2:] == [log_line(3005), ""])
    before = text.characterCount
    mark = len(events)
    append_lines(3006, 3008)
    expected = "".join(log_line(n) + "\n" for n in range(3006, 3009))
    inserted = wait_for("the appended lines told as inserted", lambda: text_events("insert", mark))
    if (inserted[0][2], inserted[0][4]) != (before, expected) or text_events("delete", mark):
        fail(f"the append was told as {events[mark:]}, not as '{expected}' inserted at {before}")
    if text.getText(before, -1) != expected:
        fail("the text told after the append is not the lines appended")
    wait_for("the caret at the new end", lambda: text.caretOffset == text.characterCount)
    say("an append under the caret is told as exactly the lines inserted, and the caret follows the end")

    # A replaced file is told as what it now holds.
    with open(log, "w", encoding="utf-8") as f:
        f.write("fresh start\nsecond line\n")
    wait_for("the replaced text told", lambda: text.getText(0, -1) == "fresh start\nsecond line\n")
    say("a replaced file is told as its new text")

    os.remove(log)
    try:
        status = program.wait(timeout=WAIT)
    except subprocess.TimeoutExpired:
        fail("the program did not end after its file was deleted")
    if status != 0:
        fail(f"the program ended with status {status}")
finally:
    if program.poll() is None:
        program.kill()
        program.wait()
print("a11y: all checks passed")
