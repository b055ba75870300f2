#pragma once

#include "display_text.h"

#include <QFont>
#include <QFontMetricsF>
#include <QRawFont>

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lorvane::textview {

// How one character is drawn: a glyph of the view's font or of the font Qt falls back
// to for it.
struct DrawnGlyph {
    int font = -1;  // index into LayoutMetrics::fonts(); -1 draws nothing
    quint32 index = 0;
};

// The font measures every line layout of a view shares. Lines are laid out glyph by
// glyph from per-character advances, so a line's layout never depends on where the
// layout of it starts, and nothing can reorder glyphs.
//
// Advances and tab stops are whole multiples of 1/kUnitsPerPixel pixel (as Qt's own
// advances are), so that every x of a line is exact in a qreal and sums of advances do
// not depend on their order: a line can be measured in integer units, a block at a
// time, and land exactly where laying it out glyph by glyph does.
class LayoutMetrics {
public:
    static constexpr int kUnitsPerPixel = 64;

    explicit LayoutMetrics(const QFont& font);

    const QFont& font() const { return font_; }
    qreal averageCharWidth() const { return averageCharWidth_; }
    qreal tabWidth() const { return tabWidth_; }
    int lineHeight() const { return lineHeight_; }
    int ascent() const { return ascent_; }

    // The first tab stop right of x; stops are measured from the line start.
    qreal nextTabStop(qreal x) const;
    qreal advance(char32_t c) const { return static_cast<qreal>(advanceUnits(c)) / kUnitsPerPixel; }
    std::int32_t advanceUnits(char32_t c) const;
    // Per printable ASCII byte (0x20-0x7E, from index 0): its advance.
    const std::array<std::int32_t, 0x5F>& printableAdvanceUnits() const { return printableAdvance_; }
    struct UnitAdvance {
        std::int32_t units = 0;
        std::int32_t length = 1;  // bytes
    };
    // The advance of the glyph showing the unit at bytes[at], and the unit's length.
    UnitAdvance unitAdvance(std::string_view bytes, std::size_t at) const;
    const DrawnGlyph& drawnGlyph(char32_t c) const;
    const std::vector<QRawFont>& fonts() const { return fonts_; }

private:
    static constexpr std::size_t kPageSize = 256;
    using AdvancePage = std::array<std::int32_t, kPageSize>;  // -1: not measured yet

    std::int32_t measure(char32_t c) const;

    QFont font_;
    QFontMetricsF metrics_;
    qreal averageCharWidth_;
    qreal tabWidth_;
    int lineHeight_;
    int ascent_;
    std::array<std::int32_t, 0x5F> printableAdvance_{};
    // The Basic Multilingual Plane in pages, filled as characters are met; the rest
    // in a map of bounded size.
    mutable std::array<std::unique_ptr<AdvancePage>, 0x10000 / kPageSize> bmpAdvances_;
    mutable std::unordered_map<char32_t, std::int32_t> advances_;
    // Units by the bytes that decide them (lead byte first): a unit's glyph is a
    // function of at most four bytes, and logs repeat few characters.
    struct KnownUnit {
        std::uint32_t bytes = 0;  // never 0 for a unit: keys have the lead byte's high bit
        UnitAdvance advance;
    };
    mutable std::array<KnownUnit, 4096> knownUnits_{};
    mutable std::unordered_map<char32_t, DrawnGlyph> glyphs_;
    mutable std::vector<QRawFont> fonts_;
};

} // namespace lorvane::textview
