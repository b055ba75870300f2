#pragma once

#include "layout_metrics.h"
#include "line_runs.h"
#include "units.h"

#include <QColor>

#include <array>

class QPainter;

namespace lorvane::textview {

struct RunColors {
    QColor text;
    QColor selectedText;
    QColor selection;
    std::array<QColor, kBoxKinds> boxFrame;  // by BoxKind
    std::array<QColor, kBoxKinds> boxFill;
};

// Where a row is drawn: the viewport's left and right in x from the line start, the
// row's top and height and its baseline, in viewport pixels.
struct RowGeometry {
    qreal left;
    qreal right;
    int top;
    int height;
    qreal baseline;
};

// Draws one run of a row, its bytes [selBegin, selEnd) as selected.
void paintRun(QPainter& painter, const LayoutMetrics& metrics, const GlyphRun& run, const RowGeometry& row,
              const RunColors& colors, ByteOffset selBegin, ByteOffset selEnd);

// Draws a box from x, `width` wide, in its row.
void drawBox(QPainter& painter, const BoxShape& box, qreal x, qreal width, const RowGeometry& row,
             const RunColors& colors, bool selected);

} // namespace lorvane::textview
