"""A big file's load as the window shows it: the end first, the progress of a slow load,
then the loaded text. A load is made slow by a big file and a single core for the whole
program, with no knob of the program's own."""
import os
import random
import time

from e2e_base import dense_line, log_line, log_lines, need, say
from e2e_xtools import settled_picture, shot
from e2e_image import TextArea

MIB = 1 << 20
LOAD_BOUND = 180.0  # seconds for a whole load on one busy core; how fast is a benchmark's figure


def big_log(path, mib):
    """`mib` MiB of log lines, made fast (one MiB of lines written again and again), that
    end with distinct lines and a dense one: the end tells itself from the rest."""
    chunk = log_lines(1, 20000).encode()
    chunk = chunk[:chunk.rindex(b"\n", 0, MIB) + 1]
    end = "".join(log_line(n) for n in range(900001, 900041)) + dense_line(7)
    with open(path, "wb") as f:
        for _ in range(mib):
            f.write(chunk)
        f.write(end.encode())


def one_core():
    return random.choice(sorted(os.sched_getaffinity(0)))


def follow_load(s, name, mib):
    """Follows a log on one core, puts a big one in its place and takes pictures of the
    window until the load is over. Returns the run, the text area before the load, the pictures of the end shown
    while loading (with the progress drawn on each, or None) and the loaded text's area."""
    need("taskset")
    log, ready = s.work / "big.log", s.work / "big.log.ready"
    big_log(ready, mib)
    log.write_text("")
    cpu = one_core()
    r = s.launch(name, s.work, cpu=cpu)
    r.wait_dialog()
    r.choose(str(log), "big.log")
    # The window of the empty file first, settled: what the load starts from. The big
    # file then takes the name the program follows, all at once.
    area = TextArea(settled_picture("of the empty file", lambda: shot(r.main),
                                    want=lambda p: p.grey()[p.height // 2 * p.width + p.width // 2] > 200))
    os.replace(ready, log)
    say(f"{mib} MiB put in place of the empty file, the program on core {cpu}")
    started = time.monotonic()
    # While the load runs the scroll bars stay as they stood (they stand for the loaded
    # text): a picture with the vertical bar of before is one of the load.
    bar = lambda p: p.crop(area.right + 1, 0, p.width - area.right - 1, area.bottom + 1)
    before = area.picture
    during, last = [], None
    while True:
        if time.monotonic() - started > LOAD_BOUND:
            r.fail(f"the load did not end within {LOAD_BOUND:.0f} s ({len(during)} pictures of it)")
        picture = shot(r.main)
        if bar(picture) == bar(before):
            if picture != before and picture.has_text():
                during.append((picture, TextArea.like(area, picture).progress()))
        elif picture == last:
            break
        last = picture
    shown = sum(1 for _, progress in during if progress)
    say(f"{len(during)} pictures of the load ({shown} with progress), over within {time.monotonic() - started:.1f} s")
    for i, (picture, _) in enumerate(during[:1] + during[-1:]):
        r.keep(picture, ("first", "last")[i] + "_while_loading")
    r.keep(last, "loaded")
    return r, area, during, TextArea(last)


def case_load_end_first(s):
    """The end of a big file shown while it loads is what the loaded file shows: the text
    area's pixels alike, but for the progress over its bottom and the scroll bars."""
    from e2e_x11 import check_dense_line_at_bottom
    r, area, during, final = follow_load(s, "load_end_first", 300)
    if not during:
        r.fail("no picture shows the load under way: the end first is not seen")
    check_dense_line_at_bottom(r, final.picture, "once loaded")
    first, progress = during[0]
    right, bottom = min(area.right, final.right), progress[1] - 1 if progress else area.bottom
    # The caret of the loaded view may blink on: pictures of the loaded window over more
    # than a blink are compared.
    finals = [final.picture] + [shot(r.main) for _ in range(8) if time.sleep(0.15) is None]
    differing = min(first.differing(p, right, bottom) for p in finals)
    if differing:
        r.fail(f"the end shown while loading differs from the loaded end in {differing} pixels "
               f"(rows 0-{bottom}, columns 0-{right}): see first_while_loading.png and loaded.png")
    say(f"rows 0-{bottom}, columns 0-{right} of the end shown while loading are the loaded end's")
    (s.work / "big.log").unlink()
    r.expect_end("its file was deleted")
    r.check_wrote_nothing()


def case_load_progress(s):
    """A slow load shows how far it is: a bar along the bottom of the text area that fills,
    under a box of text ("Reading 120 of 400 MB"), gone once the load is over."""
    r, area, during, final = follow_load(s, "load_progress", 500)
    during = [(picture, progress) for picture, progress in during if progress]
    if len(during) < 2:
        r.fail(f"{len(during)} pictures of the progress: the load was not slow enough to be seen")
    widths = [progress[0] for _, progress in during]
    say(f"the bar filled {widths[0]} to {widths[-1]} of {area.right + 1} pixels over {len(during)} pictures")
    if any(b < a for a, b in zip(widths, widths[1:])) or widths[-1] <= widths[0]:
        r.fail(f"the progress bar did not fill steadily: {widths}")
    if not all(progress[2] > 0 for _, progress in during):
        r.fail("the progress box holds no text")
    if TextArea.like(final, final.picture).progress() is not None:
        r.fail("the progress is still shown once the load is over")
    (s.work / "big.log").unlink()
    r.expect_end("its file was deleted")
    r.check_wrote_nothing()


CASES = {"load_end_first": case_load_end_first, "load_progress": case_load_progress}
SCREENS = {}
