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
    Box,     // a box with a label: a control or invisible character, or the rest of an overlong cluster
};

// A box inside shaped text: it takes part in the text's direction as a neutral
// character would, and is drawn where that puts it.
struct ShapedBox {
    int index = 0;                   // its placeholder's UTF-16 code unit in the shaped text
    BoxRef shape;
    qreal left = 0;                  // from the run's x
    qreal width = 0;
};

// Text shaped as one piece, left-to-right base direction.
struct ShapedText {
    QTextLayout layout;
    QList<QGlyphRun> glyphs;                // on a baseline at y 0, from the run's x; no placeholder's
    std::vector<std::int32_t> byteOffset;   // per UTF-16 code unit of the text, plus the end: bytes from the run's begin
    std::vector<ShapedBox> boxes;           // in logical order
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
    BoxRef shape;  // a box run's; none on a run inside an overlong cluster's rest

    // x of a cluster boundary in [begin, end].
    qreal xAt(ByteOffset byte) const;
    // The cluster boundary in [begin, end] nearest to x.
    ByteOffset byteNearest(qreal x) const;
    // The spans of x the bytes [from, to) of the run cover on screen: one but where
    // right-to-left text is shaped.
    std::vector<std::pair<qreal, qreal>> spansOf(ByteOffset from, ByteOffset to) const;
};

// More characters than this joining one cluster are shown as a box that counts them.
inline constexpr int kMaxClusterExtenders = 32;

// Shapes text in which each box stands as one placeholder character (boxes give their index
// and shape): the placeholder is a neutral as wide as the box, so the text's direction
// flows through it, and it is never drawn.
std::unique_ptr<ShapedText> shapeText(const QString& text, std::vector<std::int32_t> byteOffset,
                                      std::vector<ShapedBox> boxes, const LayoutMetrics& metrics);
inline constexpr char16_t kBoxPlaceholder = u'!';

} // namespace lorvane::textview
