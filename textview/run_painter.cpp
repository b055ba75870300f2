/*
 * Paints one run of a row. paintRun() first fills the selected spans, since a fill made later
 * would cover the text, and then draws by the run's kind: glyph by glyph, as shaped text with its
 * boxes, or as a box alone. Runs hold x in pixels from the line's start, and row.left is taken off
 * wherever something is drawn. The selection is a half-open range of byte offsets in the line,
 * compared with each run's own bytes.
 */
#include "run_painter.h"

#include <QGlyphRun>
#include <QPainter>

#include <algorithm>
#include <cassert>
#include <cmath>

namespace lorvane::textview {
namespace {

// Draws the glyphs of a one-glyph-a-character run that the viewport may show, each at
// its own x; bytes in [selBegin, selEnd) in the selected colour.
void drawGlyphs(QPainter& painter, const LayoutMetrics& metrics, const GlyphRun& run, const RowGeometry& row,
                const RunColors& colors, ByteOffset selBegin, ByteOffset selEnd)
{
    assert(run.glyphX.size() == run.shown.size() + 1);
    // Glyphs may reach a little beyond their advance.
    const qreal slack = 2 * metrics.averageCharWidth();
    const auto glyphsEnd = run.glyphX.end() - 1;
    // The glyph before the first one past the left edge may still reach into view, hence the step
    // back: with glyphs at 0, 8 and 16 and an edge at 10, the search gives index 2 and drawing
    // starts at 1.
    const auto firstAfter = std::upper_bound(run.glyphX.begin(), glyphsEnd, row.left - slack);
    const auto first = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, firstAfter - run.glyphX.begin() - 1));
    const auto last = static_cast<std::size_t>(std::lower_bound(run.glyphX.begin(), glyphsEnd, row.right + slack) - run.glyphX.begin());

    QList<quint32> indexes;
    QList<QPointF> positions;
    indexes.reserve(static_cast<qsizetype>(last - first));
    positions.reserve(static_cast<qsizetype>(last - first));
    int font = -1;
    bool selected = false;
    const auto flush = [&] {
        // A glyph run has one font and one pen, so each change of either flushes. The first glyph
        // flushes an empty batch, and returning here keeps font -1 from being used as an index.
        if (indexes.isEmpty())
            return;
        QGlyphRun glyphs;
        glyphs.setRawFont(metrics.fonts()[static_cast<std::size_t>(font)]);
        glyphs.setGlyphIndexes(indexes);
        glyphs.setPositions(positions);
        painter.setPen(selected ? colors.selectedText : colors.text);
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
        positions.append(QPointF(run.glyphX[i] - row.left, row.baseline));
    }
    flush();
}

} // namespace

void drawBox(QPainter& painter, const BoxShape& box, qreal x, qreal width, const RowGeometry& row,
              const RunColors& colors, bool selected)
{
    if (width < 3)
        return;
    // One pixel clear on either side, whatever fraction of a pixel the box starts at.
    const auto left = static_cast<int>(std::lround(x - row.left));
    // Both edges are rounded, not the width: a box 10 wide at 4.4 spans pixels 4 to 13, and its
    // frame, drawn with a one-pixel pen, covers 5 to 12.
    const auto right = static_cast<int>(std::lround(x - row.left + width));
    const QRect frame(left + 1, row.top + 1, right - left - 3, row.height - 3);
    const auto kind = static_cast<std::size_t>(box.kind);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(selected ? colors.selectedText : colors.boxFrame[kind]);
    // Without a brush the selection's fill, already painted, shows through the box.
    painter.setBrush(selected ? QBrush(Qt::NoBrush) : QBrush(colors.boxFill[kind]));
    painter.drawRect(frame);
    painter.restore();
    // restore() has brought back the earlier pen, so the label needs its own.
    painter.setPen(selected ? colors.selectedText : colors.text);
    const QPointF origin(x - row.left + (width - box.labelWidth) / 2, row.baseline);
    for (const QGlyphRun& glyphs : box.label)
        painter.drawGlyphRun(origin, glyphs);
}

namespace {

void drawShaped(QPainter& painter, const GlyphRun& run, const RowGeometry& row, const RunColors& colors,
                const std::vector<std::pair<qreal, qreal>>& selected, ByteOffset selBegin, ByteOffset selEnd)
{
    for (const ShapedBox& box : run.shaped->boxes) {
        const ByteOffset byte = run.begin + ByteCount(run.shaped->byteOffset[static_cast<std::size_t>(box.index)]);
        drawBox(painter, *box.shape, run.x + box.left, box.width, row, colors, byte >= selBegin && byte < selEnd);
    }
    const QPointF origin(run.x - row.left, row.baseline);
    painter.setPen(colors.text);
    for (const QGlyphRun& glyphs : run.shaped->glyphs)
        painter.drawGlyphRun(origin, glyphs);
    if (selected.empty())
        return;
    // The selected part again, in its own colour, inside the spans it covers.
    painter.save();
    QRegion clip;
    // The extra pixel covers a span that starts and ends inside pixels: 10.6 to 14.2 gives 10 and
    // a width of 4 + 1, so pixel 14 is included.
    for (const auto& [from, to] : selected)
        clip += QRect(static_cast<int>(std::floor(from - row.left)), row.top,
                      static_cast<int>(std::ceil(to - from)) + 1, row.height);
    // Intersecting keeps the selected pass inside a clip the painter already has.
    painter.setClipRegion(clip, Qt::IntersectClip);
    painter.setPen(colors.selectedText);
    for (const QGlyphRun& glyphs : run.shaped->glyphs)
        painter.drawGlyphRun(origin, glyphs);
    painter.restore();
}

} // namespace

void paintRun(QPainter& painter, const LayoutMetrics& metrics, const GlyphRun& run, const RowGeometry& row,
              const RunColors& colors, ByteOffset selBegin, ByteOffset selEnd)
{
    // A run without bytes, as closeCollapsed() can make, counts as selected only if the selection
    // starts before it and ends after it.
    const bool anySelected = selBegin < run.end && selEnd > run.begin;
    std::vector<std::pair<qreal, qreal>> spans;
    if (anySelected) {
        spans = run.spansOf(selBegin, selEnd);
        for (const auto& [from, to] : spans)
            painter.fillRect(QRectF(from - row.left, row.top, to - from, row.height), colors.selection);
    }
    switch (run.kind) {
    case RunKind::Tab:
        return;
    case RunKind::Box:
        if (run.shape)
            drawBox(painter, *run.shape, run.x, run.width, row, colors, anySelected);
        return;
    case RunKind::Shaped:
        drawShaped(painter, run, row, colors, spans, selBegin, selEnd);
        return;
    case RunKind::Glyphs:
        // The empty range [0, 0) matches no byte, so an unselected run is drawn wholly in the text
        // colour.
        drawGlyphs(painter, metrics, run, row, colors, anySelected ? selBegin : ByteOffset(0),
                   anySelected ? selEnd : ByteOffset(0));
        return;
    }
}

} // namespace lorvane::textview
