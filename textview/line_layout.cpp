/*
 * Lays out one line on demand, mapping bytes to x and back while shaping only the stretches a
 * request touches. Measuring walks the line forward and records x, walk state and byte at segment
 * starts; laying out resumes from such a record and yields a stretch of glyph runs, which is
 * cached. Queries find a segment first, then search the runs of its stretch, so both passes must
 * agree on x. A query may evict cached stretches, so runs obtained earlier must not be used after
 * it.
 */
#include "line_layout.h"


#include <algorithm>
#include <cassert>

namespace lorvane::textview {
namespace {

constexpr std::size_t kMaxCachedStretches = 2 * LineLayout::kMaxSegmentsPerRequest;

} // namespace

// Covers segments first to last, both included. runsIn hands out pointers into runs, so the vector
// must not change once the stretch is laid out.
struct LineLayout::Stretch {
    std::size_t first = 0;
    std::size_t last = 0;  // its last segment
    std::vector<GlyphRun> runs;
    mutable std::vector<std::unique_ptr<CaretMap>> carets;  // per run, made when first asked
};

// Starts with one entry in each parallel vector: segment 0 at x 0 and byte 0, beginning a stretch.
// The source and the metrics are held by reference and must outlive the layout.
LineLayout::LineLayout(const textcore::LineSource& source, LineNumber line, const LayoutMetrics& metrics,
                       std::int64_t* decodedBytes)
    : reader_(source, line, LineReader::kLayoutReadAhead)
    , metrics_(metrics)
    , decodedBytes_(decodedBytes)
    , segmentX_{0.0}
    , states_{WalkState{}}
    , starts_{ByteOffset(0)}
    , stretchStarts_{true}
    , source_(source)
    , line_(line)
    , endsAtLoneCr_(source.endsAtLoneCr(line))
{
}

// Defined here because destroying stretches_ needs the full Stretch type, which the header only
// declares.
LineLayout::~LineLayout() = default;

std::optional<qreal> LineLayout::width() const
{
    if (!complete())
        return std::nullopt;
    return segmentX_.back();
}

std::optional<qreal> LineLayout::textWidth() const
{
    if (!complete())
        return std::nullopt;
    return segmentX_.back() - breakBoxWidth();
}

// With an average character width of 8 pixels the gap is 8 * 64 / 2 = 256 subpixels; a box of 1280
// makes 1536 / 64 = 24 pixels.
qreal LineLayout::breakBoxWidth() const
{
    if (!endsAtLoneCr_)
        return 0;
    return static_cast<qreal>(metrics_.breakBoxGapSubpixels() + metrics_.boxSubpixels(U'\r')) / LayoutMetrics::kSubpixelsPerPixel;
}

PieceEnd LineLayout::pieceEndingAt(ByteOffset to) const
{
    if (to != ByteOffset(0) + length())
        return PieceEnd::InsideLine;
    return endsAtLoneCr_ ? PieceEnd::LineEndAtLoneCr : PieceEnd::LineEnd;
}

// The last entry of segmentX_ stands at the start of segment measured() - 1, so only bytes from
// there on are estimated.
qreal LineLayout::estimatedWidth(qreal perByte) const
{
    const ByteOffset end = segmentBegin(measured() - 1);
    return segmentX_.back() + (length() - end.fromFirst()).toDouble() * perByte;
}

void LineLayout::dropRuns()
{
    // Recorded x, states and starts stay, so a later layout can resume at a known segment instead
    // of walking from the line start.
    stretches_.clear();
    reader_.release();
}

// The segment must be measured already. The loop ends at segment 0 at the latest, whose entry is
// made as a stretch start.
std::size_t LineLayout::stretchBegin(std::size_t segment) const
{
    while (!startsStretch(segment))
        --segment;
    return segment;
}

std::unique_ptr<LineLayout::Stretch> LineLayout::layOutStretch(std::size_t first)
{
    auto stretch = std::make_unique<Stretch>();
    stretch->first = first;
    RunRecorder recorder(metrics_, stretch->runs);
    WalkState state = stateOf(first);
    for (std::size_t index = first;; ++index) {
        const bool known = index + 1 < measured();
        bool hard = false;
        const ByteOffset from = startOf(index);
        // A stretch may run on past what is measured; its further cuts are then found here and
        // noted, so they are not measured again.
        const ByteOffset to = known ? startOf(index + 1) : cutAfter(index, &hard);
        const std::string_view bytes = segmentBytes(from, to);
        recorder.setPiece(bytes, from);
        state = recordChars(bytes, state, pieceEndingAt(to), metrics_, recorder);
        // Must come before the assertion and the startsStretch test below, which both look up the
        // entry for index + 1.
        if (!known)
            noteSegment(index, to, hard, state);
        // The same walk: measuring cannot find another x.
        assert(stateOf(index + 1).x == state.x && stateOf(index + 1).extenders == state.extenders);
        stretch->last = index;
        if (index + 1 >= segmentCount() || startsStretch(index + 1))
            break;
    }
    recorder.finish(state.x);
    return stretch;
}

const LineLayout::Stretch& LineLayout::stretch(std::size_t segment)
{
    assert(segment < segmentCount());
    measureThrough(segment);
    const std::size_t first = stretchBegin(segment);
    for (const auto& cached : stretches_) {
        if (cached->first == first)
            return *cached;
    }
    // Clearing here ends the life of every stretch returned before. Otherwise stretches stay put
    // when the vector grows, as it holds them by pointer.
    if (stretches_.size() >= kMaxCachedStretches)
        stretches_.clear();
    stretches_.push_back(layOutStretch(first));
    return *stretches_.back();
}

qreal LineLayout::xAt(ByteOffset byte)
{
    assert(!byte.isNegative() && byte <= ByteOffset::after(length()));
    if (byte >= ByteOffset::after(length()))
        return endX();
    const std::size_t index = segmentHolding(byte);
    measureThrough(index);
    // Inside a stretch, right-to-left text may put a segment's first byte anywhere.
    if (byte == segmentBegin(index) && startsStretch(index))
        return xOf(index);
    const Stretch& laidOut = stretch(index);
    for (std::size_t i = 0; i < laidOut.runs.size(); ++i) {
        const GlyphRun& run = laidOut.runs[i];
        if (byte >= run.begin && byte < run.end)
            return caretMap(laidOut, i).xAt(byte);
    }
    return xOf(index + 1);
}

ByteOffset LineLayout::byteAt(qreal x)
{
    if (x <= 0)
        return ByteOffset(0);
    const std::size_t index = segmentAtX(x);
    // The order matters: endX() measures the whole line and lays out its last stretch, so it is
    // asked only once the line is complete and x is past its measured width.
    if (complete() && x >= segmentX_.back() && x >= endX())
        return ByteOffset(0) + length();
    const Stretch& laidOut = stretch(index);
    for (std::size_t i = 0; i < laidOut.runs.size(); ++i) {
        const GlyphRun& run = laidOut.runs[i];
        if (x < run.x + run.width)
            return caretMap(laidOut, i).nearest(x);
    }
    return segmentBegin(laidOut.last + 1);
}

ByteOffset LineLayout::clusterAt(qreal x)
{
    // Left of the line the first segment is searched, but the runs are still compared with the
    // unclamped x.
    const std::size_t index = segmentAtX(std::max<qreal>(0, x));
    const Stretch& laidOut = stretch(index);
    for (const GlyphRun& run : laidOut.runs) {
        if (x < run.x + run.width)
            return clusterUnder(run, x);
    }
    return laidOut.runs.empty() ? segmentBegin(index) : clusterUnder(laidOut.runs.back(), x);
}

qreal LineLayout::measuredWidth()
{
    while (!complete())
        measureNextSegment();
    return segmentX_.back();
}

qreal LineLayout::endX()
{
    // Completes the measuring, without which textWidth() below would be empty.
    measuredWidth();
    if (length().isZero())
        return 0;
    const Stretch& last = stretch(segmentCount() - 1);
    return last.runs.empty() ? *textWidth() : drawnRight(last.runs.back());
}

// Where the caret after a run's last byte is drawn: at the next run's start, or at the
// line's end where the line's drawing ends.
const CaretMap& LineLayout::caretMap(const Stretch& laidOut, std::size_t run)
{
    // Changes the size only on the first request for a stretch; maps made earlier are kept.
    laidOut.carets.resize(laidOut.runs.size());
    if (!laidOut.carets[run]) {
        const GlyphRun& glyphs = laidOut.runs[run];
        const bool last = glyphs.end >= ByteOffset(0) + length();
        laidOut.carets[run] = std::make_unique<CaretMap>(glyphs, last ? drawnRight(glyphs) : glyphs.x + glyphs.width);
    }
    return *laidOut.carets[run];
}

std::vector<const GlyphRun*> LineLayout::runsIn(qreal left, qreal right)
{
    std::vector<const GlyphRun*> out;
    if (right <= left)
        return out;
    const std::size_t first = segmentAtX(left);
    // A segment that takes no width after one that took none (a run of combining marks or
    // other characters of no advance, however long) is measured, not laid out: such a run
    // cannot use up the segments a request lays out and keep the text after it from view.
    // Its first segment is drawn, so the run shows where it stands.
    std::vector<std::size_t> shown;
    std::size_t measuredOnly = 0;
    std::size_t laidOut = 0;
    bool previousTookNoWidth = false;
    for (std::size_t index = first; index < segmentCount() && laidOut < kMaxSegmentsPerRequest; ++index) {
        if (index > first && xOf(index) >= right)
            break;
        // Makes the x at the end of this segment known, which the width test here and the check
        // against right in the next round both read.
        while (measured() <= index + 1 && !complete())
            measureNextSegment();
        const bool tookNoWidth = xOf(index + 1) == xOf(index);
        // If segments 5 to 7 take no width, 5 counts as laid out, 6 and 7 are passed over, and 8
        // is still reached.
        if (tookNoWidth && previousTookNoWidth) {
            if (++measuredOnly > kMaxMeasuredOnlyPerRequest)
                break;
            continue;
        }
        previousTookNoWidth = tookNoWidth;
        ++laidOut;
        // Segments 3 to 6 of one stretch all give 3, so the stretch is listed once, though each
        // segment counts towards the limit.
        const std::size_t begins = stretchBegin(index);
        if (std::find(shown.begin(), shown.end(), begins) == shown.end())
            shown.push_back(begins);
    }
    // Leaves at most kMaxSegmentsPerRequest stretches, half the cache limit, so the calls to
    // stretch() below cannot clear the cache while out points into it.
    std::erase_if(stretches_, [&](const auto& cached) {
        return std::find(shown.begin(), shown.end(), cached->first) == shown.end();
    });
    for (const std::size_t begins : shown) {
        for (const GlyphRun& run : stretch(begins).runs) {
            // A run from 100 to 150 is left out when left is 150 or right is 100.
            if (run.x + run.width > left && run.x < right)
                out.push_back(&run);
        }
    }
    return out;
}

} // namespace lorvane::textview
