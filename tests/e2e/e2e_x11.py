"""The cases on X11: the real dialog, the window and its title, following a file, and
writing nothing on each kind of desktop."""
import re
import shutil
from pathlib import Path

from e2e_base import CLIENT, Fail, dense_line, gtk_theme_plugin, log_lines, need, poll, run, say, stamp, write_log
from e2e_xtools import map_state, program_windows, settled_picture, shot, title, xdotool
from e2e_image import TextArea

HERE = Path(__file__).resolve().parent


def check_dense_line_at_bottom(run_, picture, what):
    """The picture shows a full view whose lowest line of text is a dense line that ends
    the text: below it at most the empty line after the last break and a part line."""
    area = TextArea(picture)
    bands = area.bands()
    detail = f"\nbands (top, bottom, ink): {bands}"
    # A band with no more ink than a caret's column is the caret on the empty last line.
    if len(bands) > 1 and bands[-1][2] <= 2 * (bands[-1][1] - bands[-1][0] + 1):
        bands = bands[:-1]
    if len(bands) < 8:
        run_.fail(f"{what}: only {len(bands)} lines of text in view{detail}")
    pitch = (bands[-2][0] - bands[0][0]) / (len(bands) - 2)
    plain = max(ink for _, _, ink in bands[:-1])
    if bands[-1][2] < 1.5 * plain:
        run_.fail(f"{what}: the lowest line in view is not the last line of the file{detail}")
    if area.bottom - bands[-1][1] > 2 * pitch:
        run_.fail(f"{what}: {area.bottom - bands[-1][1]} pixels of empty view below the last line{detail}")
    return area


def case_watch(s):
    """Pick a log, see it at its end, watch it grow, shrink to nothing and start again,
    then close it to the program: the program ends."""
    logs = s.work / "logs"
    logs.mkdir()
    log = logs / "app.log"
    write_log(log, log_lines(1, 59) + dense_line(0))
    before = stamp(log)
    r = s.launch("watch", s.work)
    r.wait_dialog()
    r.choose(str(log), "app.log")
    # The program's own icon is the SVG with a blue badge; without Qt's SVG plugin the
    # window gets a stand-in icon, or none, and no strongly blue pixel.
    icon = run("xprop", "-id", r.main, "-notype", "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON", check=False)
    values = [int(v) for v in re.findall(r"\d+", icon.partition("=")[2])]
    if not any(v >> 24 > 200 and (v & 255) - (v >> 16 & 255) > 100 for v in values):
        r.fail("the main window does not carry the SVG icon (is Qt's SVG plugin installed?)")
    r.check_placement(*CLIENT)

    loaded = r.keep(r.picture("once the file is chosen"), "loaded")
    check_dense_line_at_bottom(r, loaded, "once loaded")
    if stamp(log) != before:
        r.fail("the watched file changed while only being watched")
    r.check_wrote_nothing()

    # More than a view of ordinary lines, then one dense line: the dense one must come to
    # the bottom of the view, which a view left where it was, not redrawn, or scrolled
    # one line short, does not show.
    with open(log, "a") as f:
        f.write(log_lines(61, 80) + dense_line(1))
    appended = r.keep(r.picture("after appending", unlike=loaded), "appended")
    check_dense_line_at_bottom(r, appended, "after appending")
    if title(r.main) != "Lorvane - app.log":
        r.fail("the title changed on a reload")
    say("the appended last line is at the bottom of the view")

    log.write_text("")
    emptied = r.keep(r.picture("after cutting the file to nothing", unlike=appended, text=False), "emptied")
    if TextArea(emptied).stray_pixels():
        r.fail("the text area is not empty after the file was cut to nothing")
    # A log that starts again from nothing is shown from its first line.
    with open(log, "a") as f:
        f.write(dense_line(2))
    restarted = r.keep(r.picture("after writing the emptied file again", unlike=emptied), "restarted")
    bands = TextArea(restarted).bands()
    if len(bands) != 1 or bands[0][0] >= 10:
        r.fail(f"after a restart of the log, its one line is not alone at the top: {bands}")
    say("cut to nothing, the view is empty; written again, it shows the first line")

    # The program runs as a user of its own, which a file closed to others refuses: the
    # end of a file that can no longer be read (a deleted one ends the screen reader's case).
    log.chmod(0)
    r.expect_end("its file was made unreadable")
    r.check_wrote_nothing()
    events = r.events.maps()
    if ("Unmap", r.dialog) not in events or ("Map", r.main) not in events or \
            events.index(("Unmap", r.dialog)) > events.index(("Map", r.main)):
        r.fail(f"the main window was not mapped after the dialog went away: {events}")


def case_cancel(s):
    """Escape in the dialog ends the program; nothing but the dialog was ever mapped."""
    log = s.work / "unchanged.log"
    write_log(log, "unchanged\n")
    before = stamp(log)
    r = s.launch("cancel", s.work)
    r.wait_dialog()
    xdotool("key", "Escape")
    r.expect_end("Escape in the dialog")
    mapped = {w for kind, w in r.events.maps() if kind == "Map"}
    if mapped != {r.dialog}:
        r.fail(f"windows other than the dialog were mapped: {mapped}")
    r.check_wrote_nothing()
    if stamp(log) != before:
        r.fail("the file changed though no file was chosen")


