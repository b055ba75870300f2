/*
 * Turns a stretch of source lines into the character string told to a screen reader, and maps
 * offsets in that string to byte positions and back. load and loadAhead fill the window through
 * readLine, which keeps a line's bytes beside the text told for them. wordAt, offsetOf and
 * positionAt walk those kept bytes again with forEachToldChar, the same walk that built the text,
 * so both sides agree on how many characters each box name takes. Line offsets ascend, each line
 * taking its characters plus one for the break after it, and indexAt's binary search depends on
 * that.
 */
#include "accessible_text_window.h"

#include "box_names.h"
#include "character_classes.h"
#include "display_text.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace lorvane::textview {
namespace {

// A decoded character is at most this many bytes: the first kLineCharacters decoded characters
// of a line lie within this many of its bytes, and are decoded from them as from the whole
// line.
constexpr std::int64_t kMaxCharBytes = 4;

bool isBox(const std::optional<DecodedChar>& decoded)
{
    return decoded && decoded->kind == GlyphKind::Box;
}

bool isWordCharacter(const std::optional<DecodedChar>& decoded)
{
    // Values from 0x110000 up are no Unicode code points, so they are ruled out before QChar is
    // asked.
    return decoded && !isBox(decoded) && decoded->character < 0x110000 && QChar::isLetterOrNumber(decoded->character);
}

// Calls told(byte, length, text) for each decoded character of bytes, with what it is told as.
template <typename Told>
void forEachToldChar(std::string_view bytes, Told&& told)
{
    std::optional<DecodedChar> before;
    std::optional<DecodedChar> decoded;
    if (!bytes.empty())
        decoded = decodeChar(bytes, 0);
    // Three neighbours slide along, so each character is decoded once and a box can see both
    // sides. The bytes of 'a', ESC, 'b' are told as "a", " ESC " and "b"; two boxes in a row get
    // no space between them. The loop ends when nothing was decoded after the last character.
    for (std::size_t at = 0; decoded;) {
        const std::size_t next = at + static_cast<std::size_t>(decoded->length);
        std::optional<DecodedChar> after;
        if (next < bytes.size())
            after = decodeChar(bytes, next);
        if (!isBox(decoded)) {
            told(at, decoded->length, QString::fromUcs4(&decoded->character, 1));
        } else {
            QString name = boxName(decoded->character);
            if (isWordCharacter(before))
                name.prepend(QLatin1Char(' '));
            if (isWordCharacter(after))
                name.append(QLatin1Char(' '));
            told(at, decoded->length, name);
        }
        before = decoded;
        decoded = after;
        at = next;
    }
}

// How many bytes the first `count` decoded characters of bytes take.
std::size_t charsLength(std::string_view bytes, int count)
{
    std::size_t at = 0;
    for (int walked = 0; at < bytes.size() && walked < count; ++walked)
        at += static_cast<std::size_t>(decodeChar(bytes, at).length);
    return at;
}

} // namespace

qsizetype utf16Index(const QString& text, int count)
{
    // A surrogate pair is one character but two code units; a lone surrogate counts as one of
    // each. In 'a', U+1F600, 'b' a count of 2 gives index 3. A count of zero or less gives 0.
    qsizetype at = 0;
    for (; count > 0 && at < text.size(); --count)
        at += text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate() ? 2 : 1;
    return at;
}

int characterCountOf(const QString& text, qsizetype codeUnits)
{
    int count = 0;
    // A limit that falls inside a surrogate pair still counts the whole pair: for 'a', U+1F600,
    // 'b', both 2 and 3 code units give 2 characters.
    for (qsizetype at = 0; at < std::min(codeUnits, text.size()); ++count)
        at += text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate() ? 2 : 1;
    return count;
}

AccessibleTextWindow::Line AccessibleTextWindow::readLine(const textcore::LineSource& source, LineNumber line) const
{
    Line out;
    out.bytes = textcore::lineBytes(source, line, ByteOffset(0), ByteCount(kMaxCharBytes * kLineCharacters));
    // Up to 8192 bytes are read, but a line of 10000 ASCII bytes must keep only 2048 of them. The
    // trim comes before the telling, so bytes and text end at the same character.
    out.bytes.resize(charsLength(out.bytes, kLineCharacters));
    forEachToldChar(out.bytes, [&](std::size_t, int, const QString& told) { out.text += told; });
    // This counts characters told, not decoded, so box names can take it past kLineCharacters.
    out.characters = characterCountOf(out.text, out.text.size());
    return out;
}

