#include "accessible_text_window.h"

#include "display_text.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace lorvane::textview {
namespace {

// A unit is at most this many bytes: the first kLineCharacters units of a line lie within
// this many of its bytes, and are decoded from them as from the whole line.
constexpr std::int64_t kMaxUnitBytes = 4;

// How many bytes the first `units` units of bytes take, and how many units there were.
std::pair<std::size_t, int> walkUnits(std::string_view bytes, int units)
{
    std::size_t at = 0;
    int walked = 0;
    while (at < bytes.size() && walked < units) {
        at += static_cast<std::size_t>(decodeUnit(bytes, at).length);
        ++walked;
    }
    return {at, walked};
}

} // namespace

qsizetype utf16Index(const QString& text, int count)
{
    qsizetype at = 0;
    for (; count > 0 && at < text.size(); --count)
        at += text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate() ? 2 : 1;
    return at;
}

int characterCountOf(const QString& text, qsizetype units)
{
    int count = 0;
    for (qsizetype at = 0; at < std::min(units, text.size()); ++count)
        at += text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate() ? 2 : 1;
    return count;
}

AccessibleTextWindow::Line AccessibleTextWindow::readLine(const textcore::LineSource& source, LineNumber line) const
{
    const std::string bytes =
        textcore::lineBytes(source, line, ByteOffset(0), ByteCount(kMaxUnitBytes * kLineCharacters));
    const auto [cut, units] = walkUnits(bytes, kLineCharacters);
    Line out;
    out.text = toCopyText(std::string_view(bytes).substr(0, cut));
    out.characters = units;
    out.cut = ByteOffset(static_cast<std::int64_t>(cut));
    return out;
}

void AccessibleTextWindow::load(const textcore::LineSource& source, LineNumber first, LineNumber last,
                                LineNumber stale)
{
    std::vector<Line> lines;
    lines.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, (last - first).value + 1)));
    int offset = 0;
    for (LineNumber line = first; line <= last; line += LineCount(1)) {
        Line held = line < stale && holds(line) ? std::move(lines_[static_cast<std::size_t>((line - first_).value)])
                                                : readLine(source, line);
        held.offset = offset;
        offset += held.characters + 1;
        lines.push_back(std::move(held));
    }
    first_ = first;
    lines_ = std::move(lines);
}

bool AccessibleTextWindow::holds(LineNumber line) const
{
    return !lines_.empty() && line >= first_ && line <= lastLine();
}

int AccessibleTextWindow::characterCount() const
{
    return lines_.empty() ? 0 : lines_.back().offset + lines_.back().characters;
}

QString AccessibleTextWindow::joined() const
{
    return text(0, characterCount());
}

int AccessibleTextWindow::indexAt(int offset) const
{
    if (lines_.empty())
        return 0;
    const auto after = std::upper_bound(lines_.begin(), lines_.end(), offset,
                                        [](int value, const Line& line) { return value < line.offset; });
    return static_cast<int>(std::max<std::ptrdiff_t>(0, after - lines_.begin() - 1));
}

QString AccessibleTextWindow::text(int from, int to) const
{
    from = std::clamp(from, 0, characterCount());
    to = std::clamp(to, from, characterCount());
    QString out;
    for (auto i = static_cast<std::size_t>(indexAt(from)); i < lines_.size() && lines_[i].offset <= to; ++i) {
        const Line& line = lines_[i];
        const int end = line.offset + line.characters;
        const int a = std::max(from, line.offset) - line.offset;
        const int b = std::min(to, end) - line.offset;
        if (b > a) {
            const qsizetype begin = utf16Index(line.text, a);
            out += QStringView(line.text).mid(begin, utf16Index(line.text, b) - begin);
        }
        if (i + 1 < lines_.size() && from <= end && to > end)
            out += QLatin1Char('\n');
    }
    return out;
}

int AccessibleTextWindow::offsetOf(const textcore::LineSource& source, TextPosition position) const
{
    if (lines_.empty() || position.line < first_)
        return 0;
    if (position.line > lastLine())
        return characterCount();
    const Line& line = lines_[static_cast<std::size_t>((position.line - first_).value)];
    if (position.byte >= line.cut)
        return line.offset + line.characters;
    const std::string bytes = textcore::lineBytes(source, position.line, ByteOffset(0), position.byte - ByteOffset(0));
    return line.offset + walkUnits(bytes, line.characters).second;
}

TextPosition AccessibleTextWindow::positionAt(const textcore::LineSource& source, int offset) const
{
    if (lines_.empty())
        return {first_, ByteOffset(0)};
    const int index = indexAt(offset);
    const Line& line = lines_[static_cast<std::size_t>(index)];
    const LineNumber number = first_ + LineCount(index);
    const int column = std::clamp(offset - line.offset, 0, line.characters);
    if (column == line.characters)
        return {number, line.cut};
    const std::string bytes = textcore::lineBytes(source, number, ByteOffset(0), line.cut - ByteOffset(0));
    return {number, ByteOffset(static_cast<std::int64_t>(walkUnits(bytes, column).first))};
}

} // namespace lorvane::textview
