// Loads refused part way or failing while blocks are with the workers: what they leave
// held and counted against the budget, and that the next load still fits; decompressed
// blocks in the cache never make a load fail.

#include "compressed_text_support.h"

#include <QtTest>

#include <stdexcept>
#include <string>

using namespace lorvane;
using namespace lorvane::textcore;
using namespace lorvane::testing;

namespace {

enum RefusedLoad { IntoEmpty, FromADifference, FromABlockEdge, Appending };

// Loads the source, false if it is refused.
bool loadFits(TextDocument& document, ByteSource& source)
{
    try {
        document.load(source);
        return true;
    } catch (const CapacityError&) {
        return false;
    }
}

bool fitsFreshDocument(MemoryBudget budget, std::size_t blockSize, const std::string& text)
{
    TextDocument fresh(budget, blockSize, 0);
    MemoryByteSource source(text);
    return loadFits(fresh, source) && fresh.bytes() == text;
}

} // namespace

class TestCompressedRefusals : public QObject {
    Q_OBJECT
private slots:
    void refusedPartWay_data();
    void refusedPartWay();
    void cachedBlocksDoNotCrowdOutALoad_data();
    void cachedBlocksDoNotCrowdOutALoad();
    void sourceFailsWhileBlocksAreWithTheWorkers_data();
    void sourceFailsWhileBlocksAreWithTheWorkers();
};

void TestCompressedRefusals::refusedPartWay_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("kind");
    for (const int b : {7, 64, 4096}) {
        QTest::addRow("%d-byte blocks, into an empty document", b) << b << +IntoEmpty;
        QTest::addRow("%d-byte blocks, from a difference inside block 5", b) << b << +FromADifference;
        QTest::addRow("%d-byte blocks, from the start of block 5", b) << b << +FromABlockEdge;
        QTest::addRow("%d-byte blocks, appended", b) << b << +Appending;
    }
}

void TestCompressedRefusals::refusedPartWay()
{
    QFETCH(int, blockSize);
    QFETCH(int, kind);
    const auto block = static_cast<std::size_t>(blockSize);
    const std::string held = kind == IntoEmpty ? std::string() : logLines(20 * block + block / 3, 41);
    const std::size_t kept = kind == IntoEmpty ? 0
        : kind == FromADifference              ? 5 * block + block / 2
        : kind == FromABlockEdge               ? 5 * block
                                               : held.size();
    // Bytes that do not compress: every block of them takes a block of the budget.
    const std::string next = held.substr(0, kept) + noise(40 * block + (std::size_t{64} << 10), 42);
    const std::string smaller = held.substr(0, kept / 2) + "a smaller text\r\n" + logLines(3 * block, 43);
    const std::int64_t allowance = signedSize(8 * block) + 1024;

    for (const unsigned workers : kWorkerCounts) {
        TextDocument probe(kPlenty, block, workers);
        MemoryByteSource probeSource(held);
        probe.load(probeSource);
        const MemoryBudget budget{probe.heldBytes() + ByteCount(allowance)};

        const auto refuse = [&](TextDocument& document) {
            MemoryByteSource initial(held);
            initial.reportedIdentity = kFile;
            document.load(initial);
            compareBytes(document.bytes(), held);
            MemoryByteSource source(next);
            if (kind == Appending)
                source.reportedIdentity = kFile;
            else  // said small, or the index of tiny blocks alone would refuse it before any read
                source.reportedSize = signedSize(held.size());
            QVERIFY_THROWS_EXCEPTION(CapacityError, document.load(source));
            QVERIFY(source.bytesRead < signedSize(next.size()));
            // Nothing of what the refused load read is kept, nor the memory it took but
            // for the raw block a cut inside a compressed one leaves.
            compareBytes(document.bytes(), std::string_view(held).substr(0, kept));
            QVERIFY2(document.heldBytes().value <= budget.limit.value + blockSize,
                     qPrintable(QStringLiteral("%1 bytes held after the refusal, within a budget of %2")
                                    .arg(document.heldBytes().value)
                                    .arg(budget.limit.value)));
        };
        TextDocument refused(budget, block, workers);
        refuse(refused);
        verifyConsistent(refused);

        // A text that a fresh document holds within the budget loads after the refusal.
        TextDocument document(budget, block, workers);
        refuse(document);
        QVERIFY(fitsFreshDocument(budget, block, smaller));
        MemoryByteSource smallerSource(smaller);
        QVERIFY(loadFits(document, smallerSource));
        verifyDocument(document, smaller, kept / 2, kept / 2 + 20);
        if (QTest::currentTestFailed())
            QFAIL(context(block, workers).constData());
    }
}

