#include "caret_x.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <limits>

namespace lorvane::textview {
namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

int codeUnitCount(const ShapedText& shaped) { return static_cast<int>(shaped.byteOffset.size()) - 1; }

int clusterStart(const ShapedText& shaped, int index)
{
    while (index > 0 && !shaped.layout.isValidCursorPosition(index))
        --index;
    return index;
}

// A cluster where it is drawn, from x 0 of the shaped text.
struct DrawnCluster {
    qreal left = 0;
    qreal right = 0;
    bool rightToLeft = false;
};

// Where the cluster's glyphs start on the left, and its direction; its right edge is
// where the next cluster on screen starts.
DrawnCluster drawn(const ShapedText& shaped, int from, int to)
{
    const QTextLine line = shaped.layout.lineAt(0);
    DrawnCluster out;
    qreal left = std::numeric_limits<qreal>::max();
    qreal right = std::numeric_limits<qreal>::lowest();
    bool glyphsRightToLeft = false;
    const QList<QGlyphRun> runs = line.glyphRuns(from, to - from);
    for (const QGlyphRun& glyphs : runs) {
        const QList<QPointF> positions = glyphs.positions();
        const QList<QPointF> advances = glyphs.rawFont().advancesForGlyphIndexes(glyphs.glyphIndexes());
        for (qsizetype i = 0; i < positions.size(); ++i) {
            left = std::min(left, positions[i].x());
            right = std::max(right, positions[i].x() + (i < advances.size() ? advances[i].x() : 0));
        }
        glyphsRightToLeft = glyphs.isRightToLeft();
    }
    // The edges the layout gives, but where it answers for the cluster before (at the
    // start of a piece it shaped apart), the cluster draws nothing, or the edges are off
    // its glyphs (after a ligature next to text of the other direction, the layout gives
    // the edges of the cluster after it).
    const qreal leading = line.cursorToX(from, QTextLine::Leading);
    const qreal trailing = line.cursorToX(from, QTextLine::Trailing);
    const bool offGlyphs = !runs.isEmpty()
        && (std::min(leading, trailing) >= right - 0.5 || std::max(leading, trailing) <= left + 0.5);
    if (leading != trailing && !offGlyphs) {
        out.rightToLeft = trailing < leading;
        out.left = std::min(leading, trailing);
        return out;
    }
    out.rightToLeft = glyphsRightToLeft;
    for (const ShapedBox& box : shaped.boxes) {
        if (box.index == from)
            left = box.left;
    }
    if (left == std::numeric_limits<qreal>::max()) {
        // Nothing drawn: where the layout puts the cursor on either side.
        const qreal a = line.cursorToX(from);
        const qreal b = line.cursorToX(to);
        left = std::min(a, b);
        out.rightToLeft = a > b;
    }
    out.left = left;
    return out;
}

// Matches the boundaries 0..n between n clusters with the n + 1 edges between them on
// screen. Edge e (left of the e-th cluster from the left) may stand for a boundary of the
// cluster on either side of it: the cluster's end on the side its direction ends on,
// its start on the other. Each boundary so has at most two edges and each edge at most
// two boundaries: chains and rings, matched from their ends, a ring from the edge the
// caret after the cluster before the boundary would take. The run's start and end keep
// the run's outer edges.
std::vector<std::size_t> matchEdges(const std::vector<DrawnCluster>& clusters, const std::vector<std::size_t>& visual)
{
    const std::size_t n = clusters.size();
    std::vector<std::size_t> placeOf(n);
    for (std::size_t v = 0; v < n; ++v)
        placeOf[visual[v]] = v;
    std::vector<std::array<std::size_t, 2>> ofBoundary(n + 1, {kNone, kNone});
    std::vector<std::array<std::size_t, 2>> ofEdge(n + 1, {kNone, kNone});
    const auto link = [&](std::size_t edge, std::size_t boundary) {
        auto& b = ofBoundary[boundary];
        if (b[0] == edge)
            return;
        (b[0] == kNone ? b[0] : b[1]) = edge;
        auto& e = ofEdge[edge];
        (e[0] == kNone ? e[0] : e[1]) = boundary;
    };
    for (std::size_t v = 0; v < n; ++v) {
        const std::size_t c = visual[v];
        const bool rtl = clusters[c].rightToLeft;
        link(v, rtl ? c + 1 : c);      // its left edge
        link(v + 1, rtl ? c : c + 1);  // its right edge
    }
    std::vector<std::size_t> edgeOf(n + 1, kNone);
    std::vector<bool> edgeTaken(n + 1, false);
    std::vector<std::size_t> work;
    const auto free = [&](std::size_t boundary) {
        std::size_t count = 0;
        for (const std::size_t e : ofBoundary[boundary])
            count += e != kNone && !edgeTaken[e];
        return count;
    };
    const auto match = [&](std::size_t boundary, std::size_t edge) {
        edgeOf[boundary] = edge;
        edgeTaken[edge] = true;
        for (const std::size_t b : ofEdge[edge])
            if (b != kNone && edgeOf[b] == kNone)
                work.push_back(b);
    };
    const auto settle = [&] {
        while (!work.empty()) {
            const std::size_t b = work.back();
            work.pop_back();
            if (edgeOf[b] != kNone || free(b) != 1)
                continue;
            for (const std::size_t e : ofBoundary[b])
                if (e != kNone && !edgeTaken[e]) {
                    match(b, e);
                    break;
                }
        }
    };
    match(0, 0);
    if (n > 0)
        match(n, n);
    settle();
    for (std::size_t b = 1; b < n; ++b) {
        if (edgeOf[b] != kNone || free(b) == 0)
            continue;
        // The edge where the cluster before ends.
        const std::size_t before = b - 1;
        const std::size_t v = placeOf[before];
        std::size_t edge = clusters[before].rightToLeft ? v : v + 1;
        if (edgeTaken[edge])
            edge = ofBoundary[b][0] != kNone && !edgeTaken[ofBoundary[b][0]] ? ofBoundary[b][0] : ofBoundary[b][1];
        match(b, edge);
        settle();
    }
    // Left over where the run's outer edges were taken from a chain: the free edges in order.
    std::size_t nextFree = 0;
    for (std::size_t b = 0; b <= n; ++b) {
        if (edgeOf[b] != kNone)
            continue;
        while (edgeTaken[nextFree])
            ++nextFree;
        match(b, nextFree);
    }
    return edgeOf;
}

// Whether any of the text may be drawn right to left.
bool mayRunRightToLeft(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size())
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
        switch (QChar::direction(c)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace

CaretMap::CaretMap(const GlyphRun& run, qreal endX)
    : run_(run)
    , endX_(endX)
    // Text drawn left to right throughout has its boundaries in order: the layout's own
    // cursor positions are those.
    , mixed_(run.kind == RunKind::Shaped && mayRunRightToLeft(run.shaped->layout.text()))
{
}

void CaretMap::build() const
{
    if (!x_.empty())
        return;
    const GlyphRun& run = run_;
    const qreal endX = endX_;
    const ShapedText& shaped = *run.shaped;
    const int size = codeUnitCount(shaped);
    for (int i = 0; i < size; ++i)
        if (i == 0 || shaped.layout.isValidCursorPosition(i))
            codeUnits_.push_back(i);
    std::vector<DrawnCluster> clusters;
    clusters.reserve(codeUnits_.size());
    for (std::size_t c = 0; c < codeUnits_.size(); ++c)
        clusters.push_back(drawn(shaped, codeUnits_[c], c + 1 < codeUnits_.size() ? codeUnits_[c + 1] : size));
    codeUnits_.push_back(size);
    std::vector<std::size_t> visual(clusters.size());
    for (std::size_t c = 0; c < visual.size(); ++c)
        visual[c] = c;
    std::stable_sort(visual.begin(), visual.end(), [&](std::size_t a, std::size_t b) {
        if (clusters[a].left != clusters[b].left)
            return clusters[a].left < clusters[b].left;
        // One glyph for both (a ligature): a right-to-left one reads from the right.
        return clusters[a].rightToLeft ? a > b : a < b;
    });
    const std::size_t n = clusters.size();
    // Clusters drawn as one glyph (a ligature) share its width, in their order on screen.
    for (std::size_t v = 0; v < n;) {
        std::size_t next = v + 1;
        while (next < n && clusters[visual[next]].left == clusters[visual[v]].left)
            ++next;
        const qreal from = clusters[visual[v]].left;
        const qreal to = next < n ? clusters[visual[next]].left : endX - run.x;
        for (std::size_t i = v + 1; i < next; ++i)
            clusters[visual[i]].left = from + (to - from) * static_cast<qreal>(i - v) / static_cast<qreal>(next - v);
        v = next;
    }
    for (std::size_t v = 0; v < n; ++v)
        clusters[visual[v]].right = v + 1 < n ? clusters[visual[v + 1]].left : endX - run.x;
    // Edge e's x: between the clusters it parts, halfway where they overlap (a ligature).
    std::vector<qreal> edgeX(n + 1);
    for (std::size_t e = 0; e <= n; ++e) {
        if (e == 0)
            edgeX[e] = run.x;
        else if (e == n)
            edgeX[e] = endX;
        else
            edgeX[e] = run.x + (clusters[visual[e - 1]].right + clusters[visual[e]].left) / 2;
    }
    const std::vector<std::size_t> edgeOf = matchEdges(clusters, visual);
    x_.resize(n + 1);
    for (std::size_t b = 0; b <= n; ++b)
        x_[b] = edgeX[edgeOf[b]];
    byX_.resize(n + 1);
    for (std::size_t b = 0; b <= n; ++b)
        byX_[b] = b;
    std::sort(byX_.begin(), byX_.end(), [&](std::size_t a, std::size_t b) { return x_[a] < x_[b]; });
}

qreal CaretMap::xAt(ByteOffset byte) const
{
    if (byte >= run_.end)
        return endX_;
    if (!mixed_)
        return run_.xAt(byte);
    const ShapedText& shaped = *run_.shaped;
    const auto& offsets = shaped.byteOffset;
    const auto relative = (byte - run_.begin).checked<std::int32_t>();
    const int codeUnit = clusterStart(
        shaped, static_cast<int>(std::lower_bound(offsets.begin(), offsets.end(), relative) - offsets.begin()));
    if (codeUnit == 0)
        return run_.x;
    // Where the cluster before ends and the one after starts on the same edge, the caret
    // is there; elsewhere the edges are matched to the boundaries.
    const QTextLine line = shaped.layout.lineAt(0);
    const int before = clusterStart(shaped, codeUnit - 1);
    const qreal beforeLeading = line.cursorToX(before, QTextLine::Leading);
    const qreal beforeTrailing = line.cursorToX(before, QTextLine::Trailing);
    const qreal leading = line.cursorToX(codeUnit, QTextLine::Leading);
    const qreal trailing = line.cursorToX(codeUnit, QTextLine::Trailing);
    if (beforeLeading != beforeTrailing && leading != trailing && std::abs(beforeTrailing - leading) < 1e-3
        && (beforeTrailing < beforeLeading) == (trailing < leading))
        return run_.x + leading;
    build();
    const auto after = std::upper_bound(codeUnits_.begin(), codeUnits_.end(), codeUnit);
    return x_[static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, after - codeUnits_.begin() - 1))];
}

