#include "line_layout.h"

#include "character_classes.h"
#include "mark_names.h"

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
// How far before its nominal place a block's cut may move to fall between clusters.
constexpr std::int64_t kCutSearch = 128;

bool isAscii(char b) { return static_cast<unsigned char>(b) < 0x80; }

// Whether an even number of regional indicators, all that start in bytes[lowest, p),
// end at p: a flag may start there.
bool evenIndicatorsBefore(std::string_view bytes, std::size_t p, std::size_t lowest)
{
    std::size_t count = 0;
    while (p >= lowest + 4) {
        const textcore::Unit before = textcore::decodeUnit(bytes, p - 4);
        if (before.length != 4 || !isRegionalIndicator(before.character))
            return p > lowest + 4 && count % 2 == 0;
        ++count;
        p -= 4;
    }
    return false;
}

// Whether a cluster may start with c whatever came before, as far as the characters
// around it tell: not a mark, a jamo vowel or final, or half of a flag, and not right
// after a joiner or a virama.
bool startsCluster(char32_t before, char32_t c)
{
    return !isClusterExtender(c) && !isRegionalIndicator(c) && !(c >= 0x1160 && c <= 0x11FF)
        && !(c >= 0xD7B0 && c <= 0xD7FF) && before != 0x200D && before != 0x200C && QChar::combiningClass(before) != 9;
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
    , extenders_{0}
    , starts_{ByteOffset(0)}
    , source_(source)
    , line_(line)
{
}

qreal LineLayout::xOf(std::size_t block) const
{
    if (!isElided(block))
        return blockX_[slot(block)];
    const std::int64_t base = std::llround(blockX_[elidedFrom_ - 1] * LayoutMetrics::kUnitsPerPixel);
    const auto blocks = static_cast<std::int64_t>(block - (elidedFrom_ - 1));
    return static_cast<qreal>(base + blocks * static_cast<std::int64_t>(kBlockBytes) * nulUnits_)
        / LayoutMetrics::kUnitsPerPixel;
}

ByteOffset LineLayout::startOf(std::size_t block) const
{
    return isElided(block) ? ByteOffset(static_cast<std::int64_t>(block * kBlockBytes)) : starts_[slot(block)];
}

std::int64_t LineLayout::zerosFrom(ByteOffset from)
{
    if (from.value < zerosBegin_ || from.value >= zerosEnd_) {
        zerosBegin_ = from.value;
        zerosEnd_ = from.value + source_.knownZeros(line_, from).value;
    }
    return zerosEnd_ - from.value;
}

bool LineLayout::measureZeroBlocks()
{
    const std::size_t index = measured() - 1;
    const ByteOffset from = blockBegin(index);
    // Cuts inside zeros fall on the nominal places: NUL is ASCII.
    if (from.value != static_cast<std::int64_t>(index * kBlockBytes) || reader_.bytes(from, from + ByteCount(1)) != std::string_view("\0", 1))
        return false;
    const std::int64_t zeros = zerosFrom(from);
    if (zeros <= 0)
        return false;
    // Blocks [index, index + n) are all zeros, and each next one starts inside them.
    const auto lastStart = static_cast<std::size_t>((from.value + zeros - 1) / static_cast<std::int64_t>(kBlockBytes));
    const std::size_t n = std::min(lastStart, blockCount() - 1) - index;
    if (n == 0)
        return false;
    if (nulUnits_ == 0) {
        const LayoutMetrics::UnitAdvance nul = metrics_.unitAdvance(std::string_view("\0", 1), 0);
        assert(!nul.extender && nul.length == 1);
        nulUnits_ = nul.units;
    }
    const std::int64_t x = std::llround(blockX_.back() * LayoutMetrics::kUnitsPerPixel);
    const std::size_t step = elided_ == 0 && n >= 2 ? n : 1;
    if (step > 1) {
        elidedFrom_ = index + 1;
        elided_ = n - 1;
    }
    blockX_.push_back(static_cast<qreal>(x + static_cast<std::int64_t>(step * kBlockBytes) * nulUnits_)
                      / LayoutMetrics::kUnitsPerPixel);
    extenders_.push_back(0);
    starts_.push_back(ByteOffset(static_cast<std::int64_t>((index + step) * kBlockBytes)));
    return true;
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
    const ByteOffset end = blockBegin(measured() - 1);
    return blockX_.back() + static_cast<qreal>((length() - (end - ByteOffset(0))).value) * perByte;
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
    if (block < measured())
        return startOf(block);
    if (block >= blockCount())
        return ByteOffset(0) + length();
    return cutNear(ByteOffset(static_cast<std::int64_t>(block * kBlockBytes)));
}

// The first of: the last place in the search window between two ASCII bytes, before
// one, before a character that starts a cluster; the unit holding the cut when a
// cluster is longer than the window.
ByteOffset LineLayout::cutNear(ByteOffset cut) const
{
    const ByteOffset from = std::max(ByteOffset(0), cut - ByteCount(kCutSearch + 4));
    // Past the cut too, so that the unit at the cut decodes whole.
    const std::string_view bytes = reader_.bytes(from, cut + ByteCount(4));
    const auto at = static_cast<std::size_t>((cut - from).value);
    const std::size_t lowest = from.value == 0 ? 0 : 4;
    for (std::size_t p = at; p > lowest; --p) {
        if (isAscii(bytes[p]) && isAscii(bytes[p - 1]))
            return from + ByteCount(static_cast<std::int64_t>(p));
    }
    for (std::size_t p = at; p > lowest; --p) {
        if (isAscii(bytes[p]))
            return from + ByteCount(static_cast<std::int64_t>(p));
    }
    // Unit starts as decoding from the window's start finds them agree with decoding
    // from the line start once 3 bytes in.
    for (std::size_t p = at; p > lowest; --p) {
        if (textcore::unitStartAtOrBefore(bytes, p) != p)
            continue;
        const std::size_t previous = textcore::unitStartAtOrBefore(bytes, p - 1);
        const char32_t c = textcore::decodeUnit(bytes, p).character;
        if (startsCluster(textcore::decodeUnit(bytes, previous).character, c)
            || (isRegionalIndicator(c) && evenIndicatorsBefore(bytes, p, lowest)))
            return from + ByteCount(static_cast<std::int64_t>(p));
    }
    return reader_.unitStart(cut);
}

std::size_t LineLayout::blockHolding(ByteOffset byte) const
{
    assert(byte.value >= 0);
    const std::size_t last = blockCount() - 1;
    std::size_t block = std::min(last, static_cast<std::size_t>(byte.value) / kBlockBytes);
    // A block starts at most kCutSearch bytes before its cut; only bytes that close to
    // the next cut need it found.
    const auto nextCut = static_cast<std::int64_t>((block + 1) * kBlockBytes);
    if (block < last && byte.value + kCutSearch >= nextCut && byte >= blockBegin(block + 1))
        ++block;
    return block;
}

std::size_t LineLayout::blockAtX(qreal x)
{
    while (!complete() && blockX_.back() < x)
        measureNextBlock();
    const auto after = std::upper_bound(blockX_.begin(), blockX_.end(), x);
    const auto held = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, (after - blockX_.begin()) - 1));
    std::size_t index = held < elidedFrom_ ? held : held + elided_;
    if (elided_ > 0 && held + 1 == elidedFrom_) {
        // Between the block before the elided run and the one after it.
        const qreal step = static_cast<qreal>(static_cast<std::int64_t>(kBlockBytes) * nulUnits_) / LayoutMetrics::kUnitsPerPixel;
        const auto blocks = static_cast<std::size_t>(std::max<qreal>(0, std::floor((x - blockX_[held]) / step)));
        index = held + std::min(blocks, elided_);
    }
    return std::min(index, blockCount() - 1);
}

