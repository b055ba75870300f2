#pragma once
// The last lines of a text, read from the end of its source alone: what a view at the
// end shows, had while the whole text is still being loaded.

#include "byte_source.h"
#include "line_source.h"
#include "units.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lorvane::textcore {

class TailLines final : public LineSource {
public:
    // The end is read this far back first, and then, while the lines wanted do not all
    // start within what was read, four times as far, up to kLongestReach: a text whose
    // last lines are longer than that (one huge line) has no tail to show.
    static constexpr std::size_t kFirstReach = std::size_t{256} << 10;
    static constexpr std::size_t kLongestReach = std::size_t{4} << 20;

    // The last `wanted` lines of the first `size` bytes of the source (all of them, when
    // it has fewer), as a view counts them (the empty line after a final break is one),
    // or nothing when they do not all start within the last kLongestReach bytes.
    // Reading failures propagate.
    static std::optional<TailLines> read(ByteSource& source, ByteCount size, LineCount wanted);

    // LineSource
    LineCount lineCount() const override;
    ByteCount lineLength(LineNumber line) const override;
    std::size_t readLine(LineNumber line, ByteOffset from, std::span<char> out) const override;
    ByteCount longestLine() const override;
    bool endsAtLoneCr(LineNumber line) const override;

private:
    struct Line {
        std::size_t begin = 0;
        std::size_t end = 0;  // before the line's break
    };
    TailLines() = default;

    std::string bytes_;
    std::vector<Line> lines_;
    std::size_t longest_ = 0;
};

} // namespace lorvane::textcore
