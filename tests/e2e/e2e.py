#!/usr/bin/python3 -B
"""Runs one end-to-end case against a built (or installed) program.
Usage: e2e.py <case> <lorvane binary> <window-closing helper> [evidence folder]
Exits 77 (skipped) when a tool is missing; under CI (CI=true) that is a failure, since
CI installs them and a silent skip would hide the test."""
import sys
import traceback

import e2e_a11y
import e2e_hidpi
import e2e_load
import e2e_wayland
import e2e_x11
from e2e_base import Fail, IN_CI, Missing, say
from e2e_harness import Session

CASES = {**e2e_x11.CASES, **e2e_wayland.CASES, **e2e_hidpi.CASES, **e2e_load.CASES, **e2e_a11y.CASES}
SCREENS = {**e2e_hidpi.SCREENS}


def leak_check_could_not_run(session):
    # In a sanitized build LeakSanitizer stops the program's threads with ptrace at exit;
    # on a loaded machine the kernel now and then refuses (EPERM) and LeakSanitizer gives
    # up without looking. No finding about the program: a leak it found would be
    # reported as such, and again on the next try.
    for r in session.runs:
        out = r.printed()
        if "LeakSanitizer has encountered a fatal error" in out and "detected memory leaks" not in out:
            return True
    return False


def main(argv):
    if len(argv) < 4 or argv[1] not in CASES:
        print(f"usage: e2e.py <{'|'.join(CASES)}> <program> <closer> [evidence folder]", file=sys.stderr)
        return 2
    name, program, closer = argv[1:4]
    out = argv[4] if len(argv) > 4 else None
    for attempt in (1, 2):
        session = None
        try:
            session = Session(name, program, closer, out, SCREENS.get(name, (1280, 800)))
            say(f"case {name}")
            CASES[name](session)
            print(f"e2e {name}: all checks passed")
            return 0
        except Missing as missing:
            if IN_CI:
                print(f"FAIL: under CI, {missing}", file=sys.stderr)
                return 1
            print(f"SKIP: {missing}")
            return 77
        except Exception as failure:
            if attempt == 1 and session is not None and leak_check_could_not_run(session):
                say("LeakSanitizer could not stop the program's threads; once more")
                continue
            detail = str(failure) if isinstance(failure, Fail) else traceback.format_exc()
            print(f"FAIL: {detail}", file=sys.stderr)
            if out:
                print(f"evidence kept in {out}", file=sys.stderr)
            return 1
        finally:
            if session is not None:
                session.close()
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
