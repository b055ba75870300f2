#pragma once
// How the bytes of a line are shown.

#include "units.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string_view>
#include <vector>

namespace lorvane::textview {

enum class GlyphKind : std::uint8_t {
    Text,    // a character of the text: valid UTF-8, or a byte shown in Windows-1252
    Tab,     // a tab, laid out to the next tab stop
    Box,     // a control or invisible character shown as a labelled box
};

// The bytes of a line are read as a sequence of decoded characters: a valid UTF-8 sequence, or a
// single byte. Each decoded character is shown as exactly one glyph.
struct DecodedChar {
    std::int32_t length = 1;     // bytes, 1..4
    char32_t shown = 0;          // what is drawn
    char32_t character = 0;      // the character itself (what copying gives)
    GlyphKind kind = GlyphKind::Text;
};

// The decoded character starting at bytes[at]; at < bytes.size().
DecodedChar decodeChar(std::string_view bytes, std::size_t at);

// The start of the decoded character that holds bytes[at], as decoding from bytes[0] would find it.
// Looks back at most 3 bytes. at == bytes.size() gives bytes.size().
std::size_t charStartAtOrBefore(std::string_view bytes, std::size_t at);

// A decoded stretch of a line, for drawing and hit-testing.
struct DisplayText {
    QString text;                          // the shown glyphs; a tab stays '\t'
    std::vector<std::int32_t> byteOffset;  // per UTF-16 code unit of text: offset of its decoded character's first byte; plus one entry: the byte length
    std::vector<GlyphKind> kind;           // per UTF-16 code unit of text
};

// bytes must start at a decoded character start (see charStartAtOrBefore) and be shorter
// than 2 GiB.
DisplayText toDisplay(std::string_view bytes);

// The characters themselves, for the clipboard: no boxes, controls as they are.
QString toCopyText(std::string_view bytes);

// toCopyText(bytes) in UTF-8, appended to out without making it in UTF-16 first.
void appendCopyTextUtf8(QByteArray& out, std::string_view bytes);
// The size of that UTF-8, without making it: at least bytes.size(), at most three times it
// (a byte that is no UTF-8 copies as its Windows-1252 character).
std::int64_t copyTextUtf8Size(std::string_view bytes);
inline constexpr std::int64_t kMostCopyBytesPerByte = 3;

} // namespace lorvane::textview
