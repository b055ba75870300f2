// The line starts a worker finds in a block on its own: those the slow and obvious split
// finds after the block's first byte and before its end, with the same breaks before them
// and the same longest line between them, for every length of texts whose breaks fall
// on and across the edges of the 64-byte runs the scan takes at a time.

#include "line_scan.h"
#include "reference_lines.h"
#include "sample_texts.h"

#include <QTest>

#include <random>
#include <string>

using namespace lorvane::textcore;
using namespace lorvane::testing;

namespace {

InteriorStarts referenceInterior(std::string_view block)
{
    InteriorStarts found;
    for (const std::size_t start : referenceStarts(block)) {
        // Offsets 0 and 1 are decided by the bytes before the block, its end by the next.
        if (start < 2 || start >= block.size())
            continue;
        const bool crLf = block[start - 1] == '\n' && block[start - 2] == '\r';
        const LineStart here = LineStart::at(start, crLf);
        if (found.count == 0)
            found.first = here;
        else
            found.longestInside = std::max(
                found.longestInside, static_cast<std::uint32_t>(start - here.breakLength() - found.last.offset()));
        found.last = here;
        ++found.count;
    }
    return found;
}

// Breaks at offsets period k + shift of a text of `bytes`, the rest letters.
std::string breaksAt(std::size_t bytes, std::size_t shift, std::string_view breakBytes, std::size_t period = 64)
{
    std::string text(bytes, 'x');
    for (std::size_t at = shift; at + breakBytes.size() <= bytes; at += period)
        text.replace(at, breakBytes.size(), breakBytes);
    return text;
}

std::string randomBreaks(std::size_t bytes, unsigned seed, int percent)
{
    std::mt19937 random(seed);
    std::string text(bytes, 'y');
    for (char& c : text) {
        const auto roll = static_cast<int>(random() % 200);
        c = roll < percent ? '\n' : roll < 2 * percent ? '\r' : c;
    }
    return text;
}

} // namespace

class LineScanTest : public QObject {
    Q_OBJECT

private slots:
    void interiorStartsAsTheReference_data();
    void interiorStartsAsTheReference();
};

void LineScanTest::interiorStartsAsTheReference_data()
{
    QTest::addColumn<QByteArray>("text");
    // The scan's runs start at offset 1: their last bytes are at 64 k.
    QTest::newRow("LFs only") << QByteArray::fromStdString(logLines(700, 3, {"\n"}));
    QTest::newRow("log lines, LF, CR LF and lone CR") << QByteArray::fromStdString(logLines(700, 4));
    QTest::newRow("LF as every run's first byte") << QByteArray::fromStdString(breaksAt(700, 1, "\n"));
    QTest::newRow("LF as every run's last byte") << QByteArray::fromStdString(breaksAt(700, 64, "\n"));
    QTest::newRow("CR LF across every run's edge") << QByteArray::fromStdString(breaksAt(700, 64, "\r\n"));
    // The run after the edge has no CR of its own.
    QTest::newRow("CR LF across every other run's edge") << QByteArray::fromStdString(breaksAt(700, 64, "\r\n", 128));
    QTest::newRow("CR LF ending every run") << QByteArray::fromStdString(breaksAt(700, 63, "\r\n"));
    QTest::newRow("lone CR ending every run") << QByteArray::fromStdString(breaksAt(700, 64, "\r"));
    QTest::newRow("lone CR starting every run") << QByteArray::fromStdString(breaksAt(700, 1, "\r"));
    QTest::newRow("CR, then LFs") << QByteArray::fromStdString(breaksAt(700, 64, "\r\n\n\n"));
    QTest::newRow("only breaks") << QByteArray::fromStdString(randomBreaks(400, 5, 100));
    QTest::newRow("breaks now and then") << QByteArray::fromStdString(randomBreaks(700, 6, 3));
    QTest::newRow("breaks often") << QByteArray::fromStdString(randomBreaks(700, 7, 30));
    QTest::newRow("no breaks") << QByteArray(300, 'z');
    QTest::newRow("a long line among short ones")
        << QByteArray::fromStdString(logLines(200, 8) + "\n" + std::string(300, 'L') + "\r\n" + logLines(200, 9));
}

void LineScanTest::interiorStartsAsTheReference()
{
    QFETCH(QByteArray, text);
    for (qsizetype length = 0; length <= text.size(); ++length) {
        const std::string_view block(text.constData(), static_cast<std::size_t>(length));
        const InteriorStarts expected = referenceInterior(block);
        const InteriorStarts found = scanInteriorStarts(block.data(), block.size());
        QVERIFY2(found.count == expected.count && (expected.count == 0 || found.first.packed == expected.first.packed),
                 qPrintable(QStringLiteral("a block of %1 bytes").arg(length)));
        QCOMPARE(found.count, expected.count);
        if (expected.count == 0)
            continue;
        QCOMPARE(found.first.packed, expected.first.packed);
        QCOMPARE(found.last.packed, expected.last.packed);
        QCOMPARE(found.longestInside, expected.longestInside);
    }
}

QTEST_APPLESS_MAIN(LineScanTest)
#include "tst_line_scan.moc"