ByteOffset CaretMap::nearest(qreal x) const
{
    if (!mixed_) {
        const ByteOffset byte = run_.byteNearest(x);
        if (byte < run_.end && std::abs(endX_ - x) < std::abs(run_.xAt(byte) - x))
            return run_.end;
        return byte;
    }
    build();
    const auto after = std::partition_point(byX_.begin(), byX_.end(), [&](std::size_t b) { return x_[b] < x; });
    std::size_t best = after == byX_.end() ? byX_.back() : *after;
    if (after != byX_.begin() && std::abs(x_[*(after - 1)] - x) <= std::abs(x_[best] - x))
        best = *(after - 1);
    return run_.begin + ByteCount(run_.shaped->byteOffset[static_cast<std::size_t>(codeUnits_[best])]);
}

qreal drawnRight(const GlyphRun& run)
{
    if (run.kind != RunKind::Shaped)
        return run.x + run.width;
    return run.x + run.shaped->layout.lineAt(0).horizontalAdvance();
}

ByteOffset clusterUnder(const GlyphRun& run, qreal x)
{
    if (run.kind == RunKind::Shaped) {
        const ShapedText& shaped = *run.shaped;
        const int index = shaped.layout.lineAt(0).xToCursor(x - run.x, QTextLine::CursorOnCharacter);
        const int from = clusterStart(shaped, std::clamp(index, 0, std::max(0, codeUnitCount(shaped) - 1)));
        return run.begin + ByteCount(shaped.byteOffset[static_cast<std::size_t>(from)]);
    }
    if (run.kind != RunKind::Glyphs)
        return run.begin;
    const auto after = std::upper_bound(run.glyphX.begin(), run.glyphX.end() - 1, x);
    const auto index = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, after - run.glyphX.begin() - 1));
    return run.begin + ByteCount(run.byteOffset[std::min(index, run.byteOffset.size() - 2)]);
}

} // namespace lorvane::textview
