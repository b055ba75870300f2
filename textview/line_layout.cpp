#include "line_layout.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>

namespace lorvane::textview {
namespace {

using textcore::GlyphKind;

constexpr std::size_t kMaxCachedBlocks = 2 * LineLayout::kMaxBlocksPerRequest;

// Calls onRun(kind, from, to) for each stretch [from, to) of UTF-16 units of one
// kind; every tab is a stretch of its own.
template <class OnRun>
void forEachRun(const textcore::DisplayText& shown, OnRun onRun)
{
    const auto size = static_cast<std::size_t>(shown.text.size());
    std::size_t from = 0;
    while (from < size) {
        const GlyphKind kind = shown.kind[from];
        std::size_t to = from + 1;
        if (kind != GlyphKind::Tab) {
            while (to < size && shown.kind[to] == kind)
                ++to;
        }
        onRun(kind, from, to);
        from = to;
    }
}

// Calls onCharacter(c, at) for each character of text[from, to), at its first UTF-16 unit.
template <class OnCharacter>
void forEachCharacter(const QString& text, std::size_t from, std::size_t to, OnCharacter onCharacter)
{
    for (std::size_t at = from; at < to;) {
        const QChar unit = text[static_cast<qsizetype>(at)];
        if (unit.isHighSurrogate() && at + 1 < to && text[static_cast<qsizetype>(at + 1)].isLowSurrogate()) {
            onCharacter(QChar::surrogateToUcs4(unit, text[static_cast<qsizetype>(at + 1)]), at);
            at += 2;
        } else {
            onCharacter(static_cast<char32_t>(unit.unicode()), at);
            ++at;
        }
    }
}

// How many of the eight bytes at p, from the first, are in 0x20-0x7E.
std::size_t leadingPrintableAscii(const char* p)
{
    static_assert(std::endian::native == std::endian::little);
    std::uint64_t v = 0;
    std::memcpy(&v, p, sizeof v);
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    // High bits where a byte is below 0x20 or above 0x7E; exact from the first such
    // byte on, which is all that counts.
    const std::uint64_t below = (v - 0x20 * ones) & ~v;
    const std::uint64_t above = (v + 0x01 * ones) | v;
    const std::uint64_t outside = (below | above) & highs;
    return outside == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(outside)) / 8;
}

} // namespace

qreal GlyphRun::xAt(ByteOffset byte) const
{
    assert(byte >= begin && byte <= end);
    if (kind == GlyphKind::Tab)
        return byte == begin ? x : x + width;
    const auto relative = static_cast<std::int32_t>((byte - begin).value);
    const auto found = std::lower_bound(byteOffset.begin(), byteOffset.end(), relative);
    assert(found != byteOffset.end());
    return glyphX[static_cast<std::size_t>(found - byteOffset.begin())];
}

ByteOffset GlyphRun::byteNearest(qreal at) const
{
    if (kind == GlyphKind::Tab)
        return at < x + width / 2 ? begin : end;
    const auto after = std::upper_bound(glyphX.begin(), glyphX.end(), at);
    if (after == glyphX.begin())
        return begin;
    if (after == glyphX.end())
        return end;
    auto index = static_cast<std::size_t>(after - glyphX.begin());
    if (at - glyphX[index - 1] < glyphX[index] - at)
        --index;
    return begin + ByteCount(byteOffset[index]);
}

struct LineLayout::Block {
    std::size_t index = 0;
    std::vector<GlyphRun> runs;
};

LineLayout::LineLayout(const textcore::LineSource& source, LineNumber line, const LayoutMetrics& metrics,
                       std::int64_t* decodedBytes)
    : reader_(source, line, LineReader::kLayoutWindow)
    , metrics_(metrics)
    , decodedBytes_(decodedBytes)
    , blockX_{0.0}
{
}

LineLayout::~LineLayout() = default;

std::optional<qreal> LineLayout::width() const
{
    if (!complete())
        return std::nullopt;
    return blockX_.back();
}

qreal LineLayout::estimatedWidth(qreal perByte) const
{
    const ByteOffset measured = blockBegin(blockX_.size() - 1);
    return blockX_.back() + static_cast<qreal>((length() - (measured - ByteOffset(0))).value) * perByte;
}

void LineLayout::dropRuns()
{
    blocks_.clear();
    reader_.release();
}