void AccessibleTextWindow::load(const textcore::LineSource& source, LineNumber first, LineNumber last,
                                LineNumber stale)
{
    std::vector<Line> lines;
    // When last lies before first the difference is negative and may not reach toSize(); the
    // window then ends up empty.
    lines.reserve(std::max(LineCount(0), last - first + LineCount(1)).toSize());
    int offset = 0;
    for (LineNumber line = first; line <= last; line += LineCount(1)) {
        // holds() and the index both refer to the old window, so first_ and lines_ may change only
        // after this loop. Moving from lines_ is fine because each line is visited once and the
        // vector is replaced below.
        Line held = line < stale && holds(line) ? std::move(lines_[(line - first_).toSize()])
                                                : readLine(source, line);
        // A kept line may now sit elsewhere in the window, so its offset is set anew. Lines of 5
        // and 3 characters start at 0 and 6.
        held.offset = offset;
        offset += held.characters + 1;
        lines.push_back(std::move(held));
    }
    first_ = first;
    lines_ = std::move(lines);
}

void AccessibleTextWindow::loadAhead(const textcore::LineSource& source, LineNumber from, int characters)
{
    // Unlike load, this has no stale limit: a line already held is reused with the text it had
    // when it was read.
    const auto take = [&](LineNumber line) {
        return holds(line) ? lines_[(line - first_).toSize()] : readLine(source, line);
    };
    std::vector<Line> ahead{take(from)};
    std::vector<Line> behind;
    // The line at `from` is taken without asking fits, so the window is never left empty, even if
    // that line alone exceeds `characters`.
    std::int64_t told = ahead.front().characters;
    const auto fits = [&](const Line& line) {
        // The 1 is the line break. With a limit of 20, lines of 8 and 5 characters come to 14; a
        // third of 10 would make 25 and stops the loop.
        return static_cast<std::int64_t>(ahead.size() + behind.size()) < kMaxLines
               && told + 1 + line.characters <= characters;
    };
    LineNumber next = from + LineCount(1);
    const LineNumber end = LineNumber::after(source.lineCount());
    for (; next < end; next += LineCount(1)) {
        Line line = take(next);
        if (!fits(line))
            break;
        told += 1 + line.characters;
        ahead.push_back(std::move(line));
    }
    LineNumber first = from;
    // True only if the loop ran out of lines. If a line did not fit, next still points at it and
    // nothing is added before `from`.
    if (next == end) {
        for (; !first.isFirst(); first -= LineCount(1)) {
            Line line = take(first - LineCount(1));
            if (!fits(line))
                break;
            told += 1 + line.characters;
            behind.push_back(std::move(line));
        }
    }
    // behind was collected from the nearest line backwards, so it is reversed here. Offsets have
    // to wait until now, since the first line was not known before.
    std::vector<Line> lines(std::make_move_iterator(behind.rbegin()), std::make_move_iterator(behind.rend()));
    lines.insert(lines.end(), std::make_move_iterator(ahead.begin()), std::make_move_iterator(ahead.end()));
    int offset = 0;
    for (Line& line : lines) {
        line.offset = offset;
        offset += line.characters + 1;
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
    // The last line has no break after it, so none is counted.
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
    // Finds the first line starting past offset and steps back one. With lines starting at 0, 6
    // and 10, offset 5 gives index 0 and offset 6 gives index 1. A negative offset would give -1,
    // hence the max.
    const auto after = std::upper_bound(lines_.begin(), lines_.end(), offset,
                                        [](int value, const Line& line) { return value < line.offset; });
    return static_cast<int>(std::max<std::ptrdiff_t>(0, after - lines_.begin() - 1));
}

QString AccessibleTextWindow::text(int from, int to) const
{
    // from is clamped first because it is the lower bound for to; a reversed range becomes an
    // empty one.
    from = std::clamp(from, 0, characterCount());
    to = std::clamp(to, from, characterCount());
    QString out;
    for (auto i = static_cast<std::size_t>(indexAt(from)); i < lines_.size() && lines_[i].offset <= to; ++i) {
        const Line& line = lines_[i];
        const int end = line.offset + line.characters;
        const int a = std::max(from, line.offset) - line.offset;
        const int b = std::min(to, end) - line.offset;
        if (b > a) {
            // Offsets count code points while QString is indexed by code units, so both ends are
            // converted.
            const qsizetype begin = utf16Index(line.text, a);
            out += QStringView(line.text).mid(begin, utf16Index(line.text, b) - begin);
        }
        // The break sits at offset `end` and belongs to the range if from <= end < to. For lines
        // "abc" and "de", text(2, 5) gives 'c', the break and 'd'.
        if (i + 1 < lines_.size() && from <= end && to > end)
            out += QLatin1Char('\n');
    }
    return out;
}

std::pair<int, int> AccessibleTextWindow::wordAt(int offset) const
{
    const int count = characterCount();
    if (lines_.empty() || offset >= count)
        return {count, count};
    offset = std::max(offset, 0);
    const Line& line = lines_[static_cast<std::size_t>(indexAt(offset))];
    const int column = offset - line.offset;
    // The only offset of a line beyond its characters is its break.
    if (column >= line.characters)
        return {line.offset + line.characters, line.offset + line.characters + 1};
    int start = 0;
    int end = line.characters;
    int told = 0;
    WordClass before = WordClass::Space;
    forEachToldChar(line.bytes, [&](std::size_t at, int, const QString& text) {
        const WordClass now = wordClassOf(decodeChar(line.bytes, at).character);
        // A word starts where a run does, spaces only at the line's start.
        if (told == 0 || (now != WordClass::Space && now != before)) {
            // start follows the last word start at or before column, and end takes the first one
            // after it. An end still equal to line.characters means none was found yet. In "ab cd"
            // column 2 gives [0, 3).
            if (told <= column)
                start = told;
            else if (end == line.characters)
                end = told;
        }
        // The class comes from the character itself, while told advances by the length of its
        // name, so a box's whole name stays in one word.
        before = now;
        told += characterCountOf(text, text.size());
    });
    return {line.offset + start, line.offset + end};
}

int AccessibleTextWindow::offsetOf(TextPosition position) const
{
    if (lines_.empty() || position.line < first_)
        return 0;
    if (position.line > lastLine())
        return characterCount();
    const Line& line = lines_[(position.line - first_).toSize()];
    const std::size_t byte = std::max(ByteOffset(0), position.byte).index();
    if (byte >= line.bytes.size())
        return line.offset + line.characters;
    int told = 0;
    forEachToldChar(line.bytes, [&](std::size_t at, int length, const QString& text) {
        // Only characters that end at or before byte are added, which puts a byte inside a
        // character at its start. For 'a', ESC, 'b' byte 2 gives 1 + 5 = 6.
        if (at + static_cast<std::size_t>(length) <= byte)
            told += characterCountOf(text, text.size());
    });
    return line.offset + told;
}

TextPosition AccessibleTextWindow::positionAt(int offset) const
{
    if (lines_.empty())
        return {first_, ByteOffset(0)};
    const int index = indexAt(offset);
    const Line& line = lines_[static_cast<std::size_t>(index)];
    const LineNumber number = first_ + LineCount(index);
    const int column = std::clamp(offset - line.offset, 0, line.characters);
    // The size doubles as "not found yet" and is the right answer when column is at the line's
    // end.
    std::size_t byte = line.bytes.size();
    int told = 0;
    forEachToldChar(line.bytes, [&](std::size_t at, int, const QString& text) {
        const int characters = characterCountOf(text, text.size());
        // The first character whose told text reaches past column wins. For 'a', ESC, 'b' columns
        // 1 to 5 all give byte 1.
        if (byte == line.bytes.size() && column < told + characters)
            byte = at;
        told += characters;
    });
    return {number, ByteOffset(static_cast<std::int64_t>(byte))};
}

} // namespace lorvane::textview
