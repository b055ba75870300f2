// Runs of zero bytes, read or reported as holes of the source, at every alignment to the
// blocks: the lines they make, the zero blocks that hold them, and what loading,
// reloading, growing and cutting such a text reads.

#include "compressed_text_support.h"

#include <QtTest>

#include <string>
#include <vector>

using namespace lorvane;
using namespace lorvane::textcore;
using namespace lorvane::testing;

namespace {

// `length` bytes of letters ending in `end`.
std::string ending(std::size_t length, std::string_view end)
{
    std::string s;
    while (s.size() + end.size() < length)
        s.push_back(static_cast<char>('a' + s.size() % 26));
    return s + std::string(end);
}

struct Sparse {
    std::string text;
    std::size_t runBegin = 0;
    std::size_t runEnd = 0;
};

MemoryByteSource sourceOf(const Sparse& sparse, bool asHole, std::size_t size = kUnlimited)
{
    MemoryByteSource source(sparse.text.substr(0, size));
    if (asHole)
        source.holes = {{signedSize(sparse.runBegin), signedSize(sparse.runEnd)}};
    return source;
}

// Every sealed block that lies inside [begin, end) is held as a zero block.
void verifyZeroBlocks(const TextDocument& document, std::size_t begin, std::size_t end, std::size_t blockSize)
{
    const BlockStore& store = document.store();
    for (std::size_t k = (begin + blockSize - 1) / blockSize; (k + 1) * blockSize <= end && k < store.sealedBlocks(); ++k) {
        const ByteOffset at(signedSize(k * blockSize));
        QVERIFY2(store.zeroBlocksEnd(at) > at, qPrintable(QStringLiteral("block %1 is not a zero block").arg(k)));
    }
}

} // namespace

class TestZeroRuns : public QObject {
    Q_OBJECT
private slots:
    void zeroRuns_data();
    void zeroRuns();
    void holesCostNothing_data();
    void holesCostNothing();
    void breaksChangedBeforeAHole();
    void capacityCountsWhatIsHeld_data();
    void capacityCountsWhatIsHeld();
};

void TestZeroRuns::zeroRuns_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<int>("run");
    QTest::addColumn<QByteArray>("suffix");
    for (const int b : {16, 64}) {
        const auto block = static_cast<std::size_t>(b);
        const std::vector<std::pair<const char*, std::string>> prefixes = {
            {"at the start", ""},
            {"mid-block", "ab"},
            {"on a block edge after LF", ending(block, "\n")},
            {"mid-block after a lone CR", ending(block + 3, "\r")},
            {"one before an edge after CR LF", ending(2 * block - 1, "\r\n")},
        };
        const std::vector<std::pair<const char*, std::string>> suffixes = {
            {"at the end", ""},
            {"then LF", "\nnext line\n"},
            {"then CR LF", "\r\nnext"},
            {"then text", "tail\n"},
        };
        for (const auto& [prefixName, prefix] : prefixes) {
            for (const int run : {1, b - 1, b, b + 1, 4 * b, 4 * b + b / 2 + 1}) {
                for (const auto& [suffixName, suffix] : suffixes) {
                    QTest::addRow("%d-byte blocks, %s, %d zeros, %s", b, prefixName, run, suffixName)
                        << b << QByteArray::fromStdString(prefix) << run << QByteArray::fromStdString(suffix);
                }
            }
        }
    }
}

