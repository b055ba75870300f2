#pragma once
// Finding line starts in the bytes of one block of a text.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lorvane::textcore {

// A line start inside a block: its offset from the block's start, and whether the
// break before it is a CR LF pair (so the line before it ends two bytes earlier).
struct LineStart {
    static constexpr std::uint32_t kCrLf = std::uint32_t{1} << 31;
    std::uint32_t packed = 0;

    static LineStart at(std::size_t offset, bool crLf)
    {
        return {static_cast<std::uint32_t>(offset) | (crLf ? kCrLf : 0U)};
    }
    std::size_t offset() const { return packed & ~kCrLf; }
    bool afterCrLf() const { return (packed & kCrLf) != 0; }
    // How many bytes the break before this start takes.
    std::size_t breakLength() const { return afterCrLf() ? 2 : 1; }
};

// The two bytes of the text just before a block: they decide whether a line starts at
// the block's first byte and what kind of break ended the line before. The first block
// has none, and a line starts at its offset 0.
struct BytesBefore {
    bool textStart = true;
    char secondLast = 0;
    char last = 0;
};

// Calls at(i) for every i in [from, to) where bytes[i] is a CR or an LF, ascending.
template <class At>
inline void forEachBreakByte(const char* bytes, std::size_t from, std::size_t to, At at)
{
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; i + 16 <= to; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
        while (mask != 0) {
            at(i + static_cast<std::size_t>(__builtin_ctz(mask)));
            mask &= mask - 1;
        }
    }
#endif
    for (; i < to; ++i) {
        if (bytes[i] == '\n' || bytes[i] == '\r')
            at(i);
    }
}

// Every CR LF pair, lone CR and lone LF ends a line; the next line starts right after.
// A CR or LF as the last byte of what is scanned makes a start at the end only when
// `textEnd` is set (the text ends there for now): a CR there is then a lone CR until
// more bytes come. Without it, the start is left to the block that follows, at its
// offset 0.

// Whether a line starts at offset 0 of a block of `length` bytes (so far).
inline bool startsAtBlockStart(const char* bytes, std::size_t length, BytesBefore before, bool textEnd,
                               LineStart& start)
{
    if (before.textStart) {
        start = LineStart::at(0, false);
        return true;
    }
    if (before.last == '\n') {
        start = LineStart::at(0, before.secondLast == '\r');
        return true;
    }
    if (before.last == '\r' && (length == 0 ? textEnd : bytes[0] != '\n')) {
        start = LineStart::at(0, false);
        return true;
    }
    return false;
}

// Calls onStart(LineStart) for each line start after offset `from` that a break byte
// in [from, length) makes, in order.
template <class OnStart>
void scanLineStarts(const char* bytes, std::size_t from, std::size_t length, BytesBefore before, bool textEnd,
                    OnStart onStart)
{
    forEachBreakByte(bytes, from, length, [&](std::size_t i) {
        const char c = bytes[i];
        const std::size_t next = i + 1;
        const bool afterCr = i > 0 ? bytes[i - 1] == '\r' : before.last == '\r';
        if (next == length) {
            if (textEnd)
                onStart(LineStart::at(next, c == '\n' && afterCr));
            return;
        }
        if (c == '\n')
            onStart(LineStart::at(next, afterCr));
        else if (bytes[next] != '\n')
            onStart(LineStart::at(next, false));
    });
}

// The line start a break byte at offset 0 of a block of `length` bytes makes, if any.
inline bool startAfterFirstByte(const char* bytes, std::size_t length, BytesBefore before, LineStart& start)
{
    if (length < 2)
        return false;
    if (bytes[0] == '\n') {
        start = LineStart::at(1, before.last == '\r');
        return true;
    }
    if (bytes[0] == '\r' && bytes[1] != '\n') {
        start = LineStart::at(1, false);
        return true;
    }
    return false;
}

// What the breaks from offset 1 on make of a block's line starts: found without the
// bytes before the block, which decide only about starts at offsets 0 and 1 (see
// startsAtBlockStart and startAfterFirstByte). A start at the block's end is the next
// block's.
struct InteriorStarts {
    std::uint32_t count = 0;
    LineStart first;
    LineStart last;
    std::uint32_t longestInside = 0;  // the longest line between two of them
};

inline InteriorStarts scanInteriorStarts(const char* bytes, std::size_t length)
{
    InteriorStarts found;
    if (length < 2)
        return found;
    std::uint32_t count = 0;
    std::size_t firstOffset = 0;
    bool firstCrLf = false;
    std::size_t lastOffset = 0;
    bool lastCrLf = false;
    std::uint32_t longest = 0;
    const auto push = [&](std::size_t offset, bool crLf) {
        if (count == 0) {
            firstOffset = offset;
            firstCrLf = crLf;
        } else {
            longest = std::max(longest, static_cast<std::uint32_t>(offset - (crLf ? 2 : 1) - lastOffset));
        }
        lastOffset = offset;
        lastCrLf = crLf;
        ++count;
    };
    // The break byte at i (0 < i < length - 1, so a byte follows it): as scanLineStarts.
    const auto breakAt = [&](std::size_t i) {
        if (bytes[i] == '\n')
            push(i + 1, bytes[i - 1] == '\r');
        else if (bytes[i + 1] != '\n')
            push(i + 1, false);
    };
    std::size_t i = 1;
#if defined(__SSE2__)
    // 64 bytes at a time, none of them the last: in a log most such runs hold LFs and no
    // CR, and each LF then starts a line after a break of one byte, with no more to ask.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const auto load = [&](std::size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at)); };
    const auto bits = [](__m128i equal, int shift) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(equal))) << shift;
    };
    for (; i + 64 < length; i += 64) {
        const __m128i v0 = load(i), v1 = load(i + 16), v2 = load(i + 32), v3 = load(i + 48);
        const __m128i c0 = _mm_cmpeq_epi8(v0, cr), c1 = _mm_cmpeq_epi8(v1, cr), c2 = _mm_cmpeq_epi8(v2, cr),
                      c3 = _mm_cmpeq_epi8(v3, cr);
        std::uint64_t lfs = bits(_mm_cmpeq_epi8(v0, lf), 0) | bits(_mm_cmpeq_epi8(v1, lf), 16)
                            | bits(_mm_cmpeq_epi8(v2, lf), 32) | bits(_mm_cmpeq_epi8(v3, lf), 48);
        const bool anyCr = _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(c0, c1), _mm_or_si128(c2, c3))) != 0;
        if (!anyCr && bytes[i - 1] != '\r') {
            for (; lfs != 0; lfs &= lfs - 1)
                push(i + static_cast<std::size_t>(__builtin_ctzll(lfs)) + 1, false);
            continue;
        }
        for (std::uint64_t breaks = lfs | bits(c0, 0) | bits(c1, 16) | bits(c2, 32) | bits(c3, 48); breaks != 0;
             breaks &= breaks - 1)
            breakAt(i + static_cast<std::size_t>(__builtin_ctzll(breaks)));
    }
#endif
    // A break as the last byte starts the next block's first line, not one of these.
    for (; i + 1 < length; ++i) {
        if (bytes[i] == '\n' || bytes[i] == '\r')
            breakAt(i);
    }
    found.count = count;
    found.first = LineStart::at(firstOffset, firstCrLf);
    found.last = LineStart::at(lastOffset, lastCrLf);
    found.longestInside = longest;
    return found;
}

} // namespace lorvane::textcore
