#pragma once
// How characters take part in laying out a line.

#include <QChar>

namespace lorvane::textview {

// Half of a flag: two of these in a row are one.
inline bool isRegionalIndicator(char32_t c)
{
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// A character that belongs to the cluster of the one before it: combining marks,
// variation selectors, the joiners and emoji modifiers.
inline bool isClusterExtender(char32_t c)
{
    if (c == 0x200C || c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF))
        return true;
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

// What a word move steps over, a run at a time: a run of word characters or one of
// other marks, with the spaces after it. What joins a cluster counts as a word character,
// so that a word never ends inside one (vowel signs, viramas, the joiners of Indic and
// Persian words).
enum class WordClass { Space, Word, Other };

inline WordClass wordClassOf(char32_t c)
{
    if (c == U'_' || QChar::isLetterOrNumber(c) || isClusterExtender(c))
        return WordClass::Word;
    return QChar::isSpace(c) ? WordClass::Space : WordClass::Other;
}

// Whether a cluster may start with c whatever came before, as far as the characters
// around it tell: not a mark, a jamo vowel or final, or half of a flag, and not right
// after a joiner or a virama.
inline bool startsCluster(char32_t before, char32_t c)
{
    return !isClusterExtender(c) && !isRegionalIndicator(c) && !(c >= 0x1160 && c <= 0x11FF)
        && !(c >= 0xD7B0 && c <= 0xD7FF) && before != 0x200D && before != 0x200C && QChar::combiningClass(before) != 9;
}

// Scripts whose letters keep one form whatever their neighbours, drawn a glyph each.
inline bool isUnshapedScript(QChar::Script script)
{
    switch (script) {
    case QChar::Script_Common:
    case QChar::Script_Latin:
    case QChar::Script_Greek:
    case QChar::Script_Cyrillic:
    case QChar::Script_Armenian:
    case QChar::Script_Georgian:
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Bopomofo:
    case QChar::Script_Hangul:
        return true;
    default:
        return false;
    }
}

// Whether a character can look or sit differently next to its neighbours, so that a
// stretch holding it must go through the text shaper. The others are drawn one glyph
// each, at their own advance, which is what shaping them would give.
inline bool needsShaping(char32_t c)
{
    if (c < 0x0300)
        return false;
    if (isClusterExtender(c))
        return true;
    // Regional indicators pair into flags; Hangul jamo compose into syllables.
    if (isRegionalIndicator(c) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0xA960 && c <= 0xA97F)
        || (c >= 0xD7B0 && c <= 0xD7FF))
        return true;
    if (!isUnshapedScript(QChar::script(c)))
        return true;
    // Right-to-left characters of these scripts (none today) would need reordering.
    switch (QChar::direction(c)) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
        return true;
    default:
        return false;
    }
}

} // namespace lorvane::textview
