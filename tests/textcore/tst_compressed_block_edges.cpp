// Bytes and breaks of every kind on the edges of compressed blocks, loaded whole and
// grown through the append path, and appends that seal blocks, one ending in a CR
// whose LF comes alone.

#include "compressed_text_support.h"

#include <QtTest>

#include <string>
#include <vector>

using namespace lorvane;
using namespace lorvane::textcore;
using namespace lorvane::testing;

namespace {

const std::vector<std::size_t> kBlockSizes = {1, 2, 3, 7, 64, 4096};

// Letters, with a break every 256 bytes counted back from the end; the last line is at
// most 5 bytes, so that what follows it sits in a short line.
std::string filler(std::size_t length)
{
    std::string s;
    for (std::size_t i = 0; i < length; ++i)
        s.push_back((length - i) % 256 == 6 ? '\n' : static_cast<char>('a' + i % 26));
    return s;
}

} // namespace

class TestCompressedBlockEdges : public QObject {
    Q_OBJECT
private slots:
    void blockEdges_data();
    void blockEdges();
    void appendsThatSealBlocks_data();
    void appendsThatSealBlocks();
};

void TestCompressedBlockEdges::blockEdges_data()
{
    QTest::addColumn<QByteArray>("fixture");
    QTest::newRow("LF") << QByteArray("a\nb");
    QTest::newRow("CR LF") << QByteArray("a\r\nb");
    QTest::newRow("lone CR") << QByteArray("a\rb");
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb");
    QTest::newRow("LF CR") << QByteArray("a\n\rb");
    QTest::newRow("two CR LF") << QByteArray("\r\n\r\n");
    QTest::newRow("2-byte UTF-8") << QByteArray("x\xC3\xA9y");
    QTest::newRow("3-byte UTF-8") << QByteArray("x\xE2\x82\xACy");
    QTest::newRow("4-byte UTF-8") << QByteArray("x\xF0\x9F\x98\x80y");
    QTest::newRow("4-byte UTF-8 before CR LF") << QByteArray("\xF0\x9F\x98\x80\r\n\xC3\xA9");
}

void TestCompressedBlockEdges::blockEdges()
{
    QFETCH(QByteArray, fixture);
    const std::string piece = fixture.toStdString();
    for (const std::size_t blockSize : kBlockSizes) {
        // The fixture at every offset from a block edge, and every byte of it on one.
        const bool small = blockSize <= 7;
        const std::size_t firstAt = small ? 0 : blockSize - piece.size();
        const std::size_t lastAt = blockSize;
        for (std::size_t at = firstAt; at <= lastAt; ++at) {
            const std::string text = filler(at) + piece + "yz";
            const std::size_t nearBegin = at > 0 ? at - 1 : 0;
            const std::size_t nearEnd = at + piece.size() + 1;
            const QList<QByteArray> fresh = wholeLoadLines(text);
            // Held texts cut at every offset from just before the fixture on.
            const std::size_t firstCut = at > 2 ? at - 2 : 0;
            for (const unsigned workers : kWorkerCounts) {
                const QByteArray where = context(blockSize, workers) + ", fixture at " + QByteArray::number(qulonglong(at));
                {
                    TextDocument whole(kPlenty, blockSize, workers);
                    MemoryByteSource source(text);
                    QCOMPARE(whole.load(source).outcome, LoadOutcome::Replaced);
                    verifyDocument(whole, text, nearBegin, nearEnd);
                    QCOMPARE(linesOf(whole), fresh);
                }
                // Held up to every cut, then grown to the whole text in one append. (With
                // workers, the appends of the growth below do: threads are slow to start.)
                for (std::size_t cut = firstCut; workers == 0 && cut < text.size(); ++cut) {
                    TextDocument document(kPlenty, blockSize, workers);
                    if (cut > 0) {
                        growTo(document, text, cut);
                        verifyDocument(document, text.substr(0, cut), nearBegin, nearEnd);
                    }
                    growTo(document, text, text.size());
                    verifyDocument(document, text, nearBegin, nearEnd);
                    if (QTest::currentTestFailed())
                        QFAIL((where + ", cut at " + QByteArray::number(qulonglong(cut))).constData());
                }
                // Grown a byte at a time over the fixture: through many blocks when they
                // are small; else what the cuts did, but with workers.
                if (!small && workers == 0)
                    continue;
                TextDocument document(kPlenty, blockSize, workers);
                if (firstCut > 0)
                    growTo(document, text, firstCut);
                for (std::size_t size = firstCut + 1; size <= text.size(); ++size) {
                    growTo(document, text, size);
                    verifyDocument(document, text.substr(0, size), nearBegin, nearEnd);
                    if (QTest::currentTestFailed())
                        QFAIL((where + ", grown to " + QByteArray::number(qulonglong(size))).constData());
                }
            }
        }
    }
}

