/*
 * Shapes text in which boxes stand as placeholder characters, and converts between bytes of the
 * line and x for runs already laid out. shapeText gathers the box spacing and the part cuts as
 * format ranges before it lays out its single line, because glyphs, box places and later cursor
 * positions are all read from that line. The GlyphRun methods then choose by kind: tabs and boxes
 * know only their two edges, glyph runs search their own sorted tables, and shaped runs go from
 * byte to UTF-16 index and ask Qt for x. Table offsets count from the run's begin, and shaped x
 * from the run's x.
 */
#include "line_runs.h"

#include "character_classes.h"

#include <QTextCharFormat>
#include <QTextOption>

#include <algorithm>
#include <cassert>
#include <cmath>

namespace lorvane::textview {

std::unique_ptr<ShapedText> shapeText(const QString& text, std::vector<std::int32_t> byteOffset,
                                      std::vector<ShapedBox> boxes, const LayoutMetrics& metrics)
{
    auto shaped = std::make_unique<ShapedText>();
    shaped->byteOffset = std::move(byteOffset);
    shaped->boxes = std::move(boxes);
    QTextLayout& layout = shaped->layout;
    layout.setText(text);
    layout.setFont(metrics.shapingFont());
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    // Qt otherwise drops most layout data at endLayout, and xAt, byteNearest and spansOf go on
    // querying this layout.
    layout.setCacheEnabled(true);
    QList<QTextLayout::FormatRange> formats = metrics.fontRanges(text);
    const std::int32_t placeholderSubpixels = metrics.advanceSubpixels(kBoxPlaceholder);
    for (const ShapedBox& box : shaped->boxes) {
        QTextLayout::FormatRange range;
        range.start = box.index;
        range.length = 1;
        range.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        // Letter spacing adds to the placeholder's own advance: for a placeholder 5 pixels wide
        // and a box of 20, the spacing is 15. It is negative for a box narrower than the
        // placeholder.
        range.format.setFontLetterSpacing(static_cast<qreal>(box.shape->subpixels - placeholderSubpixels)
                                          / LayoutMetrics::kSubpixelsPerPixel);
        formats.append(range);
    }
    // Qt shapes a script's run in parts of about 4 KiB, cut anywhere: parts of its own,
    // each cut where a cluster starts and nothing joins across, keep flags and joined
    // letters whole however long the text.
    constexpr qsizetype kPartCodeUnits = 2048;
    // Past this length a part is cut at the next cluster start even where letters join, so text
    // that joins throughout still gets cut.
    constexpr qsizetype kMostPartCodeUnits = 4000;
    int part = 0;
    qsizetype partFrom = 0;
    int indicators = 0;
    char32_t before = 0;
    for (qsizetype i = 0; i < text.size();) {
        const char32_t c = text[i].isHighSurrogate() && i + 1 < text.size()
            ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        // indicators is 1 after an odd number of regional indicators in a row. Among four in a row
        // a cut may fall before the third, where it is back to 0, but not before the second or
        // fourth, which would split a flag.
        const bool safe = startsCluster(before, c) || (isRegionalIndicator(c) && indicators == 0);
        if (i - partFrom >= kPartCodeUnits && safe
            && (i - partFrom >= kMostPartCodeUnits || QChar::joiningType(before) == QChar::Joining_None
                || QChar::joiningType(c) == QChar::Joining_None)) {
            QTextLayout::FormatRange range;
            range.start = static_cast<int>(partFrom);
            range.length = static_cast<int>(i - partFrom);
            // The rising number makes each part's format differ from its neighbour's. The text
            // after the last cut needs no range, as having no number already sets it apart.
            range.format.setProperty(QTextFormat::UserProperty, ++part);
            formats.append(range);
            partFrom = i;
        }
        indicators = isRegionalIndicator(c) ? indicators ^ 1 : 0;
        before = c;
        i += QChar::requiresSurrogates(c) ? 2 : 1;
    }
    layout.setFormats(formats);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    const auto keep = [&](QList<QGlyphRun> runs) {
        for (QGlyphRun& run : runs) {
            QList<QPointF> positions = run.positions();
            // Qt places the baseline one ascent below the line's top; taking that off puts it at y
            // 0.
            for (QPointF& p : positions)
                p.ry() -= line.ascent();
            run.setPositions(positions);
            shaped->glyphs.append(run);
        }
    };
    // The text between the placeholders, which are not drawn.
    int from = 0;
    for (ShapedBox& box : shaped->boxes) {
        if (box.index > from)
            keep(layout.glyphRuns(from, box.index - from));
        // In right-to-left text a lies to the right of b, hence min and abs below: with a 100, b
        // 76 and a box 20 wide, left is 76 + (24 - 20) / 2 = 78.
        const qreal a = line.cursorToX(box.index);
        const qreal b = line.cursorToX(box.index + 1);
        box.width = static_cast<qreal>(box.shape->subpixels) / LayoutMetrics::kSubpixelsPerPixel;
        // The placeholder may be set in another font than the one its spacing was made up
        // for (that of the script around it, or a fallback), and so be wider: the box
        // stands in the middle of it.
        box.left = std::min(a, b) + (std::abs(b - a) - box.width) / 2;
        from = box.index + 1;
    }
    // from is still 0 only when there were no boxes, as each one moves it to at least 1.
    if (from < text.size())
        keep(from == 0 ? layout.glyphRuns() : layout.glyphRuns(from, static_cast<int>(text.size()) - from));
    return shaped;
}

qreal GlyphRun::xAt(ByteOffset byte) const
{
    assert(byte >= begin && byte <= end);
    switch (kind) {
    case RunKind::Tab:
    case RunKind::Box:
        return byte == begin ? x : x + width;
    case RunKind::Shaped: {
        const auto relative = (byte - begin).checked<std::int32_t>();
        const auto& offsets = shaped->byteOffset;
        auto index = static_cast<int>(std::lower_bound(offsets.begin(), offsets.end(), relative) - offsets.begin());
        // An index inside a cluster has no cursor position of its own, so it falls back to the
        // cluster's start.
        while (index > 0 && !shaped->layout.isValidCursorPosition(index))
            --index;
        return x + shaped->layout.lineAt(0).cursorToX(index);
    }
    case RunKind::Glyphs:
        break;
    }
    const auto relative = (byte - begin).checked<std::int32_t>();
    const auto found = std::lower_bound(byteOffset.begin(), byteOffset.end(), relative);
    // The last entry is the end's offset, so each byte up to end finds one.
    assert(found != byteOffset.end());
    return glyphX[static_cast<std::size_t>(found - byteOffset.begin())];
}

ByteOffset GlyphRun::byteNearest(qreal at) const
{
    switch (kind) {
    case RunKind::Tab:
    case RunKind::Box:
        // The exact middle counts as the end.
        return at < x + width / 2 ? begin : end;
    case RunKind::Shaped: {
        const int index = shaped->layout.lineAt(0).xToCursor(at - x, QTextLine::CursorBetweenCharacters);
        const auto clamped = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(0, index)), 0,
                                                     shaped->byteOffset.size() - 1);
        return begin + ByteCount(shaped->byteOffset[clamped]);
    }
    case RunKind::Glyphs:
        break;
    }
    // glyphX must ascend. With 0, 8 and 16, an x of 3 lies between the first two and is nearer to
    // 0; an x of 4 is a tie and goes to the later boundary, 8.
    const auto after = std::upper_bound(glyphX.begin(), glyphX.end(), at);
    if (after == glyphX.begin())
        return begin;
    if (after == glyphX.end())
        return end;
    auto index = static_cast<std::size_t>(after - glyphX.begin());
    if (at - glyphX[index - 1] < glyphX[index] - at)
        --index;
    return begin + ByteCount(byteOffset[index]);
}

