// Loads whose whole blocks the workers read, each its own: the same blocks, hashes and
// line index as a load that reads on one thread, a source that shrinks or grows while
// the workers read it, and a cancel that leaves no worker reading the source.

#include "compressed_text_support.h"

#include <QtTest>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace lorvane;
using namespace lorvane::textcore;
using namespace lorvane::testing;

namespace {

// Bytes in memory that change, as a file being written does, when a read first reaches
// `changeAt`: before that read is served, whichever worker makes it. `then`: a second
// change, made by the second read at `thenAt` (the first found the end there).
class ChangingSource final : public ByteSource {
public:
    explicit ChangingSource(std::string initial) : bytes_(std::move(initial)) {}

    std::int64_t changeAt = std::numeric_limits<std::int64_t>::max();
    std::function<void(std::string&)> change;
    std::int64_t thenAt = std::numeric_limits<std::int64_t>::max();
    std::function<void(std::string&)> then;
    std::atomic<int> underWay{0};

    ByteCount size() override
    {
        const std::lock_guard lock(mutex_);
        return ByteCount(signedSize(bytes_.size()));
    }
    bool concurrentReads() const override { return true; }
    std::size_t readAt(ByteOffset offset, std::span<char> out) override
    {
        ++underWay;
        const std::lock_guard lock(mutex_);
        if (change && offset.value >= changeAt)
            std::exchange(change, nullptr)(bytes_);
        else if (!change && then && offset.value == thenAt && readsAtThen_++ == 1)
            std::exchange(then, nullptr)(bytes_);
        std::size_t n = 0;
        if (offset.value < signedSize(bytes_.size())) {
            n = std::min(out.size(), bytes_.size() - static_cast<std::size_t>(offset.value));
            std::memcpy(out.data(), bytes_.data() + offset.value, n);
        }
        --underWay;
        return n;
    }
    std::string bytes() const
    {
        const std::lock_guard lock(mutex_);
        return bytes_;
    }

private:
    mutable std::mutex mutex_;
    std::string bytes_;
    int readsAtThen_ = 0;
};

// Cancels once the load has dealt with `cancelAfter` bytes, and notes every report.
class NotingControl final : public LoadControl {
public:
    std::int64_t cancelAfter = std::numeric_limits<std::int64_t>::max();
    std::vector<std::int64_t> reports;
    std::vector<std::thread::id> threads;

    bool cancelled() const override { return !reports.empty() && reports.back() >= cancelAfter; }
    void progressed(ByteCount done, ByteCount) override
    {
        reports.push_back(done.value);
        threads.push_back(std::this_thread::get_id());
    }
};

// Texts whose lines and breaks sit on block edges for blocks of every size in the table.
std::string edgeText(const QByteArray& kind, std::size_t blockSize)
{
    if (kind == "log lines")
        return logLines(40 * blockSize + 5, 61);
    if (kind == "CR LF split on every edge") {
        std::string text;
        while (text.size() < 30 * blockSize) {
            text.append(blockSize - 1 - text.size() % blockSize, 'x');
            text.append("\r\n");
        }
        return text;
    }
    if (kind == "lone CRs and LFs on every edge") {
        std::string text;
        for (std::size_t i = 0; i < 30 * blockSize + 3; ++i)
            text.push_back(i % blockSize == blockSize - 1 ? '\r' : i % blockSize == 0 ? '\n' : 'y');
        return text;
    }
    if (kind == "zero blocks between data blocks")
        return logLines(3 * blockSize + 1, 62) + std::string(5 * blockSize, '\0') + "\r\n" + logLines(4 * blockSize, 63);
    if (kind == "one line across many blocks")
        return "head\n" + std::string(20 * blockSize + 3, 'L') + "\r\nend\r";
    if (kind == "noise, held raw")
        return noise(12 * blockSize, 64) + "\n" + noise(blockSize / 2, 65);
    return {};
}

void compareIndexes(const TextDocument& spread, const TextDocument& serial)
{
    const BlockStore& a = spread.store();
    const BlockStore& b = serial.store();
    QCOMPARE(a.sealedBlocks(), b.sealedBlocks());
    for (std::size_t block = 0; block < a.sealedBlocks(); ++block) {
        QCOMPARE(a.zeroBlock(block), b.zeroBlock(block));
        QCOMPARE(a.sealedHash(block), b.sealedHash(block));
    }
    QCOMPARE(a.compressedBytes().value, b.compressedBytes().value);
    QCOMPARE(a.lineCount().value, b.lineCount().value);
    QCOMPARE(a.listedLines().value, b.listedLines().value);
    QCOMPARE(a.longestLine().value, b.longestLine().value);
    QCOMPARE(a.endsWithCr(), b.endsWithCr());
    for (std::int64_t line = 0; line < a.lineCount().value; ++line) {
        QCOMPARE(a.lineStart(LineNumber(line)).value, b.lineStart(LineNumber(line)).value);
        QCOMPARE(a.lineEnd(LineNumber(line)).value, b.lineEnd(LineNumber(line)).value);
    }
}

} // namespace

