"""The cases at screen scales above 1, one run each: the window and the dialog at the
scale, the rows whole device pixels apart, the text drawn at the scale (not a picture of
it scaled up), and a click that puts the caret at the character boundary nearest the
pointer."""
import time

from e2e_base import CLIENT, log_lines, run, say
from e2e_xtools import geometry, settled_picture, shot, xdotool
from e2e_image import TextArea

BARS = 40    # the line of '|' that the clicks aim at
TARGET = 30  # the bar clicked, counted from 0
FONT_PX = 11  # the form's font: 11 pixels high at scale 1
# Figures of this text in the form's font against its line pitch, which are the same at
# every scale (at scale 1: ink 0.73 of the pitch, the BEL mark 1.4 pitches wide), and the
# dialog's width against the main window's (0.94).
TEXT_SHARE = (0.55, 0.95)
MARK_PITCHES = (1.1, 1.8)
DIALOG_SHARE = (0.85, 1.05)
# Text drawn at the scale has at least the share of solid pixels it has at scale 1
# (0.55); one scaled up smoothly has far fewer. The least allowed is 0.85 of that.
SOLID_LEAST = 0.47


def scaled(n, scale):
    return int(n * scale + 0.5)


def hidpi_log(path):
    with open(path, "w") as f:
        f.write(log_lines(1, 6) + "|" * BARS + "\n\a\n")


def caret_after_click(r, area_of, x, y):
    """Clicks at x, y, selects to the line's end and returns where the selection starts:
    the caret's place. The caret's blinking changes the picture too, so a settled picture
    may come before the selection: the pictures that follow are looked at as well."""
    before = shot(r.main)
    time.sleep(0.6)  # apart in time, so that two clicks near each other are no double click
    xdotool("mousemove", "--window", r.main, x, y, "click", "1")
    xdotool("key", "shift+End")
    deadline = time.monotonic() + 20
    seen = before
    while time.monotonic() < deadline:
        picture = settled_picture(f"after a click at {x},{y} and Shift+End", lambda: shot(r.main), unlike=seen)
        left = area_of(picture).selection_left(y)
        if left is not None:
            return left
        seen = picture
    r.fail(f"no selection after a click at {x},{y} and Shift+End")


def hidpi_case(scale, env=(), xft_dpi=None):
    def case(s):
        edge = scaled(24, scale)
        log = s.work / "hidpi.log"
        hidpi_log(log)
        if xft_dpi:
            # As xrdb would: Qt reads Xft.dpi from the resources on the root window at its start.
            run("xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER", f"Xft.dpi:\t{xft_dpi}\n")
        r = s.launch(f"scale{scale}", s.work, env)
        r.wait_dialog()
        x, y, w, h = geometry(r.dialog)
        say(f"scale {scale}: dialog {w}x{h} at {x},{y}")
        sw, sh = s.screen
        if x < 0 or y < 0 or x + w > sw or y + h > sh:
            r.fail(f"the dialog at scale {scale} reaches beyond the screen")
        r.choose(str(log), "hidpi.log")
        r.check_placement(scaled(CLIENT[0], scale), scaled(CLIENT[1], scale))
        if not DIALOG_SHARE[0] <= w / scaled(CLIENT[0], scale) <= DIALOG_SHARE[1]:
            r.fail(f"the dialog is {w} wide beside a main window of {scaled(CLIENT[0], scale)}: not at the scale")
        area_of = lambda p: TextArea(p, edge)
        shown = r.keep(settled_picture("once the file is chosen", lambda: shot(r.main),
                                       want=lambda p: p.has_text(edge)), "shown")
        area = area_of(shown)
        bands = area.bands()
        if len(bands) != 8:
            r.fail(f"scale {scale}: not the 8 lines of the log in view: {bands}")
        # The ordinary lines after the first (which the caret may touch) are evenly
        # spaced, a whole number of device pixels apart.
        tops = [b[0] for b in bands[1:6]]
        steps = {b - a for a, b in zip(tops, tops[1:])}
        if len(steps) != 1:
            r.fail(f"scale {scale}: rows unevenly spaced, line tops {tops}")
        pitch = steps.pop()
        text_h = sum(b[1] - b[0] + 1 for b in bands[1:6]) / 5
        marks = area.ink_columns(bands[7][0], bands[7][1])
        mark_w = marks[-1][1] - marks[0][0] + 1
        solid = area.solid_share(bands[1][0], bands[5][1])
        blocks = area.uniform_blocks(bands[1][0], bands[5][1], int(scale)) if scale == int(scale) > 1 else None
        say(f"scale {scale}: line pitch {pitch}, text {text_h:.1f} high, mark {mark_w} wide, solid share {solid:.3f}"
            + (f", uniform blocks {blocks:.3f}" if blocks is not None else ""))
        if not FONT_PX * scale <= pitch <= 1.6 * FONT_PX * scale + 2:
            r.fail(f"line pitch {pitch} at scale {scale}: the font is not {FONT_PX * scale:g} pixels high")
        if not TEXT_SHARE[0] <= text_h / pitch <= TEXT_SHARE[1]:
            r.fail(f"text {text_h:.1f} high in rows {pitch} apart: the text is not drawn at the rows' scale")
        if not MARK_PITCHES[0] <= mark_w / pitch <= MARK_PITCHES[1]:
            r.fail(f"the mark is {mark_w} wide in rows {pitch} apart: it is not drawn at the text's scale")
        if solid < SOLID_LEAST:
            r.fail(f"the text looks scaled up smoothly: solid share {solid:.3f}")
        if blocks is not None and blocks > 0.5:
            r.fail(f"the text looks scaled up by whole pixels: {blocks:.3f} of its blocks uniform")

        # The bars: their centres, and a click a quarter bar left and right of one.
        top, bottom, _ = bands[6]
        bars = [(a + b) / 2 for a, b in area.ink_columns(top, bottom)]
        if len(bars) != BARS:
            r.fail(f"scale {scale}: {len(bars)} bars told apart in the line of {BARS}")
        gap = bars[TARGET + 1] - bars[TARGET]
        y = (top + bottom) // 2
        xdotool("windowfocus", "--sync", r.main)
        for side in (-1, 1):
            x = int(bars[TARGET] + side * gap / 4 + 0.5)
            left = caret_after_click(r, area_of, x, y)
            # The caret lies between the bar before the boundary and the one after it.
            boundary = TARGET if side < 0 else TARGET + 1
            if not bars[boundary - 1] < left < bars[boundary]:
                r.fail(f"scale {scale}: a click at {x}, {'left' if side < 0 else 'right'} of bar {TARGET}'s middle, "
                       f"put the caret at {left}, not between bars {boundary - 1} and {boundary}")
        say(f"scale {scale}: clicks either side of a bar's middle put the caret before and after it")
        log.unlink()
        r.expect_end("its file was deleted")
        r.check_wrote_nothing()
    return case


CASES = {
    "hidpi_125": hidpi_case(1.25, {"QT_SCALE_FACTOR": "1.25"}),
    "hidpi_150": hidpi_case(1.5, {"QT_SCREEN_SCALE_FACTORS": "1.5"}),
    "hidpi_150_xft": hidpi_case(1.5, xft_dpi=144),
    "hidpi_200": hidpi_case(2, {"QT_SCALE_FACTOR": "2"}),
}
SCREENS = {name: (2560, 1600) for name in CASES}
# Not registered: the figures at scale 1, against which the ranges above were set.
CASES["hidpi_100"] = hidpi_case(1)
