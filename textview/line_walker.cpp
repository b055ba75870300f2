#include "line_walker.h"

#include "character_classes.h"
#include "mark_names.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>

namespace lorvane::textview {
namespace {

constexpr qreal kUnits = LayoutMetrics::kUnitsPerPixel;
// A word of shaped text longer than this (UTF-16 units) is measured in parts, each cut
// where a cluster starts and no joining goes on, so that text without spaces costs no
// more than words do; past kMostWordUnits, wherever a cluster starts.
constexpr qsizetype kMaxWordUnits = 64;
constexpr qsizetype kMostWordUnits = 1024;

bool isAsciiLetter(unsigned char b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }

bool joinsNeither(char32_t before, char32_t c)
{
    return QChar::joiningType(before) == QChar::Joining_None || QChar::joiningType(c) == QChar::Joining_None;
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

struct NoRecorder {
    void ascii(std::size_t, std::size_t, std::int64_t) {}
    void text(std::size_t, int, char32_t, std::int32_t, bool, std::int64_t) {}
    void box(std::size_t, int, std::int32_t, std::int64_t) {}
    void tab(std::size_t, std::int64_t, std::int64_t) {}
    void collapsed(std::size_t, int, std::int64_t) {}
    void closeCollapsed(const MarkShape*, std::int64_t) {}
    void wordEnd(std::int64_t) {}
};

void append(QString& text, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        text.append(QChar(QChar::highSurrogate(c)));
        text.append(QChar(QChar::lowSurrogate(c)));
    } else {
        text.append(QChar(static_cast<char16_t>(c)));
    }
}

// The one walk both measuring and laying out make: x moves here only.
template <typename Recorder>
WalkState walk(std::string_view bytes, WalkState state, const LayoutMetrics& metrics, Recorder& recorder)
{
    const auto& printable = metrics.printableAdvanceUnits();
    const auto advanceOf = [&](std::size_t at) { return printable[static_cast<unsigned char>(bytes[at]) - 0x20U]; };
    std::int64_t x = state.x;
    int extenders = state.extenders;
    int indicators = state.indicators;
    // Extenders beyond the most one cluster shows are collapsed into one mark: the mark
    // belongs to the piece where the collapse starts.
    std::int64_t collapsed = 0;
    bool marked = false;
    // The word of text under way: non-ASCII text and the marks on it, and when it needs
    // the shaper, the spaces and signs after it. Its text is made only to be shaped.
    constexpr std::size_t kNoWord = static_cast<std::size_t>(-1);
    std::size_t at = 0;
    std::size_t wordFrom = kNoWord;
    qsizetype wordLength = 0;  // UTF-16 units
    std::int64_t wordAdvances = 0;
    bool wordShaped = false;
    QString word;
    char32_t previous = 0;
    const auto endWord = [&] {
        if (wordFrom == kNoWord)
            return;
        if (wordShaped) {
            word.resize(0);
            for (std::size_t i = wordFrom; i < at;) {
                const LayoutMetrics::UnitAdvance unit = metrics.unitAdvance(bytes, i);
                append(word, unit.shown);
                i += static_cast<std::size_t>(unit.length);
            }
            x += metrics.wordUnits(word);
        } else {
            x += wordAdvances;
        }
        recorder.wordEnd(x);
        wordFrom = kNoWord;
        wordLength = 0;
        wordAdvances = 0;
        wordShaped = false;
    };
    const auto endCluster = [&](bool continues) {
        extenders = 0;
        if (collapsed == 0)
            return;
        const MarkShape* mark = marked ? &metrics.mark(textcore::collapsedMarksLabel(collapsed, continues)) : nullptr;
        if (mark)
            x += mark->units;
        recorder.closeCollapsed(mark, x);
        collapsed = 0;
    };
    // Whether anything but printable ASCII came since the last endText.
    bool pending = true;
    const auto endText = [&] {
        if (!pending)
            return;
        endWord();
        endCluster(false);
        indicators = 0;
        previous = 0;
        pending = false;
    };
    for (; at < bytes.size();) {
        // Printable ASCII eight bytes at a time, the common case of a log.
        while (!wordShaped && bytes.size() - at >= 8) {
            const std::size_t printableBytes = leadingPrintableAscii(bytes.data() + at);
            if (printableBytes == 0)
                break;
            endText();
            recorder.ascii(at, printableBytes, x);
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
            // Spaces, digits and signs after a word are in its script, and its font.
            if (wordShaped && !isAsciiLetter(lead)) {
                recorder.ascii(at, 1, x);
                ++wordLength;
                wordAdvances += printable[slot];
                previous = lead;
                indicators = 0;
                ++at;
                continue;
            }
            endText();
            recorder.ascii(at, 1, x);
            x += printable[slot];
            ++at;
            continue;
        }
        if (lead == '\t') {
            endText();
            const std::int64_t before = x;
            x = std::llround(metrics.nextTabStop(static_cast<qreal>(x) / kUnits) * kUnits);
            recorder.tab(at, before, x);
            ++at;
            continue;
        }
        const LayoutMetrics::UnitAdvance unit = metrics.unitAdvance(bytes, at);
        pending = true;
        if (unit.symbol) {
            endText();
            recorder.box(at, unit.length, unit.units, x);
            x += unit.units;
        } else if (!unit.extender) {
            endCluster(false);
            const bool flagHalf = unit.indicator && indicators == 1;
            if (wordLength >= kMaxWordUnits && !flagHalf
                && (startsCluster(previous, unit.shown) || (unit.indicator && indicators == 0))
                && (wordLength >= kMostWordUnits || joinsNeither(previous, unit.shown)))
                endWord();
            indicators = unit.indicator ? indicators ^ 1 : 0;
            recorder.text(at, unit.length, unit.shown, unit.units, unit.shaped, x);
            if (wordFrom == kNoWord)
                wordFrom = at;
            wordLength += QChar::requiresSurrogates(unit.shown) ? 2 : 1;
            wordAdvances += unit.units;
            wordShaped = wordShaped || unit.shaped;
            previous = unit.shown;
        } else if (extenders >= kMaxClusterExtenders) {
            if (collapsed++ == 0) {
                endWord();
                marked = extenders == kMaxClusterExtenders;
            }
            recorder.collapsed(at, unit.length, x);
            extenders = kMaxClusterExtenders + 1;
        } else {
            ++extenders;
            indicators = 0;
            recorder.text(at, unit.length, unit.shown, unit.units, true, x);
            if (wordFrom == kNoWord) {
                // On ASCII, or first in the piece: the mark alone.
                x += unit.units;
            } else {
                wordLength += QChar::requiresSurrogates(unit.shown) ? 2 : 1;
                wordAdvances += unit.units;
                wordShaped = true;
            }
            previous = unit.shown;
        }
        at += static_cast<std::size_t>(unit.length);
    }
    endWord();
    const int carried = extenders;
    endCluster(true);
    return {x, carried, indicators};
}

} // namespace

WalkState measureUnits(std::string_view bytes, WalkState state, const LayoutMetrics& metrics)
{
    NoRecorder none;
    return walk(bytes, state, metrics, none);
}

WalkState recordUnits(std::string_view bytes, WalkState state, const LayoutMetrics& metrics, RunRecorder& recorder)
{
    return walk(bytes, state, metrics, recorder);
}

void RunRecorder::add(const Unit& unit, bool shaped, std::int64_t x)
{
    if (units_.empty()) {
        textX_ = x;
        shaped_ = false;
    }
    shaped_ = shaped_ || shaped;
    units_.push_back(unit);
}

void RunRecorder::ascii(std::size_t at, std::size_t count, std::int64_t x)
{
    const auto& printable = metrics_.printableAdvanceUnits();
    for (std::size_t i = at; i < at + count; ++i) {
        const auto byte = static_cast<unsigned char>(bytes_[i]);
        add({base_ + ByteCount(static_cast<std::int64_t>(i)), printable[byte - 0x20U], byte, nullptr, 1}, false, x);
    }
}

void RunRecorder::text(std::size_t at, int length, char32_t shown, std::int32_t units, bool shaped, std::int64_t x)
{
    add({base_ + ByteCount(static_cast<std::int64_t>(at)), units, shown, nullptr, static_cast<std::int8_t>(length)},
        shaped, x);
}

void RunRecorder::box(std::size_t at, int length, std::int32_t units, std::int64_t x)
{
    const char32_t character = textcore::decodeUnit(bytes_, at).character;
    const MarkShape* mark = &metrics_.mark(textcore::markLabel(character));
    assert(mark->units == units);
    add({base_ + ByteCount(static_cast<std::int64_t>(at)), units, character, mark, static_cast<std::int8_t>(length)},
        false, x);
}

void RunRecorder::tab(std::size_t at, std::int64_t from, std::int64_t to)
{
    flushText(from);
    const ByteOffset byte = base_ + ByteCount(static_cast<std::int64_t>(at));
    GlyphRun& run = begin(RunKind::Tab, byte, byte + ByteCount(1), from);
    run.width = static_cast<qreal>(to - from) / kUnits;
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

void RunRecorder::closeCollapsed(const MarkShape* mark, std::int64_t x)
{
    if (!collapsing_)
        return;
    collapsing_ = false;
    // The run's mark stands for the whole cluster's rest; a piece that starts inside it
    // shows nothing of it.
    GlyphRun& run = begin(RunKind::Mark, collapsedFrom_, collapsedTo_, collapsedX_);
    run.mark = mark;
    run.width = static_cast<qreal>(x - collapsedX_) / kUnits;
}

void RunRecorder::finish(std::int64_t x)
{
    flushText(x);
}

GlyphRun& RunRecorder::begin(RunKind kind, ByteOffset from, ByteOffset to, std::int64_t x)
{
    GlyphRun& run = out_.emplace_back();
    run.kind = kind;
    run.x = static_cast<qreal>(x) / kUnits;
    run.begin = from;
    run.end = to;
    return run;
}

void RunRecorder::flushText(std::int64_t x)
{
    if (units_.empty())
        return;
    if (shaped_) {
        // Qt takes flags apart in text much longer than this: longer text is shaped in
        // parts cut where words end.
        constexpr std::size_t kMostShapedUnits = 3000;
        std::vector<std::size_t> before(units_.size() + 1, 0);  // UTF-16 units before each unit
        for (std::size_t i = 0; i < units_.size(); ++i)
            before[i + 1] = before[i] + (QChar::requiresSurrogates(units_[i].shown) && !units_[i].box ? 2 : 1);
        std::size_t from = 0;
        std::int64_t fromX = textX_;
        std::pair<std::size_t, std::int64_t> last{0, textX_};
        for (const auto& cut : cuts_) {
            if (before[cut.first] - before[from] > kMostShapedUnits && last.first > from) {
                makeShaped(from, last.first, fromX, last.second);
                from = last.first;
                fromX = last.second;
            }
            last = cut;
        }
        makeShaped(from, units_.size(), fromX, x);
    } else {
        // Boxes in text that needs no shaping are runs of their own.
        std::int64_t at = textX_;
        std::size_t from = 0;
        for (std::size_t i = 0; i <= units_.size(); ++i) {
            if (i < units_.size() && !units_[i].box)
                continue;
            if (i > from) {
                makeGlyphs(from, i, at);
                at = std::llround(out_.back().glyphX.back() * kUnits);
            }
            if (i < units_.size()) {
                const Unit& box = units_[i];
                GlyphRun& run = begin(RunKind::Mark, box.at, box.at + ByteCount(box.length), at);
                run.mark = box.box;
                at += box.units;
                run.width = static_cast<qreal>(at) / kUnits - run.x;
            }
            from = i + 1;
        }
        assert(at == x);
    }
    units_.clear();
    cuts_.clear();
}

void RunRecorder::makeGlyphs(std::size_t from, std::size_t to, std::int64_t x)
{
    GlyphRun& run = begin(RunKind::Glyphs, units_[from].at, units_[to - 1].at + ByteCount(units_[to - 1].length), x);
    run.shown.reserve(to - from);
    run.glyphX.reserve(to - from + 1);
    run.byteOffset.reserve(to - from + 1);
    for (std::size_t i = from; i < to; ++i) {
        run.shown.push_back(units_[i].shown);
        run.glyphX.push_back(static_cast<qreal>(x) / kUnits);
        run.byteOffset.push_back(static_cast<std::int32_t>((units_[i].at - run.begin).value));
        x += units_[i].units;
    }
    run.glyphX.push_back(static_cast<qreal>(x) / kUnits);
    run.byteOffset.push_back(static_cast<std::int32_t>((run.end - run.begin).value));
    run.width = static_cast<qreal>(x) / kUnits - run.x;
}

void RunRecorder::wordEnd(std::int64_t x)
{
    if (!units_.empty())
        cuts_.emplace_back(units_.size(), x);
}

void RunRecorder::makeShaped(std::size_t from, std::size_t to, std::int64_t x, std::int64_t endX)
{
    if (to <= from)
        return;
    GlyphRun& run = begin(RunKind::Shaped, units_[from].at, units_[to - 1].at + ByteCount(units_[to - 1].length), x);
    run.width = static_cast<qreal>(endX - x) / kUnits;
    QString text;
    std::vector<std::int32_t> offsets;
    std::vector<ShapedBox> boxes;
    text.reserve(static_cast<qsizetype>(to - from));
    offsets.reserve(to - from + 1);
    for (std::size_t i = from; i < to; ++i) {
        const Unit& unit = units_[i];
        const auto relative = static_cast<std::int32_t>((unit.at - run.begin).value);
        if (unit.box) {
            boxes.push_back({static_cast<int>(text.size()), unit.box, 0, 0});
            text.append(QChar(kBoxPlaceholder));
            offsets.push_back(relative);
            continue;
        }
        append(text, unit.shown);
        offsets.push_back(relative);
        if (QChar::requiresSurrogates(unit.shown))
            offsets.push_back(relative);
    }
    offsets.push_back(static_cast<std::int32_t>((run.end - run.begin).value));
    run.shaped = shapeText(text, std::move(offsets), std::move(boxes), metrics_);
}

} // namespace lorvane::textview