void TestZeroRuns::zeroRuns()
{
    QFETCH(int, blockSize);
    QFETCH(QByteArray, prefix);
    QFETCH(int, run);
    QFETCH(QByteArray, suffix);
    const auto block = static_cast<std::size_t>(blockSize);
    Sparse sparse;
    sparse.runBegin = static_cast<std::size_t>(prefix.size());
    sparse.runEnd = sparse.runBegin + static_cast<std::size_t>(run);
    sparse.text = prefix.toStdString() + std::string(static_cast<std::size_t>(run), '\0') + suffix.toStdString();
    const std::string& text = sparse.text;
    const std::size_t near = sparse.runBegin > 0 ? sparse.runBegin - 1 : 0;
    const std::size_t middle = sparse.runBegin + static_cast<std::size_t>(run) / 2;

    for (const unsigned workers : kWorkerCounts) {
        for (const bool asHole : {false, true}) {
            const auto where = [&] { return context(block, workers) + (asHole ? ", a hole" : ", read zeros"); };
            // Whole, into an empty document.
            TextDocument document(kPlenty, block, workers);
            MemoryByteSource whole = sourceOf(sparse, asHole);
            document.load(whole);
            verifyDocument(document, text, near, sparse.runEnd + 1);
            verifyZeroBlocks(document, sparse.runBegin, sparse.runEnd, block);
            // A read that starts in data may run into a hole; none starts in one.
            QVERIFY(whole.holeBytesRead <= signedSize(block));

            // The same again: nothing changed.
            MemoryByteSource again = sourceOf(sparse, asHole);
            QCOMPARE(document.load(again).outcome, LoadOutcome::Unchanged);

            // Grown from the middle of the run, through the append path.
            TextDocument grown(kPlenty, block, workers);
            MemoryByteSource start = sourceOf(sparse, asHole, middle);
            start.reportedIdentity = kFile;
            grown.load(start);
            verifyDocument(grown, std::string_view(text).substr(0, middle), near);
            MemoryByteSource rest = sourceOf(sparse, asHole);
            rest.reportedIdentity = kFile;
            QCOMPARE(grown.load(rest).outcome, middle == 0 ? LoadOutcome::Replaced : LoadOutcome::Appended);
            verifyDocument(grown, text, near, sparse.runEnd + 1);
            verifyZeroBlocks(grown, sparse.runBegin, sparse.runEnd, block);

            // Cut inside the run: the zero block there becomes the tail.
            MemoryByteSource cut = sourceOf(sparse, asHole, middle);
            document.load(cut);
            verifyDocument(document, std::string_view(text).substr(0, middle), near);

            // A byte written into the hole is found.
            Sparse written = sparse;
            written.text[middle] = 'X';
            MemoryByteSource changed(written.text);
            if (asHole)
                changed.holes = {{signedSize(sparse.runBegin), signedSize(middle)},
                                 {signedSize(middle + 1), signedSize(sparse.runEnd)}};
            TextDocument rewritten(kPlenty, block, workers);
            MemoryByteSource first = sourceOf(sparse, asHole);
            rewritten.load(first);
            QCOMPARE(rewritten.load(changed).outcome, LoadOutcome::Replaced);
            verifyDocument(rewritten, written.text, near, sparse.runEnd + 1);
            if (QTest::currentTestFailed())
                QFAIL(where().constData());
        }
    }
}

void TestZeroRuns::holesCostNothing_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("headBytes");
    for (const int b : {64, 4096}) {
        QTest::addRow("%d-byte blocks, a hole first", b) << b << 0;
        QTest::addRow("%d-byte blocks, a hole after a block and a bit", b) << b << b + 5;
    }
}

