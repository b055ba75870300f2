// The bytes of a line as the view shows and copies them. Every byte belongs to exactly one
// decoded character; every decoded character is one visible character on screen (a box for what
// would draw nothing or reorder its neighbours); copying gives the decoded bytes; and looking
// back from any offset finds the decoded character the forward walk found.
//
// The same bytes are also a text held in small compressed blocks, whose lines are read back as
// a view reads them: a piece at a time, each piece possibly split across blocks and through the
// middle of a UTF-8 sequence, and shown in stretches cut at decoded character starts found from
// a few bytes around the cut. The decisions (block size, piece sizes, offsets, cuts) come from
// the back of the input.

#include "display_text.h"
#include "memory_byte_source.h"
#include "reference_lines.h"
#include "text_document.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QChar>
#include <QString>
#include <QStringDecoder>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace lorvane;
using namespace lorvane::textcore;
using namespace lorvane::textview;
using lorvane::testing::MemoryByteSource;

namespace {

void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "display-text mismatch: %s\n", what);
        std::abort();
    }
}

struct Sequence {
    std::int32_t length = 0;  // 0: no well-formed sequence starts here
    char32_t code = 0;
};

// UTF-8 by its definition: a lead byte, its continuation bytes, and a result that is a
// scalar value in its shortest encoding.
Sequence wellFormedAt(std::string_view bytes, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const std::int32_t length = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || bytes.size() - at < static_cast<std::size_t>(length))
        return {};
    char32_t code = lead & (0x7FU >> length);
    for (std::int32_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
        if ((b & 0xC0U) != 0x80U)
            return {};
        code = (code << 6) | (b & 0x3FU);
    }
    static constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kShortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return {};
    return {length, code};
}

bool drawsNothingOrReorders(char32_t c)
{
    // The joiners are format characters that act: sequences and scripts need them.
    if (c == 0x200C || c == 0x200D)
        return false;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

bool isBox(char32_t shown)
{
    return (shown >= 0x2400 && shown <= 0x2421) || shown == 0x25CC;
}

// Not QString::fromUcs4, which takes a leading U+FEFF for a byte order mark and drops it.
QString utf16(char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        const QChar pair[] = {QChar(QChar::highSurrogate(c)), QChar(QChar::lowSurrogate(c))};
        return QString(pair, 2);
    }
    return QString(QChar(static_cast<char16_t>(c)));
}

