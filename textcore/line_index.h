#pragma once

#include "growable_region.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace lorvane::textcore {

// Where the lines of a text start. Every CR LF pair, lone CR and lone LF ends a line;
// the text after the last break (possibly empty) is the last line. The index does not
// hold the text: every call that needs the bytes is given them, and they must be the
// bytes indexed so far.
class LineIndex {
public:
    LineIndex();

    std::int64_t byteLength() const { return length_; }
    // The view's lines: the empty line after a final break counts; never below 1.
    std::size_t lineCount() const { return starts_.size(); }
    // A line list's count: the empty line after a final break does not count.
    std::size_t countedLines() const;
    std::int64_t lineStart(std::size_t line) const { return starts_[line]; }
    std::span<const std::int64_t> starts() const { return starts_.view(); }
    std::size_t indexBytes() const { return starts_.bytes(); }

    // The line's bytes without its break.
    std::string_view lineBytes(std::string_view text, std::size_t line) const;
    // Byte length of the longest line without its break.
    std::int64_t longestLine(std::string_view text) const;

    // Indexes text[byteLength(), text.size()). A CR that ended the text before and an LF
    // that starts the new bytes are one break. Returns false, leaving the index as it
    // was, when the text would have more than maxLines lines.
    bool extend(std::string_view text, std::size_t maxLines);
    // Forgets everything from byte `length` on; text holds at least the first length bytes.
    void truncate(std::string_view text, std::int64_t length);
    void releaseUnused() { starts_.releaseUnused(); }

private:
    void restore(std::size_t lines, std::int64_t length, std::int64_t longest, bool joinedCrLf);

    GrowableArray<std::int64_t> starts_;
    std::int64_t length_ = 0;
    // The longest line that has a break after it; recomputed on demand after a truncation.
    mutable std::int64_t longestBroken_ = 0;
    mutable bool longestKnown_ = true;
};

} // namespace lorvane::textcore
