#pragma once

#include "line_source.h"
#include "moc_safe_compare.h"
#include "units.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace lorvane::textview {

// A place between two decoded characters of the text: a line and a byte offset in that line.
struct TextPosition {
    LineNumber line;
    ByteOffset byte;  // from the start of the line

    friend constexpr auto operator<=>(TextPosition, TextPosition) = default;
    friend constexpr bool operator==(TextPosition, TextPosition) = default;
};

// The position nearest to p that exists in the source, on a decoded character start.
TextPosition clampedTo(TextPosition p, const textcore::LineSource& source);

// What the user selected: from the anchor, where the selection began, to the caret,
// where it ends and where the keyboard acts. Empty when both are the same.
struct TextSelection {
    TextPosition anchor;
    TextPosition caret;

    static constexpr TextSelection at(TextPosition p) { return TextSelection{p, p}; }

    constexpr bool isEmpty() const { return anchor == caret; }
    constexpr TextPosition start() const { return anchor < caret ? anchor : caret; }
    constexpr TextPosition end() const { return anchor < caret ? caret : anchor; }
    TextSelection clampedTo(const textcore::LineSource& source) const;

    friend constexpr bool operator==(TextSelection a, TextSelection b)
    {
        return a.anchor == b.anchor && a.caret == b.caret;
    }
};

// Bytes the selection covers, a line break counting as one; stops counting past limit.
ByteCount selectedBytes(const TextSelection& selection, const textcore::LineSource& source, ByteCount limit);

// How much of a line copyText reads at a time, so that it never holds the selected
// bytes besides the text it makes of them.
inline constexpr ByteCount kCopyPieceBytes{std::int64_t{1} << 20};

// The selected text as the clipboard takes it: the characters themselves, lines
// joined with LF. Copies the selection whatever its size.
QString copyText(const TextSelection& selection, const textcore::LineSource& source);

// Whether copyText's text takes at most limit bytes in UTF-8. Reads the selected bytes
// only when their number cannot tell, and never much past the limit.
bool copyFits(const TextSelection& selection, const textcore::LineSource& source, ByteCount limit);

// copyText's text in UTF-8, made in one buffer of its size, or nothing when that is more
// than limit bytes.
std::optional<QByteArray> copyTextUtf8(const TextSelection& selection, const textcore::LineSource& source,
                                       ByteCount limit);

} // namespace lorvane::textview
