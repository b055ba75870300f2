/*
 * Checks an incrementally built line index against a slow reference split and against an index
 * built in one scan. extend is handed the whole text so far and continues from what is already
 * indexed; truncate is handed the text as it was before the cut. The cases press on one ambiguity:
 * a CR at the end of the indexed bytes is a break by itself until an LF follows it, so growing or
 * cutting there changes a line start already found.
 */
#include "line_index.h"
#include "reference_lines.h"

#include <QtTest>

#include <limits>
#include <random>
#include <string>

using namespace lorvane::textcore;

namespace {

constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

QList<QByteArray> linesOf(const LineIndex& index, std::string_view text)
{
    QList<QByteArray> lines;
    for (std::size_t i = 0; i < index.lineCount(); ++i) {
        const auto line = index.lineBytes(text, i);
        lines.append(QByteArray(line.data(), static_cast<qsizetype>(line.size())));
    }
    return lines;
}

LineIndex wholeScan(std::string_view text)
{
    LineIndex index;
    index.extend(text, kNoLimit);
    return index;
}

// Copies the starts, so a snapshot taken before an extend can still be compared afterwards.
std::vector<std::int64_t> startsOf(const LineIndex& index)
{
    return {index.starts().begin(), index.starts().end()};
}

// Compares everything an index answers with the reference split and a whole scan.
void verifyIndex(const LineIndex& index, std::string_view text)
{
    const auto expected = referenceLines(text);
    // A failed QCOMPARE returns from this helper only, not from the test that called it, so
    // callers that loop check currentTestFailed themselves.
    QCOMPARE(index.byteLength(), static_cast<std::int64_t>(text.size()));
    QCOMPARE(linesOf(index, text), expected);
    QCOMPARE(startsOf(index), startsOf(wholeScan(text)));
    QCOMPARE(index.longestLine(text), static_cast<std::int64_t>(referenceLongest(expected)));
}

} // namespace

class TestLineIndex : public QObject {
    Q_OBJECT
private slots:
    void splitting_data();
    void splitting();
    void refusedExtensionChangesNothing();
    void randomChunksAndTruncations();
};

void TestLineIndex::splitting_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArrayList>("lines");
    // The count leaves out an empty last line: "a\n" has the two lines "a" and "" but counts 1,
    // and the empty text has one line and counts 0.
    QTest::addColumn<int>("counted");

    using L = QByteArrayList;
    QTest::newRow("empty") << QByteArray() << L{""} << 0;
    QTest::newRow("no final break") << QByteArray("a") << L{"a"} << 1;
    QTest::newRow("one final break") << QByteArray("a\n") << L{"a", ""} << 1;
    QTest::newRow("two final breaks") << QByteArray("a\n\n") << L{"a", "", ""} << 2;
    QTest::newRow("only a break") << QByteArray("\n") << L{"", ""} << 1;
    QTest::newRow("LF") << QByteArray("one\ntwo") << L{"one", "two"} << 2;
    QTest::newRow("CR LF") << QByteArray("one\r\ntwo\r\n") << L{"one", "two", ""} << 2;
    QTest::newRow("lone CR") << QByteArray("one\rtwo\r") << L{"one", "two", ""} << 2;
    QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << L{"a", "", "b"} << 3;
    QTest::newRow("CR CR LF is two breaks") << QByteArray("a\r\r\nb") << L{"a", "", "b"} << 3;
    QTest::newRow("mixed") << QByteArray("a\r\nb\rc\nd\r\n\re") << L{"a", "b", "c", "d", "", "e"} << 6;
    QTest::newRow("long line") << QByteArray(5000, 'x') + "\ny" << L{QByteArray(5000, 'x'), "y"} << 2;
}

