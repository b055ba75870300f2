"""What every part of the end-to-end harness uses: failures, waits, commands, fixtures."""
import hashlib
import os
import pwd
import shutil
import subprocess
import time
from pathlib import Path

END_BOUND = 20.0    # seconds an end may take; how fast it ends is a benchmark's figure
WINDOW_WAIT = 30.0  # seconds; the first start of Qt on a loaded machine is slow
PICTURE_WAIT = 20.0
CLIENT = (747, 266)  # the main window's client area at scale 1
IN_CI = os.environ.get("CI") == "true"


class Fail(Exception):
    pass


class Missing(Exception):
    """A tool the case needs is not installed: a skip, but a failure under CI."""


def say(message):
    print(f"-- {message}", flush=True)


def need(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        raise Missing("missing tools: " + " ".join(missing))


def gtk_theme_plugin():
    found = sorted(Path("/usr/lib").glob("*/qt6/plugins/platformthemes/libqgtk3.so"))
    if not found:
        raise Missing("Qt's GTK theme plugin (qt6-gtk-platformtheme) is not installed")


def poll(what, condition, seconds, every=0.05):
    """Returns condition()'s first true value within `seconds`; fails naming `what`."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Fail(f"waited {seconds:.0f} s in vain for {what}")
        time.sleep(every)


def run(*args, check=True, **kw):
    done = subprocess.run([str(a) for a in args], capture_output=True, text=True, **kw)
    if check and done.returncode != 0:
        raise Fail(f"{' '.join(map(str, args))} failed ({done.returncode}): {done.stderr.strip()[:300]}")
    return done.stdout


def stamp(path):
    """Size, time and digest of a file: what any write to it would change."""
    st = os.stat(path)
    return st.st_size, st.st_mtime_ns, hashlib.sha256(Path(path).read_bytes()).hexdigest()


def log_line(n):
    return f"2024-05-17 10:{n // 60 % 60:02d}:{n % 60:02d} INFO  worker.{n % 4}  request {n} handled in {n * 7 % 300} ms\n"


def log_lines(first, last):
    return "".join(log_line(n) for n in range(first, last + 1))


def dense_line(n):
    """Far more ink than a log line: it stands out in a picture."""
    return "#" * 60 + f" {n:02d}\n"


def write_log(path, text, old=True):
    Path(path).write_text(text, encoding="utf-8")
    if old:
        os.utime(path, (1715940060, 1715940060))


def free_uid():
    """A user and group number no account has: the program runs as nobody known."""
    for uid in range(61000 + os.getpid() % 2000, 65000):
        try:
            pwd.getpwuid(uid)
        except KeyError:
            return uid
    raise Fail("no free user number")


