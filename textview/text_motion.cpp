#include "text_motion.h"

#include "character_classes.h"
#include "emoji_ranges.h"
#include "joiners.h"
#include "line_reader.h"

#include <QChar>
#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

namespace lorvane::textview {
namespace {

bool isWordCharacter(char32_t c)
{
    return wordClassOf(c) == WordClass::Word;
}

constexpr char32_t kSoftHyphen = 0x00AD;

// How far around the caret clusters are looked for: a cluster longer than this is
// crossed a window at a time.
constexpr std::int64_t kClusterWindow = 256;

// The characters of [from, to) of a line, and per UTF-16 code unit (plus the end) the byte
// it starts at.
struct Characters {
    QString text;
    std::vector<ByteOffset> byteAt;
};

Characters charactersOf(LineReader& reader, ByteOffset from, ByteOffset to)
{
    Characters out;
    for (ByteOffset at = from; at < to;) {
        const DecodedChar decoded = reader.charAt(at);
        const char32_t c = decoded.character;
        if (QChar::requiresSurrogates(c)) {
            out.text.append(QChar(QChar::highSurrogate(c)));
            out.text.append(QChar(QChar::lowSurrogate(c)));
            out.byteAt.push_back(at);
        } else {
            out.text.append(QChar(static_cast<char16_t>(c)));
        }
        out.byteAt.push_back(at);
        at += ByteCount(decoded.length);
    }
    out.byteAt.push_back(to);
    return out;
}

// Whether c goes on the cluster that `before` is in, whatever came before that.
bool extendsCluster(char32_t before, char32_t c)
{
    return isClusterExtender(c) || before == 0x200D || (c >= 0x1160 && c <= 0x11FF) || (c >= 0xD7B0 && c <= 0xD7FF);
}

// How far before a cluster what a joiner in it joins is looked for: past a few marks.
constexpr std::int64_t kJoinedLookBack = 40;

// Whether the decoded character at bytes[at] is drawn as a box: a control or invisible character, or a
// joiner or selector that joins nothing there (the tags of a region's flag are looked
// past before). Grapheme rules may put it in the cluster before it, but on screen, and
// so to the caret, it is a character of its own.
bool drawnAsBox(std::string_view bytes, std::size_t at, const DecodedChar& decoded)
{
    return decoded.kind == GlyphKind::Box
        || (isJoinerLike(decoded.character) && joinsNothing(bytes, at, static_cast<std::size_t>(decoded.length)));
}

// The edges of the boxes inside the cluster [from, to) that grapheme rules found, in
// order: where it is cut apart as drawn. Only the decoded characters in [from,
// scanEnd) are looked at.
std::vector<ByteOffset> boxEdges(LineReader& reader, ByteOffset from, ByteOffset to, ByteOffset scanEnd)
{
    const ByteOffset end = ByteOffset(0) + reader.length();
    const ByteOffset windowFrom = reader.charStart(std::max(ByteOffset(0), from - ByteCount(kJoinedLookBack)));
    // With the decoded character after the last one looked at, which a joiner may join to.
    const std::string_view bytes = reader.bytes(windowFrom, std::min(end, scanEnd + ByteCount(8)));
    std::vector<ByteOffset> edges;
    for (ByteOffset at = from; at < scanEnd;) {
        const std::size_t p = (at - windowFrom).toSize();
        if (p >= bytes.size())
            break;
        if (const std::size_t flag = subdivisionFlagBytes(bytes, p); flag > 0) {
            at += ByteCount(static_cast<std::int64_t>(flag));
            continue;
        }
        const DecodedChar decoded = decodeChar(bytes, p);
        const ByteOffset next = at + ByteCount(decoded.length);
        if (drawnAsBox(bytes, p, decoded)) {
            if (at > from && (edges.empty() || edges.back() != at))
                edges.push_back(at);
            if (next < to)
                edges.push_back(next);
        }
        at = next;
    }
    return edges;
}

bool isBoxAt(LineReader& reader, ByteOffset at)
{
    const ByteOffset end = ByteOffset(0) + reader.length();
    const ByteOffset from = reader.charStart(std::max(ByteOffset(0), at - ByteCount(kJoinedLookBack)));
    const std::string_view bytes = reader.bytes(from, std::min(end, at + ByteCount(8)));
    const std::size_t p = (at - from).toSize();
    return drawnAsBox(bytes, p, decodeChar(bytes, p));
}

ByteOffset graphemeAfter(LineReader& reader, ByteOffset at)
{
    const ByteOffset end = ByteOffset(0) + reader.length();
    const ByteOffset to = std::min(end, reader.charStart(std::min(end, at + ByteCount(kClusterWindow))));
    if (to <= at)
        return at + ByteCount(reader.charAt(at).length);
    const Characters window = charactersOf(reader, at, to);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window.text);
    const qsizetype next = finder.toNextBoundary();
    if (next > 0 && next < window.text.size())
        return window.byteAt[static_cast<std::size_t>(next)];
    // A cluster longer than the window goes on as long as what follows extends it.
    ByteOffset after = to;
    char32_t before = reader.charAt(reader.previousChar(to)).character;
    while (after < end) {
        const DecodedChar decoded = reader.charAt(after);
        if (!extendsCluster(before, decoded.character))
            break;
        before = decoded.character;
        after += ByteCount(decoded.length);
    }
    return after;
}

ByteOffset graphemeBefore(LineReader& reader, ByteOffset at)
{
    ByteOffset from = reader.charStart(std::max(ByteOffset(0), at - ByteCount(kClusterWindow)));
    if (from >= at)
        return reader.previousChar(at);
    const Characters window = charactersOf(reader, from, at);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window.text);
    finder.toEnd();
    const qsizetype previous = finder.toPreviousBoundary();
    if (previous > 0)
        return window.byteAt[static_cast<std::size_t>(previous)];
    // The window may start inside a longer cluster: back to the character it extends.
    while (from > ByteOffset(0)) {
        const ByteOffset before = reader.previousChar(from);
        if (!extendsCluster(reader.charAt(before).character, reader.charAt(from).character))
            break;
        from = before;
    }
    return from;
}

