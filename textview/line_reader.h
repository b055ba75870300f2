#pragma once

#include "display_text.h"
#include "line_source.h"
#include "units.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lorvane::textview {

// Reads one line of a source through a read-ahead of bounded size, so that a long line is
// never held whole. A read that moves along the line keeps what the new read-ahead shares
// with the old one, so walking a line reads each byte about once; a line no longer
// than the read-ahead is read whole, once.
class LineReader {
public:
    // Wide enough for a frame of layout segments, small enough to hold for many lines.
    static constexpr std::size_t kLayoutReadAhead = std::size_t{64} << 10;
    // For the caret and word scans, which mostly look at a few decoded characters.
    static constexpr std::size_t kScanReadAhead = std::size_t{4} << 10;

    // The source must stay unchanged while the reader is used. readAhead >= 16.
    LineReader(const textcore::LineSource& source, LineNumber line, std::size_t readAhead);

    ByteCount length() const { return length_; }

    // The line's bytes [from, to), clamped to the line; valid until the next call.
    // A range longer than half the read-ahead is read as asked, past the read-ahead.
    std::string_view bytes(ByteOffset from, ByteOffset to);
    // The start of the decoded character that holds the byte at `at`, as decoding from the line
    // start finds it; the line's end gives the line's end.
    ByteOffset charStart(ByteOffset at);
    // The decoded character at a decoded character start before the line's end.
    DecodedChar charAt(ByteOffset at);
    // The start of the decoded character before a decoded character start past the line start.
    ByteOffset previousChar(ByteOffset at);
    // Frees the read-ahead; the next read fills it again.
    void release();

private:
    void fill(ByteOffset begin, ByteOffset end);
    void read(ByteOffset begin, ByteOffset end, char* out) const;

    const textcore::LineSource& source_;
    LineNumber line_;
    ByteCount length_;
    ByteCount readAhead_;
    ByteOffset begin_;  // where held_ starts in the line
    std::string held_;
    std::string spare_;       // the buffer the next fill builds in
};

} // namespace lorvane::textview