def other_window(r, seconds):
    """A mapped window of the program other than the dialog, or None."""
    try:
        return poll("another window", lambda: next((w for w in program_windows() if w != r.dialog), None), seconds)
    except Fail:
        return None


def completion_height(r, typed):
    """The height of the completion list of the dialog's name field once `typed` is
    typed over it (the list shows the files the filter in force lets through); the
    list is closed after (Escape with no list open would cancel the dialog)."""
    xdotool("key", "ctrl+a")
    xdotool("type", "--delay", "10", typed)
    popup = other_window(r, 10)
    if popup is None:
        r.fail(f"no completion list for '{typed}'")
    heights = []

    def settled():
        if map_state(popup) == "IsViewable":
            heights.append(int(re.search(r"Height: *(\d+)", run("xwininfo", "-id", popup)).group(1)))
        return len(heights) >= 3 and len(set(heights[-3:])) == 1

    poll(f"a settled completion list for '{typed}'", settled, 10, every=0.1)
    xdotool("key", "Escape")
    poll(f"the completion list for '{typed}' to close", lambda: map_state(popup) != "IsViewable", 10)
    return heights[-1]


def case_dialog(s):
    """The dialog's two filters, its refusal of a missing name, a file without an
    extension picked through "All files", and the window closed as a window manager
    closes it."""
    types = s.work / "types"
    types.mkdir()
    for name in ("a.txt", "a.log", "a.bat", "a.ini", "a.dat", "a", "a.txt.gz"):
        write_log(types / name, f"the file {name}\n")
    before = stamp(types / "a")
    r = s.launch("dialog", types)  # started in that folder, the dialog lists it
    r.wait_dialog()
    # The filter in force at the start lets through *.txt *.log *.bat *.ini and no more.
    t1 = completion_height(r, "a.t")  # a.txt
    t4 = completion_height(r, "a.")   # a.txt a.log a.bat a.ini
    xdotool("key", "ctrl+a", "BackSpace")
    # From the name field, Tab reaches the filter box. End selects its last entry, and
    # the entry before the last must be the one the dialog started with: there are two.
    take = lambda: shot(r.dialog)
    xdotool("key", "Tab")
    first = settled(r, take, None, "after Tab")
    xdotool("key", "End")
    last = settled(r, take, first, "after End in the filter box")
    xdotool("key", "Up")
    before_last = settled(r, take, last, "after Up in the filter box")
    if before_last != first:
        r.fail("the filter before the last is not the first one: the dialog offers more than two filters")
    xdotool("key", "End")
    settled(r, take, before_last, "after End in the filter box")
    xdotool("key", "shift+Tab")
    # The last filter lets every file through, with or without an extension.
    a2 = completion_height(r, "a.t")  # a.txt a.txt.gz
    a7 = completion_height(r, "a")    # all seven
    row = a2 - t1
    say(f"completion list heights: first filter {t1} {t4}, last filter {a2} {a7}")
    if row <= 0 or t4 != t1 + 3 * row or a7 != t1 + 6 * row:
        r.fail("the filters do not let through the 4 text files, then all 7")

    # A name that exists nowhere is refused by the dialog itself, with a message of its
    # own; the dialog stays open and nothing else shows.
    xdotool("key", "ctrl+a")
    xdotool("type", "--delay", "10", "missing.log")
    xdotool("key", "Return")
    box = other_window(r, 20)
    if box is None:
        r.fail("the dialog gave no message for a name that does not exist")
    owner = re.search(r"window id # (0x[0-9a-f]+)", run("xprop", "-id", box, "WM_TRANSIENT_FOR", check=False))
    if not owner or int(owner.group(1), 16) != r.dialog:
        r.fail(f"a window titled '{title(box)}' appeared for a missing name, not a message of the dialog's")
    # The message is mapped before Qt gives it the keyboard: a Return sent in between goes
    # to the dialog (seen on a loaded machine). Qt gives it the focus itself.
    try:
        poll("the message's keyboard focus", lambda: xdotool("getwindowfocus", check=False).strip() == str(box), 20)
    except Fail:
        xdotool("windowfocus", "--sync", box)
    xdotool("key", "Return")
    poll("the dialog's message to close on Return", lambda: map_state(box) != "IsViewable", 20)
    if not r.alive() or map_state(r.dialog) != "IsViewable" or xdotool(
            "search", "--onlyvisible", "--name", "^Lorvane", check=False).strip():
        r.fail("a name that does not exist closed the dialog, ended the program or opened a window")
    say("the dialog answered a missing name with a message of its own, and stayed")
    xdotool("windowfocus", "--sync", r.dialog)

    # "a" has no extension; the list that completing it opens is closed before Return.
    completion_height(r, "a")
    r.choose("", "a")
    shown = r.keep(r.picture("once the file is chosen"), "shown")
    if len(TextArea(shown).bands()) != 1:
        r.fail("the file without an extension is not shown")
    r.close_window(r.main)
    r.expect_end("the window manager's request to close the window")
    r.check_wrote_nothing()
    if stamp(types / "a") != before:
        r.fail("the watched file changed")


