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
    if (lines.value <= 0)
        return {};
    const LineNumber line = std::clamp(p.line, LineNumber(0), LineNumber(lines.value - 1));
    LineReader reader(source, line, LineReader::kScanWindow);
    const ByteOffset byte(std::clamp<std::int64_t>(p.byte.value, 0, reader.length().value));
    return {line, reader.unitStart(byte)};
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
    ByteCount total = source.lineLength(from.line) - (from.byte - ByteOffset(0)) + ByteCount(1);
    for (LineNumber line = from.line + LineCount(1); line < to.line && total <= limit; line += LineCount(1))
        total += source.lineLength(line) + ByteCount(1);
    total += to.byte - ByteOffset(0);
    assert(total.value >= 0);
    return total;
}

namespace {

// Appends what the bytes [begin, end) of a line copy as, a piece at a time. Each piece
// but the last ends at a unit start of those bytes, as decoding them from begin finds
// it, so that the pieces decode to what the bytes decode to together.
void appendCopyText(QString& out, const textcore::LineSource& source, LineNumber line, ByteOffset begin,
                    ByteOffset end, std::string& buffer)
{
    // Enough after the cut for unitStartAtOrBefore to decide it as it would with all the bytes.
    constexpr std::int64_t kContext = 3;
    constexpr auto kPiece = static_cast<std::int64_t>(kCopyPieceBytes.value);
    for (ByteOffset at = begin; at < end;) {
        const std::int64_t rest = (end - at).value;
        buffer.resize(static_cast<std::size_t>(std::min(rest, kPiece + kContext)));
        const std::size_t got = textcore::readLineInto(source, line, at, buffer);
        const std::string_view piece(buffer.data(), got);
        const bool last = static_cast<std::int64_t>(got) == rest || got < buffer.size();
        const std::size_t cut = last ? piece.size() : textcore::unitStartAtOrBefore(piece, static_cast<std::size_t>(kPiece));
        out += textcore::toCopyText(piece.substr(0, cut));
        if (last)
            break;
        at += ByteCount(static_cast<std::int64_t>(cut));
    }
}

} // namespace

QString copyText(const TextSelection& selection, const textcore::LineSource& source)
{
    const TextPosition from = selection.start();
    const TextPosition to = selection.end();
    QString out;
    std::string buffer;
    for (LineNumber line = from.line; line <= to.line; line += LineCount(1)) {
        const ByteOffset begin = line == from.line ? from.byte : ByteOffset(0);
        const ByteOffset end = line == to.line ? to.byte : ByteOffset(0) + source.lineLength(line);
        assert(begin <= end && end <= ByteOffset(0) + source.lineLength(line));
        appendCopyText(out, source, line, begin, end, buffer);
        if (line != to.line)
            out += QLatin1Char('\n');
    }
    return out;
}

} // namespace lorvane::textview
