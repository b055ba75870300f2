// A block the codec fails on. One that fails to compress is held as it is, as a block
// that does not compress: the text stays whole and the budget counts the block whole.
// One that fails to decompress fails the read that needs it, and is never taken for
// bytes of the text: once the codec works again, the line reads as it is.

#include "compressed_text_support.h"

#include "block_codec.h"

#include <QtTest>

#include <stdexcept>
#include <string>

using namespace lorvane;
using namespace lorvane::textcore;
using namespace lorvane::testing;

namespace {

constexpr std::size_t kBlock = 4096;
constexpr std::size_t kBlocks = 10;  // sealed, and a tail after them

struct FailingBlock final : CodecFaults {
    std::string compressing;  // the raw bytes of the block whose compression fails
    bool decompressing = false;  // every decompression fails
    bool compressFails(std::span<const char> raw) const override
    {
        return std::string_view(raw.data(), raw.size()) == compressing;
    }
    bool decompressFails(std::span<const char>) const override { return decompressing; }
};

struct FaultsSet {
    explicit FaultsSet(const CodecFaults& faults) { setCodecFaults(&faults); }
    ~FaultsSet() { setCodecFaults(nullptr); }
    FaultsSet(const FaultsSet&) = delete;
    FaultsSet& operator=(const FaultsSet&) = delete;
};

} // namespace

class TestCodecFaults : public QObject {
    Q_OBJECT

private slots:
    void blockThatFailsToCompressIsHeldRaw_data();
    void blockThatFailsToCompressIsHeldRaw();
    void blockThatFailsToDecompressFailsTheRead();
};

void TestCodecFaults::blockThatFailsToCompressIsHeldRaw_data()
{
    QTest::addColumn<int>("block");
    QTest::addColumn<bool>("rewritten");  // compressed when a reload rewrites it in place, not when first read
    QTest::addColumn<unsigned>("workers");
    for (const unsigned workers : kWorkerCounts) {
        QTest::addRow("the first block, %u workers", workers) << 0 << false << workers;
        QTest::addRow("a middle block, %u workers", workers) << 5 << false << workers;
        QTest::addRow("the last block, %u workers", workers) << int(kBlocks - 1) << false << workers;
        QTest::addRow("a middle block rewritten in place, %u workers", workers) << 5 << true << workers;
    }
}

void TestCodecFaults::blockThatFailsToCompressIsHeldRaw()
{
    QFETCH(int, block);
    QFETCH(bool, rewritten);
    QFETCH(unsigned, workers);
    const std::string held = logLines(kBlocks * kBlock + 300, 7);
    const std::size_t at = std::size_t(block) * kBlock;
    const std::string text = rewritten ? rewrittenAt(held, at + 100) : held;

    TextDocument healthy(kPlenty, kBlock, workers);
    MemoryByteSource healthySource = fileSource(text);
    healthy.load(healthySource);

    TextDocument document(kPlenty, kBlock, workers);
    if (rewritten) {
        MemoryByteSource before = fileSource(held);
        document.load(before);
    }
    FailingBlock faults;
    faults.compressing = text.substr(at, kBlock);
    const FaultsSet set(faults);
    MemoryByteSource source = fileSource(text);
    QCOMPARE(document.load(source).outcome, LoadOutcome::Replaced);
    compareBytes(document.bytes(), text);
    verifyConsistent(document);
    // That block alone is held whole.
    const std::int64_t more = document.store().compressedBytes().value - healthy.store().compressedBytes().value;
    QVERIFY2(more > 0 && more < signedSize(kBlock), qPrintable(QString::number(more)));

    // Followed on as any other text.
    const std::string grown = text + logLines(3 * kBlock, 8);
    MemoryByteSource grownSource = fileSource(grown);
    QCOMPARE(document.load(grownSource).outcome, LoadOutcome::Appended);
    compareBytes(document.bytes(), grown);
    verifyConsistent(document);
}

void TestCodecFaults::blockThatFailsToDecompressFailsTheRead()
{
    const std::string text = logLines(kBlocks * kBlock + 300, 9);
    TextDocument document(kPlenty, kBlock, 0);
    MemoryByteSource source = fileSource(text);
    document.load(source);
    const QList<QByteArray> expected = referenceLines(text);
    // A line inside a sealed block, as a view shows it, found in another document so
    // that the block is not in this one's cache.
    TextDocument probe(kPlenty, kBlock, 0);
    MemoryByteSource probeSource = fileSource(text);
    probe.load(probeSource);
    const LineNumber shown = probe.store().lineAt(ByteOffset::of(5 * kBlock + kBlock / 2));
    QVERIFY(shown.value + 1 < document.lineCount().value);
    {
        FailingBlock faults;
        faults.decompressing = true;
        const FaultsSet set(faults);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, (void)document.lineBytes(shown));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, (void)document.lineBytes(shown));
    }
    // Nothing of the failed reads was kept as the block's bytes.
    QCOMPARE(QByteArray::fromStdString(document.lineBytes(shown)), expected.at(shown.value));
    verifyConsistent(document);
}

QTEST_GUILESS_MAIN(TestCodecFaults)
#include "tst_codec_faults.moc"
