/*
 * Drives a block store through appends, truncations and reads, and holds its answers against a
 * plain std::string of the same text and a separate reference splitter. Test text goes in through
 * append, which copies it piecewise into space the store hands out, and verifyStore then asks for
 * size, bytes, lines and totals in one go. The splitting and random tests repeat this after each
 * change, with the string changed in step with the store. The other two read one large text at
 * random places, for reads across block edges and for the cache bound.
 */
#include "block_store.h"
#include "reference_lines.h"

#include <QtTest>

#include <random>
#include <string>

using namespace lorvane;
using namespace lorvane::textcore;

namespace {

// Small blocks put every kind of break, and every cut, on a block edge.
const std::vector<std::size_t> kBlockSizes = {1, 2, 3, 5, 64, 256 << 10};

// The space handed out may be shorter than the bytes left, so it is asked for again after each
// commit. Empty input skips the loop but still finishes compression.
void append(BlockStore& store, std::string_view bytes)
{
    while (!bytes.empty()) {
        const std::span<char> space = store.appendSpace();
        // An empty span would make n zero and the loop endless. The macro returns from this helper
        // alone; the calling test goes on.
        QVERIFY(!space.empty());
        const std::size_t n = std::min(space.size(), bytes.size());
        std::memcpy(space.data(), bytes.data(), n);
        store.commit(n);
        bytes.remove_prefix(n);
    }
    store.finishCompression();
}

std::string heldText(const BlockStore& store)
{
    std::string text(static_cast<std::size_t>(store.size().value), '\0');
    const std::size_t copied = store.copyOut(ByteOffset(0), {text.data(), text.size()});
    // Shrunk to what was copied, so that a short read compares as a shorter text and not as one
    // padded with NULs.
    text.resize(copied);
    return text;
}

// Reads through line numbers, where heldText reads the bytes in one run. lineEnd stops before the
// break, so the lines carry no CR or LF.
QList<QByteArray> linesOf(const BlockStore& store)
{
    QList<QByteArray> lines;
    for (std::int64_t i = 0; i < store.lineCount().value; ++i) {
        const ByteOffset start = store.lineStart(LineNumber(i));
        const ByteOffset end = store.lineEnd(LineNumber(i));
        std::string line(static_cast<std::size_t>((end - start).value), '\0');
        store.copyOut(start, {line.data(), line.size()});
        lines.append(QByteArray(line.data(), static_cast<qsizetype>(line.size())));
    }
    return lines;
}

// Compares everything a store answers with the reference split of the text.
void verifyStore(const BlockStore& store, std::string_view text)
{
    const auto expected = referenceLines(text);
    // A failed comparison returns from verifyStore only. Callers that loop ask currentTestFailed()
    // to stop and to name the case.
    QCOMPARE(store.size().value, static_cast<std::int64_t>(text.size()));
    QCOMPARE(heldText(store), std::string(text));
    QCOMPARE(linesOf(store), expected);
    QCOMPARE(store.longestLine().value, static_cast<std::int64_t>(referenceLongest(expected)));
    QCOMPARE(store.listedLines().value, static_cast<std::int64_t>(referenceListed(text)));
    QCOMPARE(store.endsWithCr(), !text.empty() && text.back() == '\r');
}

} // namespace

class TestBlockStore : public QObject {
    Q_OBJECT
private slots:
    void splitting_data();
    void splitting();
    void lineSpanningManyBlocks_data();
    void lineSpanningManyBlocks();
    void randomChunksAndTruncations();
    void cacheStaysWithinItsBound();
};

