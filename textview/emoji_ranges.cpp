#include "emoji_ranges.h"

#include "character_classes.h"

#include <QTextBoundaryFinder>

namespace lorvane::textview {
namespace {

// A presentation selector, a skin tone, a keycap, a joined sequence or a flag (the tags
// of the regions' flags are the only ones that reach the shaper).
bool asksForEmoji(const QString& cluster)
{
    for (qsizetype i = 0; i < cluster.size(); ++i) {
        const char32_t c = cluster[i].isHighSurrogate() && i + 1 < cluster.size()
            ? QChar::surrogateToUcs4(cluster[i], cluster[i + 1]) : cluster[i].unicode();
        if (c == 0xFE0F || c == 0x20E3 || (c >= 0x1F3FB && c <= 0x1F3FF) || isRegionalIndicator(c)
            || (c >= 0xE0020 && c <= 0xE007F))
            return true;
        if (c == 0x200D && i > 0 && cluster[i - 1].isLowSurrogate())
            return true;
    }
    return false;
}

} // namespace

std::size_t subdivisionFlagBytes(std::string_view bytes, std::size_t at)
{
    // U+1F3F4, then tags g b and e n g, s c t or w l s, then U+E007F, in UTF-8.
    static constexpr std::string_view kBlackFlag = "\xF0\x9F\x8F\xB4";
    static constexpr std::string_view kTag = "\xF3\xA0\x81";
    static constexpr std::string_view kCancel = "\xF3\xA0\x81\xBF";
    static constexpr std::string_view kRegions[] = {"gbeng", "gbsct", "gbwls"};
    constexpr std::size_t kFlagBytes = kBlackFlag.size() + 5 * 4 + kCancel.size();
    if (bytes.size() - at < kFlagBytes || bytes.substr(at, kBlackFlag.size()) != kBlackFlag)
        return 0;
    const std::string_view tags = bytes.substr(at + kBlackFlag.size(), 5 * 4);
    if (bytes.substr(at + kBlackFlag.size() + 5 * 4, kCancel.size()) != kCancel)
        return 0;
    for (const std::string_view region : kRegions) {
        bool same = true;
        for (std::size_t i = 0; i < region.size() && same; ++i) {
            // Tags U+E0061-U+E007A (a-z) end in 0x81 0xA1-0xBA.
            same = tags.substr(4 * i, 3) == kTag
                && static_cast<unsigned char>(tags[4 * i + 3]) == 0xA1U + static_cast<unsigned>(region[i] - 'a');
        }
        if (same)
            return kFlagBytes;
    }
    return 0;
}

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
        range.format.setFontStyleStrategy(QFont::NoFontMerging);
        ranges.append(range);
    }
    return ranges;
}

} // namespace lorvane::textview
