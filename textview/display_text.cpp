#include "display_text.h"

#include <QChar>

#include <array>
#include <cassert>
#include <limits>

namespace lorvane::textview {
namespace {

constexpr char32_t kDottedCircle = 0x25CC;
constexpr char32_t kControlPictures = 0x2400;
constexpr char32_t kDeletePicture = 0x2421;

// Windows-1252 for 0x80..0x9F; its undefined bytes stay their Latin-1 code points.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr bool isContinuation(unsigned char b) { return (b & 0xC0U) == 0x80U; }

char32_t windows1252(unsigned char b)
{
    if (b >= 0x80 && b <= 0x9F)
        return kWindows1252High[b - 0x80U];
    return b;
}

// Characters that would draw nothing, or change the order or shape of their neighbours:
// C0 and C1 controls, bidi controls, zero-width characters, soft hyphen, BOM, separators,
// fillers that draw blank, the combining grapheme joiner, noncharacters, and code points
// set aside to be ignored. The joiners are format characters too, but scripts and emoji
// sequences need them to act: whether they show as boxes is the line walker's to say, from
// their neighbours (joinerActs).
bool isInvisible(char32_t c)
{
    if (c == 0x200C || c == 0x200D)
        return false;
    if (c == 0x034F || c == 0x115F || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFEU) == 0xFFFEU)
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    case QChar::Other_NotAssigned:
        return (c >= 0x2060 && c <= 0x206F) || (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0xE0000 && c <= 0xE0FFF);
    default:
        // Hangul fillers outside jamo sequences, and the object placeholder a text
        // engine lays out as nothing.
        return c == 0x3164 || c == 0xFFA0 || c == 0xFFFC;
    }
}

DecodedChar decodedCharacter(char32_t c, std::int32_t length)
{
    if (isInvisible(c))
        return DecodedChar{length, kDottedCircle, c, GlyphKind::Box};
    return DecodedChar{length, c, c, GlyphKind::Text};
}

DecodedChar decodedAscii(unsigned char b)
{
    if (b == '\t')
        return DecodedChar{1, U'\t', U'\t', GlyphKind::Tab};
    if (b < 0x20)
        return DecodedChar{1, kControlPictures + b, b, GlyphKind::Box};
    if (b == 0x7F)
        return DecodedChar{1, kDeletePicture, b, GlyphKind::Box};
    return DecodedChar{1, b, b, GlyphKind::Text};
}

// Length of the strict UTF-8 sequence at bytes[at] (no overlongs, no surrogates, at
// most U+10FFFF), or 0 when there is none; its code point in *code.
std::int32_t utf8Sequence(std::string_view bytes, std::size_t at, char32_t* code)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    std::int32_t length = 0;
    unsigned char low = 0x80;  // the range allowed for the second byte
    unsigned char high = 0xBF;
    char32_t c = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0FU;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07U;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (bytes.size() - at < static_cast<std::size_t>(length))
        return 0;
    const unsigned char second = byte(at + 1);
    if (second < low || second > high)
        return 0;
    c = (c << 6) | (second & 0x3FU);
    for (std::size_t i = 2; i < static_cast<std::size_t>(length); ++i) {
        const unsigned char b = byte(at + i);
        if (!isContinuation(b))
            return 0;
        c = (c << 6) | (b & 0x3FU);
    }
    *code = c;
    return length;
}

// Returns the number of UTF-16 code units appended.
int appendCodePoint(QString& text, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        text.append(QChar(QChar::highSurrogate(c)));
        text.append(QChar(QChar::lowSurrogate(c)));
        return 2;
    }
    text.append(QChar(static_cast<char16_t>(c)));
    return 1;
}

// Calls verbatim(begin, end) for the stretches of bytes that copy as they are (ASCII
// and well-formed UTF-8) and lone(c) for each byte between them, which copies as its
// Windows-1252 character c.
template <typename Verbatim, typename Lone>
void walkCopyText(std::string_view bytes, Verbatim verbatim, Lone lone)
{
    std::size_t run = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        if (lead < 0x80) {
            ++at;
            continue;
        }
        char32_t code = 0;
        if (const std::int32_t length = utf8Sequence(bytes, at, &code); length > 0) {
            at += static_cast<std::size_t>(length);
            continue;
        }
        verbatim(run, at);
        lone(windows1252(lead));
        run = ++at;
    }
    verbatim(run, bytes.size());
}

