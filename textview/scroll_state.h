#pragma once

#include "units.h"

#include <cstdint>

namespace lorvane::textview {

// Where the viewport stands over the text: the top line and a horizontal pixel
// offset, kept within what the text and the viewport allow. Pixel offsets are 64-bit:
// a line of many millions of characters is wider than an int can count.
class ScrollState {
public:
    // Lines that fit whole in the viewport; never below 1, so that a tiny viewport
    // still shows the line under it.
    void setViewport(int width, int height, int lineHeight);
    void setLineCount(LineCount lines);
    // Pixel width of the widest content known (lines and margin together).
    void setContentWidth(std::int64_t width);

    // Moves by a line count and a pixel count, saturating at the limits.
    void scrollBy(std::int64_t pixels, LineCount lines);
    void setTopLine(LineNumber line);
    void setHorizontalOffset(std::int64_t pixels);
    // Brings the line and the pixel range [left, right) into view with the least move.
    void ensureVisible(LineNumber line, std::int64_t left, std::int64_t right);

    LineNumber topLine() const { return top_; }
    std::int64_t horizontalOffset() const { return x_; }
    LineCount pageLines() const { return pageLines_; }
    LineCount lineCount() const { return lineCount_; }
    LineNumber maxTopLine() const;
    std::int64_t maxHorizontalOffset() const;
    int viewportWidth() const { return viewportWidth_; }
    std::int64_t contentWidth() const { return contentWidth_; }
    bool isLineFullyVisible(LineNumber line) const;

private:
    void clamp();

    LineNumber top_;
    std::int64_t x_ = 0;
    LineCount lineCount_{1};
    LineCount pageLines_{1};
    int viewportWidth_ = 0;
    std::int64_t contentWidth_ = 0;
};

} // namespace lorvane::textview
