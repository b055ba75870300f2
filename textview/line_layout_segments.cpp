#include "line_layout.h"

#include "character_classes.h"

#include <algorithm>
#include <cassert>
#include <cmath>

// Where the segments of a line start and how far they reach, found without building glyphs.

namespace lorvane::textview {
namespace {

// How far before its nominal place a segment's cut may move to fall between clusters.
constexpr ByteCount kCutSearch{128};
constexpr qreal kSubpixels = LayoutMetrics::kSubpixelsPerPixel;

bool isAscii(char b) { return static_cast<unsigned char>(b) < 0x80; }
bool isAsciiLetter(char b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }
bool isControl(char b) { return (b >= 0 && b < 0x20) || b == 0x7F; }

} // namespace

qreal LineLayout::xOf(std::size_t segment) const
{
    if (!isElided(segment))
        return segmentX_[slot(segment)];
    const std::int64_t base = std::llround(segmentX_[elidedFrom_ - 1] * kSubpixels);
    const auto segments = static_cast<std::int64_t>(segment - (elidedFrom_ - 1));
    return static_cast<qreal>(base + segments * static_cast<std::int64_t>(kSegmentBytes) * nulSubpixels_) / kSubpixels;
}

WalkState LineLayout::stateOf(std::size_t segment) const
{
    if (!isElided(segment))
        return states_[slot(segment)];
    return {std::llround(xOf(segment) * kSubpixels), 0, 0};
}

ByteOffset LineLayout::startOf(std::size_t segment) const
{
    return isElided(segment) ? ByteOffset::of(segment * kSegmentBytes) : starts_[slot(segment)];
}

ByteCount LineLayout::zerosFrom(ByteOffset from)
{
    if (from < zerosBegin_ || from >= zerosEnd_) {
        zerosBegin_ = from;
        zerosEnd_ = from + source_.knownZeros(line_, from);
    }
    return zerosEnd_ - from;
}

bool LineLayout::measureZeroSegments()
{
    const std::size_t index = measured() - 1;
    const ByteOffset from = segmentBegin(index);
    // Cuts inside zeros fall on the nominal places: NUL is ASCII.
    if (from != ByteOffset::of(index * kSegmentBytes) || stateOf(index).extenders != 0
        || reader_.bytes(from, from + ByteCount(1)) != std::string_view("\0", 1))
        return false;
    const ByteCount zeros = zerosFrom(from);
    if (!zeros.isPositive())
        return false;
    // Segments [index, index + n) are all zeros, and each next one starts inside them.
    const std::size_t lastStart = (from + zeros - ByteCount(1)).index() / kSegmentBytes;
    const std::size_t n = std::min(lastStart, segmentCount() - 1) - index;
    if (n == 0)
        return false;
    if (nulSubpixels_ == 0) {
        const LayoutMetrics::FixedAdvance nul = metrics_.advanceAt(std::string_view("\0", 1), 0);
        assert(nul.box && nul.length == 1);
        nulSubpixels_ = nul.subpixels;
    }
    const std::int64_t x = std::llround(segmentX_.back() * kSubpixels);
    const std::size_t step = elided_ == 0 && n >= 2 ? n : 1;
    if (step > 1) {
        elidedFrom_ = index + 1;
        elided_ = n - 1;
    }
    const std::int64_t end = x + static_cast<std::int64_t>(step * kSegmentBytes) * nulSubpixels_;
    segmentX_.push_back(static_cast<qreal>(end) / kSubpixels);
    states_.push_back({end, 0, 0});
    starts_.push_back(ByteOffset(static_cast<std::int64_t>((index + step) * kSegmentBytes)));
    stretchStarts_.push_back(true);
    return true;
}

std::size_t LineLayout::segmentCount() const
{
    const std::size_t bytes = length().toSize();
    return std::max<std::size_t>(1, (bytes + kSegmentBytes - 1) / kSegmentBytes);
}

ByteOffset LineLayout::segmentBegin(std::size_t segment) const
{
    if (segment < measured())
        return startOf(segment);
    assert(segment >= segmentCount());
    return ByteOffset(0) + length();
}

// Whether an even number of regional indicators end at bytes[p] (bytes start at
// bytesFrom in the line, inside segment index): a flag may start there. A run of them
// that reaches back past bytes is counted from the segment start on, and the walk there.
bool LineLayout::evenIndicatorsBefore(std::string_view bytes, std::size_t p, ByteOffset bytesFrom, std::size_t index)
{
    std::size_t count = 0;
    // Where the run of indicators ending at `at` starts, or less than 4 when it may go on before text.
    const auto runStart = [&count](std::string_view text, std::size_t at) {
        while (at >= 4) {
            const DecodedChar before = decodeChar(text, at - 4);
            if (before.length != 4 || !isRegionalIndicator(before.character))
                break;
            ++count;
            at -= 4;
        }
        return at;
    };
    if (runStart(bytes, p) >= 4)
        return count % 2 == 0;
    count = 0;
    const std::string_view segment = reader_.bytes(startOf(index), bytesFrom + ByteCount(static_cast<std::int64_t>(p)));
    if (runStart(segment, segment.size()) == 0)
        count += static_cast<std::size_t>(stateOf(index).indicators);
    return count % 2 == 0;
}

// The first of: the last place in the search window between two ASCII bytes, after one, before
// one, before a character that starts a cluster; the decoded character holding the cut when a
// cluster is longer than the window.
ByteOffset LineLayout::cutAfter(std::size_t index, bool* hard)
{
    *hard = false;
    const ByteOffset cut = ByteOffset::of((index + 1) * kSegmentBytes);
    if (!cut.isWithin(length()))
        return ByteOffset::after(length());
    const ByteOffset from = std::max(ByteOffset(0), cut - kCutSearch - ByteCount(4));
    // Past the cut too, so that the decoded character at the cut decodes whole; a copy, as counting
    // indicators may read again.
    const std::string window(reader_.bytes(from, cut + ByteCount(4)));
    const std::string_view bytes(window);
    const std::size_t at = (cut - from).toSize();
    const std::size_t lowest = 4;
    const auto found = [&](std::size_t p) {
        *hard = isAscii(bytes[p - 1]) && isAscii(bytes[p])
            && (isAsciiLetter(bytes[p - 1]) || isAsciiLetter(bytes[p]) || (isControl(bytes[p - 1]) && isControl(bytes[p])));
        return from + ByteCount::of(p);
    };
    for (std::size_t p = at; p > lowest; --p) {
        if (isAscii(bytes[p]) && isAscii(bytes[p - 1]))
            return found(p);
    }
    // After ASCII rather than before it: spaces and signs after a word are shaped with it.
    for (std::size_t p = at; p > lowest; --p) {
        if (isAscii(bytes[p - 1]) && charStartAtOrBefore(bytes, p) == p
            && startsCluster(static_cast<unsigned char>(bytes[p - 1]), decodeChar(bytes, p).character))
            return found(p);
    }
    for (std::size_t p = at; p > lowest; --p) {
        if (isAscii(bytes[p]))
            return found(p);
    }
    // Decoded character starts as decoding from the window's start finds them agree with decoding
    // from the line start once 3 bytes in. Where no letters join across first.
    for (const bool joined : {false, true}) {
        for (std::size_t p = at; p > lowest; --p) {
            if (charStartAtOrBefore(bytes, p) != p)
                continue;
            const std::size_t previous = charStartAtOrBefore(bytes, p - 1);
            const char32_t before = decodeChar(bytes, previous).character;
            const char32_t c = decodeChar(bytes, p).character;
            if (!joined && QChar::joiningType(before) != QChar::Joining_None
                && QChar::joiningType(c) != QChar::Joining_None)
                continue;
            if (startsCluster(before, c) || (isRegionalIndicator(c) && evenIndicatorsBefore(bytes, p, from, index)))
                return found(p);
        }
    }
    return reader_.charStart(cut);
}

std::size_t LineLayout::segmentHolding(ByteOffset byte)
{
    const std::size_t last = segmentCount() - 1;
    std::size_t segment = std::min(last, byte.index() / kSegmentBytes);
    // A segment starts at most kCutSearch bytes before its cut; only bytes that close to
    // the next cut need it found.
    if (segment < last && byte + kCutSearch >= ByteOffset::of((segment + 1) * kSegmentBytes)) {
        measureThrough(segment + 1);
        if (byte >= segmentBegin(segment + 1))
            ++segment;
    }
    return segment;
}

std::size_t LineLayout::segmentAtX(qreal x)
{
    while (!complete() && segmentX_.back() < x)
        measureNextSegment();
    const auto after = std::upper_bound(segmentX_.begin(), segmentX_.end(), x);
    const auto held = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, (after - segmentX_.begin()) - 1));
    std::size_t index = held < elidedFrom_ ? held : held + elided_;
    if (elided_ > 0 && held + 1 == elidedFrom_) {
        // Between the segment before the elided run and the one after it.
        const qreal step = static_cast<qreal>(static_cast<std::int64_t>(kSegmentBytes) * nulSubpixels_) / kSubpixels;
        const auto segments = static_cast<std::size_t>(std::max<qreal>(0, std::floor((x - segmentX_[held]) / step)));
        index = held + std::min(segments, elided_);
    }
    return std::min(index, segmentCount() - 1);
}