// What windows1252 gives for a byte of 0x80 or more: two bytes of UTF-8 below U+0800, three from there.
constexpr std::int64_t loneUtf8Size(char32_t c) { return c < 0x800 ? 2 : 3; }

} // namespace

DecodedChar decodeChar(std::string_view bytes, std::size_t at)
{
    assert(at < bytes.size());
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80)
        return decodedAscii(lead);
    char32_t code = 0;
    if (const std::int32_t length = utf8Sequence(bytes, at, &code); length > 0)
        return decodedCharacter(code, length);
    return decodedCharacter(windows1252(lead), 1);
}

std::size_t charStartAtOrBefore(std::string_view bytes, std::size_t at)
{
    assert(at <= bytes.size());
    if (at >= bytes.size() || !isContinuation(static_cast<unsigned char>(bytes[at])))
        return at;
    // Only a lead byte can start a decoded character that covers a continuation byte, and no
    // decoded character is longer than 4 bytes; the nearest non-continuation byte always starts
    // a decoded character.
    for (std::size_t back = 1; back <= 3 && back <= at; ++back) {
        const std::size_t candidate = at - back;
        if (isContinuation(static_cast<unsigned char>(bytes[candidate])))
            continue;
        char32_t code = 0;
        const auto length = utf8Sequence(bytes, candidate, &code);
        return static_cast<std::size_t>(length) > back ? candidate : at;
    }
    return at;
}

DisplayText toDisplay(std::string_view bytes)
{
    assert(bytes.size() < static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()));
    DisplayText out;
    // A decoded character never takes more UTF-16 code units than it has bytes.
    out.text.reserve(static_cast<qsizetype>(bytes.size()));
    out.byteOffset.reserve(bytes.size() + 1);
    out.kind.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const DecodedChar decoded = decodeChar(bytes, at);
        const auto offset = static_cast<std::int32_t>(at);
        const int codeUnits = appendCodePoint(out.text, decoded.shown);
        for (int i = 0; i < codeUnits; ++i) {
            out.byteOffset.push_back(offset);
            out.kind.push_back(decoded.kind);
        }
        at += static_cast<std::size_t>(decoded.length);
    }
    out.byteOffset.push_back(static_cast<std::int32_t>(bytes.size()));
    assert(out.byteOffset.size() == static_cast<std::size_t>(out.text.size()) + 1);
    return out;
}

QString toCopyText(std::string_view bytes)
{
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (std::size_t at = 0; at < bytes.size();) {
        const DecodedChar decoded = decodeChar(bytes, at);
        appendCodePoint(out, decoded.character);
        at += static_cast<std::size_t>(decoded.length);
    }
    return out;
}

void appendCopyTextUtf8(QByteArray& out, std::string_view bytes)
{
    walkCopyText(
        bytes,
        [&](std::size_t begin, std::size_t end) {
            out.append(bytes.data() + begin, static_cast<qsizetype>(end - begin));
        },
        [&](char32_t c) {
            const auto at = [c](int shift, unsigned lead) { return static_cast<char>(lead | ((c >> shift) & 0x3FU)); };
            if (loneUtf8Size(c) == 2) {
                const char two[] = {static_cast<char>(0xC0U | (c >> 6)), at(0, 0x80)};
                out.append(two, 2);
            } else {
                const char three[] = {static_cast<char>(0xE0U | (c >> 12)), at(6, 0x80), at(0, 0x80)};
                out.append(three, 3);
            }
        });
}

std::int64_t copyTextUtf8Size(std::string_view bytes)
{
    std::int64_t lone = 0;
    walkCopyText(
        bytes, [](std::size_t, std::size_t) {}, [&](char32_t c) { lone += loneUtf8Size(c) - 1; });
    return static_cast<std::int64_t>(bytes.size()) + lone;
}

} // namespace lorvane::textview
