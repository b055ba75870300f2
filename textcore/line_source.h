#pragma once

#include "units.h"

#include <string_view>

namespace lorvane::textcore {

// What a view may know of the text it shows: read-only, line by line.
//
// Lines are the view's lines: the empty line after a final line break is one of
// them, and an empty text is one empty line, so lineCount() is never below 1.
class LineSource {
public:
    virtual ~LineSource() = default;

    virtual LineCount lineCount() const = 0;
    // The bytes of one line, without its line break. Valid until the source changes.
    virtual std::string_view lineBytes(LineNumber line) const = 0;
    // Byte length of the longest line, without its break.
    virtual ByteCount longestLine() const = 0;
};

} // namespace lorvane::textcore