std::size_t LineLayout::blockCount() const
{
    const auto bytes = static_cast<std::size_t>(length().value);
    return std::max<std::size_t>(1, (bytes + kBlockBytes - 1) / kBlockBytes);
}

ByteOffset LineLayout::blockBegin(std::size_t block) const
{
    if (block == 0)
        return ByteOffset(0);
    if (block >= blockCount())
        return ByteOffset(0) + length();
    return reader_.unitStart(ByteOffset(static_cast<std::int64_t>(block * kBlockBytes)));
}

std::size_t LineLayout::blockHolding(ByteOffset byte) const
{
    assert(byte.value >= 0);
    const std::size_t last = blockCount() - 1;
    std::size_t block = std::min(last, static_cast<std::size_t>(byte.value) / kBlockBytes);
    // A block starts at most 3 bytes before its cut; only bytes that close to the next
    // cut need it read.
    const auto nextCut = static_cast<std::int64_t>((block + 1) * kBlockBytes);
    if (block < last && byte.value + 3 >= nextCut && byte >= blockBegin(block + 1))
        ++block;
    return block;
}

std::size_t LineLayout::blockAtX(qreal x)
{
    while (!complete() && blockX_.back() < x)
        measureNextBlock();
    const auto after = std::upper_bound(blockX_.begin(), blockX_.end(), x);
    const auto index = std::max<std::ptrdiff_t>(0, (after - blockX_.begin()) - 1);
    return std::min(static_cast<std::size_t>(index), blockCount() - 1);
}

textcore::DisplayText LineLayout::decode(std::size_t index)
{
    const ByteOffset from = blockBegin(index);
    const ByteOffset to = blockBegin(index + 1);
    if (decodedBytes_)
        *decodedBytes_ += (to - from).value;
    // Decoded as the block alone, from a unit start to one.
    return textcore::toDisplay(reader_.bytes(from, to));
}

// Finds where the next block ends as laying it out would, without building its glyphs:
// what a jump far into a long line pays for every block before the one it shows.
void LineLayout::measureNextBlock()
{
    assert(!complete());
    const std::size_t index = blockX_.size() - 1;
    const ByteOffset from = blockBegin(index);
    const ByteOffset to = blockBegin(index + 1);
    if (decodedBytes_)
        *decodedBytes_ += (to - from).value;
    // Decoded as the block alone, as layOutBlock decodes it.
    const std::string_view bytes = reader_.bytes(from, to);
    const auto& printable = metrics_.printableAdvanceUnits();
    const auto advanceOf = [&](std::size_t at) { return printable[static_cast<unsigned char>(bytes[at]) - 0x20U]; };
    constexpr qreal kUnits = LayoutMetrics::kUnitsPerPixel;
    std::int64_t x = std::llround(blockX_.back() * kUnits);
    assert(static_cast<qreal>(x) == blockX_.back() * kUnits);
    for (std::size_t at = 0; at < bytes.size();) {
        // Printable ASCII eight bytes at a time, the common case of a log.
        while (bytes.size() - at >= 8) {
            const std::size_t printableBytes = leadingPrintableAscii(bytes.data() + at);
            if (printableBytes == 8) {
                x += advanceOf(at) + advanceOf(at + 1) + advanceOf(at + 2) + advanceOf(at + 3) + advanceOf(at + 4)
                    + advanceOf(at + 5) + advanceOf(at + 6) + advanceOf(at + 7);
                at += 8;
                continue;
            }
            for (const std::size_t end = at + printableBytes; at < end; ++at)
                x += advanceOf(at);
            break;
        }
        if (at >= bytes.size())
            break;
        const auto lead = static_cast<unsigned char>(bytes[at]);
        if (const unsigned slot = lead - 0x20U; slot < printable.size()) {
            x += printable[slot];
            ++at;
        } else if (lead == '\t') {
            x = std::llround(metrics_.nextTabStop(static_cast<qreal>(x) / kUnits) * kUnits);
            ++at;
        } else {
            const LayoutMetrics::UnitAdvance unit = metrics_.unitAdvance(bytes, at);
            x += unit.units;
            at += static_cast<std::size_t>(unit.length);
        }
    }
    blockX_.push_back(static_cast<qreal>(x) / kUnits);
}