class TestSpreadReads : public QObject {
    Q_OBJECT
private slots:
    void sameAsOneReadingThread_data();
    void sameAsOneReadingThread();
    void sourceChangesWhileRead_data();
    void sourceChangesWhileRead();
    void shrinksThenGrowsAfterAShortText();
    void cancelledWhileWorkersRead_data();
    void cancelledWhileWorkersRead();
};

void TestSpreadReads::sameAsOneReadingThread_data()
{
    QTest::addColumn<QByteArray>("kind");
    for (const char* kind : {"log lines", "CR LF split on every edge", "lone CRs and LFs on every edge",
                             "zero blocks between data blocks", "one line across many blocks", "noise, held raw"})
        QTest::newRow(kind) << QByteArray(kind);
}

void TestSpreadReads::sameAsOneReadingThread()
{
    QFETCH(QByteArray, kind);
    for (const std::size_t blockSize : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{64}, std::size_t{4096}}) {
        const std::string text = edgeText(kind, blockSize);
        TextDocument serial(kPlenty, blockSize, 0);
        MemoryByteSource serialSource(text);
        serialSource.concurrent = false;
        serial.load(serialSource);
        for (const unsigned workers : {1U, 3U}) {
            TextDocument spread(kPlenty, blockSize, workers);
            MemoryByteSource source(text);
            QCOMPARE(spread.load(source).consumed.value, signedSize(text.size()));
            // Each byte read once: no block read twice, none left to the loading thread.
            QCOMPARE(source.bytesRead, signedSize(text.size()));
            compareIndexes(spread, serial);
            verifyDocument(spread, text, 0, 0);
            if (QTest::currentTestFailed())
                QFAIL(context(blockSize, workers).constData());
        }
    }
}

void TestSpreadReads::sourceChangesWhileRead_data()
{
    QTest::addColumn<int>("changeAt");  // in blocks
    QTest::addColumn<int>("newSize");   // in bytes past changeAt's block start; -1: grown
    QTest::newRow("shrinks inside a later block") << 9 << 17;
    QTest::newRow("shrinks to a block edge") << 9 << 0;
    QTest::newRow("shrinks inside the first block the workers read") << 0 << 5;
    QTest::newRow("shrinks to nothing") << 0 << 0;
    QTest::newRow("grows while read") << 9 << -1;
    QTest::newRow("grows at the announced end") << 40 << -1;
}

