/*
 * Tells callers where text lies in the viewport and lets them set the selection or scroll to a
 * position. Positions passed in are clamped to source() first. While interim_ is set, the two
 * setters do nothing.
 */
#include "text_view.h"

#include "text_motion.h"

#include <algorithm>
#include <cmath>

namespace lorvane::textview {

QRect TextView::characterRect(TextPosition position) const
{
    const textcore::LineSource& text = source();
    const TextPosition at = clampedTo(position, text);
    LineLayout& layout = measuredLayoutOf(at.line);
    const qreal left = layout.xAt(at.byte);
    const TextPosition next = clusterRight(text, at);
    // At a line's end the next cluster is on another line or absent, so an average character's
    // width stands in.
    const qreal right = next.line == at.line && next.byte > at.byte ? layout.xAt(next.byte)
                                                                    : left + metrics_.averageCharWidth();
    const int lineHeight = metrics_.lineHeight();
    // Far from the view a row only needs to be off the viewport, on its side.
    constexpr LineCount kFarRows{1 << 16};
    // Clamped before narrowing to int, so that the product with the line height stays in range:
    // 65536 rows of 20 make 1310720.
    const int row = std::clamp(at.line - scroll_.topLine(), -kFarRows, kFarRows).toInt();
    const auto x = static_cast<int>(
        std::clamp<qreal>(std::floor(left) - static_cast<qreal>(scroll_.horizontalOffset()), -(1 << 30), 1 << 30));
    return {QPoint(x, row * lineHeight), QSize(std::max(1, static_cast<int>(std::ceil(right - left))), lineHeight)};
}

std::optional<TextPosition> TextView::characterAt(QPoint viewportPoint) const
{
    if (!viewport()->rect().contains(viewportPoint))
        return std::nullopt;
    return const_cast<TextView*>(this)->positionAt(viewportPoint, true);
}

void TextView::setSelection(TextSelection selection)
{
    if (interim_)
        return;
    selection_ = selection.clampedTo(source());
    caretLeftByReplacement_ = false;
    desiredX_.reset();
    publishSelection();
    ensureCaretVisible();
    viewChanged();
}

void TextView::scrollToShow(TextPosition position)
{
    if (interim_)
        return;
    const TextPosition at = clampedTo(position, source());
    const auto left = static_cast<std::int64_t>(std::floor(layoutOf(at.line).xAt(at.byte)));
    // One pixel at the position's left edge is enough; selection and caret stay put.
    scroll_.ensureVisible(at.line, left, left + 1);
    viewMoved();
}

} // namespace lorvane::textview
