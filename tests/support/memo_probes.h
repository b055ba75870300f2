#pragma once

// What a memo holds and where its view stands, and whether what it holds can have been
// read from a file being cut short and written again.

#include "memo.h"

#include <QByteArray>

#include <string>
#include <string_view>

namespace lorvane::testing {

inline QByteArray heldBytes(const toolkit::TMemo& memo)
{
    const std::string bytes = memo.Document().bytes();
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

inline std::string lineView(const toolkit::TMemo& memo, std::int64_t line)
{
    return memo.Document().lineBytes(LineNumber(line));
}

// The view as far down as it goes: one more line moves nothing.
inline bool viewAtTheEnd(toolkit::TMemo& memo)
{
    const LineNumber top = memo.topLine();
    toolkit::LineScroll(memo, 0, 1);
    const bool moved = memo.topLine() != top;
    if (moved)
        toolkit::LineScroll(memo, 0, -1);
    return !moved;
}

// Whether held can have been read from a file whose every state is a prefix of text:
// each byte the text's at its place, or a zero. Linux does not make a read atomic
// against a truncation: a page cut off and written again while a read copies it can
// come back as zeros (a plain pread loop racing ftruncate shows the same).
inline bool readAsPrefixOf(std::string_view held, std::string_view text)
{
    if (held.size() > text.size())
        return false;
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (held[i] != text[i] && held[i] != '\0')
            return false;
    }
    return true;
}

} // namespace lorvane::testing
