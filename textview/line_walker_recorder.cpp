/*
 * Turns what the walk of a line reports into GlyphRuns. Characters and boxes gather in chars_
 * until a tab, an overlong cluster, the line's end or finish() flushes them, as shaped runs if any
 * of them needs the shaper, otherwise as glyph runs with box runs between. setPiece() has to come
 * before the reports on a piece, since their offsets count from its base; finish() comes last, or
 * text still in chars_ never reaches the output. Positions stay whole subpixels until a run takes
 * them in pixels.
 */
#include "line_walker.h"

#include "box_names.h"

#include <cassert>
#include <cmath>

namespace lorvane::textview {
namespace {

constexpr qreal kSubpixels = LayoutMetrics::kSubpixelsPerPixel;

} // namespace

// Only the first character's x is kept; the later ones follow from the advances, which is why
// callers may pass the start of a word or stretch for each. One shaped character turns the whole
// run to shaping.
void RunRecorder::add(const RecordedChar& recorded, bool shaped, std::int64_t x)
{
    if (chars_.empty()) {
        textX_ = x;
        shaped_ = false;
    }
    shaped_ = shaped_ || shaped;
    chars_.push_back(recorded);
}

void RunRecorder::ascii(std::size_t at, std::size_t count, std::int64_t x)
{
    const auto& printable = metrics_.printableAdvanceSubpixels();
    // Bytes must be printable ASCII: the table starts at 0x20, so 'A' (0x41) reads entry 33, and a
    // control byte would wrap round to a huge index.
    for (std::size_t i = at; i < at + count; ++i) {
        const auto byte = static_cast<unsigned char>(bytes_[i]);
        add({base_ + ByteCount(static_cast<std::int64_t>(i)), printable[byte - 0x20U], byte, -1, 1}, false, x);
    }
}

void RunRecorder::text(std::size_t at, int length, char32_t shown, std::int32_t subpixels, bool shaped, std::int64_t x)
{
    add({base_ + ByteCount(static_cast<std::int64_t>(at)), subpixels, shown, -1, static_cast<std::int8_t>(length)},
        shaped, x);
}

void RunRecorder::box(std::size_t at, int length, std::int32_t subpixels, std::int64_t x)
{
    const char32_t character = decodeChar(bytes_, at).character;
    boxes_.push_back(metrics_.boxShape(boxName(character), boxKind(character)));
    // The walker advanced by its own figure; a shape of another width would put all that follows
    // out of step with measuring.
    assert(boxes_.back()->subpixels == subpixels);
    const auto index = static_cast<std::int32_t>(boxes_.size() - 1);
    add({base_ + ByteCount(static_cast<std::int64_t>(at)), subpixels, character, index, static_cast<std::int8_t>(length)},
        false, x);
}

void RunRecorder::tab(std::size_t at, std::int64_t from, std::int64_t to)
{
    flushText(from);
    const ByteOffset byte = base_ + ByteCount(static_cast<std::int64_t>(at));
    GlyphRun& run = begin(RunKind::Tab, byte, byte + ByteCount(1), from);
    run.width = static_cast<qreal>(to - from) / kSubpixels;
}

void RunRecorder::collapsed(std::size_t at, int length, std::int64_t x)
{
    const ByteOffset byte = base_ + ByteCount(static_cast<std::int64_t>(at));
    if (!collapsing_) {
        flushText(x);
        collapsing_ = true;
        collapsedFrom_ = byte;
        collapsedX_ = x;
    }
    collapsedTo_ = byte + ByteCount(length);
}

void RunRecorder::closeCollapsed(std::size_t at, BoxRef box, std::int64_t x)
{
    if (!collapsing_) {
        // The rest began in a stretch before, which holds its bytes: the box alone.
        const ByteOffset byte = base_ + ByteCount(static_cast<std::int64_t>(at));
        collapsedFrom_ = byte;
        collapsedTo_ = byte;
        // x is past the box, so its left edge lies one box width back; this reads box before it is
        // moved from below.
        collapsedX_ = x - box->subpixels;
    }
    collapsing_ = false;
    // The run's box stands for the whole cluster's rest.
    GlyphRun& run = begin(RunKind::Box, collapsedFrom_, collapsedTo_, collapsedX_);
    run.shape = std::move(box);
    run.width = static_cast<qreal>(x - collapsedX_) / kSubpixels;
}

void RunRecorder::finish(std::int64_t x)
{
    flushText(x);
    if (collapsing_) {
        // An overlong cluster's rest that goes on into the next stretch, where its box is.
        collapsing_ = false;
        // No shape is set, and paintRun() draws no box for such a run.
        GlyphRun& run = begin(RunKind::Box, collapsedFrom_, collapsedTo_, collapsedX_);
        run.width = static_cast<qreal>(x - collapsedX_) / kSubpixels;
    }
}

// The reference points into out_ and holds only until the next run is added.
GlyphRun& RunRecorder::begin(RunKind kind, ByteOffset from, ByteOffset to, std::int64_t x)
{
    GlyphRun& run = out_.emplace_back();
    run.kind = kind;
    run.x = static_cast<qreal>(x) / kSubpixels;
    run.begin = from;
    run.end = to;
    return run;
}

void RunRecorder::flushText(std::int64_t x)
{
    if (chars_.empty())
        return;
    if (shaped_) {
        // Qt takes flags apart in text much longer than this: longer text is shaped in
        // parts cut where words end.
        constexpr std::size_t kMostShapedCodeUnits = 3000;
        std::vector<std::size_t> before(chars_.size() + 1, 0);  // UTF-16 code units before each of chars_
        for (std::size_t i = 0; i < chars_.size(); ++i)
            before[i + 1] = before[i] + (QChar::requiresSurrogates(chars_[i].shown) && chars_[i].box < 0 ? 2 : 1);
        std::size_t from = 0;
        std::int64_t fromX = textX_;
        std::pair<std::size_t, std::int64_t> last{0, textX_};
        for (const auto& cut : cuts_) {
            // A part ends at the last word end that still fitted: with word ends at 2000, 2900 and
            // 3500 units, the third is over the limit and the cut falls at 2900. A single word
            // over the limit has no earlier cut after from and stays whole.
            if (before[cut.first] - before[from] > kMostShapedCodeUnits && last.first > from) {
                makeShaped(from, last.first, fromX, last.second);
                from = last.first;
                fromX = last.second;
            }
            last = cut;
        }
        makeShaped(from, chars_.size(), fromX, x);
    } else {
        // Boxes in text that needs no shaping are runs of their own.
        std::int64_t at = textX_;
        std::size_t from = 0;
        // i goes one past the last character so that text after the last box is made into a run
        // too.
        for (std::size_t i = 0; i <= chars_.size(); ++i) {
            if (i < chars_.size() && chars_[i].box < 0)
                continue;
            if (i > from) {
                makeGlyphs(from, i, at);
                // The run holds pixels; rounding brings back the whole subpixel its text ended at.
                at = std::llround(out_.back().glyphX.back() * kSubpixels);
            }
            if (i < chars_.size()) {
                const RecordedChar& box = chars_[i];
                GlyphRun& run = begin(RunKind::Box, box.at, box.at + ByteCount(box.length), at);
                run.shape = boxes_[static_cast<std::size_t>(box.box)];
                at += box.subpixels;
                run.width = static_cast<qreal>(at) / kSubpixels - run.x;
            }
            from = i + 1;
        }
        assert(at == x);
    }
    chars_.clear();
    boxes_.clear();
    cuts_.clear();
}

// Needs at least one character. glyphX and byteOffset get one entry more than shown, the run's
// end: characters of 1 and 3 bytes give byte offsets 0, 1, 4.
void RunRecorder::makeGlyphs(std::size_t from, std::size_t to, std::int64_t x)
{
    GlyphRun& run = begin(RunKind::Glyphs, chars_[from].at, chars_[to - 1].at + ByteCount(chars_[to - 1].length), x);
    run.shown.reserve(to - from);
    run.glyphX.reserve(to - from + 1);
    run.byteOffset.reserve(to - from + 1);
    for (std::size_t i = from; i < to; ++i) {
        run.shown.push_back(chars_[i].shown);
        run.glyphX.push_back(static_cast<qreal>(x) / kSubpixels);
        run.byteOffset.push_back((chars_[i].at - run.begin).checked<std::int32_t>());
        x += chars_[i].subpixels;
    }
    run.glyphX.push_back(static_cast<qreal>(x) / kSubpixels);
    run.byteOffset.push_back((run.end - run.begin).checked<std::int32_t>());
    run.width = static_cast<qreal>(x) / kSubpixels - run.x;
}

void RunRecorder::wordEnd(std::int64_t x)
{
    if (!chars_.empty())
        cuts_.emplace_back(chars_.size(), x);
}

void RunRecorder::makeShaped(std::size_t from, std::size_t to, std::int64_t x, std::int64_t endX)
{
    if (to <= from)
        return;
    GlyphRun& run = begin(RunKind::Shaped, chars_[from].at, chars_[to - 1].at + ByteCount(chars_[to - 1].length), x);
    run.width = static_cast<qreal>(endX - x) / kSubpixels;
    QString text;
    std::vector<std::int32_t> offsets;
    std::vector<ShapedBox> boxes;
    text.reserve(static_cast<qsizetype>(to - from));
    offsets.reserve(to - from + 1);
    // offsets has one entry for each UTF-16 code unit, not each character, plus the end: a
    // surrogate pair from 4 bytes and then a 1-byte character give 0, 0, 4, 5.
    for (std::size_t i = from; i < to; ++i) {
        const RecordedChar& recorded = chars_[i];
        const auto relative = (recorded.at - run.begin).checked<std::int32_t>();
        if (recorded.box >= 0) {
            // The index is taken before the placeholder goes in, so it is the placeholder's own.
            boxes.push_back({static_cast<int>(text.size()), boxes_[static_cast<std::size_t>(recorded.box)], 0, 0});
            text.append(QChar(kBoxPlaceholder));
            offsets.push_back(relative);
            continue;
        }
        appendCharacter(text, recorded.shown);
        offsets.push_back(relative);
        if (QChar::requiresSurrogates(recorded.shown))
            offsets.push_back(relative);
    }
    offsets.push_back((run.end - run.begin).checked<std::int32_t>());
    run.shaped = shapeText(text, std::move(offsets), std::move(boxes), metrics_);
}

} // namespace lorvane::textview
