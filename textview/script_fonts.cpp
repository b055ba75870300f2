#include "script_fonts.h"

#include "emoji_ranges.h"

#include <QFontDatabase>

#include <algorithm>
#include <array>
#include <cmath>

namespace lorvane::textview {
namespace {

struct ScriptFamilies {
    QChar::Script script;
    const char* name;    // as the Noto families name it
    char32_t letter;     // a plain letter, to size the font by; 0 leaves its size
};

// Scripts the text shaper sets, which fontconfig may give a font that shapes them wrongly
// or lacks some of their letters (FreeSans for Devanagari, DejaVu Sans for Urdu).
constexpr std::array kScripts = {
    ScriptFamilies{QChar::Script_Arabic, "Arabic", 0x0647},
    ScriptFamilies{QChar::Script_Hebrew, "Hebrew", 0x05E9},
    ScriptFamilies{QChar::Script_Syriac, "Syriac", 0x0710},
    ScriptFamilies{QChar::Script_Thaana, "Thaana", 0x0780},
    ScriptFamilies{QChar::Script_Nko, "NKo", 0x07CA},
    ScriptFamilies{QChar::Script_Devanagari, "Devanagari", 0x0915},
    ScriptFamilies{QChar::Script_Bengali, "Bengali", 0x0995},
    ScriptFamilies{QChar::Script_Gurmukhi, "Gurmukhi", 0x0A15},
    ScriptFamilies{QChar::Script_Gujarati, "Gujarati", 0x0A95},
    ScriptFamilies{QChar::Script_Oriya, "Oriya", 0x0B15},
    ScriptFamilies{QChar::Script_Tamil, "Tamil", 0x0B95},
    ScriptFamilies{QChar::Script_Telugu, "Telugu", 0x0C15},
    ScriptFamilies{QChar::Script_Kannada, "Kannada", 0x0C95},
    ScriptFamilies{QChar::Script_Malayalam, "Malayalam", 0x0D15},
    ScriptFamilies{QChar::Script_Sinhala, "Sinhala", 0x0D9A},
    ScriptFamilies{QChar::Script_Thai, "Thai", 0x0E01},
    ScriptFamilies{QChar::Script_Lao, "Lao", 0x0E81},
    ScriptFamilies{QChar::Script_Tibetan, "Tibetan", 0x0F40},
    ScriptFamilies{QChar::Script_Myanmar, "Myanmar", 0x1000},
    ScriptFamilies{QChar::Script_Ethiopic, "Ethiopic", 0x1200},
    ScriptFamilies{QChar::Script_Cherokee, "Cherokee", 0},
    ScriptFamilies{QChar::Script_CanadianAboriginal, "Canadian Aboriginal", 0},
    ScriptFamilies{QChar::Script_Khmer, "Khmer", 0x1780},
    ScriptFamilies{QChar::Script_Mongolian, "Mongolian", 0},
    ScriptFamilies{QChar::Script_Limbu, "Limbu", 0},
    ScriptFamilies{QChar::Script_TaiLe, "Tai Le", 0},
    ScriptFamilies{QChar::Script_NewTaiLue, "New Tai Lue", 0},
    ScriptFamilies{QChar::Script_Buginese, "Buginese", 0},
    ScriptFamilies{QChar::Script_TaiTham, "Tai Tham", 0},
    ScriptFamilies{QChar::Script_Balinese, "Balinese", 0},
    ScriptFamilies{QChar::Script_Sundanese, "Sundanese", 0},
    ScriptFamilies{QChar::Script_Batak, "Batak", 0},
    ScriptFamilies{QChar::Script_Lepcha, "Lepcha", 0},
    ScriptFamilies{QChar::Script_OlChiki, "Ol Chiki", 0},
    ScriptFamilies{QChar::Script_Tifinagh, "Tifinagh", 0},
    ScriptFamilies{QChar::Script_SylotiNagri, "Syloti Nagri", 0},
    ScriptFamilies{QChar::Script_Saurashtra, "Saurashtra", 0},
    ScriptFamilies{QChar::Script_KayahLi, "Kayah Li", 0},
    ScriptFamilies{QChar::Script_Rejang, "Rejang", 0},
    ScriptFamilies{QChar::Script_Javanese, "Javanese", 0},
    ScriptFamilies{QChar::Script_Cham, "Cham", 0},
    ScriptFamilies{QChar::Script_TaiViet, "Tai Viet", 0},
    ScriptFamilies{QChar::Script_MeeteiMayek, "Meetei Mayek", 0},
    ScriptFamilies{QChar::Script_Chakma, "Chakma", 0},
    ScriptFamilies{QChar::Script_Adlam, "Adlam", 0},
};

// Arabic: the sans first, which is the more legible at small sizes; Nastaliq, the Urdu
// style, stacks too tall for a line of a log.
QStringList familiesOf(const ScriptFamilies& entry)
{
    const QString name = QString::fromLatin1(entry.name);
    if (entry.script == QChar::Script_Arabic)
        return {QStringLiteral("Noto Sans Arabic"), QStringLiteral("Noto Naskh Arabic")};
    return {QStringLiteral("Noto Sans ") + name, QStringLiteral("Noto Serif ") + name};
}

constexpr int kMeasureSize = 100;  // pixels

qreal inkHeight(const QRawFont& raw, char32_t c)
{
    if (!raw.supportsCharacter(c))
        return 0;
    const QList<quint32> glyphs = raw.glyphIndexesForString(QString::fromUcs4(&c, 1));
    return glyphs.isEmpty() ? 0 : raw.boundingRect(glyphs.first()).height();
}

constexpr qreal kMostScale = 1.4;

// How much larger than the view's font the script's font must be for its letters to be
// no shorter than the view's x-height, within reason. Taller ones keep their size: made
// smaller they would no longer be read.
qreal sizeScale(const QFont& viewFont, const QString& family, char32_t letter)
{
    if (letter == 0)
        return 1;
    QFont view(viewFont);
    view.setPixelSize(kMeasureSize);
    const QRawFont viewRaw = QRawFont::fromFont(view);
    QFont script(family);
    script.setPixelSize(kMeasureSize);
    const qreal ink = inkHeight(QRawFont::fromFont(script), letter);
    const qreal low = viewRaw.xHeight();
    if (ink <= 0 || low <= 0)
        return 1;
    return std::clamp<qreal>(low / ink, 1, kMostScale);
}

bool isJoinerOrSelector(char32_t c)
{
    return c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

} // namespace

std::vector<ScriptFont> scriptFonts(QChar::Script script, const QFont& viewFont)
{
    std::vector<ScriptFont> fonts;
    const auto entry = std::find_if(kScripts.begin(), kScripts.end(),
                                    [&](const ScriptFamilies& s) { return s.script == script; });
    if (entry == kScripts.end())
        return fonts;
    for (const QString& family : familiesOf(*entry)) {
        if (!QFontDatabase::hasFamily(family))
            continue;
        ScriptFont chosen;
        chosen.font = viewFont;
        chosen.font.setFamilies({family});
        // Sizes end up whole pixels, which may round the size down: up a step at a time
        // then, until the pixels are enough.
        const qreal needed = sizeScale(viewFont, family, entry->letter);
        const qreal pixels = QRawFont::fromFont(viewFont).pixelSize() * needed;
        for (qreal scale = needed;; scale += 0.02) {
            if (viewFont.pixelSize() > 0)
                chosen.font.setPixelSize(std::max(1, static_cast<int>(std::ceil(viewFont.pixelSize() * scale))));
            else
                chosen.font.setPointSizeF(viewFont.pointSizeF() * scale);
            chosen.raw = QRawFont::fromFont(chosen.font);
            if (needed <= 1 || chosen.raw.pixelSize() >= pixels - 0.01 || scale >= kMostScale)
                break;
        }
        // A family fontconfig only stands in for is not the one asked for.
        if (chosen.raw.isValid() && chosen.raw.familyName() == family)
            fonts.push_back(std::move(chosen));
    }
    return fonts;
}

QList<QTextLayout::FormatRange> fontRanges(const QString& text, const QString& emojiFamily,
                                           const std::function<const std::vector<ScriptFont>&(QChar::Script)>& fontsOf)
{
    QList<QTextLayout::FormatRange> ranges = emojiRanges(text, emojiFamily);
    const QList<QTextLayout::FormatRange> emoji = ranges;
    qsizetype nextEmoji = 0;
    const auto codeAt = [&](qsizetype i) {
        return text[i].isHighSurrogate() && i + 1 < text.size() ? QChar::surrogateToUcs4(text[i], text[i + 1])
                                                                 : static_cast<char32_t>(text[i].unicode());
    };
    const auto add = [&](qsizetype from, qsizetype to, const ScriptFont& font, bool whole) {
        if (to <= from)
            return;
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(from);
        range.length = static_cast<int>(to - from);
        range.format.setFont(font.font, QTextCharFormat::FontPropertiesAll);
        // Where the font lacks a letter, Qt's fallback a glyph at a time still shows it.
        if (whole)
            range.format.setFontStyleStrategy(QFont::NoFontMerging);
        ranges.append(range);
    };
    // A stretch of one script, the characters of no script after it included: set in the
    // first of its fonts that has all its letters; the characters of no script that font
    // lacks are left to the view's font.
    const auto setStretch = [&](qsizetype from, qsizetype to, QChar::Script script) {
        const std::vector<ScriptFont>& fonts = fontsOf(script);
        if (fonts.empty() || to <= from)
            return;
        const auto hasLetters = [&](const ScriptFont& font) {
            for (qsizetype i = from; i < to; i += QChar::requiresSurrogates(codeAt(i)) ? 2 : 1) {
                const char32_t c = codeAt(i);
                if (QChar::script(c) != QChar::Script_Common && !isJoinerOrSelector(c) && !font.raw.supportsCharacter(c))
                    return false;
            }
            return true;
        };
        const auto found = std::find_if(fonts.begin(), fonts.end(), hasLetters);
        const ScriptFont& font = found != fonts.end() ? *found : fonts.front();
        const bool whole = found != fonts.end();
        qsizetype start = from;
        bool outside = false;  // after a sign the font lacks: the combining marks on it go with it
        for (qsizetype i = from; i < to;) {
            const char32_t c = codeAt(i);
            const qsizetype length = QChar::requiresSurrogates(c) ? 2 : 1;
            const QChar::Script s = QChar::script(c);
            const bool lacking = s == QChar::Script_Common ? !font.raw.supportsCharacter(c)
                                                           : outside && s == QChar::Script_Inherited;
            if (lacking) {
                add(start, i, font, whole);
                start = i + length;
            }
            if (s != QChar::Script_Inherited)
                outside = lacking;
            i += length;
        }
        add(start, to, font, whole);
    };
    qsizetype stretchFrom = 0;
    QChar::Script stretchScript = QChar::Script_Common;
    for (qsizetype i = 0; i < text.size();) {
        if (nextEmoji < emoji.size() && i == emoji[nextEmoji].start) {
            setStretch(stretchFrom, i, stretchScript);
            i = emoji[nextEmoji].start + emoji[nextEmoji].length;
            ++nextEmoji;
            stretchFrom = i;
            stretchScript = QChar::Script_Common;
            continue;
        }
        const char32_t c = codeAt(i);
        const QChar::Script script = QChar::script(c);
        if (script != QChar::Script_Common && script != QChar::Script_Inherited && script != stretchScript) {
            setStretch(stretchFrom, i, stretchScript);
            stretchFrom = i;
            stretchScript = script;
        }
        i += QChar::requiresSurrogates(c) ? 2 : 1;
    }
    setStretch(stretchFrom, text.size(), stretchScript);
    return ranges;
}

} // namespace lorvane::textview
