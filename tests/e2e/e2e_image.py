"""Pictures of windows, read from PNM (what xwdtopnm and pngtopnm give): the text area,
its bands of text, ink, and comparisons."""
import struct
import zlib

INK = 160    # grey levels below this are text; frames and scroll bars are lighter
PAPER = 128  # a picture of text on paper is lighter than this on average
CARET_COLUMNS = 4  # the most a caret is wide, at every pixel ratio the cases use
INK_MARKS = bytes(1 if level < INK else 0 for level in range(256))


class Picture:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, bytes(rgb)
        self._grey = None

    @classmethod
    def from_pnm(cls, data):
        fields, pos = [], 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos)
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        magic, width, height, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
        if magic != b"P6" or maxval != 255:
            raise ValueError(f"not an 8-bit PPM: {magic!r} {maxval}")
        return cls(width, height, data[pos + 1:pos + 1 + 3 * width * height])

    def __eq__(self, other):
        return isinstance(other, Picture) and (self.width, self.height, self.rgb) == (other.width, other.height, other.rgb)

    def __hash__(self):
        return hash((self.width, self.height, self.rgb))

    def crop(self, x, y, w, h):
        rows = (self.rgb[3 * ((y + j) * self.width + x):3 * ((y + j) * self.width + x + w)] for j in range(h))
        return Picture(w, h, b"".join(rows))

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.rgb[i:i + 3])

    def grey(self):
        """Grey levels, row by row: (77 r + 150 g + 29 b + 128) / 256, an exact grey kept
        as it is. Worked out on each channel at once, as one big number with a 32-bit slot
        per pixel that no sum overflows: a loop over the pixels takes a second a picture."""
        if self._grey is None:
            n = self.width * self.height
            total = 128 * int.from_bytes(b"\1\0\0\0" * n, "little")
            for channel, weight in ((0, 77), (1, 150), (2, 29)):
                slots = bytearray(4 * n)
                slots[0::4] = self.rgb[channel::3]
                total += weight * int.from_bytes(slots, "little")
            self._grey = total.to_bytes(4 * n, "little")[1::4]
        return self._grey

    def row(self, y, right=None):
        g = self.grey()
        return g[y * self.width:y * self.width + (self.width if right is None else right + 1)]

    def save_png(self, path):
        raw = b"".join(b"\0" + self.rgb[3 * y * self.width:3 * (y + 1) * self.width] for y in range(self.height))

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))

    def has_text(self, edge=24):
        """Ink in more columns than a caret takes, on what is mostly paper, away from the
        right and bottom edges. The view of an empty text shows its caret alone, until the
        first tick has loaded the file; a window mapped before its first paint is black:
        all ink."""
        width = max(1, self.width - edge)
        part = self.crop(0, 0, width, max(1, self.height - edge)).grey()
        if sum(part) / len(part) < PAPER:
            return False
        marks = part.translate(INK_MARKS)
        return sum(1 for x in range(width) if 1 in marks[x::width]) > CARET_COLUMNS

    def differing(self, other, right, bottom, top=0):
        """How many pixels of rows top..bottom, columns 0..right (inclusive) differ."""
        n = 0
        for y in range(top, bottom + 1):
            a = self.rgb[3 * y * self.width:3 * (y * self.width + right + 1)]
            b = other.rgb[3 * y * other.width:3 * (y * other.width + right + 1)]
            if a != b:
                n += sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3])
        return n


