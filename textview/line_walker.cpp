#include "line_walker.h"

#include "character_classes.h"
#include "box_names.h"
#include "emoji_ranges.h"
#include "joiners.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>

namespace lorvane::textview {
namespace {

constexpr qreal kSubpixels = LayoutMetrics::kSubpixelsPerPixel;
// A word of shaped text longer than this (UTF-16 code units) is measured in parts, each cut
// where a cluster starts and no joining goes on, before a letter (signs go with the
// letters before them, in their font), so that text without spaces costs no more than
// words do; past kMostWordCodeUnits, wherever a cluster starts.
constexpr qsizetype kMaxWordCodeUnits = 64;
constexpr qsizetype kMostWordCodeUnits = 1024;

bool isAsciiLetter(unsigned char b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }

bool joinsNeitherBeforeLetter(char32_t before, char32_t c)
{
    return (QChar::joiningType(before) == QChar::Joining_None || QChar::joiningType(c) == QChar::Joining_None)
        && QChar::script(c) != QChar::Script_Common;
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
    void closeCollapsed(std::size_t, const BoxRef&, std::int64_t) {}
    void wordEnd(std::int64_t) {}
    void lineEnd(std::int64_t) {}
};

// The decoded at bytes[at], where the tags of a region's flag are text that joins the black
// flag before them, as the emoji font shows them; flagEnd is where the flag under way ends.
LayoutMetrics::FixedAdvance walkedAdvanceAt(std::string_view bytes, std::size_t at, const LayoutMetrics& metrics,
                                  std::size_t& flagEnd)
{
    if (at < flagEnd) {
        LayoutMetrics::FixedAdvance tag;
        tag.length = 4;
        tag.shown = decodeChar(bytes, at).character;
        tag.extender = true;
        tag.shaped = true;
        return tag;
    }
    LayoutMetrics::FixedAdvance decoded = metrics.advanceAt(bytes, at);
    if (decoded.shown == 0x1F3F4 && !decoded.box) {
        if (const std::size_t flag = subdivisionFlagBytes(bytes, at); flag > 0) {
            flagEnd = at + flag;
            decoded.shaped = true;
        }
    }
    return decoded;
}

// The one walk both measuring and laying out make: x moves here only.
template <typename Recorder>
WalkState walk(std::string_view bytes, WalkState state, PieceEnd pieceEnd, const LayoutMetrics& metrics,
               Recorder& recorder)
{
    const auto& printable = metrics.printableAdvanceSubpixels();
    const auto advanceOf = [&](std::size_t at) { return printable[static_cast<unsigned char>(bytes[at]) - 0x20U]; };
    std::int64_t x = state.x;
    int extenders = state.extenders;
    int indicators = state.indicators;
    // Extenders beyond the most one cluster shows are collapsed into one box that counts
    // them all: it stands where the cluster ends, the collapsed ones taking no width.
    std::int64_t collapsed = state.collapsed;
    // The word of text under way: non-ASCII text and the marks on it, and when it needs
    // the shaper, the spaces and signs after it. Its text is made only to be shaped.
    constexpr std::size_t kNoWord = static_cast<std::size_t>(-1);
    std::size_t at = 0;
    std::size_t wordFrom = kNoWord;
    qsizetype wordLength = 0;  // UTF-16 code units
    std::int64_t wordAdvances = 0;
    bool wordShaped = false;
    QString word;
    char32_t previous = 0;
    std::size_t flagEnd = 0;
    const auto endWord = [&] {
        if (wordFrom == kNoWord)
            return;
        if (wordShaped) {
            word.resize(0);
            std::size_t wordFlagEnd = 0;
            for (std::size_t i = wordFrom; i < at;) {
                const LayoutMetrics::FixedAdvance decoded = walkedAdvanceAt(bytes, i, metrics, wordFlagEnd);
                appendCharacter(word, decoded.shown);
                i += static_cast<std::size_t>(decoded.length);
            }
            x += metrics.wordSubpixels(word);
        } else {
            x += wordAdvances;
        }
        recorder.wordEnd(x);
        wordFrom = kNoWord;
        wordLength = 0;
        wordAdvances = 0;
        wordShaped = false;
    };
    const auto endCluster = [&] {
        extenders = 0;
        if (collapsed == 0)
            return;
        BoxRef box = metrics.boxShape(clusterRestBoxName(collapsed), BoxKind::Control);
        x += box->subpixels;
        recorder.closeCollapsed(at, std::move(box), x);
        collapsed = 0;
    };
    // Whether anything but printable ASCII came since the last endText.
    bool pending = true;
    const auto endText = [&] {
        if (!pending)
            return;
        endWord();
        endCluster();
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
            x = std::llround(metrics.nextTabStop(static_cast<qreal>(x) / kSubpixels) * kSubpixels);
            recorder.tab(at, before, x);
            ++at;
            continue;
        }
        LayoutMetrics::FixedAdvance decoded = walkedAdvanceAt(bytes, at, metrics, flagEnd);
        pending = true;
        if (decoded.joiner && joinsNothing(bytes, at, static_cast<std::size_t>(decoded.length))) {
            decoded.box = true;
            decoded.extender = false;
            decoded.subpixels = metrics.boxSubpixels(decoded.shown);
        }
        if (decoded.box) {
            endText();
            recorder.box(at, decoded.length, decoded.subpixels, x);
            x += decoded.subpixels;
        } else if (!decoded.extender) {
            endCluster();
            const bool flagHalf = decoded.indicator && indicators == 1;
            if (wordLength >= kMaxWordCodeUnits && !flagHalf
                && (startsCluster(previous, decoded.shown) || (decoded.indicator && indicators == 0))
                && (wordLength >= kMostWordCodeUnits || joinsNeitherBeforeLetter(previous, decoded.shown)))
                endWord();
            indicators = decoded.indicator ? indicators ^ 1 : 0;
            recorder.text(at, decoded.length, decoded.shown, decoded.subpixels, decoded.shaped, x);
            if (wordFrom == kNoWord)
                wordFrom = at;
            wordLength += QChar::requiresSurrogates(decoded.shown) ? 2 : 1;
            wordAdvances += decoded.subpixels;
            wordShaped = wordShaped || decoded.shaped;
            previous = decoded.shown;
        } else if (extenders >= kMaxClusterExtenders) {
            if (collapsed++ == 0)
                endWord();
            recorder.collapsed(at, decoded.length, x);
            extenders = kMaxClusterExtenders + 1;
        } else {
            ++extenders;
            indicators = 0;
            recorder.text(at, decoded.length, decoded.shown, decoded.subpixels, true, x);
            if (wordFrom == kNoWord && at > 0 && static_cast<unsigned char>(bytes[at - 1]) - 0x20U < printable.size()) {
                // An extender on ASCII (an accent, a keycap) is shaped with the character
                // it is on, as wide as the two are shaped.
                const std::int32_t base = advanceOf(at - 1);
                x -= base;
                wordFrom = at - 1;
                wordLength = 1;
                wordAdvances = base;
            }
            if (wordFrom == kNoWord) {
                // First in the piece: the extender alone.
                x += decoded.subpixels;
            } else {
                wordLength += QChar::requiresSurrogates(decoded.shown) ? 2 : 1;
                wordAdvances += decoded.subpixels;
                wordShaped = true;
            }
            previous = decoded.shown;
        }
        at += static_cast<std::size_t>(decoded.length);
    }
    endWord();
    if (pieceEnd != PieceEnd::InsideLine) {
        endCluster();
        recorder.lineEnd(x);
        if (pieceEnd == PieceEnd::LineEndAtLoneCr)
            x += metrics.breakBoxGapSubpixels() + metrics.boxSubpixels(U'\r');
        return {x, 0, indicators, 0};
    }
    return {x, extenders, indicators, collapsed};
}

} // namespace

WalkState measureChars(std::string_view bytes, WalkState state, PieceEnd end, const LayoutMetrics& metrics)
{
    NoRecorder none;
    return walk(bytes, state, end, metrics, none);
}

WalkState recordChars(std::string_view bytes, WalkState state, PieceEnd end, const LayoutMetrics& metrics,
                      RunRecorder& recorder)
{
    return walk(bytes, state, end, metrics, recorder);
}

} // namespace lorvane::textview
