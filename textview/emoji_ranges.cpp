#include "emoji_ranges.h"

#include "character_classes.h"

#include <QTextBoundaryFinder>

namespace lorvane::textview {
namespace {

// A presentation selector, a skin tone, a keycap, a joined sequence or a flag.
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

} // namespace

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

} // namespace lorvane::textview