// The clusters as drawn: those of grapheme rules, with the boxes in them cut out.
ByteOffset nextCluster(LineReader& reader, ByteOffset at)
{
    const ByteOffset next = graphemeAfter(reader, at);
    const std::vector<ByteOffset> edges = boxEdges(reader, at, next, std::min(next, at + ByteCount(kClusterWindow)));
    return edges.empty() ? next : edges.front();
}

ByteOffset previousCluster(LineReader& reader, ByteOffset at)
{
    const ByteOffset previous = graphemeBefore(reader, at);
    // The end of a long cluster is looked at, where the caret comes from.
    const ByteOffset from = std::max(previous, reader.charStart(std::max(ByteOffset(0), at - ByteCount(kClusterWindow))));
    const std::vector<ByteOffset> edges = boxEdges(reader, from, at, at);
    if (!edges.empty())
        return edges.back();
    return from > previous && isBoxAt(reader, from) ? from : previous;
}

LineReader near(const textcore::LineSource& source, LineNumber line)
{
    return LineReader(source, line, LineReader::kScanReadAhead);
}

} // namespace

ByteOffset lineEnd(const textcore::LineSource& source, LineNumber line)
{
    return ByteOffset(0) + source.lineLength(line);
}

TextPosition clusterLeft(const textcore::LineSource& source, TextPosition from)
{
    if (from.byte > ByteOffset(0)) {
        LineReader reader = near(source, from.line);
        return {from.line, previousCluster(reader, from.byte)};
    }
    if (from.line.isFirst())
        return from;
    const LineNumber above = from.line - LineCount(1);
    return {above, lineEnd(source, above)};
}

TextPosition clusterRight(const textcore::LineSource& source, TextPosition from)
{
    LineReader reader = near(source, from.line);
    if (from.byte < ByteOffset(0) + reader.length())
        return {from.line, nextCluster(reader, from.byte)};
    return (from.line + LineCount(1)).isWithin(source.lineCount()) ? TextPosition{from.line + LineCount(1), {}} : from;
}

TextPosition wordEdge(const textcore::LineSource& source, TextPosition from, bool forward)
{
    LineReader reader = near(source, from.line);
    const ByteOffset end = ByteOffset(0) + reader.length();
    ByteOffset at = from.byte;
    if (forward) {
        if (at == end)
            return clusterRight(source, from);
        const WordClass run = wordClassOf(reader.charAt(at).character);
        while (at < end && run != WordClass::Space && wordClassOf(reader.charAt(at).character) == run)
            at += ByteCount(reader.charAt(at).length);
        while (at < end && wordClassOf(reader.charAt(at).character) == WordClass::Space)
            at += ByteCount(reader.charAt(at).length);
        return {from.line, at};
    }
    if (at.isFirst())
        return clusterLeft(source, from);
    const auto classBefore = [&](ByteOffset position) {
        return wordClassOf(reader.charAt(reader.previousChar(position)).character);
    };
    while (!at.isFirst() && classBefore(at) == WordClass::Space)
        at = reader.previousChar(at);
    if (!at.isFirst()) {
        const WordClass run = classBefore(at);
        while (!at.isFirst() && classBefore(at) == run)
            at = reader.previousChar(at);
    }
    return {from.line, at};
}

TextSelection wordAt(const textcore::LineSource& source, TextPosition position)
{
    LineReader reader = near(source, position.line);
    const ByteOffset lineEnd = ByteOffset(0) + reader.length();
    if (lineEnd.isFirst())
        return TextSelection::at(position);
    ByteOffset at = std::min(position.byte, lineEnd);
    if (at == lineEnd)
        at = reader.previousChar(at);
    // The cluster holding the byte.
    ByteOffset begin = at > ByteOffset(0) ? previousCluster(reader, nextCluster(reader, at)) : at;
    ByteOffset end = nextCluster(reader, begin);
    // A box is no word character, though the joiner it may stand for is.
    const auto isWord = [&](ByteOffset cluster) {
        const char32_t c = reader.charAt(cluster).character;
        return c == kSoftHyphen || (isWordCharacter(c) && !isBoxAt(reader, cluster));
    };
    if (isWord(begin) && reader.charAt(begin).character != kSoftHyphen) {
        // An ASCII character is a cluster of its own where another starts after it.
        while (begin > ByteOffset(0)) {
            const ByteOffset previous = reader.previousChar(begin);
            const ByteOffset before = reader.charAt(previous).character < 0x80 ? previous : previousCluster(reader, begin);
            if (!isWord(before))
                break;
            begin = before;
        }
        while (end < lineEnd && isWord(end)) {
            const ByteOffset next = end + ByteCount(1);
            end = reader.charAt(end).character < 0x80 && (next == lineEnd || reader.charAt(next).character < 0x80)
                ? next : nextCluster(reader, end);
        }
        // A soft hyphen joins the parts of a word, and ends none.
        while (reader.charAt(begin).character == kSoftHyphen)
            begin = nextCluster(reader, begin);
        while (end > begin && reader.charAt(previousCluster(reader, end)).character == kSoftHyphen)
            end = previousCluster(reader, end);
    }
    return {TextPosition{position.line, begin}, TextPosition{position.line, end}};
}

TextSelection lineAt(const textcore::LineSource& source, LineNumber line)
{
    return {TextPosition{line, {}}, TextPosition{line, lineEnd(source, line)}};
}

} // namespace lorvane::textview
