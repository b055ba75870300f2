// The cache of decompressed blocks: it stays within its bound under random reads, and a
// screenful of lines decompresses no block outside it.

#include "block_store.h"
#include "compressed_text_support.h"

#include <QtTest>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace lorvane;
using namespace lorvane::textcore;
using namespace lorvane::testing;

class TestCompressedCache : public QObject {
    Q_OBJECT
private slots:
    void cacheBoundUnderRandomAccess_data();
    void cacheBoundUnderRandomAccess();
    void frameDecompressesOnlyItsBlocks_data();
    void frameDecompressesOnlyItsBlocks();
};

void TestCompressedCache::cacheBoundUnderRandomAccess_data()
{
    QTest::addColumn<int>("blockSize");
    for (const int b : {1, 7, 64, 4096})
        QTest::addRow("%d-byte blocks", b) << b;
}

void TestCompressedCache::cacheBoundUnderRandomAccess()
{
    QFETCH(int, blockSize);
    const auto block = static_cast<std::size_t>(blockSize);
    // Stretches of lines, of nothing but breaks (a line start at every byte: the most a
    // block's starts take) and of noise (blocks held raw).
    const std::size_t stretch = std::max<std::size_t>(3 * block, 200);
    std::string text;
    for (unsigned i = 0; text.size() < std::max<std::size_t>(60 * block, 3000); ++i) {
        switch (i % 3) {
        case 0: text += logLines(stretch, 60 + i); break;
        case 1: for (std::size_t k = 0; k < stretch; ++k) text += k % 5 == 0 ? '\r' : '\n'; break;
        default: text += noise(stretch, 60 + i); break;
        }
    }
    const QList<QByteArray> expected = referenceLines(text);
    // Room for four blocks with a start at every byte.
    const std::size_t capacity = 4 * (block + block * sizeof(LineStart) + 256);

    for (const unsigned workers : kWorkerCounts) {
        BlockStore store(block, capacity, workers);
        for (std::string_view rest = text; !rest.empty();) {
            const std::span<char> space = store.appendSpace();
            const std::size_t n = std::min(space.size(), rest.size());
            std::memcpy(space.data(), rest.data(), n);
            store.commit(n);
            rest.remove_prefix(n);
        }
        store.finishCompression();
        QCOMPARE(store.lineCount().value, expected.size());

        std::mt19937 random(70 + workers);
        const auto upTo = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(random); };
        std::size_t mostEntries = 0;
        for (int access = 0; access < 2000; ++access) {
            std::string bytes;
            QByteArray wanted;
            if (upTo(1) == 0) {
                // A line, as readLine finds and copies it.
                const auto line = static_cast<qsizetype>(upTo(static_cast<std::size_t>(expected.size()) - 1));
                const ByteOffset start = store.lineStart(LineNumber(line));
                bytes.resize(static_cast<std::size_t>((store.lineEnd(LineNumber(line)) - start).value));
                store.copyOut(start, {bytes.data(), bytes.size()});
                wanted = expected[line];
            } else {
                // A stretch of bytes across blocks, as a compare reads it or not.
                const std::size_t from = upTo(text.size() - 1);
                bytes.resize(std::min(upTo(3 * block), text.size() - from));
                store.copyOut(ByteOffset(signedSize(from)), {bytes.data(), bytes.size()}, upTo(1) == 0);
                wanted = QByteArray::fromStdString(text.substr(from, bytes.size()));
            }
            QCOMPARE(QByteArray::fromStdString(bytes), wanted);
            QVERIFY2(store.cache().bytes() <= store.cache().capacity(),
                     qPrintable(QStringLiteral("%1 bytes cached after access %2").arg(store.cache().bytes()).arg(access)));
            mostEntries = std::max(mostEntries, store.cache().entries());
        }
        // Blocks too small to compress are held raw and read in place, never cached.
        if (block > 1)
            QVERIFY(mostEntries >= 2);
    }
}

