#include "text_selection.h"

#include "display_text.h"
#include "line_reader.h"

#include <algorithm>
#include <cassert>
#include <string>

namespace lorvane::textview {

TextPosition clampedTo(TextPosition p, const textcore::LineSource& source)
{
    const LineCount lines = source.lineCount();
    if (!lines.isPositive())
        return {};
    const LineNumber line = std::clamp(p.line, LineNumber(0), LineNumber::after(lines) - LineCount(1));
    LineReader reader(source, line, LineReader::kScanReadAhead);
    const ByteOffset byte = std::clamp(p.byte, ByteOffset(0), ByteOffset::after(reader.length()));
    return {line, reader.charStart(byte)};
}

TextSelection TextSelection::clampedTo(const textcore::LineSource& source) const
{
    return {textview::clampedTo(anchor, source), textview::clampedTo(caret, source)};
}

ByteCount selectedBytes(const TextSelection& selection, const textcore::LineSource& source, ByteCount limit)
{
    const TextPosition from = selection.start();
    const TextPosition to = selection.end();
    if (from.line == to.line)
        return to.byte - from.byte;
    ByteCount total = source.lineLength(from.line) - from.byte.fromFirst() + ByteCount(1);
    for (LineNumber line = from.line + LineCount(1); line < to.line && total <= limit; line += LineCount(1))
        total += source.lineLength(line) + ByteCount(1);
    total += to.byte.fromFirst();
    assert(!total.isNegative());
    return total;
}

namespace {

// Calls piece(bytes) for the bytes [begin, end) of a line a piece at a time, while it
// returns true; returns whether it always did. Each piece but the last ends at a decoded character
// start of those bytes, as decoding them from begin finds it, so that the pieces decode
// to what the bytes decode to together.
template <typename Piece>
bool forEachPiece(const textcore::LineSource& source, LineNumber line, ByteOffset begin, ByteOffset end,
                  std::string& buffer, Piece piece)
{
    // Enough after the cut for charStartAtOrBefore to decide it as it would with all the bytes.
    constexpr ByteCount kContext{3};
    for (ByteOffset at = begin; at < end;) {
        const ByteCount rest = end - at;
        buffer.resize(std::min(rest, kCopyPieceBytes + kContext).toSize());
        const std::size_t got = textcore::readLineInto(source, line, at, buffer);
        const std::string_view bytes(buffer.data(), got);
        const bool last = ByteCount::of(got) == rest || got < buffer.size();
        const std::size_t cut = last ? bytes.size() : charStartAtOrBefore(bytes, kCopyPieceBytes.toSize());
        if (!piece(bytes.substr(0, cut)))
            return false;
        if (last)
            break;
        at += ByteCount::of(cut);
    }
    return true;
}

// Calls piece() for the selected bytes of each line and lineBreak() between lines,
// while they return true.
template <typename Piece, typename LineBreak>
void forEachSelectedPiece(const TextSelection& selection, const textcore::LineSource& source, Piece piece,
                          LineBreak lineBreak)
{
    const TextPosition from = selection.start();
    const TextPosition to = selection.end();
    std::string buffer;
    for (LineNumber line = from.line; line <= to.line; line += LineCount(1)) {
        const ByteOffset begin = line == from.line ? from.byte : ByteOffset(0);
        const ByteOffset end = line == to.line ? to.byte : ByteOffset(0) + source.lineLength(line);
        assert(begin <= end && end <= ByteOffset(0) + source.lineLength(line));
        if (!forEachPiece(source, line, begin, end, buffer, piece))
            return;
        if (line != to.line && !lineBreak())
            return;
    }
}

// What the UTF-8 of copyText's text needs: nothing when it is over limit, else a size
// to reserve for it, exact when the selected bytes had to be counted.
std::optional<ByteCount> copyReserve(const TextSelection& selection, const textcore::LineSource& source,
                                     ByteCount limit)
{
    // A decoded character never copies as fewer bytes than it has, nor as more than three times
    // as many.
    const ByteCount bytes = selectedBytes(selection, source, limit);
    if (bytes > limit)
        return std::nullopt;
    if (bytes <= limit / kMostCopyBytesPerByte)
        return bytes;
    ByteCount size;
    forEachSelectedPiece(
        selection, source,
        [&](std::string_view piece) {
            size += ByteCount(copyTextUtf8Size(piece));
            return size <= limit;
        },
        [&] {
            size += ByteCount(1);
            return size <= limit;
        });
    if (size > limit)
        return std::nullopt;
    return size;
}

} // namespace

QString copyText(const TextSelection& selection, const textcore::LineSource& source)
{
    QString out;
    forEachSelectedPiece(
        selection, source,
        [&](std::string_view bytes) {
            out += toCopyText(bytes);
            return true;
        },
        [&] {
            out += QLatin1Char('\n');
            return true;
        });
    return out;
}

bool copyFits(const TextSelection& selection, const textcore::LineSource& source, ByteCount limit)
{
    return copyReserve(selection, source, limit).has_value();
}

std::optional<QByteArray> copyTextUtf8(const TextSelection& selection, const textcore::LineSource& source,
                                       ByteCount limit)
{
    const std::optional<ByteCount> reserve = copyReserve(selection, source, limit);
    if (!reserve)
        return std::nullopt;
    QByteArray out;
    out.reserve(static_cast<qsizetype>(reserve->value));
    forEachSelectedPiece(
        selection, source,
        [&](std::string_view bytes) {
            appendCopyTextUtf8(out, bytes);
            return true;
        },
        [&] {
            out += '\n';
            return true;
        });
    return out;
}

} // namespace lorvane::textview
