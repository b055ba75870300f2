#pragma once

#include <QList>
#include <QString>
#include <QTextLayout>

namespace lorvane::textview {

// Qt picks a fallback font a character at a time, and a monochrome symbol font may have
// the first character of an emoji sequence: the clusters that ask for an emoji's colour
// picture are set in the emoji font, which has the whole sequence.
QList<QTextLayout::FormatRange> emojiRanges(const QString& text, const QString& emojiFamily);

} // namespace lorvane::textview
