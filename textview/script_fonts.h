#pragma once
// Which installed font a stretch of text in one script is shaped in.

#include <QChar>
#include <QFont>
#include <QList>
#include <QRawFont>
#include <QString>
#include <QTextLayout>

#include <functional>
#include <vector>

namespace lorvane::textview {

// A font that can set a script, at the size that makes its letters about as tall as the
// view's font's.
struct ScriptFont {
    QFont font;
    QRawFont raw;  // what it has glyphs for
};

// The installed fonts made for the script, best first: none for the scripts the view's
// own font and Qt's fallback set well (Latin, Greek, Cyrillic, CJK, ...).
std::vector<ScriptFont> scriptFonts(QChar::Script script, const QFont& viewFont);

// The formats that set each stretch of text in one font: emoji clusters in the emoji
// font, and each stretch of a script in the first of its fonts that has all its letters,
// the spaces, digits and signs after them too where that font has them. A stretch is set
// in that one font, never in another a glyph at a time, so that its letters join and
// combine as the font makes them. Text left out keeps the view's font.
QList<QTextLayout::FormatRange> fontRanges(const QString& text, const QString& emojiFamily,
                                           const std::function<const std::vector<ScriptFont>&(QChar::Script)>& fontsOf);

} // namespace lorvane::textview
