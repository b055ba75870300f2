#pragma once

// The texts the tests load and write: numbered lines, log-like lines, random bytes.

#include <QByteArray>

#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::testing {

inline std::string_view view(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// The text with one byte changed to a mark the sample texts never hold: '#', or '%' where
// it was a '#'.
template <typename Text, typename Index>
Text rewrittenAt(Text text, Index at)
{
    auto& byte = text[static_cast<decltype(text.size())>(at)];
    byte = byte == '#' ? '%' : '#';
    return text;
}

// "line 1", "line 2", ... each followed by lineBreak.
inline QByteArray numberedLines(int from, int to, const char* lineBreak = "\n")
{
    QByteArray text;
    for (int i = from; i <= to; ++i)
        text += "line " + QByteArray::number(i) + lineBreak;
    return text;
}

// Log-like lines of up to 70 bytes cut to `bytes`, each ended by one of `breaks` drawn at
// random (by default mostly LF, some CR LF and lone CR). No '#' or '%' in them: those
// mark rewritten bytes.
inline std::string logLines(std::size_t bytes, unsigned seed,
                            std::initializer_list<std::string_view> breaks = {
                                "\r\n", "\r", "\n", "\n", "\n", "\n", "\n", "\n", "\n", "\n"})
{
    const std::vector<std::string_view> ends(breaks);
    std::mt19937 random(seed);
    std::string text;
    for (int line = 0; text.size() < bytes; ++line) {
        text += "12:00:" + std::to_string(line % 60) + " step " + std::to_string(line) + ' '
              + std::string(random() % 50, static_cast<char>('a' + line % 26));
        text += ends[random() % ends.size()];
    }
    text.resize(bytes);
    return text;
}

inline std::string noise(std::size_t bytes, unsigned seed)
{
    std::mt19937 random(seed);
    std::string text(bytes, '\0');
    for (char& c : text)
        c = static_cast<char>(random());
    return text;
}

} // namespace lorvane::testing
