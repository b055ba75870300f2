// The last lines of a text read from its end are the lines the whole text ends with.

#include "memory_byte_source.h"
#include "sample_texts.h"
#include "tail_lines.h"
#include "text_document.h"

#include <QTest>

using namespace lorvane;
using namespace lorvane::textcore;
using namespace lorvane::testing;

class TailLinesTest : public QObject {
    Q_OBJECT

private slots:
    void endsAsTheWholeText_data();
    void endsAsTheWholeText();
    void lastLinesTooLongToFindShowNothing();
    void readsBoundedBytesOfAHugeLine();
};

void TailLinesTest::endsAsTheWholeText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("wanted");
    const QByteArray log = QByteArray::fromStdString(logLines(std::size_t{3} << 20, 11));
    QTest::newRow("empty") << QByteArray() << 10;
    QTest::newRow("one line, no break") << QByteArray("only") << 10;
    QTest::newRow("fewer lines than wanted") << QByteArray("a\nb\r\nc\rd\n") << 10;
    QTest::newRow("only breaks") << QByteArray("\n\r\n\r\r\n") << 3;
    QTest::newRow("a log, final break") << log + "\n" << 40;
    QTest::newRow("a log, no final break") << log + "\nend" << 40;
    QTest::newRow("a log ending with CR LF") << log + "\r\n" << 40;
    QTest::newRow("a log ending with a lone CR") << log + "\r" << 40;
    QTest::newRow("one line wanted") << log + "\nend" << 1;
    // The first look reaches back 256 KiB: the lines wanted start before it.
    QTest::newRow("long last lines, found further back")
        << log + "\n" + QByteArray(200 << 10, 'x') + "\n" + QByteArray(300 << 10, 'y') + "\nz" << 3;
    // A look that starts right after a CR of a CR LF pair.
    QTest::newRow("a break across the first look's edge")
        << QByteArray(100, 'a') + "\r\n" + QByteArray((256 << 10) - 1, 'b') << 2;
}

void TailLinesTest::endsAsTheWholeText()
{
    QFETCH(QByteArray, text);
    QFETCH(int, wanted);
    MemoryByteSource source(text.toStdString());
    TextDocument whole(MemoryBudget{ByteCount(std::int64_t{1} << 30)}, TextDocument::kDefaultBlockSize, 0);
    whole.load(source);
    const std::optional<TailLines> tail = TailLines::read(source, ByteCount(text.size()), LineCount(wanted));
    QVERIFY(tail.has_value());
    const std::int64_t lines = std::min<std::int64_t>(wanted, whole.lineCount().value);
    QCOMPARE(tail->lineCount().value, lines);
    ByteCount longest;
    for (std::int64_t i = 0; i < lines; ++i) {
        const LineNumber fromEnd(whole.lineCount().value - lines + i);
        QCOMPARE(lineBytes(*tail, LineNumber(i)), lineBytes(whole, fromEnd));
        QCOMPARE(tail->lineLength(LineNumber(i)), whole.lineLength(fromEnd));
        longest = std::max(longest, whole.lineLength(fromEnd));
    }
    QCOMPARE(tail->longestLine(), longest);
}

void TailLinesTest::lastLinesTooLongToFindShowNothing()
{
    // The last line but one starts further back than the longest look.
    const std::string text = "first\n" + std::string(TailLines::kLongestReach, 'x') + "\nlast";
    MemoryByteSource source(text);
    QVERIFY(!TailLines::read(source, ByteCount(static_cast<std::int64_t>(text.size())), LineCount(2)).has_value());
    // The last line alone is found.
    QCOMPARE(TailLines::read(source, ByteCount(static_cast<std::int64_t>(text.size())), LineCount(1))->lineCount().value, 1);
}

void TailLinesTest::readsBoundedBytesOfAHugeLine()
{
    MemoryByteSource source("start\n" + std::string(std::size_t{24} << 20, 'h'));
    QVERIFY(!TailLines::read(source, ByteCount(static_cast<std::int64_t>(source.bytes.size())), LineCount(5)).has_value());
    // Each look reads its reach once: 256 KiB, 1 MiB, 4 MiB.
    QVERIFY(source.bytesRead <= static_cast<std::int64_t>(TailLines::kFirstReach + (1 << 20) + TailLines::kLongestReach));
}

QTEST_APPLESS_MAIN(TailLinesTest)
#include "tst_tail_lines.moc"
