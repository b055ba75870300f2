"""The X display's windows as xdotool, xwininfo and xev see them, and pictures of them.
There is no window manager: windows have no frames, so a top-level's geometry is its
client area."""
import re
import subprocess
import time

from e2e_base import WINDOW_WAIT, PICTURE_WAIT, Fail, poll, run
from e2e_image import Picture


def xdotool(*args, check=True):
    return run("xdotool", *args, check=check)


def visible_windows(*search):
    return [int(w) for w in xdotool("search", "--onlyvisible", *search, check=False).split()]


def program_windows():
    return visible_windows("--class", "^lorvane$")


def map_state(win):
    m = re.search(r"Map State: *(\S+)", run("xwininfo", "-id", win, check=False))
    return m.group(1) if m else "gone"


def geometry(win):
    """x, y, width, height of a window on the screen."""
    info = run("xwininfo", "-id", win)
    field = lambda name: int(re.search(rf"{name}: *(-?\d+)", info).group(1))
    return field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height")


def title(win):
    return xdotool("getwindowname", win, check=False).rstrip("\n")


def wait_window(what, *search, seconds=WINDOW_WAIT):
    # Polled rather than `search --sync`, which fails at once on a window destroyed
    # while it walks the tree (a dialog closing).
    return poll(what, lambda: next(iter(visible_windows(*search)), None), seconds)


def shot(win, crop=None):
    """A picture of window `win` (or of the part `crop` = x, y, w, h of it)."""
    xwd = subprocess.run(["xwd", "-silent", "-id", str(win)], capture_output=True)
    pnm = subprocess.run(["xwdtopnm"], input=xwd.stdout, capture_output=True)
    if xwd.returncode != 0 or pnm.returncode != 0:
        raise Fail(f"no picture of window {win}: {xwd.stderr.decode(errors='replace')[:200]}")
    picture = Picture.from_pnm(pnm.stdout)
    return picture.crop(*crop) if crop else picture


def settled_picture(what, take, unlike=None, want=lambda p: True, seconds=PICTURE_WAIT):
    """The first picture `take()` gives twice in a row that differs from `unlike` and
    satisfies `want`."""
    last = [None]

    def settled():
        picture = take()
        ok = picture == last[0] and picture != unlike and want(picture)
        last[0] = picture
        return picture if ok else None

    return poll(f"a settled picture {what}", settled, seconds, every=0.15)


class EventLog:
    """The map and unmap of every top-level window of a display while it runs (xev)."""

    def __init__(self, folder):
        self.path = folder / "xev.txt"
        self.file = open(self.path, "w")
        self.proc = subprocess.Popen(["stdbuf", "-oL", "xev", "-root", "-event", "substructure", "-event", "property"],
                                     stdout=self.file, stderr=subprocess.DEVNULL)
        # Listening once it reports a property change made on the root window.
        for i in range(200):
            run("xprop", "-root", "-f", "LORVANE_E2E_MARK", "8s", "-set", "LORVANE_E2E_MARK", i)
            if "LORVANE_E2E_MARK" in self.path.read_text(errors="replace"):
                return
            time.sleep(0.05)
        raise Fail("xev could not listen on the display")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.file.close()

    def maps(self):
        """("Map" | "Unmap", window) of ordinary top-level windows, in order; override-redirect
        windows (completion lists, menus) left out."""
        events, kind = [], None
        for line in self.path.read_text(errors="replace").splitlines():
            head = re.match(r"(MapNotify|UnmapNotify) event", line)
            if head:
                kind = "Map" if head.group(1) == "MapNotify" else "Unmap"
                continue
            m = re.search(r"\bwindow (0x[0-9a-f]+)", line)
            if kind and m:
                if kind == "Unmap" or "override NO" in line:
                    events.append((kind, int(m.group(1), 16)))
                kind = None
        return events


