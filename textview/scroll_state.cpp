/*
 * Keeps a top line and a horizontal pixel offset within the limits that the text and viewport
 * sizes set. Each setter stores its value and ends in clamp(), which pulls both positions back
 * into range. A position set before the line count or content width that allows it is therefore
 * cut down, and not restored later.
 */
#include "scroll_state.h"

#include <algorithm>
#include <cassert>

namespace lorvane::textview {

void ScrollState::setViewport(int width, int height, int lineHeight)
{
    assert(lineHeight > 0);
    // A view showing the last line keeps showing it when the viewport shrinks.
    const bool atEnd = !top_.isFirst() && top_ == maxTopLine();
    viewportWidth_ = std::max(0, width);
    pageLines_ = LineCount(std::max(1, std::max(0, height) / lineHeight));
    // A text that fit whole has its top at the first line, which atEnd excludes, so it stays at
    // its start.
    if (atEnd)
        top_ = maxTopLine();
    clamp();
}

void ScrollState::setLineCount(LineCount lines)
{
    assert(!lines.isNegative());
    lineCount_ = lines;
    clamp();
}

void ScrollState::setContentWidth(std::int64_t width)
{
    contentWidth_ = std::max<std::int64_t>(0, width);
    clamp();
}

void ScrollState::scrollBy(std::int64_t pixels, LineCount lines)
{
    top_ = saturatingAdd(top_, lines);
    x_ = std::max<std::int64_t>(0, saturatingAdd(x_, pixels));
    clamp();
}

void ScrollState::setTopLine(LineNumber line)
{
    top_ = line;
    clamp();
}

void ScrollState::setHorizontalOffset(std::int64_t pixels)
{
    x_ = pixels;
    clamp();
}

void ScrollState::ensureVisible(LineNumber line, std::int64_t left, std::int64_t right)
{
    if (line < top_)
        top_ = line;
    else if (line >= top_ + pageLines_)
        top_ = line - pageLines_ + LineCount(1);
    // A range that fills or exceeds the viewport is shown from its left edge.
    if (right - left >= viewportWidth_ || left < x_)
        x_ = left;
    else if (right > x_ + viewportWidth_)
        x_ = right - viewportWidth_;
    clamp();
}

LineNumber ScrollState::maxTopLine() const
{
    return LineNumber::after(std::max(LineCount(0), lineCount_ - pageLines_));
}

std::int64_t ScrollState::maxHorizontalOffset() const
{
    return std::max<std::int64_t>(0, contentWidth_ - viewportWidth_);
}

bool ScrollState::isLineFullyVisible(LineNumber line) const
{
    return line >= top_ && line < top_ + pageLines_ && line.isWithin(lineCount_);
}

void ScrollState::clamp()
{
    top_ = std::clamp(top_, LineNumber(0), maxTopLine());
    x_ = std::clamp<std::int64_t>(x_, 0, maxHorizontalOffset());
    assert(!top_.isNegative() && x_ >= 0);
}

} // namespace lorvane::textview