void TestCompressedCache::frameDecompressesOnlyItsBlocks_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<bool>("longLines");
    for (const int b : {64, 4096}) {
        QTest::addRow("%d-byte blocks, log lines", b) << b << false;
        QTest::addRow("%d-byte blocks, some lines longer than a block", b) << b << true;
    }
}

void TestCompressedCache::frameDecompressesOnlyItsBlocks()
{
    QFETCH(int, blockSize);
    QFETCH(bool, longLines);
    constexpr qsizetype kFrame = 60;
    const auto block = static_cast<std::size_t>(blockSize);
    std::string text;
    for (unsigned i = 0; text.size() < std::min<std::size_t>(200 * block, 40 * 4096); ++i) {
        text += logLines(10 * block, 80 + i);
        if (longLines)
            text += std::string(3 * block + i, 'L') + "\r\n";
    }
    // Lines that start on block edges, wherever the lines fell.
    for (std::size_t edge = 5 * block; edge < text.size(); edge += 4 * block)
        text[edge - 1] = '\n';
    const QList<QByteArray> expected = referenceLines(text);
    const std::vector<std::size_t> starts = referenceStarts(text);
    const auto lines = static_cast<std::size_t>(expected.size());
    const std::size_t lastFrame = lines - static_cast<std::size_t>(kFrame);

    // Frames anywhere, the last one, and those that begin or end on a block edge.
    std::vector<std::size_t> frames = {0, lastFrame};
    std::mt19937 random(81);
    for (int i = 0; i < 8; ++i)
        frames.push_back(std::uniform_int_distribution<std::size_t>(0, lastFrame)(random));
    int beginningOnAnEdge = 0;
    int endingOnAnEdge = 0;
    for (std::size_t first = 1; first < lastFrame; ++first) {
        if (starts[first] % block == 0 && beginningOnAnEdge < 3) {
            frames.push_back(first);
            ++beginningOnAnEdge;
        }
        if (starts[first + kFrame] % block == 0 && endingOnAnEdge < 3) {
            frames.push_back(first);
            ++endingOnAnEdge;
        }
    }
    QCOMPARE(beginningOnAnEdge, 3);
    QCOMPARE(endingOnAnEdge, 3);

    for (const unsigned workers : kWorkerCounts) {
        for (const std::size_t first : frames) {
            TextDocument document(kPlenty, block, workers);
            MemoryByteSource source(text);
            document.load(source);
            QCOMPARE(document.store().cache().entries(), std::size_t{0});

            // The bytes of the frame's lines, breaks included.
            const std::size_t begin = starts[first];
            const std::size_t end = first + kFrame < lines ? starts[first + kFrame] : text.size();
            std::set<std::size_t> blocks;
            for (std::size_t b = begin / block; b * block < end && b < document.store().sealedBlocks(); ++b)
                blocks.insert(b);

            std::string piece(256, '\0');
            for (std::size_t line = first; line < first + kFrame; ++line) {
                QByteArray read;
                for (std::size_t n; (n = document.readLine(LineNumber(signedSize(line)), ByteOffset(read.size()),
                                                            {piece.data(), piece.size()})) > 0;)
                    read.append(piece.data(), qsizetype(n));
                QCOMPARE(read, expected[qsizetype(line)]);
            }
            QVERIFY2(document.store().cache().entries() <= blocks.size(),
                     qPrintable(QStringLiteral("lines %1 to %2 (bytes %3 to %4) lie in %5 sealed blocks; %6 were decompressed")
                                    .arg(first)
                                    .arg(first + kFrame - 1)
                                    .arg(begin)
                                    .arg(end)
                                    .arg(blocks.size())
                                    .arg(document.store().cache().entries())));
            if (QTest::currentTestFailed())
                QFAIL((context(block, workers) + ", frame from line " + QByteArray::number(qulonglong(first))).constData());
        }
    }
}

QTEST_APPLESS_MAIN(TestCompressedCache)
#include "tst_compressed_cache.moc"
