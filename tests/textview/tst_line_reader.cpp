/*
 * Checks that a LineReader, which sees a line through a limited read-ahead, answers as if it had
 * the whole line. One test compares its answers at every offset with the decoding functions run on
 * the full string; the other counts the bytes that walks over a long line copy. Both rely on the
 * fake source's record of its reads.
 */
#include "fake_line_source.h"
#include "line_reader.h"

#include <QTest>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>

using namespace lorvane;
using testing::FakeLineSource;
using textview::LineReader;

namespace {

// Every kind of decoded character, with sequences cut short and stray continuation bytes, so that
// any read-ahead edge falls inside or next to a decoded character of some kind.
std::string trickyLine()
{
    const std::string pieces[] = {
        "ab", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xf0\x9f\x98", "\x80\x80\x80\x80\x80",
        "\xe2\x82", "\t", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xc0\xaf", "\x01", "\xff",
    };
    std::string line;
    // Steps of 7 through 13 pieces reach each piece once in 13 rounds, and the 0 to 2 x's after
    // them shift where the pieces fall. The line starts with "ab", a tab, "x", a two-byte
    // character and "xx".
    for (int i = 0; line.size() < 1500; ++i)
        line += pieces[static_cast<std::size_t>(i * 7) % std::size(pieces)] + std::string(static_cast<std::size_t>(i % 3), 'x');
    return line;
}

} // namespace

class LineReaderTest : public QObject {
    Q_OBJECT

private slots:
    void findsCharsAsTheWholeLineHasThem_data();
    void findsCharsAsTheWholeLineHasThem();
    void walkingALineReadsItAboutOnce();
};

void LineReaderTest::findsCharsAsTheWholeLineHasThem_data()
{
    QTest::addColumn<int>("readAhead");
    QTest::addColumn<QString>("order");
    // From 16 bytes, which takes many reads, to 4096, which is more than the whole line.
    for (const int readAhead : {16, 40, 256, 4096}) {
        for (const char* order : {"forward", "backward", "scattered"})
            QTest::addRow("read-ahead %d, %s", readAhead, order) << readAhead << QString::fromLatin1(order);
    }
}

// Whatever the read-ahead and wherever the reads before it left it, a reader finds the
// bytes, decoded character starts and decoded characters that the whole line has.
void LineReaderTest::findsCharsAsTheWholeLineHasThem()
{
    QFETCH(int, readAhead);
    QFETCH(QString, order);
    const std::string line = trickyLine();
    // The line under test comes second, so a reader that ignored its line number would find an
    // empty line.
    const FakeLineSource source(std::vector<std::string>{"", line});
    LineReader reader(source, LineNumber(1), static_cast<std::size_t>(readAhead));
    QCOMPARE(reader.length(), ByteCount(static_cast<std::int64_t>(line.size())));

    // One offset more than there are bytes: the end of the line is asked for too, though no
    // character can be decoded there.
    std::vector<std::size_t> offsets(line.size() + 1);
    for (std::size_t i = 0; i < offsets.size(); ++i)
        offsets[i] = i;
    // One reader serves the whole order, so each answer starts from what the earlier ones left.
    // The fixed seed keeps the scattered order repeatable.
    if (order == "backward")
        std::reverse(offsets.begin(), offsets.end());
    else if (order == "scattered")
        std::shuffle(offsets.begin(), offsets.end(), std::mt19937(7));

    // Half a read-ahead fits in one read, yet from many offsets it crosses the edge of what was
    // read before.
    const auto span = static_cast<std::size_t>(readAhead / 2);
    for (const std::size_t at : offsets) {
        const ByteOffset offset(static_cast<std::int64_t>(at));
        const std::size_t start = textview::charStartAtOrBefore(line, at);
        QCOMPARE(reader.charStart(offset), ByteOffset(static_cast<std::int64_t>(start)));
        // Asked just at character starts past 0. At offset 6 of the line the answer is 4, where
        // the two-byte character begins.
        if (at > 0 && start == at)
            QCOMPARE(reader.previousChar(offset).value, std::int64_t(textview::charStartAtOrBefore(line, at - 1)));
        if (at < line.size() && start == at) {
            const textview::DecodedChar expected = textview::decodeChar(line, at);
            const textview::DecodedChar decoded = reader.charAt(offset);
            QCOMPARE(decoded.length, expected.length);
            QCOMPARE(decoded.character, expected.character);
        }
        // Near the end substr returns fewer bytes, and none at the end itself; the reader must cut
        // its range the same way.
        QCOMPARE(reader.bytes(offset, offset + ByteCount(static_cast<std::int64_t>(span))), line.substr(at, span));
    }
    // Checked before the request below, which may read more than one read-ahead at once.
    QVERIFY(source.largestRead <= static_cast<std::size_t>(readAhead));
    // Longer than the read-ahead: read as asked.
    QCOMPARE(reader.bytes(ByteOffset(-5), ByteOffset(1 << 20)), line);
}

void LineReaderTest::walkingALineReadsItAboutOnce()
{
    FakeLineSource source(std::vector<std::string>{"short"});
    constexpr std::int64_t length = std::int64_t{4} << 20;
    source.repeatLine(0, "0123456789abcdef\xc3\xa9", length);
    constexpr auto readAhead = static_cast<std::int64_t>(LineReader::kLayoutReadAhead);
    for (const bool forward : {true, false}) {
        // Both walks share the source, so the counts start again, and a new reader keeps nothing
        // from the walk before.
        source.clearCounts();
        LineReader reader(source, LineNumber(0), LineReader::kLayoutReadAhead);
        for (std::int64_t i = 0; i < length; i += 1000) {
            const ByteOffset at(forward ? i : length - i);
            reader.charStart(at);
            // Each request overlaps the next by half, about 8 MiB asked of a 4 MiB line. Reading
            // each request anew would go far past the limit of the length plus one read-ahead.
            reader.bytes(at, at + ByteCount(2000));
        }
        QVERIFY2(source.bytesCopied <= length + readAhead, qPrintable(QString::number(source.bytesCopied)));
        QVERIFY(source.largestRead <= std::size_t(readAhead));
    }
}

QTEST_MAIN(LineReaderTest)
#include "tst_line_reader.moc"