class TextArea:
    """The text area of a picture left of its vertical and above its horizontal scroll
    bar (`right`, `bottom` inclusive) and its background's grey level, found from the
    window's right and bottom edges, where the fixtures put no text."""

    def __init__(self, picture, edge=24):
        g, w, h = picture.grey(), picture.width, picture.height
        bx, my = w - edge, h // 2
        self.bg = g[my * w + bx]
        right = w - 1
        while right > 0 and g[my * w + right] != self.bg:
            right -= 1
        bottom = h - 1
        while bottom > 0 and g[bottom * w + bx] != self.bg:
            bottom -= 1
        if right <= 0 or bottom <= 0:
            raise ValueError("no text area found")
        self.picture, self.right, self.bottom = picture, right, bottom

    @classmethod
    def like(cls, area, picture):
        """The area at the same place in another picture of the same window."""
        other = cls.__new__(cls)
        other.picture, other.right, other.bottom, other.bg = picture, area.right, area.bottom, area.bg
        return other

    def bands(self, level=INK, left=0, right=None):
        """Runs of rows holding text (in columns left..right): (top, bottom, ink pixels),
        top to bottom."""
        right = self.right if right is None else right
        out, top, ink = [], None, 0
        for y in range(self.bottom + 2):
            n = self.ink(y, y, left, right, level) if y <= self.bottom else 0
            if n:
                top, ink = (y, 0) if top is None else (top, ink)
                ink += n
            elif top is not None:
                out.append((top, y - 1, ink))
                top = None
        return out

    def ink(self, top, bottom, left, right, level=INK):
        """Text pixels in rows top..bottom, columns left..right."""
        return sum(1 for y in range(top, bottom + 1) for v in self.picture.row(y, right)[left:] if v < level)

    def words(self, top, bottom, gap=3):
        """Runs of columns holding text in rows top..bottom, runs less than `gap` apart
        joined: (first, last) of each word."""
        out = []
        for first, last in self.ink_columns(top, bottom):
            if out and first - out[-1][1] <= gap:
                out[-1] = (out[-1][0], last)
            else:
                out.append((first, last))
        return out

    def levels(self, top, bottom):
        return [self.picture.row(y, self.right) for y in range(top, bottom + 1)]

    def ink_columns(self, top, bottom, level=INK):
        """Runs of columns holding text in rows top..bottom: (first, last)."""
        inked = [False] * (self.right + 1)
        for row in self.levels(top, bottom):
            for x, v in enumerate(row):
                if v < level:
                    inked[x] = True
        runs, first = [], None
        for x, on in enumerate(inked + [False]):
            if on and first is None:
                first = x
            elif not on and first is not None:
                runs.append((first, x - 1))
                first = None
        return runs

    def stray_pixels(self):
        """Pixels inside the area's frame that are not its background."""
        g, w = self.picture.grey(), self.picture.width
        my, mx = self.bottom // 2, self.right // 2
        left = next((x for x in range(self.right) if g[my * w + x] == self.bg), self.right)
        top = next((y for y in range(self.bottom) if g[y * w + mx] == self.bg), self.bottom)
        return sum(1 for y in range(top, self.bottom + 1) for v in g[y * w + left:y * w + self.right + 1] if v != self.bg)

    def solid_share(self, top, bottom):
        """The share of the text's pixels that are solid: text drawn at the screen's
        resolution has stems as dark as at scale 1; a picture of it scaled up smoothly has
        soft, grey edges."""
        values = [v for row in self.levels(top, bottom) for v in row]
        ink = sum(1 for v in values if v < 200)
        return sum(1 for v in values if v < 100) / max(1, ink)

    def uniform_blocks(self, top, bottom, size):
        """The share of size x size blocks holding text that are one level all over: near
        all of them in a picture scaled up by whole pixels."""
        rows = self.levels(top, bottom)
        n = uniform = 0
        for y in range(0, len(rows) - size + 1, size):
            for x in range(0, self.right + 1 - size + 1, size):
                block = [rows[y + j][x + i] for j in range(size) for i in range(size)]
                if min(block) < 200:
                    n += 1
                    uniform += len(set(block)) == 1
        return uniform / n if n else 1.0

    def selection_left(self, y):
        """The leftmost column of row y in the selection's colour (a blue), or None."""
        p = self.picture
        for x in range(self.right + 1):
            r, _, b = p.pixel(x, y)
            if b - r > 60:
                return x
        return None

    def progress(self):
        """The load's progress as drawn over the area's bottom, or None: (filled width of the
        bar, top row of the label box standing on it at the right, the ink inside the box).
        The bar's three rows are all of the highlight's blue, full or mixed with the paper;
        the box has a frame and a fill of its own."""
        p = self.picture
        bluish = lambda x, y: p.pixel(x, y)[2] - p.pixel(x, y)[0]
        # The area's left column is the frame.
        if not all(bluish(x, y) > 8 for y in range(self.bottom - 2, self.bottom + 1) for x in range(3, self.right + 1, 7)):
            return None
        filled = sum(1 for x in range(self.right + 1) if bluish(x, self.bottom) > 60)
        x, y = self.right - 2, self.bottom - 4
        fill = p.pixel(x, y)
        if fill == p.pixel(x, self.bottom - 3):
            return None
        while y > 0 and p.pixel(x, y - 1) == fill:
            y -= 1
        top = y - 1
        left = x
        while left > 0 and p.pixel(left - 1, self.bottom - 4) != p.pixel(x, self.bottom - 3):
            left -= 1
        return filled, top, self.ink(top + 1, self.bottom - 4, left + 1, self.right - 1)
