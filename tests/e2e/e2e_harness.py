"""The built program run as a user runs it: on a private Xvfb display (and a Weston
nested in it for Wayland), as an unprivileged user with a fresh home and fresh XDG
folders, its dialog driven with xdotool."""
import os
import re
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

from e2e_base import END_BOUND, WINDOW_WAIT, Fail, free_uid, need, poll, run, say
from e2e_xtools import (EventLog, geometry, map_state, program_windows, settled_picture, shot, title, visible_windows,
                        xdotool)

# --- the session ----------------------------------------------------------------------

class Session:
    """One case's display, folders and programs; everything goes when it closes."""

    def __init__(self, name, program, closer, out, screen=(1280, 800)):
        self.name, self.closer, self.screen = name, Path(closer).resolve(), screen
        self.out = Path(out) if out else None
        if self.out and self.out.exists():
            shutil.rmtree(self.out)
        self.work = Path(tempfile.mkdtemp(prefix=f"lorvane-e2e-{name}."))
        self.work.chmod(0o755)
        self.children = []
        self.runs = []
        self.xlog = None
        try:
            self.prepare(program)
        except BaseException:
            self.close()
            raise

    def prepare(self, program):
        self.uid = free_uid() if os.geteuid() == 0 else None
        self.as_user = [] if self.uid is None else ["setpriv", f"--reuid={self.uid}", f"--regid={self.uid}",
                                                    "--clear-groups", "--"]
        if self.uid is not None:
            need("setpriv")
        self.program = self.reachable(Path(program).resolve(), 0o755)
        self.sanitized = b"libasan" in subprocess.run(["ldd", str(self.program)], capture_output=True).stdout
        if not self.sanitized:
            need("strace")
        self.sanitizer_env = {k: v for k, v in os.environ.items() if k in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS")}
        m = re.search(r"suppressions=([^:]+)", self.sanitizer_env.get("LSAN_OPTIONS", ""))
        if m:
            copy = self.reachable(Path(m.group(1)), 0o644)
            self.sanitizer_env["LSAN_OPTIONS"] = self.sanitizer_env["LSAN_OPTIONS"].replace(m.group(1), str(copy))
        self.start_display()

    def reachable(self, path, mode):
        """`path`, or a copy in the case's folder when the program's user cannot reach it
        (a build in a folder closed to others)."""
        if subprocess.run(self.as_user + ["test", "-x" if mode & 0o111 else "-r", str(path)]).returncode == 0:
            return path
        copy = self.work / path.name
        shutil.copy(path, copy)
        copy.chmod(mode)
        return copy

    def start_display(self):
        need("Xvfb", "xdotool", "xwininfo", "xprop", "xev", "xwd", "xwdtopnm", "stdbuf")
        # -displayfd has the server take the first free display number itself: parallel
        # cases never pick the same one. -noreset keeps the root window's resources when
        # the last client leaves.
        read, write = os.pipe()
        width, height = self.screen
        self.xlog = open(self.work / "xvfb.log", "w")
        self.children.append(subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write,), stdout=self.xlog, stderr=self.xlog))
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise Fail(f"Xvfb did not start: {(self.work / 'xvfb.log').read_text()[-500:]}")
            number += chunk
        os.close(read)
        os.environ["DISPLAY"] = ":" + number.decode().strip()
        os.environ.pop("XAUTHORITY", None)
        os.environ.pop("WAYLAND_DISPLAY", None)
        say(f"display {os.environ['DISPLAY']} of {width}x{height}")

    def spawn(self, args, **kw):
        proc = subprocess.Popen(args, **kw)
        self.children.append(proc)
        return proc

    def launch(self, name, cwd, env=(), runtime_dir=True, cpu=None, watch_events=True):
        """Starts the program in `cwd` (where its dialog opens) with a clean environment,
        fresh empty folders and no session bus; `env` adds NAME=value settings."""
        r = Run(self, name, cwd, dict(env), runtime_dir, cpu, watch_events)
        self.runs.append(r)
        return r

    def close(self):
        for r in self.runs:
            r.stop()
        for proc in reversed(self.children):
            if proc.poll() is None:
                proc.kill()
            proc.wait()
        if self.xlog:
            self.xlog.close()
        if self.out:
            self.out.mkdir(parents=True, exist_ok=True)
            for r in self.runs:
                if r.folder.exists():
                    shutil.copytree(r.folder, self.out / r.name, dirs_exist_ok=True,
                                    ignore=shutil.ignore_patterns("home", "config", "cache", "data", "runtime", "tmp"))
            for extra in ("xvfb.log", "weston.log", "weston-proto.log"):
                if (self.work / extra).exists():
                    shutil.copy(self.work / extra, self.out / extra)
        subprocess.run(["chmod", "-R", "u+rwX", str(self.work)])
        shutil.rmtree(self.work, ignore_errors=True)