std::unique_ptr<LineLayout::Block> LineLayout::layOutBlock(std::size_t index)
{
    assert(index < blockX_.size());
    auto block = std::make_unique<Block>();
    block->index = index;
    const textcore::DisplayText shown = decode(index);
    const ByteOffset base = blockBegin(index);
    qreal x = blockX_[index];
    forEachRun(shown, [&](GlyphKind kind, std::size_t from, std::size_t to) {
        GlyphRun run;
        run.kind = kind;
        run.x = x;
        run.begin = base + ByteCount(shown.byteOffset[from]);
        run.end = base + ByteCount(shown.byteOffset[to]);
        if (kind == GlyphKind::Tab) {
            x = metrics_.nextTabStop(x);
        } else {
            forEachCharacter(shown.text, from, to, [&](char32_t c, std::size_t at) {
                run.shown.push_back(c);
                run.glyphX.push_back(x);
                run.byteOffset.push_back(shown.byteOffset[at] - shown.byteOffset[from]);
                x += metrics_.advance(c);
            });
            run.glyphX.push_back(x);
            run.byteOffset.push_back(shown.byteOffset[to] - shown.byteOffset[from]);
        }
        run.width = x - run.x;
        block->runs.push_back(std::move(run));
    });
    if (index + 1 == blockX_.size())
        blockX_.push_back(x);
    // Measuring and laying out must agree, or glyphs would move as the view scrolls.
    assert(blockX_[index + 1] == x);
    return block;
}

const LineLayout::Block& LineLayout::block(std::size_t index)
{
    assert(index < blockCount());
    for (const auto& cached : blocks_) {
        if (cached->index == index)
            return *cached;
    }
    if (blocks_.size() >= kMaxCachedBlocks)
        blocks_.clear();
    while (blockX_.size() <= index)
        measureNextBlock();
    blocks_.push_back(layOutBlock(index));
    return *blocks_.back();
}

qreal LineLayout::xAt(ByteOffset byte)
{
    assert(byte.value >= 0 && byte.value <= length().value);
    if (byte.value >= length().value) {
        while (!complete())
            measureNextBlock();
        return blockX_.back();
    }
    const std::size_t index = blockHolding(byte);
    if (index < blockX_.size() && byte == blockBegin(index))
        return blockX_[index];
    for (const GlyphRun& run : block(index).runs) {
        if (byte >= run.begin && byte < run.end)
            return run.xAt(byte);
    }
    return blockX_[index + 1];
}

ByteOffset LineLayout::byteAt(qreal x)
{
    if (x <= 0)
        return ByteOffset(0);
    const std::size_t index = blockAtX(x);
    if (complete() && x >= blockX_.back())
        return ByteOffset(0) + length();
    for (const GlyphRun& run : block(index).runs) {
        if (x < run.x + run.width)
            return run.byteNearest(x);
    }
    return blockBegin(index + 1);
}

std::vector<const GlyphRun*> LineLayout::runsIn(qreal left, qreal right)
{
    std::vector<const GlyphRun*> out;
    if (right <= left)
        return out;
    const std::size_t first = blockAtX(left);
    // A block that takes no width after one that took none (a run of combining marks or
    // other characters of no advance, however long) is measured, not laid out: such a run
    // cannot use up the blocks a request lays out and keep the text after it from view.
    // Its first block is drawn, so the run shows where it stands.
    std::vector<std::size_t> shown;
    std::size_t measuredOnly = 0;
    bool previousTookNoWidth = false;
    for (std::size_t index = first; index < blockCount() && shown.size() < kMaxBlocksPerRequest; ++index) {
        if (index > first && blockX_[index] >= right)
            break;
        while (blockX_.size() <= index + 1 && !complete())
            measureNextBlock();
        const bool tookNoWidth = blockX_[index + 1] == blockX_[index];
        if (tookNoWidth && previousTookNoWidth) {
            if (++measuredOnly > kMaxMeasuredOnlyPerRequest)
                break;
            continue;
        }
        previousTookNoWidth = tookNoWidth;
        shown.push_back(index);
    }
    std::erase_if(blocks_, [&](const auto& cached) {
        return std::find(shown.begin(), shown.end(), cached->index) == shown.end();
    });
    for (const std::size_t index : shown) {
        for (const GlyphRun& run : block(index).runs) {
            if (run.x + run.width > left && run.x < right)
                out.push_back(&run);
        }
    }
    return out;
}

} // namespace lorvane::textview