void TestCompressedRefusals::cachedBlocksDoNotCrowdOutALoad_data()
{
    QTest::addColumn<int>("blockSize");
    for (const int b : {64, 4096})
        QTest::addRow("%d-byte blocks", b) << b;
}

void TestCompressedRefusals::cachedBlocksDoNotCrowdOutALoad()
{
    // Decompressed blocks can be given up at any time: a view having read every line
    // must not make a load fail that a fresh document takes within the same budget.
    QFETCH(int, blockSize);
    const auto block = static_cast<std::size_t>(blockSize);
    const std::string text = logLines(40 * block, 45);
    const std::string rewritten = rewrittenAt(text, text.size() - 2);
    for (const unsigned workers : kWorkerCounts) {
        TextDocument probe(kPlenty, block, workers);
        MemoryByteSource probeSource(text);
        probe.load(probeSource);
        const MemoryBudget budget{probe.heldBytes() + ByteCount(2 * blockSize)};
        QVERIFY(fitsFreshDocument(budget, block, rewritten));

        TextDocument document(budget, block, workers);
        MemoryByteSource first(text);
        document.load(first);
        QCOMPARE(linesOf(document), referenceLines(text));
        MemoryByteSource source(rewritten);
        QVERIFY2(loadFits(document, source), qPrintable(QStringLiteral("refused with %1 bytes cached, in a budget of %2")
                                                               .arg(document.store().cache().bytes())
                                                               .arg(budget.limit.value)));
        verifyDocument(document, rewritten, rewritten.size() - 3);
        if (QTest::currentTestFailed())
            QFAIL(context(block, workers).constData());
    }
}

void TestCompressedRefusals::sourceFailsWhileBlocksAreWithTheWorkers_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("failAt");
    constexpr int kBlock = 64;
    for (const int kind : {+IntoEmpty, +FromADifference, +Appending}) {
        const char* what = kind == IntoEmpty ? "into an empty document" : kind == FromADifference ? "from a difference" : "appended";
        QTest::addRow("%s, inside a block", what) << kind << 150 * kBlock + 17;
        QTest::addRow("%s, at a block edge", what) << kind << 200 * kBlock;
        QTest::addRow("%s, at the last byte", what) << kind << 300 * kBlock + 19;
    }
}

void TestCompressedRefusals::sourceFailsWhileBlocksAreWithTheWorkers()
{
    QFETCH(int, kind);
    QFETCH(int, failAt);
    constexpr std::size_t kBlock = 64;
    constexpr unsigned kWorkers = 2;
    const std::string next = logLines(300 * kBlock + 20, 51);
    const std::string held = kind == IntoEmpty ? std::string()
        : kind == FromADifference ? next.substr(0, 2 * kBlock + 10) + "other\n" + logLines(50 * kBlock, 52)
                                  : next.substr(0, 100 * kBlock + 3);
    const auto failingLoad = [&](TextDocument& document, std::size_t maxRead) {
        MemoryByteSource initial(held);
        initial.reportedIdentity = kFile;
        document.load(initial);
        MemoryByteSource failing(next);
        failing.reportedIdentity = kFile;
        failing.failAt = failAt;
        failing.maxRead = maxRead;
        try {
            document.load(failing);
        } catch (const CapacityError&) {
            return false;
        } catch (const std::runtime_error&) {
            return true;
        }
        return false;
    };

    for (const std::size_t maxRead : {kUnlimited, std::size_t{7}}) {
        for (int round = 0; round < 3; ++round) {
            {
                // Gone right after the failure, with whatever the workers held.
                TextDocument document(kPlenty, kBlock, kWorkers);
                QVERIFY(failingLoad(document, maxRead));
            }
            TextDocument document(kPlenty, kBlock, kWorkers);
            QVERIFY(failingLoad(document, maxRead));
            // Every block is back from the workers.
            QCOMPARE(document.store().settledBytes().value, signedSize(document.store().sealedBlocks() * kBlock));
            verifyConsistent(document);
            const std::string kept = document.bytes();
            QVERIFY((std::string_view(next).starts_with(kept) && kept.size() <= std::size_t(failAt))
                    || std::string_view(held).starts_with(kept));

            MemoryByteSource healthy(next);
            healthy.reportedIdentity = kFile;
            document.load(healthy);
            verifyDocument(document, next, std::size_t(failAt) - 2, std::size_t(failAt) + 2);
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("reads of at most %1, round %2").arg(maxRead).arg(round)));
        }
    }
}

QTEST_APPLESS_MAIN(TestCompressedRefusals)
#include "tst_compressed_refusals.moc"