// The bytes of a block, counted as decoded: each is decoded as the block alone, from a
// unit start to one, whether to measure it or to lay it out.
std::string_view LineLayout::blockBytes(ByteOffset from, ByteOffset to)
{
    if (decodedBytes_)
        *decodedBytes_ += (to - from).value;
    return reader_.bytes(from, to);
}

// Finds where the next block ends as laying it out would, without building its glyphs:
// what a jump far into a long line pays for every block before the one it shows.
void LineLayout::measureNextBlock()
{
    assert(!complete());
    if (measureZeroBlocks())
        return;
    const std::size_t index = measured() - 1;
    const ByteOffset from = blockBegin(index);
    const ByteOffset to = blockBegin(index + 1);
    const std::string_view bytes = blockBytes(from, to);
    const auto& printable = metrics_.printableAdvanceUnits();
    const auto advanceOf = [&](std::size_t at) { return printable[static_cast<unsigned char>(bytes[at]) - 0x20U]; };
    constexpr qreal kUnits = LayoutMetrics::kUnitsPerPixel;
    std::int64_t x = std::llround(blockX_.back() * kUnits);
    assert(static_cast<qreal>(x) == blockX_.back() * kUnits);
    // Extenders beyond the most one cluster shows are collapsed into one mark, as
    // layOutRuns does: the mark belongs to the block where the collapse starts.
    int extenders = extenders_.back();
    std::int64_t collapsed = 0;
    bool marked = false;
    const auto endCluster = [&](bool continues) {
        extenders = 0;
        if (collapsed == 0)
            return;
        if (marked)
            x += metrics_.mark(textcore::collapsedMarksLabel(collapsed, continues)).units;
        collapsed = 0;
    };
    for (std::size_t at = 0; at < bytes.size();) {
        // Printable ASCII eight bytes at a time, the common case of a log.
        while (bytes.size() - at >= 8) {
            const std::size_t printableBytes = leadingPrintableAscii(bytes.data() + at);
            if (printableBytes > 0)
                endCluster(false);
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
            endCluster(false);
            x += printable[slot];
            ++at;
        } else if (lead == '\t') {
            endCluster(false);
            x = std::llround(metrics_.nextTabStop(static_cast<qreal>(x) / kUnits) * kUnits);
            ++at;
        } else {
            const LayoutMetrics::UnitAdvance unit = metrics_.unitAdvance(bytes, at);
            if (!unit.extender) {
                endCluster(false);
                x += unit.units;
            } else if (extenders >= kMaxClusterExtenders) {
                if (collapsed++ == 0)
                    marked = extenders == kMaxClusterExtenders;
                extenders = kMaxClusterExtenders + 1;
            } else {
                ++extenders;
                x += unit.units;
            }
            at += static_cast<std::size_t>(unit.length);
        }
    }
    const int carried = extenders;
    endCluster(true);
    blockX_.push_back(static_cast<qreal>(x) / kUnits);
    extenders_.push_back(carried);
    starts_.push_back(to);
}

