#pragma once

#include <QList>
#include <QString>
#include <QTextLayout>

#include <cstddef>
#include <string_view>

namespace lorvane::textview {

// Qt picks a fallback font a character at a time, and a monochrome symbol font may have
// the first character of an emoji sequence: the clusters that ask for an emoji's colour
// picture are set in the emoji font, which has the whole sequence.
QList<QTextLayout::FormatRange> emojiRanges(const QString& text, const QString& emojiFamily);

// The bytes of the flag of England, Scotland or Wales at bytes[at] (a black flag, the
// region's tag letters and a cancel tag), or 0. Other tags stay boxes: only these three
// flags are emoji everywhere.
std::size_t subdivisionFlagBytes(std::string_view bytes, std::size_t at);

} // namespace lorvane::textview
