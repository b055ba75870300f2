#pragma once

#include <QByteArray>
#include <QList>

#include <string_view>

// The view's lines of a text, split the slow and obvious way: every CR LF, lone CR and
// lone LF ends a line, and the text after the last break is a line even when empty.
inline QList<QByteArray> referenceLines(std::string_view text)
{
    QList<QByteArray> lines;
    QByteArray line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.append(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line.append(c);
        }
    }
    lines.append(line);
    return lines;
}

inline qsizetype referenceLongest(const QList<QByteArray>& lines)
{
    qsizetype longest = 0;
    for (const auto& line : lines)
        longest = std::max(longest, line.size());
    return longest;
}
