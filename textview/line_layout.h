#pragma once

#include "display_text.h"
#include "units.h"

#include <QFont>
#include <QFontMetricsF>
#include <QRawFont>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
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

// A stretch of a line with glyphs of one kind, or one tab.
struct GlyphRun {
    textcore::GlyphKind kind = textcore::GlyphKind::Text;
    qreal x = 0;      // from the start of the line
    qreal width = 0;
    ByteOffset begin; // bytes of the line it shows, from the line start
    ByteOffset end;
    // Text and symbol runs, per glyph: the character shown, and one entry more for
    // the end: x from the line start and byte offset from begin.
    std::vector<char32_t> shown;
    std::vector<qreal> glyphX;
    std::vector<std::int32_t> byteOffset;

    // x of a unit start in [begin, end].
    qreal xAt(ByteOffset byte) const;
    // The unit boundary in [begin, end] nearest to x.
    ByteOffset byteNearest(qreal x) const;
};

// The layout of one line, built lazily block by block. Blocks are cut every
// kBlockBytes at unit starts, counted from the line start, and the x at each block
// start is kept once known, so that a view far into a long line lays out only the
// blocks it shows, with tab stops still measured from the line start.
class LineLayout {
public:
    static constexpr std::size_t kBlockBytes = 2048;
    // What one request lays out at most, however thin the glyphs.
    static constexpr std::size_t kMaxBlocksPerRequest = 32;

    // bytes must stay valid for the life of the layout. decodedBytes, if given,
    // counts every byte this layout decodes.
    LineLayout(std::string_view bytes, const LayoutMetrics& metrics, std::int64_t* decodedBytes = nullptr);
    ~LineLayout();
    LineLayout(const LineLayout&) = delete;
    LineLayout& operator=(const LineLayout&) = delete;

    ByteCount length() const { return ByteCount(static_cast<std::int64_t>(bytes_.size())); }

    // x of a unit start or of the line end.
    qreal xAt(ByteOffset byte);
    // The unit boundary nearest to x.
    ByteOffset byteAt(qreal x);
    // The runs that meet [left, right), left to right. The pointers stay valid until
    // the next call on this layout.
    std::vector<const GlyphRun*> runsIn(qreal left, qreal right);

    // The line's width once it has been measured to the end.
    std::optional<qreal> width() const;
    // How far the line is known to reach: its width, or less while not measured whole.
    qreal knownWidth() const { return blockX_.back(); }
    // The width found so far plus perByte for every byte not yet measured.
    qreal estimatedWidth(qreal perByte) const;
    // Drops laid-out runs and keeps the measured block starts.
    void dropRuns();
    std::size_t cachedBlocks() const { return blocks_.size(); }

private:
    struct Block;

    std::size_t blockCount() const;
    ByteOffset blockBegin(std::size_t block) const;
    std::size_t blockHolding(ByteOffset byte) const;
    std::size_t blockAtX(qreal x);
    bool complete() const { return blockX_.size() > blockCount(); }
    void measureNextBlock();
    const Block& block(std::size_t index);
    std::unique_ptr<Block> layOutBlock(std::size_t index);
    textcore::DisplayText decode(std::size_t index);

    std::string_view bytes_;
    const LayoutMetrics& metrics_;
    std::int64_t* decodedBytes_;
    std::vector<qreal> blockX_;  // x at the start of each block measured so far; the last entry may be the line's end
    std::vector<std::unique_ptr<Block>> blocks_;
};

} // namespace lorvane::textview