void TestBlockStore::splitting_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArrayList>("lines");

    using L = QByteArrayList;
    // An empty text still has one line, an empty one.
    QTest::newRow("empty") << QByteArray() << L{""};
    QTest::newRow("no final break") << QByteArray("a") << L{"a"};
    // A break at the end opens one more, empty line, so n breaks always give n + 1 lines.
    QTest::newRow("one final break") << QByteArray("a\n") << L{"a", ""};
    QTest::newRow("two final breaks") << QByteArray("a\n\n") << L{"a", "", ""};
    QTest::newRow("only a break") << QByteArray("\n") << L{"", ""};
    QTest::newRow("LF") << QByteArray("one\ntwo") << L{"one", "two"};
    QTest::newRow("CR LF") << QByteArray("one\r\ntwo\r\n") << L{"one", "two", ""};
    QTest::newRow("lone CR") << QByteArray("one\rtwo\r") << L{"one", "two", ""};
    QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << L{"a", "", "b"};
    // The first CR stands alone and the second pairs with the LF: two breaks, with an empty line
    // between them.
    QTest::newRow("CR CR LF is two breaks") << QByteArray("a\r\r\nb") << L{"a", "", "b"};
    QTest::newRow("mixed") << QByteArray("a\r\nb\rc\nd\r\n\re") << L{"a", "b", "c", "d", "", "e"};
    QTest::newRow("CR LF pairs only") << QByteArray("\r\n\r\n\r\n") << L{"", "", "", ""};
    QTest::newRow("UTF-8 and breaks") << QByteArray("\xC3\xA9\r\n\xE2\x82\xAC\r\xF0\x9F\x98\x80\n")
                                      << L{"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", ""};
    QTest::newRow("long line") << QByteArray(5000, 'x') + "\ny" << L{QByteArray(5000, 'x'), "y"};
}

void TestBlockStore::splitting()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, lines);
    const std::string_view t(text.constData(), static_cast<std::size_t>(text.size()));
    // The reference is checked against the hand-written rows first, since verifyStore relies on it
    // from here on.
    QCOMPARE(referenceLines(t), lines);

    // Every offset of a short text; of a long one, those near its ends and some between.
    std::vector<std::size_t> cuts;
    for (std::size_t cut = 0; cut <= t.size(); ++cut) {
        // The long row has 5002 bytes, which gives 37 cuts: 0 to 15, 4987 to 5002, and 997, 1994,
        // 2991, 3988 and 4985.
        if (t.size() <= 64 || cut < 16 || t.size() - cut < 16 || cut % 997 == 0)
            cuts.push_back(cut);
    }
    for (const std::size_t blockSize : kBlockSizes) {
        // A long line outgrows the tail's first capacity in one block and spans many at 64
        // bytes; blocks of a few bytes, there to put every break on an edge, would only add
        // thousands of blocks to it.
        if (t.size() > 64 && blockSize < 64)
            continue;
        // Whole, then in two pieces split at every offset: a CR ending the first piece and
        // an LF starting the second are one break, in one block or across two.
        for (const std::size_t cut : cuts) {
            BlockStore store(blockSize, BlockStore::kDefaultCacheBytes, 2);
            append(store, t.substr(0, cut));
            verifyStore(store, t.substr(0, cut));
            append(store, t.substr(cut));
            // With "one\r\ntwo\r\n" cut at 4, the held "one\r" already counts two lines, "one" and
            // "". The LF that comes next must add none.
            verifyStore(store, t);
            // Cut back there, then grown again.
            store.truncate(ByteOffset(static_cast<std::int64_t>(cut)));
            verifyStore(store, t.substr(0, cut));
            append(store, t.substr(cut));
            verifyStore(store, t);
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("block size %1, cut at %2").arg(blockSize).arg(cut)));
        }
    }
}

void TestBlockStore::lineSpanningManyBlocks_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::newRow("7-byte blocks") << 7;
    QTest::newRow("4 KiB blocks") << 4096;
}

void TestBlockStore::lineSpanningManyBlocks()
{
    QFETCH(int, blockSize);
    // A line of 200 blocks between two short ones, with a CR LF on a block edge.
    std::string longLine;
    // The pattern repeats every 16 bytes, so neighbouring 7-byte blocks differ and a block read
    // out of place shows.
    for (int i = 0; longLine.size() < std::size_t(blockSize) * 200; ++i)
        longLine += "0123456789abcdef"[i % 16];
    const std::string text = "first\r\n" + longLine + "\r\nlast";
    BlockStore store(std::size_t(blockSize), BlockStore::kDefaultCacheBytes, 4);
    append(store, text);
    // At 7 bytes the text is 7 + 1400 + 6 = 1413 bytes, which fills 201 blocks; at 4096 it fills
    // 200.
    QVERIFY(store.sealedBlocks() >= 200);
    QCOMPARE(store.lineCount().value, std::int64_t{3});
    QCOMPARE(store.lineStart(LineNumber(1)).value, std::int64_t{7});
    QCOMPARE(store.lineEnd(LineNumber(1)).value, std::int64_t(7 + longLine.size()));
    QCOMPARE(store.longestLine().value, std::int64_t(longLine.size()));
    // Read from any offset, across block edges.
    std::mt19937 random(17);
    for (int i = 0; i < 200; ++i) {
        // Both ends are included, so a read may also start at the CR that ends the long line.
        const std::size_t from = std::uniform_int_distribution<std::size_t>(0, longLine.size())(random);
        const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 3 * std::size_t(blockSize))(random);
        std::string piece(length, '\0');
        const std::size_t got = store.copyOut(ByteOffset(std::int64_t(7 + from)), {piece.data(), piece.size()});
        // A read past the end of the text is cut short: from offset 1407 of 1413, asking for 21
        // bytes gives 6.
        QCOMPARE(got, std::min(length, text.size() - 7 - from));
        piece.resize(got);
        QCOMPARE(piece, text.substr(7 + from, got));
    }
}