def settled(r, take, unlike, what):
    return settled_picture(what, take, unlike)


def shown_sample(name):
    """A log in many scripts, with directional controls and invisible characters (tests/data/
    <name>.log): the picture is kept (<name>/shown.png in the evidence folder) for a reader of
    each script to judge. Every line shows in a row of its own, in order, with text after its
    time stamp: no line is lost, blank, or run into another."""
    def case(s):
        logs = s.work / "logs"
        logs.mkdir()
        log = logs / f"{name}.log"
        shutil.copy(HERE.parent / "data" / f"{name}.log", log)
        lines = [l for l in log.read_text(encoding="utf-8").split("\n") if l]
        r = s.launch(name, s.work)
        r.wait_dialog()
        r.choose(str(log), f"{name}.log")
        shown = r.keep(r.picture("once the file is chosen"), "shown")
        say(f"picture kept as {name}/shown.png")
        area = TextArea(shown)
        first = area.bands()[0]
        # Every line starts "2026-12-18 10:00:01 INFO  " (or WARN): three words of Latin
        # digits and capitals, whose rows tell the lines apart whatever the scripts after them.
        stamp_end = area.words(first[0], first[1])[2][1]
        rows = area.bands(right=stamp_end)
        if len(rows) != len(lines):
            r.fail(f"{len(rows)} rows of time stamps for the {len(lines)} lines: {rows}")
        pitch = (rows[-1][0] - rows[0][0]) / (len(rows) - 1)
        if any(abs(b[0] - rows[0][0] - i * pitch) > 1 for i, b in enumerate(rows)):
            r.fail(f"the lines are not evenly spaced: {rows}")
        for line, (top, bottom, _) in zip(lines, rows):
            if not area.ink(top, bottom, stamp_end + 8, area.right):
                r.fail(f"nothing is shown after the time stamp of: {line}")
        r.close_window(r.main)
        r.expect_end("closing the window")
        r.check_wrote_nothing()
    case.__doc__ = shown_sample.__doc__
    return case


def quiet_run(s, name, env=(), runtime_dir=True):
    """Shows a log and is closed, saying nothing and writing nothing."""
    log = s.work / "app.log"
    write_log(log, log_lines(1, 10))
    r = s.launch(name, s.work, env, runtime_dir=runtime_dir)
    r.wait_dialog()
    r.choose(str(log), "app.log")
    r.keep(r.picture("once the file is chosen"), "loaded")
    r.close_window(r.main)
    r.expect_end("closing the window")
    r.check_said_nothing()
    r.check_wrote_nothing()
    return r


def quiet_desktop(desktop):
    """As on a desktop (XDG_CURRENT_DESKTOP, none for a bare X session), with Qt's GTK
    theme plugin installed, as a plain install of Qt brings it. Under GNOME, Qt draws the
    program through that plugin, which starts GTK: GTK, its settings (dconf) and its
    recent files must still write nothing, and the dialog stay Qt's own."""
    def case(s):
        gtk_theme_plugin()
        r = quiet_run(s, f"quiet_{(desktop or 'bare').lower()}", {"XDG_CURRENT_DESKTOP": desktop})
        if r.trace:
            # Qt reads every theme plugin's metadata; only the one it loads brings GTK in.
            gtk = r.loaded_library(r"libgtk-3\.so[.0-9]*")
            if desktop == "GNOME" and not gtk:
                raise Fail("under GNOME, Qt's GTK theme was not loaded: the case tests nothing")
            if desktop != "GNOME" and gtk:
                raise Fail("GTK was loaded outside GNOME")
    return case


def case_quiet_no_session_bus(s):
    """As in a plain X session: no session bus, none in the runtime folder, with the bus's
    X autolaunch installed, which building the dialog would set off."""
    need("dbus-launch")
    quiet_run(s, "quiet_no_session_bus").check_no_bus_started()


def case_quiet_no_runtime_dir(s):
    """XDG_RUNTIME_DIR unset, where Qt would make a runtime folder of its own and warn."""
    quiet_run(s, "quiet_no_runtime_dir", runtime_dir=False)


CASES = {
    "watch": case_watch,
    "dialog": case_dialog,
    "cancel": case_cancel,
    "scripts": shown_sample("scripts"),
    "world": shown_sample("world"),
    "quiet_gnome": quiet_desktop("GNOME"),
    "quiet_kde": quiet_desktop("KDE"),
    "quiet_bare": quiet_desktop(None),
    "quiet_no_session_bus": case_quiet_no_session_bus,
    "quiet_no_runtime_dir": case_quiet_no_runtime_dir,
}
