#pragma once

#include "box_names.h"
#include "character_table.h"
#include "display_text.h"
#include "script_fonts.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QString>

#include <array>
#include <cmath>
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

// How a box is drawn: a frame around its label.
struct BoxShape {
    QString text;
    QList<QGlyphRun> label;  // from x 0, on the baseline at y 0: drawn centred in the box
    qreal labelWidth = 0;
    BoxKind kind = BoxKind::Control;
    std::int32_t subpixels = 0;  // the advance of the whole box
};
// Runs own the boxes they show: the metrics' cache of them may be dropped meanwhile.
using BoxRef = std::shared_ptr<const BoxShape>;

// The font measures every line layout of a view shares. Where a stretch of a line sits
// comes from per-character advances (shaping then draws inside it), so a line's layout
// never depends on where the layout of it starts.
//
// Advances and tab stops are whole subpixels, a subpixel being 1/kSubpixelsPerPixel pixel
// (as Qt's own advances are), so that every x of a line is exact in a qreal and sums of
// advances do not depend on their order: a line can be measured in whole subpixels, a segment
// at a time, and land exactly where laying it out glyph by glyph does. A FixedAdvance is an
// advance so counted.
class LayoutMetrics {
public:
    static constexpr int kSubpixelsPerPixel = 64;

    // For text drawn at devicePixelRatio; without one, at the highest of the screens.
    explicit LayoutMetrics(const QFont& font);
    LayoutMetrics(const QFont& font, qreal devicePixelRatio);

    const QFont& font() const { return font_; }
    qreal averageCharWidth() const { return averageCharWidth_; }
    qreal tabWidth() const { return tabWidth_; }
    // At least the font's line spacing, and whole device pixels where the ratio allows.
    int lineHeight() const { return lineHeight_; }
    int ascent() const { return ascent_; }

    // The first tab stop right of x; stops are measured from the line start.
    qreal nextTabStop(qreal x) const;
    qreal advance(char32_t c) const { return static_cast<qreal>(advanceSubpixels(c)) / kSubpixelsPerPixel; }
    std::int32_t advanceSubpixels(char32_t c) const;
    // Per printable ASCII byte (0x20-0x7E, from index 0): its advance.
    const std::array<std::int32_t, 0x5F>& printableAdvanceSubpixels() const { return printableAdvance_; }
    struct FixedAdvance {
        std::int32_t subpixels = 0;
        char32_t shown = 0;
        std::int8_t length = 1;  // bytes
        bool extender = false;   // text that joins the cluster before it
        bool box = false;        // shown as a box
        bool shaped = false;     // text that needs the shaper
        bool indicator = false;  // half of a flag
        bool joiner = false;     // shown as a box where it joins nothing (joinerActs)
    };
    // The advance of the glyph showing the decoded character at bytes[at], and the decoded
    // character's length.
    FixedAdvance advanceAt(std::string_view bytes, std::size_t at) const;
    const DrawnGlyph& drawnGlyph(char32_t c) const;
    const std::vector<QRawFont>& fonts() const { return fonts_; }
    // What stretches that need shaping are shaped with: the view's font, without kerning,
    // which the one-glyph-a-character stretches cannot have either.
    const QFont& shapingFont() const { return shapingFont_; }
    // The width of a word of text that needs the shaper, shaped alone: a line's layout
    // places such words by it, so that shaped text ends where it is measured to.
    std::int32_t wordSubpixels(const QString& word) const;
    // The installed colour emoji font, if any.
    const QString& emojiFamily() const { return emojiFamily_; }
    // The fonts the stretches of text that needs the shaper are set in (see fontRanges).
    QList<QTextLayout::FormatRange> fontRanges(const QString& text) const;

    // The box shown for a control or invisible character, and for the rest of an
    // overlong cluster; the label is textcore's.
    BoxRef boxShape(const QString& label, BoxKind kind) const;
    std::int32_t boxSubpixels(char32_t character) const;
    // How far after a line's text the box of a CR alone as its break stands.
    std::int32_t breakBoxGapSubpixels() const
    {
        return static_cast<std::int32_t>(std::lround(averageCharWidth_ * kSubpixelsPerPixel / 2));
    }

private:
    std::int32_t measure(char32_t c) const;
    DrawnGlyph lookUpGlyph(char32_t c) const;
    FixedAdvance advanceOf(const DecodedChar& decoded) const;

    QFont font_;
    QFont shapingFont_;
    QFont labelFont_;
    QString emojiFamily_;
    QFontMetricsF metrics_;
    qreal averageCharWidth_;
    qreal tabWidth_;
    int lineHeight_;
    int ascent_;
    std::array<std::int32_t, 0x5F> printableAdvance_{};
    mutable CharacterTable<std::int32_t> advances_;
    // Decoded characters by the bytes that decide them (lead byte first): a decoded character's
    // glyph is a function of at most four bytes, and logs repeat few characters.
    struct KnownChar {
        std::uint32_t bytes = 0;  // never 0 for a decoded character: keys have the lead byte's high bit
        FixedAdvance advance;
    };
    mutable std::array<KnownChar, 4096> knownChars_{};
    // Every glyph a frame draws is looked up here.
    mutable CharacterTable<DrawnGlyph> glyphs_;
    mutable std::unordered_map<QString, BoxRef> boxes_;
    mutable std::unordered_map<char32_t, std::int32_t> boxSubpixels_;
    mutable std::unordered_map<QString, std::int32_t> words_;
    mutable std::vector<QRawFont> fonts_;
    // By script, chosen when a text first holds it: a few dozen at most.
    mutable std::unordered_map<int, std::vector<ScriptFont>> scriptFonts_;
};

} // namespace lorvane::textview