// Qt's own UTF-8 decoder, keeping a U+FEFF at the start: it is a character of the line.
QString decodedByQt(std::string_view bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

struct Walk {
    std::vector<std::size_t> startOf;  // per byte: where its decoded character starts
    std::vector<std::size_t> starts;
    bool wellFormed = true;            // the whole line is UTF-8
};

Walk checkDecodedChars(std::string_view bytes)
{
    Walk walk;
    walk.startOf.resize(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const DecodedChar decoded = decodeChar(bytes, at);
        require(decoded.length >= 1 && decoded.length <= 4 && static_cast<std::size_t>(decoded.length) <= bytes.size() - at,
                "a decoded character lies within the line");
        const auto lead = static_cast<unsigned char>(bytes[at]);
        const Sequence sequence = wellFormedAt(bytes, at);
        if (sequence.length > 0) {
            require(decoded.length == sequence.length && decoded.character == sequence.code,
                    "a well-formed sequence is one decoded character, its character");
            require(decodedByQt(bytes.substr(at, static_cast<std::size_t>(decoded.length))) == utf16(decoded.character),
                    "a sequence decodes as UTF-8 decoders do");
        } else {
            walk.wellFormed = walk.wellFormed && lead < 0x80;
            require(decoded.length == 1, "a byte outside any sequence is a decoded character of its own");
            require(lead < 0x80 ? decoded.character == lead : decoded.character >= 0x80,
                    "a byte stands for itself, and no high byte for an ASCII character");
            require(lead < 0x80 || lead >= 0xA0 ? decoded.character == lead : true, "high bytes are Latin-1 from 0xA0");
        }
        require(decoded.character <= 0x10FFFF && !(decoded.character >= 0xD800 && decoded.character <= 0xDFFF),
                "the character is a scalar value");

        switch (decoded.kind) {
        case GlyphKind::Tab:
            require(lead == '\t' && decoded.shown == U'\t', "only a tab is a tab");
            break;
        case GlyphKind::Box:
            require(isBox(decoded.shown), "a box is a control picture or the dotted circle");
            break;
        case GlyphKind::Text:
            require(decoded.shown == decoded.character && !drawsNothingOrReorders(decoded.shown),
                    "text is shown as itself, and only when it draws");
            break;
        }
        require(lead != '\t' || decoded.kind == GlyphKind::Tab, "a tab is a tab");
        require(decoded.kind == GlyphKind::Box || !drawsNothingOrReorders(decoded.character) || lead == '\t',
                "what draws nothing is a box");

        walk.starts.push_back(at);
        for (std::int32_t i = 0; i < decoded.length; ++i)
            walk.startOf[at + static_cast<std::size_t>(i)] = at;
        at += static_cast<std::size_t>(decoded.length);
    }
    return walk;
}

// The display text holds each decoded character's shown character in order, one UTF-16 code
// unit or one surrogate pair each, mapped back to the decoded character's first byte.
void checkDisplay(std::string_view bytes, const Walk& walk, const DisplayText& display)
{
    const auto length = static_cast<std::size_t>(display.text.size());
    require(display.byteOffset.size() == length + 1 && display.kind.size() == length, "one entry per UTF-16 code unit");
    require(display.byteOffset.back() == static_cast<std::int32_t>(bytes.size()), "the offsets end at the length");
    for (std::size_t i = 1; i < display.byteOffset.size(); ++i)
        require(display.byteOffset[i - 1] <= display.byteOffset[i], "offsets never go back");

    std::size_t i = 0;
    for (const std::size_t at : walk.starts) {
        const DecodedChar decoded = decodeChar(bytes, at);
        const QString shown = utf16(decoded.shown);
        require(i + static_cast<std::size_t>(shown.size()) <= length, "every decoded character is shown");
        for (qsizetype k = 0; k < shown.size(); ++k, ++i) {
            require(display.text[static_cast<qsizetype>(i)] == shown[k], "the decoded character's shown character");
            require(display.byteOffset[i] == static_cast<std::int32_t>(at), "mapped to the decoded character's first byte");
            require(display.kind[i] == decoded.kind, "with the decoded character's kind");
        }
    }
    require(i == length, "nothing is shown but the decoded characters");
}

void checkCopy(std::string_view bytes, const Walk& walk)
{
    QString expected;
    for (const std::size_t at : walk.starts)
        expected += utf16(decodeChar(bytes, at).character);
    const QString copy = toCopyText(bytes);
    require(copy == expected, "the copy is the characters decoded");
    QByteArray utf8;
    appendCopyTextUtf8(utf8, bytes);
    require(utf8 == copy.toUtf8(), "the copy in UTF-8 is the copy's UTF-8");
    require(copyTextUtf8Size(bytes) == utf8.size(), "the copy's UTF-8 size is counted as made");
    if (walk.wellFormed)
        require(copy == decodedByQt(bytes),
                "a UTF-8 line copies as its decoded text");
}

void checkLookBack(std::string_view bytes, const Walk& walk)
{
    for (std::size_t at = 0; at < bytes.size(); ++at)
        require(charStartAtOrBefore(bytes, at) == walk.startOf[at], "looking back finds the walk's decoded character");
    require(charStartAtOrBefore(bytes, bytes.size()) == bytes.size(), "the end is its own start");
}

// A stretch from a decoded character start to the end, or from the start to a decoded character
// start, shows as that part of the whole line: the view decodes lines in stretches.
void checkStretches(std::string_view bytes, const DisplayText& whole)
{
    if (bytes.empty())
        return;
    const std::size_t cut = charStartAtOrBefore(bytes, bytes.size() * static_cast<unsigned char>(bytes[0]) / 256);
    // The first UTF-16 code unit of the decoded character at the cut.
    qsizetype index = 0;
    while (whole.byteOffset[static_cast<std::size_t>(index)] < static_cast<std::int32_t>(cut))
        ++index;
    const DisplayText head = toDisplay(bytes.substr(0, cut));
    const DisplayText tail = toDisplay(bytes.substr(cut));
    require(head.text == whole.text.left(index) && tail.text == whole.text.mid(index), "a stretch shows as part of its line");
    for (std::size_t i = 0; i < tail.byteOffset.size(); ++i)
        require(tail.byteOffset[i] + static_cast<std::int32_t>(cut) == whole.byteOffset[static_cast<std::size_t>(index) + i],
                "a stretch maps to the same bytes");
}

// charStartAtOrBefore looks back at most this many bytes, and decides from at most this
// many after the byte asked about.
constexpr std::size_t kLookBack = 3;
constexpr std::size_t kLookAhead = 3;

// One line of the document, read as a view reads it.
class LineReading {
public:
    LineReading(const TextDocument& document, FuzzedDataProvider& choices, LineNumber line, std::string_view expected)
        : document_(document), choices_(choices), line_(line), expected_(expected)
    {
    }

    // From the start to the end in pieces of any size, then from anywhere.
    void readInPieces()
    {
        std::string read;
        while (read.size() < expected_.size()) {
            const std::string piece = readAt(read.size(), choices_.ConsumeIntegralInRange<std::size_t>(1, 64));
            require(!piece.empty(), "a read before the line's end gives bytes");
            read += piece;
        }
        require(read == expected_, "the pieces read make the line");
        require(readAt(expected_.size(), 8).empty(), "nothing is read at the line's end");
        for (int reads = choices_.ConsumeIntegralInRange(0, 3); reads > 0; --reads) {
            const auto from = choices_.ConsumeIntegralInRange<std::size_t>(0, expected_.size() + 1);
            const auto size = choices_.ConsumeIntegralInRange<std::size_t>(0, 64);
            require(readAt(from, size) == (from < expected_.size() ? expected_.substr(from, size) : std::string_view()),
                    "a read from anywhere gives the line's bytes there");
        }
    }

    // Shown in stretches, as a view draws a long line, it shows as the whole line does.
    void showInStretches()
    {
        const std::size_t length = expected_.size();
        DisplayText shown;
        for (std::size_t at = 0; at < length;) {
            const std::size_t target = at + choices_.ConsumeIntegralInRange<std::size_t>(1, 48);
            std::size_t cut = target < length ? charStartNear(target) : length;
            // The cut fell on the stretch's own first decoded character: past that decoded
            // character, then.
            if (cut == at)
                cut = at + 4 < length ? charStartNear(at + 4) : length;
            require(cut > at && cut <= length, "a stretch ends after it starts");
            const std::string stretch = readAt(at, cut - at);
            require(stretch.size() == cut - at, "a stretch is read whole");
            const DisplayText part = toDisplay(stretch);
            shown.text += part.text;
            for (std::size_t i = 0; i + 1 < part.byteOffset.size(); ++i)
                shown.byteOffset.push_back(part.byteOffset[i] + static_cast<std::int32_t>(at));
            shown.kind.insert(shown.kind.end(), part.kind.begin(), part.kind.end());
            at = cut;
        }
        shown.byteOffset.push_back(static_cast<std::int32_t>(length));
        const DisplayText whole = toDisplay(expected_);
        require(shown.text == whole.text && shown.byteOffset == whole.byteOffset && shown.kind == whole.kind,
                "a line shown in stretches shows as the whole line");
    }

private:
    std::string readAt(std::size_t from, std::size_t size) const
    {
        std::string out(size, '\0');
        const std::size_t n =
            document_.readLine(line_, ByteOffset(static_cast<std::int64_t>(from)), {out.data(), out.size()});
        const std::size_t available = from < expected_.size() ? expected_.size() - from : 0;
        require(n == std::min(size, available), "a read gives as many bytes as fit, up to the line's end");
        out.resize(n);
        return out;
    }

    // The start of the decoded character that holds byte `target`, found from the bytes around
    // it alone.
    std::size_t charStartNear(std::size_t target) const
    {
        const std::size_t from = target >= kLookBack ? target - kLookBack : 0;
        const std::string near = readAt(from, std::min(expected_.size(), target + kLookAhead) - from);
        const std::size_t start = from + charStartAtOrBefore(near, target - from);
        require(start == charStartAtOrBefore(expected_, target), "a few bytes around a cut find its decoded character's start");
        return start;
    }

    const TextDocument& document_;
    FuzzedDataProvider& choices_;
    const LineNumber line_;
    const std::string_view expected_;
};

void checkDocumentLines(std::string_view bytes, FuzzedDataProvider& choices)
{
    const std::size_t blockSize = choices.ConsumeIntegralInRange<std::size_t>(1, 64);
    TextDocument document(MemoryBudget{ByteCount(std::int64_t{1} << 30)}, blockSize, 0);
    MemoryByteSource source{std::string(bytes)};
    document.load(source);
    require(document.bytes() == bytes, "the document holds the bytes");

    const QList<QByteArray> lines = referenceLines(bytes);
    require(document.lineCount().value == lines.size(), "the lines are those of the reference split");
    require(document.longestLine().value == referenceLongest(lines), "the longest line is the reference's");
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const std::string_view expected(lines[i].constData(), static_cast<std::size_t>(lines[i].size()));
        const LineNumber line(i);
        require(document.lineLength(line).value == lines[i].size(), "a line's length is the reference's");
        LineReading reading(document, choices, line, expected);
        reading.readInPieces();
        reading.showInStretches();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Walk walk = checkDecodedChars(bytes);
    const DisplayText display = toDisplay(bytes);
    checkDisplay(bytes, walk, display);
    checkCopy(bytes, walk);
    checkLookBack(bytes, walk);
    checkStretches(bytes, display);
    FuzzedDataProvider choices(data, size);
    checkDocumentLines(bytes, choices);
    return 0;
}
