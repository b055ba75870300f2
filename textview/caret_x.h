#pragma once
// Where the caret is drawn in a run, and which boundary a click is nearest to, from the
// glyphs the run draws. In shaped text every edge between two clusters on screen stands
// for one boundary between clusters in the text, found through the clusters' directions,
// so that a click at an edge puts the caret there and each boundary is drawn once.

#include "line_runs.h"
#include "units.h"

#include <vector>

namespace lorvane::textview {

class CaretMap {
public:
    // endX: where the caret after the run's last byte is drawn.
    CaretMap(const GlyphRun& run, qreal endX);

    // x of the caret at the cluster boundary that holds byte (the one at or before it).
    qreal xAt(ByteOffset byte) const;
    // The cluster boundary whose caret is nearest to x.
    ByteOffset nearest(qreal x) const;

private:
    void build() const;

    const GlyphRun& run_;
    qreal endX_;
    bool mixed_;  // shaped, and some of it may be drawn right to left
    // Shaped runs: per cluster boundary in the text's order, its UTF-16 code unit and caret x,
    // and the boundaries in the order of their x.
    // Made when first needed.
    mutable std::vector<int> codeUnits_;
    mutable std::vector<qreal> x_;
    mutable std::vector<std::size_t> byX_;
};

// The first byte of the cluster drawn under x (the run's last one past it).
ByteOffset clusterUnder(const GlyphRun& run, qreal x);
// Where the run's drawing ends on the right.
qreal drawnRight(const GlyphRun& run);

} // namespace lorvane::textview
