#pragma once

#include "units.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>

namespace lorvane::textcore {

// Where a text changed, in the line numbers it had before: the lines before `first.line`
// are as they were, and so are the first `first.kept` bytes of that line (its break
// included, when `kept` goes past its end); so are the lines from `resumes` on, at the
// same numbers, up to `last`, which is kept as `first` is. Everything else may differ.
// The default is a change of everything.
struct TextChange {
    struct Place {
        LineNumber line;
        ByteCount kept;
    };
    Place first;
    LineNumber resumes = LineNumber(std::numeric_limits<std::int64_t>::max());
    Place last;

    // Whether the place before byte `byte` of line `line` reads as it did, with what
    // comes before it on its line.
    bool keeps(LineNumber line, ByteOffset byte) const
    {
        const auto within = [&](Place place) {
            return line < place.line || (line == place.line && byte.fromFirst() <= place.kept);
        };
        return within(first) || (line >= resumes && within(last));
    }
    // Whether the stretch of text from line `startLine` to the place before byte
    // `endByte` of line `endLine` is kept whole.
    bool keepsAll(LineNumber startLine, LineNumber endLine, ByteOffset endByte) const
    {
        return keeps(endLine, endByte) && (startLine >= resumes || endLine < first.line
                                           || (endLine == first.line && endByte.fromFirst() <= first.kept));
    }
    bool everything() const { return first.line.isFirst() && first.kept.isZero() && resumes > last.line; }
};

// What a view may know of the text it shows: read-only, line by line, a range of a
// line's bytes at a time, so that nothing has to hold a long line whole.
//
// Lines are the view's lines: the empty line after a final line break is one of
// them, and an empty text is one empty line, so lineCount() is never below 1.
class LineSource {
public:
    virtual ~LineSource() = default;

    virtual LineCount lineCount() const = 0;
    // Byte length of a line, without its break.
    virtual ByteCount lineLength(LineNumber line) const = 0;
    // Copies the line's bytes from `from` on into out, as many as fit, and returns how
    // many it copied: fewer than out.size() only at the line's end, 0 from there on.
    virtual std::size_t readLine(LineNumber line, ByteOffset from, std::span<char> out) const = 0;
    // Byte length of the longest line, without its break.
    virtual ByteCount longestLine() const = 0;
    // For a view that follows the text's changes: how many times it changed so far, and
    // where the last change began. A source that does not count them answers 0.
    virtual std::uint64_t revision() const { return 0; }
    virtual TextChange lastChange() const { return {}; }
    // How many of the line's bytes from `from` on are known to be zeros without reading
    // them (a hole of a sparse file); 0 when none are known.
    virtual ByteCount knownZeros(LineNumber, ByteOffset) const { return ByteCount(0); }
    // Whether the line's break is a CR alone: it ends a line as an LF does, and a view
    // that shows no trace of it lets a line pass for a new entry of a log.
    virtual bool endsAtLoneCr(LineNumber) const { return false; }
};

// Copies the line's bytes from `from` on into out until it is full or the line ends;
// returns how many it copied.
inline std::size_t readLineInto(const LineSource& source, LineNumber line, ByteOffset from, std::span<char> out)
{
    std::size_t got = 0;
    while (got < out.size()) {
        const std::size_t n =
            source.readLine(line, from + ByteCount(static_cast<std::int64_t>(got)), out.subspan(got));
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

// A copy of the bytes [from, from + length) of a line, clamped to the line.
inline std::string lineBytes(const LineSource& source, LineNumber line, ByteOffset from = ByteOffset(0),
                             ByteCount length = ByteCount(std::numeric_limits<std::int64_t>::max()))
{
    const ByteCount available = std::max(ByteCount(0), source.lineLength(line) - from.fromFirst());
    std::string out(std::min(available, std::max(ByteCount(0), length)).toSize(), '\0');
    out.resize(readLineInto(source, line, from, out));
    return out;
}

} // namespace lorvane::textcore
