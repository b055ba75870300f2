#include "line_runs.h"

#include "character_classes.h"
#include "mark_names.h"

#include <QTextBoundaryFinder>
#include <QTextOption>

#include <algorithm>
#include <cassert>

namespace lorvane::textview {
namespace {

using textcore::GlyphKind;

constexpr qreal kUnits = LayoutMetrics::kUnitsPerPixel;

char32_t characterAt(const QString& text, std::size_t at, std::size_t* units)
{
    const QChar unit = text[static_cast<qsizetype>(at)];
    if (unit.isHighSurrogate() && at + 1 < static_cast<std::size_t>(text.size())
        && text[static_cast<qsizetype>(at + 1)].isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(unit, text[static_cast<qsizetype>(at + 1)]);
    }
    *units = 1;
    return unit.unicode();
}

// Whether a cluster asks for an emoji's colour picture: a presentation selector, a
// skin tone, a keycap, a joined sequence or a flag.
bool asksForEmoji(const QString& cluster)
{
    for (qsizetype i = 0; i < cluster.size(); ++i) {
        const char32_t c = cluster[i].isHighSurrogate() && i + 1 < cluster.size()
            ? QChar::surrogateToUcs4(cluster[i], cluster[i + 1]) : cluster[i].unicode();
        if (c == 0xFE0F || c == 0x20E3 || (c >= 0x1F3FB && c <= 0x1F3FF) || isRegionalIndicator(c))
            return true;
        if (c == 0x200D && i > 0 && cluster[i - 1].isLowSurrogate())
            return true;
    }
    return false;
}

// Qt picks a fallback font a character at a time, and a monochrome symbol font may have
// the first character of an emoji sequence: such clusters are set in the emoji font,
// which has the whole sequence.
QList<QTextLayout::FormatRange> emojiRanges(const QString& text, const QString& emojiFamily)
{
    QList<QTextLayout::FormatRange> ranges;
    if (emojiFamily.isEmpty())
        return ranges;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype from = 0, to = finder.toNextBoundary(); to > from; from = to, to = finder.toNextBoundary()) {
        if (!asksForEmoji(text.mid(from, to - from)))
            continue;
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(from);
        range.length = static_cast<int>(to - from);
        range.format.setFontFamilies({emojiFamily});
        ranges.append(range);
    }
    return ranges;
}

std::unique_ptr<ShapedText> shape(const QString& text, std::vector<std::int32_t> byteOffset, const QFont& font,
                                  const QString& emojiFamily)
{
    auto shaped = std::make_unique<ShapedText>();
    shaped->byteOffset = std::move(byteOffset);
    QTextLayout& layout = shaped->layout;
    layout.setText(text);
    layout.setFont(font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.setFormats(emojiRanges(text, emojiFamily));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    for (QGlyphRun run : layout.glyphRuns()) {
        QList<QPointF> positions = run.positions();
        for (QPointF& p : positions)
            p.ry() -= line.ascent();
        run.setPositions(positions);
        shaped->glyphs.append(run);
    }
    return shaped;
}

// Builds the runs of one stretch, left to right, as the stretch's characters come.
class RunBuilder {
public:
    RunBuilder(const textcore::DisplayText& shown, std::string_view bytes, ByteOffset base, qreal x,
               const LayoutMetrics& metrics, std::vector<GlyphRun>& out)
        : shown_(shown), bytes_(bytes), base_(base), x_(std::llround(x * kUnits)), metrics_(metrics), out_(out)
    {
        assert(static_cast<qreal>(x_) == x * kUnits);
    }

    void addText(std::size_t at, std::size_t units, char32_t c)
    {
        closeCollapsed(false);
        if (textFrom_ == kNone) {
            textFrom_ = at;
            textX_ = x_;
            shaped_ = false;
        }
        shaped_ = shaped_ || needsShaping(c);
        textEnd_ = at + units;
        x_ += metrics_.advanceUnits(c);
    }

    void addCollapsed(std::size_t at, std::size_t units, bool startsHere)
    {
        flushText();
        if (collapsedFrom_ == kNone) {
            collapsedFrom_ = at;
            collapsedMarked_ = startsHere;
            collapsed_ = 0;
        }
        ++collapsed_;
        collapsedEnd_ = at + units;
    }

    void addTab(std::size_t at)
    {
        flushAll();
        GlyphRun& run = begin(RunKind::Tab, at, at + 1);
        x_ = std::llround(metrics_.nextTabStop(static_cast<qreal>(x_) / kUnits) * kUnits);
        finish(run);
    }

    void addMark(std::size_t at, std::size_t units)
    {
        flushAll();
        const auto character = textcore::decodeUnit(bytes_, static_cast<std::size_t>(shown_.byteOffset[at])).character;
        GlyphRun& run = begin(RunKind::Mark, at, at + units);
        run.mark = &metrics_.mark(textcore::markLabel(character));
        x_ += run.mark->units;
        finish(run);
    }

    void end()
    {
        flushText();
        closeCollapsed(true);
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    GlyphRun& begin(RunKind kind, std::size_t from, std::size_t to)
    {
        GlyphRun& run = out_.emplace_back();
        run.kind = kind;
        run.x = static_cast<qreal>(x_) / kUnits;
        run.begin = base_ + ByteCount(shown_.byteOffset[from]);
        run.end = base_ + ByteCount(shown_.byteOffset[to]);
        return run;
    }

    void finish(GlyphRun& run) { run.width = static_cast<qreal>(x_) / kUnits - run.x; }

    void flushAll()
    {
        flushText();
        closeCollapsed(false);
    }

    void flushText()
    {
        if (textFrom_ == kNone)
            return;
        const std::size_t from = std::exchange(textFrom_, kNone);
        const std::size_t to = textEnd_;
        const std::int64_t endX = x_;
        x_ = textX_;
        GlyphRun& run = begin(shaped_ ? RunKind::Shaped : RunKind::Glyphs, from, to);
        const auto relative = [&](std::size_t i) { return shown_.byteOffset[i] - shown_.byteOffset[from]; };
        if (shaped_) {
            std::vector<std::int32_t> offsets;
            offsets.reserve(to - from + 1);
            for (std::size_t i = from; i <= to; ++i)
                offsets.push_back(relative(i));
            run.shaped = shape(shown_.text.mid(static_cast<qsizetype>(from), static_cast<qsizetype>(to - from)),
                               std::move(offsets), metrics_.shapingFont(), metrics_.emojiFamily());
            x_ = endX;
        } else {
            run.shown.reserve(to - from);
            run.glyphX.reserve(to - from + 1);
            run.byteOffset.reserve(to - from + 1);
            for (std::size_t at = from, units = 0; at < to; at += units) {
                const char32_t c = characterAt(shown_.text, at, &units);
                run.shown.push_back(c);
                run.glyphX.push_back(static_cast<qreal>(x_) / kUnits);
                run.byteOffset.push_back(relative(at));
                x_ += metrics_.advanceUnits(c);
            }
            assert(x_ == endX);
            run.glyphX.push_back(static_cast<qreal>(x_) / kUnits);
            run.byteOffset.push_back(relative(to));
        }
        finish(run);
    }

    void closeCollapsed(bool continues)
    {
        if (collapsedFrom_ == kNone)
            return;
        const std::size_t from = std::exchange(collapsedFrom_, kNone);
        GlyphRun& run = begin(RunKind::Mark, from, collapsedEnd_);
        // The run's mark stands for the whole cluster's rest; a block that starts inside
        // it shows nothing of it.
        if (collapsedMarked_) {
            run.mark = &metrics_.mark(textcore::collapsedMarksLabel(collapsed_, continues));
            x_ += run.mark->units;
        }
        finish(run);
    }

    const textcore::DisplayText& shown_;
    std::string_view bytes_;
    ByteOffset base_;
    std::int64_t x_;  // in units
    const LayoutMetrics& metrics_;
    std::vector<GlyphRun>& out_;

    std::size_t textFrom_ = kNone;
    std::size_t textEnd_ = 0;
    std::int64_t textX_ = 0;
    bool shaped_ = false;
    std::size_t collapsedFrom_ = kNone;
    std::size_t collapsedEnd_ = 0;
    std::int64_t collapsed_ = 0;
    bool collapsedMarked_ = false;
};

} // namespace

qreal GlyphRun::xAt(ByteOffset byte) const
{
    assert(byte >= begin && byte <= end);
    switch (kind) {
    case RunKind::Tab:
    case RunKind::Mark:
        return byte == begin ? x : x + width;
    case RunKind::Shaped: {
        const auto relative = static_cast<std::int32_t>((byte - begin).value);
        const auto& offsets = shaped->byteOffset;
        auto index = static_cast<int>(std::lower_bound(offsets.begin(), offsets.end(), relative) - offsets.begin());
        while (index > 0 && !shaped->layout.isValidCursorPosition(index))
            --index;
        return x + shaped->layout.lineAt(0).cursorToX(index);
    }
    case RunKind::Glyphs:
        break;
    }
    const auto relative = static_cast<std::int32_t>((byte - begin).value);
    const auto found = std::lower_bound(byteOffset.begin(), byteOffset.end(), relative);
    assert(found != byteOffset.end());
    return glyphX[static_cast<std::size_t>(found - byteOffset.begin())];
}

ByteOffset GlyphRun::byteNearest(qreal at) const
{
    switch (kind) {
    case RunKind::Tab:
    case RunKind::Mark:
        return at < x + width / 2 ? begin : end;
    case RunKind::Shaped: {
        const int index = shaped->layout.lineAt(0).xToCursor(at - x, QTextLine::CursorBetweenCharacters);
        const auto clamped = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(0, index)), 0,
                                                     shaped->byteOffset.size() - 1);
        return begin + ByteCount(shaped->byteOffset[clamped]);
    }
    case RunKind::Glyphs:
        break;
    }
    const auto after = std::upper_bound(glyphX.begin(), glyphX.end(), at);
    if (after == glyphX.begin())
        return begin;
    if (after == glyphX.end())
        return end;
    auto index = static_cast<std::size_t>(after - glyphX.begin());
    if (at - glyphX[index - 1] < glyphX[index] - at)
        --index;
    return begin + ByteCount(byteOffset[index]);
}