void TestSpreadReads::sourceChangesWhileRead()
{
    QFETCH(int, changeAt);
    QFETCH(int, newSize);
    constexpr std::size_t kBlock = 64;
    const std::string text = logLines(40 * kBlock, 71);
    const std::string grown = text + "\r\n" + logLines(7 * kBlock + 9, 72);
    const auto at = static_cast<std::size_t>(changeAt) * kBlock;
    const std::string expected = newSize < 0 ? grown : text.substr(0, at + static_cast<std::size_t>(newSize));
    for (const unsigned workers : {1U, 4U}) {
        for (int round = 0; round < 5; ++round) {
            TextDocument document(kPlenty, kBlock, workers);
            ChangingSource source(text);
            source.changeAt = signedSize(at);
            source.change = [&](std::string& bytes) { bytes = expected; };
            const LoadResult result = document.load(source);
            QCOMPARE(result.consumed.value, signedSize(expected.size()));
            QCOMPARE(source.bytes(), expected);
            verifyDocument(document, expected, at > 2 ? at - 2 : 0, at + 2);
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("%1 workers, round %2").arg(workers).arg(round)));
        }
    }
}

void TestSpreadReads::shrinksThenGrowsAfterAShortText()
{
    // The tail of a short text, emptied, keeps a buffer smaller than a block; a block the
    // source ends in becomes the tail, and the blocks sealed after it, as the source grows
    // again, need buffers of a whole block.
    constexpr std::size_t kBlock = 16384;
    const std::string text = logLines(6 * kBlock, 91);
    const std::string cut = text.substr(0, 2 * kBlock + 100);
    const std::string grown = cut + logLines(3 * kBlock, 92);
    for (const unsigned workers : {1U, 3U}) {
        TextDocument document(kPlenty, kBlock, workers);
        MemoryByteSource small("a short text\n");
        document.load(small);
        MemoryByteSource empty;
        document.load(empty);
        QCOMPARE(document.size().value, 0);
        ChangingSource source(text);
        source.changeAt = signedSize(2 * kBlock);
        source.change = [&](std::string& bytes) { bytes = cut; };
        source.thenAt = signedSize(cut.size());
        source.then = [&](std::string& bytes) { bytes = grown; };
        QCOMPARE(document.load(source).consumed.value, signedSize(grown.size()));
        verifyDocument(document, grown, cut.size() - 2, cut.size() + 2);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("%1 workers").arg(workers)));
    }
}

void TestSpreadReads::cancelledWhileWorkersRead_data()
{
    QTest::addColumn<int>("cancelAfter");  // bytes
    QTest::newRow("before the first block is taken") << 0;
    QTest::newRow("inside a block") << 64 * 7 + 3;
    QTest::newRow("near the end") << 64 * 38;
}

void TestSpreadReads::cancelledWhileWorkersRead()
{
    QFETCH(int, cancelAfter);
    constexpr std::size_t kBlock = 64;
    const std::string text = logLines(40 * kBlock + 11, 81);
    for (const unsigned workers : {1U, 4U}) {
        TextDocument document(kPlenty, kBlock, workers);
        ChangingSource source(text);
        NotingControl control;
        control.cancelAfter = cancelAfter;
        QVERIFY_THROWS_EXCEPTION(LoadCancelled, document.load(source, &control));
        // Every worker is done with the source once the load is over.
        QCOMPARE(source.underWay.load(), 0);
        QVERIFY(document.size().value <= signedSize(text.size()));
        verifyDocument(document, std::string_view(text).substr(0, static_cast<std::size_t>(document.size().value)), 0, 0);
        // The control hears from the loading thread only, of ever more bytes.
        QVERIFY(!control.reports.empty());
        QVERIFY(std::is_sorted(control.reports.begin(), control.reports.end()));
        QVERIFY(std::all_of(control.threads.begin(), control.threads.end(),
                            [](std::thread::id id) { return id == std::this_thread::get_id(); }));

        MemoryByteSource again(text);
        document.load(again);
        verifyDocument(document, text, 0, 0);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("%1 workers").arg(workers)));
    }
}

QTEST_APPLESS_MAIN(TestSpreadReads)
#include "tst_spread_reads.moc"