// The bytes of a segment, counted as decoded: each is decoded as the segment alone, from a
// decoded character start to one, whether to measure it or to lay it out.
std::string_view LineLayout::segmentBytes(ByteOffset from, ByteOffset to)
{
    if (decodedBytes_)
        *decodedBytes_ += (to - from).value;
    return reader_.bytes(from, to);
}

void LineLayout::noteSegment(std::size_t index, ByteOffset end, bool hard, const WalkState& state)
{
    assert(index + 1 == measured());
    segmentX_.push_back(static_cast<qreal>(state.x) / kSubpixels);
    states_.push_back(state);
    starts_.push_back(end);
    stretchStarts_.push_back(hard || index + 1 - stretchBegin(index) >= kMaxStretchSegments);
}

// Finds where the next segment ends as laying it out would, without building its glyphs:
// what a jump far into a long line pays for every segment before the one it shows.
void LineLayout::measureNextSegment()
{
    assert(!complete());
    if (measureZeroSegments())
        return;
    const std::size_t index = measured() - 1;
    bool hard = false;
    const ByteOffset to = cutAfter(index, &hard);
    const WalkState state = measureChars(segmentBytes(startOf(index), to), stateOf(index), pieceEndingAt(to), metrics_);
    noteSegment(index, to, hard, state);
}

// Until the start of the segment is known.
void LineLayout::measureThrough(std::size_t segment)
{
    while (measured() <= segment && !complete())
        measureNextSegment();
}

} // namespace lorvane::textview