std::vector<std::pair<qreal, qreal>> GlyphRun::spansOf(ByteOffset from, ByteOffset to) const
{
    from = std::clamp(from, begin, end);
    to = std::clamp(to, begin, end);
    if (from >= to)
        return {};
    if (kind != RunKind::Shaped) {
        if (kind == RunKind::Tab || kind == RunKind::Mark)
            return {{x, x + width}};
        return {{xAt(from), xAt(to)}};
    }
    const auto& offsets = shaped->byteOffset;
    const auto index = [&](ByteOffset byte) {
        const auto relative = static_cast<std::int32_t>((byte - begin).value);
        return static_cast<int>(std::lower_bound(offsets.begin(), offsets.end(), relative) - offsets.begin());
    };
    const int first = index(from);
    const int last = index(to);
    // Each directional run of the selected text is one span; together they may be apart.
    std::vector<std::pair<qreal, qreal>> spans;
    const QTextLine line = shaped->layout.lineAt(0);
    for (const QGlyphRun& glyphs : line.glyphRuns(first, last - first)) {
        const QRectF box = glyphs.boundingRect();
        spans.emplace_back(x + box.left(), x + box.right());
    }
    if (to == end && last == static_cast<int>(offsets.size()) - 1)
        spans.emplace_back(x + line.naturalTextWidth(), x + width);
    return spans;
}

int layOutRuns(const textcore::DisplayText& shown, std::string_view bytes, ByteOffset base, qreal x,
               int extenders, const LayoutMetrics& metrics, std::vector<GlyphRun>& out)
{
    RunBuilder builder(shown, bytes, base, x, metrics, out);
    const auto size = static_cast<std::size_t>(shown.text.size());
    for (std::size_t at = 0, units = 0; at < size; at += units) {
        const char32_t c = characterAt(shown.text, at, &units);
        switch (shown.kind[at]) {
        case GlyphKind::Tab:
            extenders = 0;
            builder.addTab(at);
            break;
        case GlyphKind::Symbol:
            extenders = 0;
            builder.addMark(at, units);
            break;
        case GlyphKind::Text:
            if (!isClusterExtender(c)) {
                extenders = 0;
                builder.addText(at, units, c);
            } else if (extenders >= kMaxClusterExtenders) {
                builder.addCollapsed(at, units, extenders == kMaxClusterExtenders);
                extenders = kMaxClusterExtenders + 1;
            } else {
                ++extenders;
                builder.addText(at, units, c);
            }
            break;
        }
    }
    builder.end();
    return extenders;
}

} // namespace lorvane::textview
