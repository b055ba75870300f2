#include "layout_metrics.h"

#include "character_classes.h"
#include "joiners.h"
#include "box_names.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QGlyphRun>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>

namespace lorvane::textview {
namespace {

// Caches of characters are dropped when a text uses this many distinct ones.
constexpr std::size_t kMaxCachedCharacters = std::size_t{1} << 16;

QString findEmojiFamily()
{
    QString found;
    for (const QString& family : QFontDatabase::families()) {
        if (!family.contains(QLatin1String("Emoji"), Qt::CaseInsensitive))
            continue;
        if (family.contains(QLatin1String("Color"), Qt::CaseInsensitive))
            return family;
        if (found.isEmpty())
            found = family;
    }
    return found;
}

std::int32_t toSubpixels(qreal pixels)
{
    const qreal subpixels = std::round(pixels * LayoutMetrics::kSubpixelsPerPixel);
    return static_cast<std::int32_t>(std::clamp<qreal>(subpixels, 0, std::numeric_limits<std::int32_t>::max()));
}

// The least whole height from the line spacing up that is whole device pixels too, so
// that at 125% or 150% every row, its selection and its caret start on a device pixel and
// rows are evenly spaced. A ratio no height a few pixels up fits (110%) keeps the spacing.
int rowHeight(qreal lineSpacing, qreal devicePixelRatio)
{
    const int spacing = std::max(1, static_cast<int>(std::ceil(lineSpacing)));
    for (int height = spacing; height <= spacing + 3; ++height) {
        const qreal device = height * devicePixelRatio;
        if (std::abs(device - std::round(device)) < 1e-6)
            return height;
    }
    return spacing;
}

qreal screensPixelRatio()
{
    return qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
}

} // namespace

LayoutMetrics::LayoutMetrics(const QFont& font)
    : LayoutMetrics(font, screensPixelRatio())
{
}

LayoutMetrics::LayoutMetrics(const QFont& font, qreal devicePixelRatio)
    : font_(font)
    , shapingFont_(font)
    , labelFont_(font)
    , metrics_(font)
    , averageCharWidth_(std::max<qreal>(1, metrics_.averageCharWidth()))
    , tabWidth_(static_cast<qreal>(toSubpixels(8 * averageCharWidth_)) / kSubpixelsPerPixel)
    , lineHeight_(rowHeight(metrics_.lineSpacing(), devicePixelRatio))
    , ascent_(static_cast<int>(std::ceil(metrics_.ascent())))
{
    shapingFont_.setKerning(false);
    static const QString emoji = findEmojiFamily();
    emojiFamily_ = emoji;
    // Names in capitals, a little smaller than the text so that a box stays near the
    // width of a short word; at small sizes as large as the text up to what still reads
    // uncramped (at 8 pt and scale 1, letters of 6.4 pt ran together).
    if (font.pixelSize() > 0)
        labelFont_.setPixelSize(std::max(std::min(font.pixelSize(), 9), static_cast<int>(std::lround(font.pixelSize() * 0.8))));
    else
        labelFont_.setPointSizeF(std::max(std::min(font.pointSizeF(), 7.0), font.pointSizeF() * 0.8));
    for (std::size_t i = 0; i < printableAdvance_.size(); ++i)
        printableAdvance_[i] = advanceSubpixels(static_cast<char32_t>(0x20 + i));
}

qreal LayoutMetrics::nextTabStop(qreal x) const
{
    const qreal stop = tabWidth();
    // A stop a rounding error away counts as reached, so that a tab there moves on.
    const qreal next = (std::floor(x / stop + 1e-9) + 1) * stop;
    assert(next * kSubpixelsPerPixel == std::round(next * kSubpixelsPerPixel));
    return next;
}

std::int32_t LayoutMetrics::measure(char32_t c) const
{
    return toSubpixels(QChar::requiresSurrogates(c) ? metrics_.horizontalAdvance(QString::fromUcs4(&c, 1))
                                                : metrics_.horizontalAdvance(QChar(static_cast<char16_t>(c))));
}

std::int32_t LayoutMetrics::advanceSubpixels(char32_t c) const
{
    return advances_.get(c, [this](char32_t character) { return measure(character); });
}

LayoutMetrics::FixedAdvance LayoutMetrics::advanceOf(const DecodedChar& decoded) const
{
    FixedAdvance advance;
    advance.length = static_cast<std::int8_t>(decoded.length);
    advance.shown = decoded.shown;
    if (decoded.kind == GlyphKind::Box) {
        advance.subpixels = boxSubpixels(decoded.character);
        advance.box = true;
        return advance;
    }
    advance.subpixels = advanceSubpixels(decoded.shown);
    advance.extender = isClusterExtender(decoded.character);
    advance.shaped = needsShaping(decoded.shown);
    advance.indicator = isRegionalIndicator(decoded.shown);
    advance.joiner = isJoinerLike(decoded.character);
    return advance;
}

LayoutMetrics::FixedAdvance LayoutMetrics::advanceAt(std::string_view bytes, std::size_t at) const
{
    assert(at < bytes.size());
    const auto lead = static_cast<unsigned char>(bytes[at]);
    // How many bytes decoding may look at from this lead byte on.
    const std::size_t deciding = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (lead < 0x80 || bytes.size() - at < 4)
        return advanceOf(decodeChar(bytes, at));
    std::uint32_t key = 0;
    std::memcpy(&key, bytes.data() + at, sizeof key);
    // The lead byte on top, the bytes after the deciding ones cleared.
    key = __builtin_bswap32(key) & static_cast<std::uint32_t>(~(0xFFFFFFFFULL >> (8 * deciding)));
    KnownChar& known = knownChars_[(key * 2654435761U) >> 20];
    if (known.bytes != key)
        known = {key, advanceOf(decodeChar(bytes, at))};
    return known.advance;
}

std::int32_t LayoutMetrics::wordSubpixels(const QString& word) const
{
    if (const auto found = words_.find(word); found != words_.end())
        return found->second;
    if (words_.size() >= kMaxCachedCharacters)
        words_.clear();
    QTextLayout layout(word, shapingFont_);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setFormats(fontRanges(word));
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    return words_.emplace(word, toSubpixels(line.horizontalAdvance())).first->second;
}

QList<QTextLayout::FormatRange> LayoutMetrics::fontRanges(const QString& text) const
{
    return textview::fontRanges(text, emojiFamily_, [this](QChar::Script script) -> const std::vector<ScriptFont>& {
        auto found = scriptFonts_.find(script);
        if (found == scriptFonts_.end())
            found = scriptFonts_.emplace(script, scriptFonts(script, shapingFont_)).first;
        return found->second;
    });
}

DrawnGlyph LayoutMetrics::lookUpGlyph(char32_t c) const
{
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
    return glyph;
}

const DrawnGlyph& LayoutMetrics::drawnGlyph(char32_t c) const
{
    return glyphs_.get(c, [this](char32_t character) { return lookUpGlyph(character); });
}

BoxRef LayoutMetrics::boxShape(const QString& label, BoxKind kind) const
{
    if (const auto found = boxes_.find(label); found != boxes_.end())
        return found->second;
    if (boxes_.size() >= kMaxCachedCharacters)
        boxes_.clear();
    QTextLayout layout(label, labelFont_);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    const qreal padding = std::max<qreal>(2, std::round(averageCharWidth_ / 3));
    auto shape = std::make_shared<BoxShape>();
    shape->text = label;
    shape->kind = kind;
    shape->labelWidth = line.naturalTextWidth();
    for (QGlyphRun run : layout.glyphRuns()) {
        QList<QPointF> positions = run.positions();
        for (QPointF& p : positions)
            p += QPointF(0, -line.ascent());
        run.setPositions(positions);
        shape->label.append(run);
    }
    shape->subpixels = toSubpixels(std::ceil(line.naturalTextWidth()) + 2 * padding + 2);
    boxes_.emplace(label, shape);
    return shape;
}

std::int32_t LayoutMetrics::boxSubpixels(char32_t character) const
{
    if (const auto found = boxSubpixels_.find(character); found != boxSubpixels_.end())
        return found->second;
    if (boxSubpixels_.size() >= kMaxCachedCharacters)
        boxSubpixels_.clear();
    return boxSubpixels_.emplace(character, boxShape(boxName(character), boxKind(character))->subpixels).first->second;
}

} // namespace lorvane::textview
