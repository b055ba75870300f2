"""The cases on Wayland. The program runs on a Weston of its own, nested in the case's X
display where it can be driven (its X backend has a seat and takes the keys xdotool
sends its window), or headless, where nothing can be driven: no seat at all."""
import os
import re
import subprocess
import time

from e2e_base import CLIENT, WINDOW_WAIT, Fail, dense_line, gtk_theme_plugin, log_lines, need, poll, say, write_log
from e2e_xtools import settled_picture, shot, visible_windows, xdotool
from e2e_image import Picture
from e2e_x11 import check_dense_line_at_bottom

SOCKET = "lorvane-e2e-wayland"


class Weston:
    def __init__(self, s, backend):
        need("weston", "weston-debug", "weston-screenshooter", "pngtopnm")
        self.s, self.dir = s, s.work / "weston"
        self.dir.mkdir(mode=0o700)
        if s.uid is not None:
            # The program's user connects to the socket in this folder.
            os.chown(self.dir, s.uid, s.uid)
            self.dir.chmod(0o755)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=str(self.dir), WAYLAND_DISPLAY=SOCKET)
        self.log = open(s.work / "weston.log", "w")
        s.spawn(["weston", f"--backend={backend}-backend.so", "--use-pixman", f"--socket={SOCKET}", "--width=1024",
                 "--height=768", "--idle-time=0", "--no-config", "--debug"],
                env=dict(os.environ, XDG_RUNTIME_DIR=str(self.dir)), stdout=self.log, stderr=self.log)
        poll("weston's socket", lambda: (self.dir / SOCKET).is_socket(), WINDOW_WAIT)
        if s.uid is not None:
            os.chown(self.dir / SOCKET, s.uid, s.uid)
        self.window = None
        if backend == "x11":
            self.window = poll("weston's window", lambda: next(iter(visible_windows("--class", "^Weston Compositor$")),
                                                                None), WINDOW_WAIT)
        # Every message between Weston and its clients: where the keyboard is.
        self.proto = s.work / "weston-proto.log"
        s.spawn(["weston-debug", "proto"], env=self.env, stdout=open(self.proto, "w"), stderr=subprocess.STDOUT)
        say(f"weston ({backend}) at {self.dir / SOCKET}")

    def launch(self, name, cwd, env=()):
        """The program on Weston, with no X display to fall back to."""
        settings = {"DISPLAY": None, "QT_QPA_PLATFORM": "wayland", "WAYLAND_DISPLAY": str(self.dir / SOCKET)}
        if self.s.sanitized and self.window is not None:
            # The window's decoration has Qt's EGL integration load the graphics driver,
            # which is unloaded at exit while its static data still points to memory it
            # took: LeakSanitizer reports that from a module it can no longer name, which
            # no suppression matches. Leaks are checked on X11, and here by the seatless case.
            settings["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        settings.update(env)
        return self.s.launch(name, cwd, settings, watch_events=False)

    def windows(self):
        """The program's top-level windows as Weston shows them: (title, (x, y, w, h)), the
        rectangle being the window's own content (its opaque region), decorations left out."""
        try:
            graph = subprocess.run(["weston-debug", "scene-graph"], env=self.env, capture_output=True, text=True,
                                   timeout=10).stdout
        except subprocess.TimeoutExpired:
            return []  # a list that fails to come is an empty one: the callers look again
        out, want = [], None
        for line in graph.splitlines():
            m = re.search(r"role xdg_toplevel.*top-level window '(.*)' of lorvane, ", line)
            if m:
                want = m.group(1)
            elif want is not None and "[opaque: " in line:
                x1, y1, x2, y2 = map(int, re.findall(r"-?\d+", line.split("[opaque: ")[1])[:4])
                out.append((want, (x1, y1, x2 - x1, y2 - y1)))
                want = None
            elif line.startswith("\tView ") and "role xdg_toplevel" not in line:
                want = None
        return out

    def wait_window(self, r, wanted, seconds=WINDOW_WAIT):
        def found():
            if not r.alive():
                r.fail(f"the program ended (status {r.proc.returncode}) before a window titled '{wanted}' showed")
            return next((rect for t, rect in self.windows() if t == wanted), None)
        return poll(f"a window titled '{wanted}' on Wayland", found, seconds, every=0.1)

    def keyboard_on_dialog(self):
        """Whether the last keyboard focus event Weston sent the program (the client that
        titled a window "Open") is an enter."""
        text = self.proto.read_text(errors="replace")
        client = re.findall(r'client (0x[0-9a-f]+) rq xdg_toplevel@\d+\.set_title\("Open"\)', text)
        if not client:
            return False
        moves = re.findall(rf"client {client[-1]} ev wl_keyboard@\d+\.(enter|leave)", text)
        return bool(moves) and moves[-1] == "enter"

    def give_dialog_the_keyboard(self):
        """Weston's window gets the X focus; when Weston has not handed the dialog its
        keyboard within 3 s, its window switcher (Super+Tab) does."""
        xdotool("windowfocus", "--sync", self.window)
        try:
            poll("weston's keyboard on the dialog", self.keyboard_on_dialog, 3)
        except Fail:
            say("weston's keyboard is not on the dialog: switching to it")
            xdotool("key", "super+Tab")
            try:
                poll("weston's keyboard on the dialog", self.keyboard_on_dialog, 3)
            except Fail:
                say("nor after switching")


def case_wayland(s):
    """Pick a log through the dialog, see it at its end, see an append, delete it: status
    0. Then cancel the dialog: status 0 too."""
    w = Weston(s, "x11")
    logs = s.work / "logs"
    logs.mkdir()
    log = logs / "app.log"
    write_log(log, log_lines(1, 59) + dense_line(0))
    r = w.launch("wayland", s.work)
    rect = w.wait_window(r, "Open")
    if len(w.windows()) != 1:
        r.fail(f"more than the dialog is shown: {w.windows()}")
    say(f"dialog at {rect}")
    # Weston gives the keyboard to the window it has just shown, but once in CI it did
    # not, for 30 s; keys sent before the dialog has it are lost, which a slow
    # (sanitized) build shows. The name is then typed again, over what did arrive.
    for attempt in (1, 2, 3):
        w.give_dialog_the_keyboard()
        xdotool("key", "ctrl+a")
        xdotool("type", "--delay", "10", str(log))
        xdotool("key", "Return")
        try:
            rect = w.wait_window(r, "Lorvane - app.log", 15)
            break
        except Fail:
            say(f"no main window after typing the name (try {attempt})")
    else:
        r.fail(f"no main window titled 'Lorvane - app.log' after 3 tries: {w.windows()}")
    if len(w.windows()) != 1:
        r.fail(f"the dialog is still shown beside the main window: {w.windows()}")
    x, y, width, height = rect
    say(f"main window {width}x{height} at {x},{y}, placed by the compositor")
    if (width, height) != CLIENT:
        r.fail(f"the main window is {width}x{height}, expected {CLIENT[0]}x{CLIENT[1]}")
    # Weston draws the pointer into its picture: it goes to a corner away from the window.
    xdotool("mousemove", "--window", w.window, 1016 if x + width < 1000 else 8, 760)
    take = lambda: shot(w.window, rect)
    loaded = settled_picture("of the main window once loaded", take, want=Picture.has_text)
    r.keep(loaded, "loaded")
    check_dense_line_at_bottom(r, loaded, "once loaded")
    with open(log, "a") as f:
        f.write(log_lines(61, 80) + dense_line(1))
    appended = settled_picture("of the main window after appending", take, unlike=loaded)
    r.keep(appended, "appended")
    check_dense_line_at_bottom(r, appended, "after appending")
    w.wait_window(r, "Lorvane - app.log", 1)
    say("the appended last line is at the bottom of the view")
    log.unlink()
    r.expect_end("its file was deleted")
    r.check_said_nothing()
    r.check_wrote_nothing()

    # Escape in the dialog ends the program, which shows nothing else.
    r = w.launch("wayland_cancel", s.work)
    w.wait_window(r, "Open")
    w.give_dialog_the_keyboard()
    xdotool("key", "Escape")
    r.expect_end("Escape in the dialog")
    r.check_said_nothing()
    r.check_wrote_nothing()


def case_wayland_seatless(s):
    """On a compositor with no seat the dialog shows, paints its text fields, and the
    program lives on, saying nothing. Nothing can be typed or clicked there."""
    w = Weston(s, "headless")
    r = w.launch("wayland_seatless", s.work)
    x, y, width, height = w.wait_window(r, "Open")

    def painted():
        for old in r.folder.glob("wayland-screenshot-*.png"):
            old.unlink()
        subprocess.run(["weston-screenshooter"], cwd=r.folder, env=w.env, capture_output=True, timeout=10)
        shots = sorted(r.folder.glob("wayland-screenshot-*.png"))
        if not shots:
            return None
        pnm = subprocess.run(["pngtopnm", str(shots[0])], capture_output=True).stdout
        shots[0].unlink()
        picture = Picture.from_pnm(pnm).crop(x, y, width, height)
        return picture if picture.has_text() else None

    r.keep(poll("weston's picture of the dialog painted", painted, 20, every=0.1), "dialog")
    time.sleep(1)  # a crash at the first paint comes at once; a second's grace for a late one
    if not r.alive():
        r.fail(f"the program ended (status {r.proc.poll()}) with its dialog on a compositor without a seat")
    r.check_said_nothing()
    say("the dialog painted, the program alive and silent")
    r.stop()
    r.check_wrote_nothing()


def case_quiet_wayland_gnome(s):
    """Under GNOME on Wayland, Qt's GTK theme has GTK open the Wayland display too and read
    the desktop's settings through GSettings: still nothing is written. Such writes would
    come with the start; the nested compositor has the seat GTK asks for."""
    gtk_theme_plugin()
    w = Weston(s, "x11")
    r = w.launch("quiet_wayland_gnome", s.work, {"XDG_CURRENT_DESKTOP": "GNOME"})
    w.wait_window(r, "Open")
    if r.trace and not r.loaded_library(r"libgtk-3\.so[.0-9]*"):
        r.fail("under GNOME, Qt's GTK theme was not loaded: the case tests nothing")
    r.stop()
    r.check_said_nothing()
    r.check_wrote_nothing()


CASES = {
    "wayland": case_wayland,
    "wayland_seatless": case_wayland_seatless,
    "quiet_wayland_gnome": case_quiet_wayland_gnome,
}
SCREENS = {}