void TestBlockStore::randomChunksAndTruncations()
{
    std::mt19937 random(4711);
    // Four of the seven characters are breaks, so CR LF pairs, lone CRs and empty lines are
    // frequent. The array has no terminating NUL, so sizeof is the exact count.
    const char alphabet[] = {'a', 'b', '\r', '\n', '\r', '\n', 'x'};
    std::uniform_int_distribution<std::size_t> pickChar(0, sizeof alphabet - 1);
    std::uniform_int_distribution<std::size_t> pickChunk(0, 12);
    std::uniform_int_distribution<int> pickAction(0, 9);

    for (const std::size_t blockSize : {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{64}}) {
        for (int round = 0; round < 100; ++round) {
            std::string text;
            BlockStore store(blockSize, 1024, static_cast<unsigned>(round % 3));
            for (int step = 0; step < 30; ++step) {
                // About one step in ten truncates. An empty text is appended to instead.
                if (pickAction(random) == 0 && !text.empty()) {
                    // The new length may be 0 or the full size, so emptying the store and a cut
                    // that removes nothing both occur.
                    const std::size_t length = std::uniform_int_distribution<std::size_t>(0, text.size())(random);
                    store.truncate(ByteOffset(static_cast<std::int64_t>(length)));
                    text.resize(length);
                } else {
                    const std::size_t chunk = pickChunk(random);
                    std::string added;
                    for (std::size_t i = 0; i < chunk; ++i)
                        added.push_back(alphabet[pickChar(random)]);
                    append(store, added);
                    text += added;
                }
                verifyStore(store, text);
                if (QTest::currentTestFailed())
                    QFAIL(qPrintable(QStringLiteral("block size %1, round %2, step %3").arg(blockSize).arg(round).arg(step)));
            }
        }
    }
}

void TestBlockStore::cacheStaysWithinItsBound()
{
    // 64 blocks of lines; the cache holds about four of them.
    constexpr std::size_t kBlock = 4096;
    std::string text;
    for (int i = 0; text.size() < 64 * kBlock; ++i)
        text += "line " + std::to_string(i) + (i % 3 == 0 ? "\r\n" : "\n");
    // The capacity is 20480 bytes against at least 262144 of text, so a cache that dropped nothing
    // would pass its bound.
    BlockStore store(kBlock, 4 * kBlock + 4096, 2);
    append(store, text);
    const auto expected = referenceLines(text);
    std::mt19937 random(99);
    std::size_t mostHeld = 0;
    for (int i = 0; i < 2000; ++i) {
        // The highest number is the empty line after the final break, read as zero bytes.
        const auto line = std::uniform_int_distribution<std::int64_t>(0, store.lineCount().value - 1)(random);
        const ByteOffset start = store.lineStart(LineNumber(line));
        std::string bytes(static_cast<std::size_t>((store.lineEnd(LineNumber(line)) - start).value), '\0');
        store.copyOut(start, {bytes.data(), bytes.size()});
        QCOMPARE(QByteArray::fromStdString(bytes), expected[line]);
        // Sampled after each read, so a passing excess is caught even if later reads bring the
        // size down.
        mostHeld = std::max(mostHeld, store.cache().bytes());
    }
    QVERIFY(mostHeld <= store.cache().capacity());
    // Without this, a cache that kept nothing would meet the bound too.
    QVERIFY(store.cache().entries() >= 2);
}

// The test class is declared in a .cpp, so its moc output has to be included here for the slots to
// be found.
QTEST_APPLESS_MAIN(TestBlockStore)
#include "tst_block_store.moc"
