#include "text_view.h"

#include "box_names.h"
#include "run_painter.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cassert>
#include <cmath>

namespace lorvane::textview {
namespace {

QColor mixed(const QColor& a, const QColor& b, qreal weightOfA)
{
    return QColor::fromRgbF(static_cast<float>(a.redF() * weightOfA + b.redF() * (1 - weightOfA)),
                            static_cast<float>(a.greenF() * weightOfA + b.greenF() * (1 - weightOfA)),
                            static_cast<float>(a.blueF() * weightOfA + b.blueF() * (1 - weightOfA)));
}

} // namespace

void TextView::paintEvent(QPaintEvent* event)
{
    ++stats_.frames;
    if (interim_) {
        paintInterim(event);
        return;
    }
    // Rows are whole device pixels of the screen the view is on: on another one, they are
    // measured again.
    if (devicePixelRatioF() != metricsRatio_)
        remakeMetrics();
    // Moved without a word to the plan: what else is on screen is stale.
    if (!repaintQueued_ && repaint_.pending(place()))
        repaintAll();
    QPainter painter(viewport());
    // The scroll area's viewport fills its background with Base before this paints.
    paintRows(painter, event->rect(), source(), layouts_, scroll_, true);
    layouts_.trim(scroll_.topLine(), scroll_.topLine() + scroll_.pageLines(), selection_.caret.line);
    const std::int64_t offset = scroll_.horizontalOffset();
    if (updateContentWidth()) {
        syncScrollBars();
        // The range shrank under the view: paint again where it now stands.
        if (scroll_.horizontalOffset() != offset)
            repaintAll();
    }
}

void TextView::paintRows(QPainter& painter, const QRect& exposed, const textcore::LineSource& text,
                         LayoutCache& layouts, const ScrollState& scroll, bool shown)
{
    const QPalette& colors = palette();
    painter.setFont(metrics_.font());

    const QColor textColor = colors.color(QPalette::Text);
    const QColor base = colors.color(QPalette::Base);
    RunColors runColors{textColor, colors.color(QPalette::HighlightedText), colors.color(QPalette::Highlight), {}, {}};
    // Controls in the text's grey; the other kinds each in a hue of their own.
    runColors.boxFrame[static_cast<std::size_t>(BoxKind::Control)] = mixed(textColor, base, 0.6);
    runColors.boxFill[static_cast<std::size_t>(BoxKind::Control)] = mixed(colors.color(QPalette::Highlight), base, 0.12);
    for (const auto& [kind, hue] : {std::pair{BoxKind::Direction, QColor(0xD0, 0x20, 0x20)},
                                    std::pair{BoxKind::Format, QColor(0x10, 0x70, 0xD0)},
                                    std::pair{BoxKind::Tag, QColor(0x90, 0x30, 0xC0)},
                                    std::pair{BoxKind::Unassigned, QColor(0xC8, 0x78, 0x00)}}) {
        runColors.boxFrame[static_cast<std::size_t>(kind)] = mixed(hue, base, 0.85);
        runColors.boxFill[static_cast<std::size_t>(kind)] = mixed(hue, base, 0.14);
    }

    const int lineHeight = metrics_.lineHeight();
    const auto left = static_cast<qreal>(scroll.horizontalOffset());
    const qreal right = left + viewport()->width();
    const LineCount lineCount = text.lineCount();
    const int rows = (viewport()->height() + lineHeight - 1) / lineHeight;
    const TextSelection selection = shown ? selection_ : TextSelection{};
    const TextPosition selFrom = selection.start();
    const TextPosition selTo = selection.end();

    for (int row = 0; row < rows; ++row) {
        const LineNumber line = scroll.topLine() + LineCount(row);
        if (!line.isWithin(lineCount))
            break;
        const int y = row * lineHeight;
        if (y >= exposed.bottom() + 1 || y + lineHeight <= exposed.top())
            continue;
        ++stats_.paintedRows;
        LineLayout& layout = layouts.layoutOf(text, line, metrics_);
        const bool selectedLine = !selection.isEmpty() && line >= selFrom.line && line <= selTo.line;
        const ByteOffset selBegin = selectedLine && line == selFrom.line ? selFrom.byte : ByteOffset(0);
        const ByteOffset selEnd = selectedLine && line == selTo.line ? selTo.byte : ByteOffset(0) + layout.length();

        const RowGeometry geometry{left, right, y, lineHeight, static_cast<qreal>(y + metrics_.ascent())};
        // Marks stacked high on a letter stay in its row.
        painter.setClipRect(QRect(0, y, viewport()->width(), lineHeight));
        for (const GlyphRun* run : layout.runsIn(left, right))
            paintRun(painter, metrics_, *run, geometry, runColors, selectedLine ? selBegin : ByteOffset(0),
                     selectedLine ? selEnd : ByteOffset(0));
        painter.setClipping(false);
        // A CR alone as a break shows as its box after the line's end, so that the line
        // after it is not taken for an entry of its own.
        if (layout.endsAtLoneCr()) {
            if (const auto textEnd = layout.textWidth(); textEnd && *textEnd < right) {
                const BoxRef box = metrics_.boxShape(boxName(U'\r'), BoxKind::Control);
                constexpr qreal kSubpixels = LayoutMetrics::kSubpixelsPerPixel;
                drawBox(painter, *box, *textEnd + static_cast<qreal>(metrics_.breakBoxGapSubpixels()) / kSubpixels,
                        static_cast<qreal>(box->subpixels) / kSubpixels, geometry, runColors, false);
            }
        }
        if (!shown)
            continue;
        noteWidthOf(line, layout);

        // A selected line break shows as a narrow box after the line's end.
        if (selectedLine && line < selTo.line) {
            if (const auto width = layout.textWidth(); width && *width < right)
                painter.fillRect(QRectF(*width - left, y, metrics_.averageCharWidth() / 2, lineHeight),
                                 colors.brush(QPalette::Highlight));
        }
        if (hasFocus() && line == selection_.caret.line) {
            const qreal x = layout.xAt(selection_.caret.byte) - left;
            painter.fillRect(QRectF(std::floor(x), y, kCaretWidth, lineHeight), textColor);
        }
    }
}

} // namespace lorvane::textview
