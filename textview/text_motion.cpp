#include "text_motion.h"

#include "line_reader.h"

#include <QChar>

namespace lorvane::textview {
namespace {

bool isWordCharacter(char32_t c)
{
    return c == U'_' || QChar::isLetterOrNumber(c);
}

LineReader near(const textcore::LineSource& source, LineNumber line)
{
    return LineReader(source, line, LineReader::kScanWindow);
}

} // namespace

ByteOffset lineEnd(const textcore::LineSource& source, LineNumber line)
{
    return ByteOffset(0) + source.lineLength(line);
}

ByteOffset previousUnit(const textcore::LineSource& source, LineNumber line, ByteOffset at)
{
    return near(source, line).previousUnit(at);
}

TextPosition unitLeft(const textcore::LineSource& source, TextPosition from)
{
    if (from.byte.value > 0)
        return {from.line, previousUnit(source, from.line, from.byte)};
    if (from.line.value == 0)
        return from;
    const LineNumber above = from.line - LineCount(1);
    return {above, lineEnd(source, above)};
}

TextPosition unitRight(const textcore::LineSource& source, TextPosition from)
{
    LineReader reader = near(source, from.line);
    if (from.byte < ByteOffset(0) + reader.length())
        return {from.line, from.byte + ByteCount(reader.unitAt(from.byte).length)};
    return from.line.value + 1 < source.lineCount().value ? TextPosition{from.line + LineCount(1), {}} : from;
}

TextPosition wordEdge(const textcore::LineSource& source, TextPosition from, bool forward)
{
    LineReader reader = near(source, from.line);
    const ByteOffset end = ByteOffset(0) + reader.length();
    ByteOffset at = from.byte;
    if (forward) {
        if (at == end)
            return unitRight(source, from);
        bool inWord = true;
        while (at < end) {
            const textcore::Unit unit = reader.unitAt(at);
            const bool word = isWordCharacter(unit.character);
            if (word && !inWord)
                break;
            inWord = inWord && word;
            at += ByteCount(unit.length);
        }
        return {from.line, at};
    }
    if (at.value == 0)
        return unitLeft(source, from);
    bool seenWord = false;
    while (at.value > 0) {
        const ByteOffset before = reader.previousUnit(at);
        const bool word = isWordCharacter(reader.unitAt(before).character);
        if (seenWord && !word)
            break;
        seenWord = seenWord || word;
        at = before;
    }
    return {from.line, at};
}

TextSelection wordAt(const textcore::LineSource& source, TextPosition position)
{
    LineReader reader = near(source, position.line);
    const ByteOffset lineEnd = ByteOffset(0) + reader.length();
    if (lineEnd.value == 0)
        return TextSelection::at(position);
    ByteOffset at = position.byte;
    if (at == lineEnd)
        at = reader.previousUnit(at);
    const textcore::Unit unit = reader.unitAt(at);
    ByteOffset begin = at;
    ByteOffset end = at + ByteCount(unit.length);
    if (isWordCharacter(unit.character)) {
        while (begin.value > 0) {
            const ByteOffset before = reader.previousUnit(begin);
            if (!isWordCharacter(reader.unitAt(before).character))
                break;
            begin = before;
        }
        while (end < lineEnd) {
            const textcore::Unit next = reader.unitAt(end);
            if (!isWordCharacter(next.character))
                break;
            end += ByteCount(next.length);
        }
    }
    return {TextPosition{position.line, begin}, TextPosition{position.line, end}};
}

} // namespace lorvane::textview
