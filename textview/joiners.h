#pragma once
// Invisible characters that act only between what they join: the joiners (ZWJ, ZWNJ)
// and the presentation selectors (VS15, VS16). Where they act the text needs them drawn
// as nothing; anywhere else they would hide in plain sight (`pay<ZWNJ>pal.com`), so they
// show as boxes. The one rule for both is joinerActs.

#include "character_classes.h"
#include "display_text.h"

#include <QChar>

#include <cstddef>
#include <string_view>

namespace lorvane::textview {

inline bool isJoinerLike(char32_t c)
{
    return c == 0x200C || c == 0x200D || c == 0xFE0E || c == 0xFE0F;
}

// What an emoji sequence is built of: pictographs, their modifiers, and the presentation
// selector and keycap that may end one of its parts.
inline bool isEmojiPart(char32_t c)
{
    if (c >= 0x1F000 && c <= 0x1FAFF)
        return true;
    if ((c >= 0x2190 && c <= 0x21FF) || (c >= 0x2300 && c <= 0x23FF) || (c >= 0x24C2 && c <= 0x24FF)
        || (c >= 0x25A0 && c <= 0x27BF) || (c >= 0x2900 && c <= 0x297F) || (c >= 0x2B00 && c <= 0x2BFF))
        return true;
    switch (c) {
    case 0x00A9: case 0x00AE: case 0x203C: case 0x2049: case 0x2122: case 0x2139: case 0x3030: case 0x303D:
    case 0x3297: case 0x3299: case 0xFE0F: case 0x20E3:
        return true;
    default:
        return false;
    }
}

inline bool isKeycapBase(char32_t c)
{
    return (c >= '0' && c <= '9') || c == '#' || c == '*';
}

// Scripts whose letters take forms by their neighbours or stack into conjuncts, where a
// joiner between two of their letters asks for or keeps from a joined form.
inline bool joinsInItsScript(char32_t c)
{
    const QChar::Script script = QChar::script(c);
    return script != QChar::Script_Unknown && script != QChar::Script_Inherited && !isUnshapedScript(script);
}

// Whether c, one of isJoinerLike, acts between before and after: the characters next to
// it (before a cluster's base, not its marks), 0 at the line's start or end (or a
// piece's, where the walk cannot see on).
inline bool joinerActs(char32_t before, char32_t c, char32_t after)
{
    if (c == 0xFE0E || c == 0xFE0F)
        return isEmojiPart(before) || isKeycapBase(before);
    if (before == 0 || after == 0)
        return false;
    if (c == 0x200D && isEmojiPart(before) && isEmojiPart(after))
        return true;
    // A virama next to it asks for a half form or keeps a conjunct apart.
    if (QChar::combiningClass(before) == 9 || QChar::combiningClass(after) == 9)
        return true;
    return joinsInItsScript(before) && joinsInItsScript(after) && QChar::script(before) == QChar::script(after);
}

// The character before bytes[at], past the combining marks on it (at most 8); 0 at the start.
inline char32_t baseBefore(std::string_view bytes, std::size_t at)
{
    for (int marks = 0; marks < 8 && at > 0; ++marks) {
        at = charStartAtOrBefore(bytes, at - 1);
        const char32_t c = decodeChar(bytes, at).character;
        const QChar::Category category = QChar::category(c);
        const bool mark = category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
            || category == QChar::Mark_Enclosing;
        if (!mark || isJoinerLike(c) || c == 0x20E3)
            return c;
    }
    return 0;
}

// Whether the joiner-like decoded character of `length` bytes at bytes[at] joins nothing there, from
// what bytes hold around it, and so shows as a box.
inline bool joinsNothing(std::string_view bytes, std::size_t at, std::size_t length)
{
    const std::size_t next = at + length;
    const char32_t after = next < bytes.size() ? decodeChar(bytes, next).character : 0;
    return !joinerActs(baseBefore(bytes, at), decodeChar(bytes, at).character, after);
}

} // namespace lorvane::textview
