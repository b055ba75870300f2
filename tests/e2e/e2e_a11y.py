"""The screen reader's case (tests/a11y/a11y_session.py) on the harness's display: the
program read through the accessibility bus, inside a session bus of its own, with a
fresh home and runtime folder (the accessibility bus, its registry and dconf write
there). The reader's script starts the program itself, as the harness's own user: the
bus it reads is that user's."""
import os
import subprocess
from pathlib import Path

from e2e_base import Fail, Missing, need, say

SCRIPT = Path(__file__).resolve().parent.parent / "a11y" / "a11y_session.py"
BOUND = 180  # seconds for the whole reading; each of its waits is bounded itself


def case_screen_reader(s):
    need("dbus-run-session")
    if not Path("/usr/libexec/at-spi-bus-launcher").exists():
        raise Missing("at-spi2-core is not installed")
    # Debian's own Python: the bindings are not in another one that may come first on PATH.
    if subprocess.run(["/usr/bin/python3", "-c", "import pyatspi"], capture_output=True).returncode != 0:
        raise Missing("python3-pyatspi is not installed")
    home, runtime, logs = s.work / "home", s.work / "runtime", s.work / "logs"
    for d in (home, runtime, logs):
        d.mkdir()
    runtime.chmod(0o700)
    env = {"PATH": os.environ["PATH"], "DISPLAY": os.environ["DISPLAY"], "LANG": "C.UTF-8", "HOME": str(home),
           "XDG_RUNTIME_DIR": str(runtime), "XDG_CONFIG_HOME": str(home / ".config"),
           "XDG_CACHE_HOME": str(home / ".cache"), "XDG_DATA_HOME": str(home / ".local/share"),
           **s.sanitizer_env}
    try:
        done = subprocess.run(["dbus-run-session", "--", "/usr/bin/python3", "-B", str(SCRIPT), str(s.program), str(logs)],
                              env=env, capture_output=True, text=True, timeout=BOUND)
    except subprocess.TimeoutExpired:
        raise Fail(f"the screen reader's session did not end within {BOUND} s")
    # As root, dbus-daemon says it could not raise its descriptor limit: harmless.
    output = "\n".join(l for l in (done.stdout + done.stderr).splitlines() if "Failed to set fd limit" not in l)
    print(output)
    if s.out:
        s.out.mkdir(parents=True, exist_ok=True)
        (s.out / "session.out").write_text(output + "\n")
    if done.returncode != 0:
        raise Fail(f"the screen reader's session ended with status {done.returncode}")
    say("read as a screen reader reads it")


CASES = {"screen_reader": case_screen_reader}
SCREENS = {}