void TestZeroRuns::holesCostNothing()
{
    // A hole of a thousand blocks costs what its edges cost: loading, reloading,
    // growing and a byte written into it read a few blocks of it at most.
    QFETCH(int, blockSize);
    QFETCH(int, headBytes);
    const auto block = static_cast<std::size_t>(blockSize);
    const std::size_t hole = 1000 * block + 7;
    const std::string head = logLines(static_cast<std::size_t>(headBytes), 3);
    const std::string tail = logLines(3 * block + 11, 4);
    Sparse sparse{head + std::string(hole, '\0') + tail, head.size(), head.size() + hole};
    const std::int64_t edges = 3 * signedSize(block);
    for (const unsigned workers : kWorkerCounts) {
        TextDocument document(kPlenty, block, workers);
        MemoryByteSource source = sourceOf(sparse, true);
        source.reportedIdentity = kFile;
        QCOMPARE(document.load(source).outcome, LoadOutcome::Replaced);
        QVERIFY(source.holeBytesRead <= edges);
        verifyZeroBlocks(document, sparse.runBegin, sparse.runEnd, block);
        QCOMPARE(linesOf(document), referenceLines(sparse.text));
        // Zero blocks hold nothing but their index entries.
        QVERIFY(document.store().compressedBytes().value < signedSize(head.size() + tail.size()));

        MemoryByteSource same = sourceOf(sparse, true);
        same.reportedIdentity = kFile;
        QCOMPARE(document.load(same).outcome, LoadOutcome::Unchanged);
        QVERIFY2(same.holeBytesRead <= edges, qPrintable(QString::number(same.holeBytesRead)));

        // Lines appended after the hole, and a hole after them, through the append path.
        Sparse longer = sparse;
        longer.text += "appended\n" + std::string(hole, '\0') + "after\n";
        MemoryByteSource grown(longer.text);
        grown.reportedIdentity = kFile;
        grown.holes = {{signedSize(sparse.runBegin), signedSize(sparse.runEnd)},
                       {signedSize(sparse.text.size() + 9), signedSize(longer.text.size() - 6)}};
        QCOMPARE(document.load(grown).outcome, LoadOutcome::Appended);
        // The check reads its spans and ahead into the new bytes, holes or not.
        const std::int64_t verification = signedSize(2 * CheckSpans::kSpan + CheckSpans::kReadAhead);
        QVERIFY2(grown.holeBytesRead <= edges + verification,
                 qPrintable(QString::number(grown.holeBytesRead)));
        QCOMPARE(linesOf(document), referenceLines(longer.text));

        // A byte written into the first hole.
        const std::size_t at = sparse.runBegin + hole / 2;
        longer.text[at] = 'X';
        MemoryByteSource written(longer.text);
        written.holes = {{signedSize(sparse.runBegin), signedSize(at)},
                         {signedSize(at + 1), signedSize(sparse.runEnd)},
                         {signedSize(sparse.text.size() + 9), signedSize(longer.text.size() - 6)}};
        QCOMPARE(document.load(written).outcome, LoadOutcome::Replaced);
        QVERIFY2(written.holeBytesRead <= 2 * edges, qPrintable(QString::number(written.holeBytesRead)));
        QCOMPARE(document.bytes(), longer.text);
        verifyConsistent(document);
        if (QTest::currentTestFailed())
            QFAIL(context(block, workers).constData());
    }
}

void TestZeroRuns::breaksChangedBeforeAHole()
{
    // CR LF become LF before and after a hole of a thousand blocks: the same lines,
    // found without reading the hole.
    for (const std::size_t block : {std::size_t{64}, std::size_t{4096}}) {
        const std::size_t hole = 1000 * block;
        const std::string held = "a\r\n" + std::string(hole, '\0') + "tail\r\nend";
        const std::string now = "a\n" + std::string(hole, '\0') + "tail\nend";
        for (const unsigned workers : kWorkerCounts) {
            TextDocument document(kPlenty, block, workers);
            MemoryByteSource first(held);
            first.holes = {{3, 3 + signedSize(hole)}};
            document.load(first);
            MemoryByteSource source(now);
            source.holes = {{2, 2 + signedSize(hole)}};
            const LoadResult result = document.load(source);
            QCOMPARE(result.outcome, LoadOutcome::Unchanged);
            QCOMPARE(result.consumed.value, signedSize(now.size()));
            QVERIFY2(source.holeBytesRead <= 3 * signedSize(block), qPrintable(QString::number(source.holeBytesRead)));
            // A difference after the hole is still found.
            std::string changed = now;
            changed.back() = 'X';
            MemoryByteSource other(changed);
            other.holes = source.holes;
            QCOMPARE(document.load(other).outcome, LoadOutcome::Replaced);
            QCOMPARE(document.bytes(), changed);
            if (QTest::currentTestFailed())
                QFAIL(context(block, workers).constData());
        }
    }
}

