#pragma once

#include <QByteArray>
#include <QList>

#include <string_view>
#include <vector>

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

// Where the lines of the reference split start.
inline std::vector<std::size_t> referenceStarts(std::string_view text)
{
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        if (text[i] == '\r' || text[i] == '\n')
            starts.push_back(i + 1);
    }
    return starts;
}

// The lines as a line list counts them: the empty line after a final break is not one.
inline qsizetype referenceListed(std::string_view text)
{
    const bool endsWithBreak = !text.empty() && (text.back() == '\n' || text.back() == '\r');
    return referenceLines(text).size() - (text.empty() || endsWithBreak ? 1 : 0);
}
