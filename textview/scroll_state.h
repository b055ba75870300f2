#pragma once

#include "units.h"

namespace lorvane::textview {

// Where the viewport stands over the text: the top line and a horizontal pixel
// offset, kept within what the text and the viewport allow.
class ScrollState {
public:
    // Lines that fit whole in the viewport; never below 1, so that a tiny viewport
    // still shows the line under it.
    void setViewport(int width, int height, int lineHeight);
    void setLineCount(LineCount lines);
    // Pixel width of the widest content known (lines and margin together).
    void setContentWidth(int width);

    // Moves by a line count and a pixel count, saturating at the limits.
    void scrollBy(int pixels, LineCount lines);
    void setTopLine(LineNumber line);
    void setHorizontalOffset(int pixels);
    // Brings the line and the pixel range [left, right) into view with the least move.
    void ensureVisible(LineNumber line, int left, int right);

    LineNumber topLine() const { return top_; }
    int horizontalOffset() const { return x_; }
    LineCount pageLines() const { return pageLines_; }
    LineCount lineCount() const { return lineCount_; }
    LineNumber maxTopLine() const;
    int maxHorizontalOffset() const;
    int viewportWidth() const { return viewportWidth_; }
    int contentWidth() const { return contentWidth_; }
    bool isLineFullyVisible(LineNumber line) const;

private:
    void clamp();

    LineNumber top_;
    int x_ = 0;
    LineCount lineCount_{1};
    LineCount pageLines_{1};
    int viewportWidth_ = 0;
    int contentWidth_ = 0;
};

} // namespace lorvane::textview