std::unique_ptr<LineLayout::Block> LineLayout::layOutBlock(std::size_t index)
{
    assert(index < measured());
    auto block = std::make_unique<Block>();
    block->index = index;
    const ByteOffset base = blockBegin(index);
    const ByteOffset to = blockBegin(index + 1);
    const std::string_view bytes = blockBytes(base, to);
    const textcore::DisplayText shown = textcore::toDisplay(bytes);
    const int carried = layOutRuns(shown, bytes, base, xOf(index), extendersOf(index), metrics_, block->runs);
    const qreal x = block->runs.empty() ? xOf(index) : block->runs.back().x + block->runs.back().width;
    if (index + 1 == measured()) {
        blockX_.push_back(x);
        extenders_.push_back(carried);
        starts_.push_back(to);
    }
    // Measuring and laying out must agree, or glyphs would move as the view scrolls.
    assert(xOf(index + 1) == x && extendersOf(index + 1) == carried);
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
    while (measured() <= index)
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
    if (index < measured() && byte == blockBegin(index))
        return xOf(index);
    for (const GlyphRun& run : block(index).runs) {
        if (byte >= run.begin && byte < run.end)
            return run.xAt(byte);
    }
    return xOf(index + 1);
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
        if (index > first && xOf(index) >= right)
            break;
        while (measured() <= index + 1 && !complete())
            measureNextBlock();
        const bool tookNoWidth = xOf(index + 1) == xOf(index);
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
