#pragma once

#include "display_text.h"
#include "layout_metrics.h"
#include "units.h"

#include <QGlyphRun>
#include <QTextLayout>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace lorvane::textview {

enum class RunKind : std::uint8_t {
    Glyphs,  // text drawn one glyph a character, each at its own advance
    Shaped,  // text that needs the shaper: joined, reordered, combined
    Tab,
    Mark,    // a box with a label: a control or invisible character, or the rest of an overlong cluster
};

// Text shaped as one piece, left-to-right base direction.
struct ShapedText {
    QTextLayout layout;
    QList<QGlyphRun> glyphs;                // on a baseline at y 0, from the run's x
    std::vector<std::int32_t> byteOffset;   // per UTF-16 unit of the text, plus the end: bytes from the run's begin
};

// A stretch of a line laid out as one piece: x and width are where it sits, from the
// per-character advances of what it holds; a shaped run draws inside that width.
struct GlyphRun {
    RunKind kind = RunKind::Glyphs;
    qreal x = 0;      // from the start of the line
    qreal width = 0;
    ByteOffset begin; // bytes of the line it shows, from the line start
    ByteOffset end;
    // Glyphs runs, per glyph: the character shown, and one entry more for the end: x from
    // the line start and byte offset from begin.
    std::vector<char32_t> shown;
    std::vector<qreal> glyphX;
    std::vector<std::int32_t> byteOffset;
    std::unique_ptr<ShapedText> shaped;
    const MarkShape* mark = nullptr;  // owned by the metrics

    // x of a cluster boundary in [begin, end].
    qreal xAt(ByteOffset byte) const;
    // The cluster boundary in [begin, end] nearest to x.
    ByteOffset byteNearest(qreal x) const;
    // The spans of x the bytes [from, to) of the run cover on screen: one but where
    // right-to-left text is shaped.
    std::vector<std::pair<qreal, qreal>> spansOf(ByteOffset from, ByteOffset to) const;
};

// More characters than this joining one cluster are shown as a mark that counts them.
inline constexpr int kMaxClusterExtenders = 32;

// The runs of a stretch of a line that starts at a unit start, base bytes from the line
// start, at x. extenders: how many cluster extenders end the text before the stretch
// (they count toward an overlong cluster). Gives the extenders that end the stretch.
int layOutRuns(const textcore::DisplayText& shown, std::string_view bytes, ByteOffset base, qreal x,
               int extenders, const LayoutMetrics& metrics, std::vector<GlyphRun>& out);

} // namespace lorvane::textview