std::vector<std::pair<qreal, qreal>> GlyphRun::spansOf(ByteOffset from, ByteOffset to) const
{
    // Callers may pass a range that reaches past the run; one that misses it gives no spans.
    from = std::clamp(from, begin, end);
    to = std::clamp(to, begin, end);
    if (from >= to)
        return {};
    if (kind != RunKind::Shaped) {
        // Neither can be covered in part: one byte of it selects the full width.
        if (kind == RunKind::Tab || kind == RunKind::Box)
            return {{x, x + width}};
        return {{xAt(from), xAt(to)}};
    }
    const auto& offsets = shaped->byteOffset;
    const auto index = [&](ByteOffset byte) {
        const auto relative = (byte - begin).checked<std::int32_t>();
        return static_cast<int>(std::lower_bound(offsets.begin(), offsets.end(), relative) - offsets.begin());
    };
    const int first = index(from);
    const int last = index(to);
    // Each directional run of the selected text is one span; together they may be apart.
    // A box is a span of its own, its placeholder's glyph none.
    std::vector<std::pair<qreal, qreal>> spans;
    const QTextLine line = shaped->layout.lineAt(0);
    const auto textSpans = [&](int a, int b) {
        if (b <= a)
            return;
        for (const QGlyphRun& glyphs : line.glyphRuns(a, b - a)) {
            const QRectF box = glyphs.boundingRect();
            spans.emplace_back(x + box.left(), x + box.right());
        }
    };
    int at = first;
    for (const ShapedBox& box : shaped->boxes) {
        // Boxes come in logical order, so the text between two selected ones is what lies from at
        // to the next index.
        if (box.index < first || box.index >= last)
            continue;
        textSpans(at, box.index);
        spans.emplace_back(x + box.left, x + box.left + box.width);
        at = box.index + 1;
    }
    textSpans(at, last);
    // The run's width comes from advances and may exceed what the shaper drew. Once the selection
    // reaches the end, the remainder is covered too: for text 90 wide in a run of 96, the span
    // from 90 to 96.
    if (to == end && last == static_cast<int>(offsets.size()) - 1)
        spans.emplace_back(x + line.naturalTextWidth(), x + width);
    return spans;
}

} // namespace lorvane::textview
