#include "text_view.h"

#include <QGlyphRun>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cassert>
#include <cmath>

namespace lorvane::textview {
namespace {

using textcore::GlyphKind;

QColor mixed(const QColor& a, const QColor& b, qreal weightOfA)
{
    return QColor::fromRgbF(static_cast<float>(a.redF() * weightOfA + b.redF() * (1 - weightOfA)),
                            static_cast<float>(a.greenF() * weightOfA + b.greenF() * (1 - weightOfA)),
                            static_cast<float>(a.blueF() * weightOfA + b.blueF() * (1 - weightOfA)));
}

struct GlyphColors {
    QColor text;
    QColor selected;
};

struct Span {
    qreal left;  // the viewport, in x from the line start
    qreal right;
    qreal baseline;
};

// Draws the glyphs of run that the viewport may show, each at its own x; bytes in
// [selBegin, selEnd) in the selected colour.
void drawGlyphs(QPainter& painter, const LayoutMetrics& metrics, const GlyphRun& run, Span span,
                const GlyphColors& colors, ByteOffset selBegin, ByteOffset selEnd)
{
    assert(run.glyphX.size() == run.shown.size() + 1);
    // Glyphs may reach a little beyond their advance.
    const qreal slack = 2 * metrics.averageCharWidth();
    const auto glyphsEnd = run.glyphX.end() - 1;
    const auto firstAfter = std::upper_bound(run.glyphX.begin(), glyphsEnd, span.left - slack);
    const auto first = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, firstAfter - run.glyphX.begin() - 1));
    const auto last = static_cast<std::size_t>(std::lower_bound(run.glyphX.begin(), glyphsEnd, span.right + slack) - run.glyphX.begin());

    QList<quint32> indexes;
    QList<QPointF> positions;
    int font = -1;
    bool selected = false;
    const auto flush = [&] {
        if (indexes.isEmpty())
            return;
        QGlyphRun glyphs;
        glyphs.setRawFont(metrics.fonts()[static_cast<std::size_t>(font)]);
        glyphs.setGlyphIndexes(indexes);
        glyphs.setPositions(positions);
        painter.setPen(selected ? colors.selected : colors.text);
        painter.drawGlyphRun(QPointF(0, 0), glyphs);
        indexes.clear();
        positions.clear();
    };
    for (std::size_t i = first; i < last; ++i) {
        const DrawnGlyph& glyph = metrics.drawnGlyph(run.shown[i]);
        if (glyph.font < 0)
            continue;
        const ByteOffset byte = run.begin + ByteCount(run.byteOffset[i]);
        const bool inSelection = byte >= selBegin && byte < selEnd;
        if (glyph.font != font || inSelection != selected) {
            flush();
            font = glyph.font;
            selected = inSelection;
        }
        indexes.append(glyph.index);
        positions.append(QPointF(run.glyphX[i] - span.left, span.baseline));
    }
    flush();
}

} // namespace

void TextView::paintEvent(QPaintEvent* event)
{
    ++stats_.frames;
    QPainter painter(viewport());
    const QPalette& colors = palette();
    painter.fillRect(event->rect(), colors.color(QPalette::Base));
    painter.setFont(metrics_.font());

    const QColor textColor = colors.color(QPalette::Text);
    const QColor symbolColor = mixed(textColor, colors.color(QPalette::Base), 0.55);
    const QColor selectedTextColor = colors.color(QPalette::HighlightedText);

    const int lineHeight = metrics_.lineHeight();
    const auto left = static_cast<qreal>(scroll_.horizontalOffset());
    const qreal right = left + viewport()->width();
    const std::int64_t lineCount = source().lineCount().value;
    const int rows = (viewport()->height() + lineHeight - 1) / lineHeight;
    const TextPosition selFrom = selection_.start();
    const TextPosition selTo = selection_.end();

    for (int row = 0; row < rows; ++row) {
        const LineNumber line = scroll_.topLine() + LineCount(row);
        if (line.value >= lineCount)
            break;
        const int y = row * lineHeight;
        if (y >= event->rect().bottom() + 1 || y + lineHeight <= event->rect().top())
            continue;
        LineLayout& layout = layoutOf(line);
        const bool selectedLine = !selection_.isEmpty() && line >= selFrom.line && line <= selTo.line;
        const ByteOffset selBegin = selectedLine && line == selFrom.line ? selFrom.byte : ByteOffset(0);
        const ByteOffset selEnd = selectedLine && line == selTo.line ? selTo.byte : ByteOffset(0) + layout.length();

        const qreal baseline = y + metrics_.ascent();
        for (const GlyphRun* run : layout.runsIn(left, right)) {
            const bool runSelected = selectedLine && selBegin < run->end && selEnd > run->begin;
            if (runSelected) {
                const qreal from = run->xAt(std::clamp(selBegin, run->begin, run->end));
                const qreal to = run->xAt(std::clamp(selEnd, run->begin, run->end));
                painter.fillRect(QRectF(from - left, y, to - from, lineHeight), colors.brush(QPalette::Highlight));
            }
            if (run->kind == GlyphKind::Tab)
                continue;
            const GlyphColors runColors{run->kind == GlyphKind::Symbol ? symbolColor : textColor, selectedTextColor};
            drawGlyphs(painter, metrics_, *run, {left, right, baseline}, runColors,
                       runSelected ? selBegin : ByteOffset(0), runSelected ? selEnd : ByteOffset(0));
        }
        noteWidthOf(line, layout);

        // A selected line break shows as a narrow box after the line's end.
        if (selectedLine && line < selTo.line) {
            if (const auto width = layout.width(); width && *width < right)
                painter.fillRect(QRectF(*width - left, y, metrics_.averageCharWidth() / 2, lineHeight),
                                 colors.brush(QPalette::Highlight));
        }
        if (hasFocus() && line == selection_.caret.line) {
            const qreal x = layout.xAt(selection_.caret.byte) - left;
            painter.fillRect(QRectF(std::floor(x), y, kCaretWidth, lineHeight), textColor);
        }
    }
    trimLayouts();
    const std::int64_t offset = scroll_.horizontalOffset();
    if (updateContentWidth()) {
        syncScrollBars();
        // The range shrank under the view: paint again where it now stands.
        if (scroll_.horizontalOffset() != offset)
            viewport()->update();
    }
}

} // namespace lorvane::textview
