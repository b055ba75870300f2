#include "text_selection.h"

#include "display_text.h"

#include <algorithm>
#include <cassert>

namespace lorvane::textview {

TextPosition clampedTo(TextPosition p, const textcore::LineSource& source)
{
    const LineCount lines = source.lineCount();
    if (lines.value <= 0)
        return {};
    const LineNumber line = std::clamp(p.line, LineNumber(0), LineNumber(lines.value - 1));
    const std::string_view bytes = source.lineBytes(line);
    const auto length = static_cast<std::int64_t>(bytes.size());
    const std::int64_t byte = std::clamp<std::int64_t>(p.byte.value, 0, length);
    const auto start = textcore::unitStartAtOrBefore(bytes, static_cast<std::size_t>(byte));
    return {line, ByteOffset(static_cast<std::int64_t>(start))};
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
    auto lineLength = [&](LineNumber line) {
        return ByteCount(static_cast<std::int64_t>(source.lineBytes(line).size()));
    };
    ByteCount total = lineLength(from.line) - (from.byte - ByteOffset(0)) + ByteCount(1);
    for (LineNumber line = from.line + LineCount(1); line < to.line && total <= limit; line += LineCount(1))
        total += lineLength(line) + ByteCount(1);
    total += to.byte - ByteOffset(0);
    assert(total.value >= 0);
    return total;
}

} // namespace lorvane::textview