void TestLineIndex::splitting()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, lines);
    QFETCH(int, counted);
    const std::string_view t(text.constData(), static_cast<std::size_t>(text.size()));

    const LineIndex whole = wholeScan(t);
    QCOMPARE(linesOf(whole, t), lines);
    QCOMPARE(whole.countedLines(), static_cast<std::size_t>(counted));
    QCOMPARE(whole.lineCount(), static_cast<std::size_t>(lines.size()));
    QCOMPARE(whole.longestLine(t), static_cast<std::int64_t>(referenceLongest(lines)));
    QCOMPARE(whole.indexBytes(), whole.lineCount() * sizeof(std::int64_t));

    // The same text arriving in two pieces, split at every offset: a CR at the end of
    // the first piece and an LF starting the second are one break.
    for (std::size_t cut = 0; cut <= t.size(); ++cut) {
        LineIndex index;
        QVERIFY(index.extend(t.substr(0, cut), kNoLimit));
        QVERIFY(index.extend(t, kNoLimit));
        QCOMPARE(startsOf(index), startsOf(whole));
        QCOMPARE(index.longestLine(t), whole.longestLine(t));
        QCOMPARE(index.countedLines(), whole.countedLines());
    }
    // Truncated at every offset, then grown back.
    for (std::size_t cut = 0; cut <= t.size(); ++cut) {
        LineIndex index = wholeScan(t);
        // For "one\r\ntwo\r\n" a cut at 4 falls between CR and LF: the CR becomes a break of its
        // own, with an empty line starting at 4. Growing back must move that start to 5.
        index.truncate(t, static_cast<std::int64_t>(cut));
        verifyIndex(index, t.substr(0, cut));
        QVERIFY(index.extend(t, kNoLimit));
        verifyIndex(index, t);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("truncated at %1").arg(cut)));
    }
}

void TestLineIndex::refusedExtensionChangesNothing()
{
    // The second piece would join the CR LF and then add a line: one too many.
    const std::string_view text = "a\r\n\nb";
    LineIndex index;
    QVERIFY(index.extend(text.substr(0, 2), kNoLimit));
    const auto before = startsOf(index);
    // The first two bytes hold the lines "a" and "", the second starting at 2. With the whole text
    // the LF moves that start to 3 and the next LF adds a line at 4, three lines in all, so limit
    // 2 refuses and limit 3 fits.
    QVERIFY(!index.extend(text, 2));
    QCOMPARE(startsOf(index), before);
    QCOMPARE(index.byteLength(), std::int64_t{2});
    verifyIndex(index, text.substr(0, 2));
    QVERIFY(index.extend(text, 3));
    verifyIndex(index, text);
}

void TestLineIndex::randomChunksAndTruncations()
{
    std::mt19937 random(4711);
    // Four of the seven picks are break bytes, so pairs split between two chunks come up often.
    // The list has no terminating zero, so sizeof minus one is the last index, 6.
    const char alphabet[] = {'a', 'b', '\r', '\n', '\r', '\n', 'x'};
    std::uniform_int_distribution<std::size_t> pickChar(0, sizeof alphabet - 1);
    std::uniform_int_distribution<std::size_t> pickChunk(0, 12);
    std::uniform_int_distribution<int> pickAction(0, 9);

    for (int round = 0; round < 200; ++round) {
        std::string text;
        LineIndex index;
        for (int step = 0; step < 30; ++step) {
            if (pickAction(random) == 0 && !text.empty()) {
                const std::size_t length = std::uniform_int_distribution<std::size_t>(0, text.size())(random);
                // The index is cut first because it is given the text at its old length; resizing
                // before would take away the bytes past the cut.
                index.truncate(text, static_cast<std::int64_t>(length));
                text.resize(length);
            } else {
                // A chunk may be 0 bytes long, and extend must then accept an unchanged text.
                const std::size_t chunk = pickChunk(random);
                for (std::size_t i = 0; i < chunk; ++i)
                    text.push_back(alphabet[pickChar(random)]);
                QVERIFY(index.extend(text, kNoLimit));
            }
            verifyIndex(index, text);
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("round %1, step %2").arg(round).arg(step)));
        }
    }
}

QTEST_APPLESS_MAIN(TestLineIndex)
#include "tst_line_index.moc"