void TestZeroRuns::capacityCountsWhatIsHeld_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<std::int64_t>("hole");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("readsNothing");

    const QByteArray lines = QByteArray::fromStdString(logLines(std::size_t{1} << 20, 9));
    // What a copy-truncate rotation leaves when the writer keeps its offset.
    QTest::newRow("16 GiB hole, then 1 MiB of lines") << QByteArray() << (std::int64_t{16} << 30) << lines << true << false;
    QTest::newRow("a line, a 16 GiB hole, a line")
        << QByteArray("first\n") << (std::int64_t{16} << 30) << QByteArray("last\n") << true << false;
    // Zeros that are read are held as zero blocks all the same.
    QTest::newRow("24 MiB of zeros, read") << QByteArray(std::int64_t{24} << 20, '\0') << std::int64_t{0} << QByteArray()
                                           << true << false;
    // Not even the index of zero blocks would fit: refused before any read.
    QTest::newRow("a hole whose index could not fit")
        << QByteArray() << (std::int64_t{1} << 50) << QByteArray("x\n") << false << true;
}

void TestZeroRuns::capacityCountsWhatIsHeld()
{
    QFETCH(QByteArray, head);
    QFETCH(std::int64_t, hole);
    QFETCH(QByteArray, tail);
    QFETCH(bool, accepted);
    QFETCH(bool, readsNothing);
    // A budget of 8 MiB, far below the sizes.
    const MemoryBudget budget{ByteCount(std::int64_t{8} << 20)};
    TextDocument document(budget);
    SparseByteSource source(head.toStdString(), hole, tail.toStdString());
    if (!accepted) {
        QVERIFY_THROWS_EXCEPTION(CapacityError, document.load(source));
        if (readsNothing)
            QCOMPARE(source.bytesRead, std::int64_t{0});
        QCOMPARE(document.size().value, std::int64_t{0});
        return;
    }
    document.load(source);
    QCOMPARE(document.size(), source.size());
    QVERIFY(document.heldBytes() <= budget.limit);
    // A read that starts in data may run into the hole; none starts in it.
    QVERIFY(source.holeBytesRead <= signedSize(TextDocument::kDefaultBlockSize));
    // The lines after the hole, read back from the end.
    const QList<QByteArray> tailLines = referenceLines(tail.toStdString());
    const QList<QByteArray> headLines = referenceLines(head.toStdString());
    QCOMPARE(document.lineCount().value, headLines.size() + tailLines.size() - 1);
    for (qsizetype i = 1; i < tailLines.size(); ++i) {
        const LineNumber line(document.lineCount().value - tailLines.size() + i);
        QCOMPARE(QByteArray::fromStdString(document.lineBytes(line)), tailLines[i]);
    }
    // The line that holds the zeros: the head's last line, the run, the tail's first line.
    const LineNumber zeros(headLines.size() - 1);
    const std::int64_t zerosLength = headLines.last().size() + hole + tailLines.first().size();
    QCOMPARE(document.lineLength(zeros).value, zerosLength);
    QVERIFY(document.longestLine().value >= zerosLength);
    std::string end(static_cast<std::size_t>(tailLines.first().size()) + 3, '?');
    QCOMPARE(document.readLine(zeros, ByteOffset(zerosLength - signedSize(end.size())), {end.data(), end.size()}),
             end.size());
    QCOMPARE(end, std::string(3, '\0') + tailLines.first().toStdString());

    // The same again costs nothing of the hole.
    SparseByteSource again(head.toStdString(), hole, tail.toStdString());
    QCOMPARE(document.load(again).outcome, LoadOutcome::Unchanged);
    QVERIFY(again.holeBytesRead <= signedSize(TextDocument::kDefaultBlockSize));
}

QTEST_APPLESS_MAIN(TestZeroRuns)
#include "tst_zero_runs.moc"