void TestCompressedBlockEdges::appendsThatSealBlocks_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("grown");  // the size after an append that ends with a CR

    for (const std::size_t size : kBlockSizes) {
        const int b = static_cast<int>(size);
        const int held = b + std::max(1, b / 2);
        const int nextEdge = (held / b + 1) * b;
        const auto row = [&](const char* what, int grown) {
            QTest::addRow("%d-byte blocks, %s", b, what) << b << held << grown;
        };
        row("seals one block", held + b);
        row("seals several blocks", held + 3 * b + 1);
        row("fills its block exactly", nextEdge);
        row("fills several blocks exactly", nextEdge + 2 * b);
        if (nextEdge - 1 > held)
            row("stops one short of a block edge", nextEdge - 1);
    }
}

void TestCompressedBlockEdges::appendsThatSealBlocks()
{
    QFETCH(int, blockSize);
    QFETCH(int, held);
    QFETCH(int, grown);
    const auto block = static_cast<std::size_t>(blockSize);
    // The held text, the append that ends with a CR, then its LF alone, then more.
    const std::string crEnded = logLines(static_cast<std::size_t>(grown) - 1, 11) + '\r';
    const std::string text = crEnded + "\n" + "x\r" + "\n" + "tail\n";

    for (const unsigned workers : kWorkerCounts) {
        TextDocument document(kPlenty, block, workers);
        growTo(document, text, std::size_t(held));
        const LoadResult sealing = growTo(document, text, crEnded.size());
        QCOMPARE(sealing.outcome, LoadOutcome::Appended);
        QCOMPARE(document.store().sealedBlocks(), crEnded.size() / block);
        QCOMPARE(document.store().endsWithCr(), true);
        verifyDocument(document, crEnded, crEnded.size() - 2);
        const QList<QByteArray> before = linesOf(document);

        // The LF of the held CR: no line changes, wherever the CR fell.
        QCOMPARE(growTo(document, text, crEnded.size() + 1).outcome, LoadOutcome::Unchanged);
        QCOMPARE(linesOf(document), before);
        QCOMPARE(document.store().sealedBlocks(), (crEnded.size() + 1) / block);
        verifyDocument(document, std::string_view(text).substr(0, crEnded.size() + 1), crEnded.size() - 2);

        QCOMPARE(growTo(document, text, crEnded.size() + 3).outcome, LoadOutcome::Appended);
        QCOMPARE(growTo(document, text, crEnded.size() + 4).outcome, LoadOutcome::Unchanged);
        QCOMPARE(growTo(document, text, text.size()).outcome, LoadOutcome::Appended);
        verifyDocument(document, text, crEnded.size() - 2);
        QCOMPARE(linesOf(document), wholeLoadLines(text));

        // The LF and more bytes in one append.
        TextDocument direct(kPlenty, block, workers);
        growTo(direct, text, crEnded.size());
        QCOMPARE(growTo(direct, text, text.size()).outcome, LoadOutcome::Appended);
        verifyDocument(direct, text, crEnded.size() - 2);
        if (QTest::currentTestFailed())
            QFAIL(context(block, workers).constData());
    }
}

QTEST_APPLESS_MAIN(TestCompressedBlockEdges)
#include "tst_compressed_block_edges.moc"
