#include "layout_metrics.h"

#include <QGlyphRun>
#include <QTextLayout>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>

namespace lorvane::textview {
namespace {

// Caches of characters are dropped when a text uses this many distinct ones.
constexpr std::size_t kMaxCachedCharacters = std::size_t{1} << 16;

std::int32_t toUnits(qreal pixels)
{
    const qreal units = std::round(pixels * LayoutMetrics::kUnitsPerPixel);
    return static_cast<std::int32_t>(std::clamp<qreal>(units, 0, std::numeric_limits<std::int32_t>::max()));
}

} // namespace

LayoutMetrics::LayoutMetrics(const QFont& font)
    : font_(font)
    , metrics_(font)
    , averageCharWidth_(std::max<qreal>(1, metrics_.averageCharWidth()))
    , tabWidth_(static_cast<qreal>(toUnits(8 * averageCharWidth_)) / kUnitsPerPixel)
    , lineHeight_(std::max(1, static_cast<int>(std::ceil(metrics_.lineSpacing()))))
    , ascent_(static_cast<int>(std::ceil(metrics_.ascent())))
{
    for (std::size_t i = 0; i < printableAdvance_.size(); ++i)
        printableAdvance_[i] = advanceUnits(static_cast<char32_t>(0x20 + i));
}

qreal LayoutMetrics::nextTabStop(qreal x) const
{
    const qreal stop = tabWidth();
    // A stop a rounding error away counts as reached, so that a tab there moves on.
    const qreal next = (std::floor(x / stop + 1e-9) + 1) * stop;
    assert(next * kUnitsPerPixel == std::round(next * kUnitsPerPixel));
    return next;
}

std::int32_t LayoutMetrics::measure(char32_t c) const
{
    return toUnits(QChar::requiresSurrogates(c) ? metrics_.horizontalAdvance(QString::fromUcs4(&c, 1))
                                                : metrics_.horizontalAdvance(QChar(static_cast<char16_t>(c))));
}

std::int32_t LayoutMetrics::advanceUnits(char32_t c) const
{
    if (c < 0x10000) {
        auto& page = bmpAdvances_[c / kPageSize];
        if (!page) {
            page = std::make_unique<AdvancePage>();
            page->fill(-1);
        }
        std::int32_t& width = (*page)[c % kPageSize];
        if (width < 0)
            width = measure(c);
        return width;
    }
    if (const auto found = advances_.find(c); found != advances_.end())
        return found->second;
    if (advances_.size() >= kMaxCachedCharacters)
        advances_.clear();
    return advances_.emplace(c, measure(c)).first->second;
}

LayoutMetrics::UnitAdvance LayoutMetrics::unitAdvance(std::string_view bytes, std::size_t at) const
{
    assert(at < bytes.size());
    const auto lead = static_cast<unsigned char>(bytes[at]);
    // How many bytes decoding may look at from this lead byte on.
    const std::size_t deciding = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (lead < 0x80 || bytes.size() - at < 4) {
        const textcore::Unit unit = textcore::decodeUnit(bytes, at);
        return {advanceUnits(unit.shown), unit.length};
    }
    std::uint32_t key = 0;
    std::memcpy(&key, bytes.data() + at, sizeof key);
    // The lead byte on top, the bytes after the deciding ones cleared.
    key = __builtin_bswap32(key) & static_cast<std::uint32_t>(~(0xFFFFFFFFULL >> (8 * deciding)));
    KnownUnit& known = knownUnits_[(key * 2654435761U) >> 20];
    if (known.bytes != key) {
        const textcore::Unit unit = textcore::decodeUnit(bytes, at);
        known = {key, {advanceUnits(unit.shown), unit.length}};
    }
    return known.advance;
}

const DrawnGlyph& LayoutMetrics::drawnGlyph(char32_t c) const
{
    if (const auto found = glyphs_.find(c); found != glyphs_.end())
        return found->second;
    if (glyphs_.size() >= kMaxCachedCharacters)
        glyphs_.clear();
    // Laying the character out alone finds the font that has it, as drawing text would.
    QTextLayout layout(QString::fromUcs4(&c, 1), font_);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    DrawnGlyph glyph;
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (!runs.isEmpty() && !runs.first().glyphIndexes().isEmpty()) {
        const QRawFont raw = runs.first().rawFont();
        auto known = std::find(fonts_.begin(), fonts_.end(), raw);
        if (known == fonts_.end())
            known = fonts_.insert(fonts_.end(), raw);
        glyph.font = static_cast<int>(known - fonts_.begin());
        glyph.index = runs.first().glyphIndexes().first();
    }
    return glyphs_.emplace(c, glyph).first->second;
}

} // namespace lorvane::textview