FOLDERS = ("home", "config", "cache", "data", "runtime", "tmp")
WRITE_CALLS = re.compile(
    r"(open|openat|openat2)\(.*(O_WRONLY|O_RDWR|O_CREAT|O_TRUNC)|\d (creat|mkdir|mkdirat|rename|renameat|renameat2"
    r"|unlink|unlinkat|link|linkat|symlink|symlinkat|truncate|mknod|mknodat|chmod|fchmodat|utime|utimes|utimensat)\(")


class Run:
    """One start of the program."""

    def __init__(self, session, name, cwd, env, runtime_dir, cpu, watch_events):
        self.session, self.name = session, name
        self.folder = session.work / name
        for d in FOLDERS:
            (self.folder / d).mkdir(parents=True)
        (self.folder / "runtime").chmod(0o700)
        if session.uid is not None:
            # Its own folders, as a user's are, so that a write there would succeed and be seen.
            run("chown", "-R", f"{session.uid}:{session.uid}", self.folder)
        self.trace = None if session.sanitized else self.folder / "files.trace"
        base = {
            "PATH": os.environ["PATH"], "DISPLAY": os.environ["DISPLAY"], "LANG": "C.UTF-8",
            "HOME": self.folder / "home", "XDG_CONFIG_HOME": self.folder / "config",
            "XDG_CACHE_HOME": self.folder / "cache", "XDG_DATA_HOME": self.folder / "data",
            "TMPDIR": self.folder / "tmp", "QT_QPA_PLATFORM": "xcb",
        }
        if runtime_dir:
            base["XDG_RUNTIME_DIR"] = self.folder / "runtime"
        base.update(session.sanitizer_env)
        base.update(env)
        environment = {k: str(v) for k, v in base.items() if v is not None}
        # LeakSanitizer cannot work under ptrace: a sanitized build keeps the folder checks only.
        tracer = ["strace", "-f", "-qq", "-o", str(self.trace), "-e", "trace=%file,execve"] if self.trace else []
        pin = ["taskset", "-c", str(cpu)] if cpu is not None else []
        self.events = EventLog(self.folder) if watch_events else None
        self.output = open(self.folder / "program.out", "w")
        self.proc = subprocess.Popen(session.as_user + pin + tracer + [str(session.program)], cwd=cwd, env=environment,
                                     stdin=subprocess.DEVNULL, stdout=self.output, stderr=subprocess.STDOUT)
        self.status = None

    def alive(self):
        return self.proc.poll() is None

    def printed(self):
        return (self.folder / "program.out").read_text(errors="replace")

    def fail(self, message):
        tail = "\n".join(self.printed().splitlines()[-40:])
        raise Fail(message + (f"\n---- program output ----\n{tail}" if tail else ""))

    def expect_end(self, cause, status=0):
        """The program ends, with `status`, after `cause`, within END_BOUND seconds."""
        start = time.monotonic()
        try:
            self.status = self.proc.wait(timeout=END_BOUND)
        except subprocess.TimeoutExpired:
            self.fail(f"the program still runs {END_BOUND:.0f} s after {cause}")
        say(f"ended {1000 * (time.monotonic() - start):.0f} ms after {cause}, status {self.status}")
        if self.status != status:
            self.fail(f"the program ended with status {self.status} after {cause}")
        self.stop()

    def stop(self):
        """Ends the program if it still runs (strace leaves its tracee running when killed)."""
        if self.proc.poll() is None:
            children = Path(f"/proc/{self.proc.pid}/task/{self.proc.pid}/children")
            for pid in (children.read_text().split() if children.exists() else []):
                try:
                    os.kill(int(pid), 9)
                except ProcessLookupError:
                    pass
            self.proc.kill()
            self.proc.wait()
        if self.events:
            self.events.stop()
        if not self.output.closed:
            self.output.close()

    def check_said_nothing(self):
        # Qt says nothing when all is well: a warning (a missing plugin, a folder it could
        # not make, a protocol error) is a fault.
        if self.printed().strip():
            self.fail("the program printed something")

    def trace_lines(self):
        return self.trace.read_text(errors="replace").splitlines() if self.trace and self.trace.exists() else []

    def check_wrote_nothing(self):
        """The fresh folders are empty and no file was opened for writing, made, removed or
        changed anywhere (devices aside; attempts that failed wrote nothing)."""
        for d in FOLDERS:
            left = sorted(str(p) for p in (self.folder / d).rglob("*"))
            if left:
                self.fail(f"the program left files in its fresh {d} folder: {left[:5]}")
        writes = [l for l in self.trace_lines() if WRITE_CALLS.search(l) and '"/dev/' not in l
                  and not re.search(r"= -1 E[A-Z]+ ", l)]
        if writes:
            self.fail("the program tried to write files:\n" + "\n".join(writes[:20]))

    def check_no_bus_started(self):
        started = [l for l in self.trace_lines() if re.search(r'\d execve\("[^"]*/dbus-(launch|daemon)"', l)
                   and "= -1 E" not in l]
        if started:
            self.fail("the program started a session bus:\n" + "\n".join(started))
        left = []
        for pid in run("pgrep", "-x", "dbus-(daemon|launch)", check=False).split():
            try:
                environ = Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
            except OSError:
                continue
            if f"DISPLAY={os.environ['DISPLAY']}".encode() in environ:
                left.append(pid)
        if left:
            self.fail(f"bus processes of this display outlived the program: {left}")

    def loaded_library(self, name_pattern):
        return any(re.search(r'openat\(.*/' + name_pattern + r'", .* = \d', l) for l in self.trace_lines())

    # --- X11 steps ---------------------------------------------------------------------

    def wait_window(self, what, *search):
        def found():
            if not self.alive():
                self.fail(f"the program ended (status {self.proc.returncode}) before {what} showed")
            return next(iter(visible_windows(*search)), None)
        return poll(what, found, WINDOW_WAIT)

    def wait_dialog(self):
        """The first window the program maps is its file dialog, alone on screen."""
        self.dialog = self.wait_window("the file dialog", "--class", "^lorvane$")
        if program_windows() != [self.dialog]:
            self.fail(f"more than the dialog is mapped: {program_windows()}")
        # Qt gives its dialog the keyboard itself; without a window manager nothing else would.
        try:
            poll("the dialog's keyboard focus", lambda: xdotool("getwindowfocus", check=False).strip() == str(self.dialog), 2)
        except Fail:
            xdotool("windowfocus", "--sync", self.dialog)
        return self.dialog

    def choose(self, typed, name):
        """Types `typed` into the dialog and presses Return: the main window, titled
        "Lorvane - name", replaces the dialog."""
        if typed:
            xdotool("type", "--delay", "10", typed)
        xdotool("key", "Return")
        self.main = self.wait_window("a main window titled 'Lorvane - ...'", "--name", "^Lorvane - ")
        if title(self.main) != f"Lorvane - {name}":
            self.fail(f"the title is '{title(self.main)}', expected 'Lorvane - {name}'")
        if map_state(self.dialog) == "IsViewable":
            self.fail("the dialog is still mapped beside the main window")
        return self.main

    def close_window(self, win):
        """As a window manager closes a window: a WM_DELETE_WINDOW message."""
        run(self.session.closer, win)

    def picture(self, what, unlike=None, text=True, crop=None):
        want = (lambda p: p.has_text()) if text else (lambda p: True)
        return settled_picture(what, lambda: shot(self.main, crop), unlike, want)

    def check_placement(self, width, height, slack=4):
        x, y, w, h = geometry(self.main)
        sw, sh = self.session.screen
        say(f"main window {w}x{h} at {x},{y} on a {sw}x{sh} screen")
        if (w, h) != (width, height):
            self.fail(f"the client area is {w}x{h}, expected {width}x{height}")
        if abs(2 * x + w - sw) > 2 * slack or abs(2 * y + h - sh) > 2 * slack:
            self.fail(f"the window at {x},{y} is not centred on the {sw}x{sh} screen")

    def keep(self, picture, name):
        picture.save_png(self.folder / f"{name}.png")
        return picture
