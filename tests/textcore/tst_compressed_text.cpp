// What holding a text in compressed blocks can get wrong: bytes and breaks on block
// edges, appends that seal blocks, a replacement from inside a compressed block, a load
// refused or failing while blocks are with the workers, the memory a refusal or the
// cache leaves counted against the budget, the cache's bound and what a screenful of
// lines decompresses, and the append path's last window reaching back into a
// compressed block. Small blocks put every case on an edge with a few bytes.

#include "block_store.h"
#include "document_lines.h"
#include "memory_byte_source.h"

#include <QtTest>

#include <algorithm>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace lorvane;
using namespace lorvane::textcore;

namespace {

constexpr MemoryBudget kPlenty{ByteCount(std::int64_t{1} << 30)};
constexpr std::size_t kWindow = TextDocument::kVerifyWindow;
constexpr SourceIdentity kFile{7, 4242};
constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();
const std::vector<std::size_t> kBlockSizes = {1, 2, 3, 7, 64, 4096};
constexpr unsigned kWorkerCounts[] = {0, 2};

std::int64_t signedSize(std::size_t n) { return static_cast<std::int64_t>(n); }

QByteArray context(std::size_t blockSize, unsigned workers)
{
    return "block size " + QByteArray::number(static_cast<qulonglong>(blockSize)) + ", workers "
         + QByteArray::number(workers);
}

// Log-like lines of up to 70 bytes, mostly LF, some CR LF and lone CR, cut to `bytes`.
// No '#' or '%' in them: those mark rewritten bytes.
std::string logLines(std::size_t bytes, unsigned seed)
{
    std::mt19937 random(seed);
    std::string text;
    for (int line = 0; text.size() < bytes; ++line) {
        text += "12:00:" + std::to_string(line % 60) + " step " + std::to_string(line) + ' '
              + std::string(random() % 50, static_cast<char>('a' + line % 26));
        const auto kind = random() % 10;
        text += kind == 0 ? "\r\n" : kind == 1 ? "\r" : "\n";
    }
    text.resize(bytes);
    return text;
}

// Lines of letters ending in LF, at most `longest` bytes with it.
std::string shortLines(std::size_t bytes, unsigned seed, std::size_t longest)
{
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < bytes)
        text += std::string(1 + random() % (longest - 1), static_cast<char>('a' + random() % 26)) + '\n';
    text.resize(bytes);
    return text;
}

std::string noise(std::size_t bytes, unsigned seed)
{
    std::mt19937 random(seed);
    std::string text(bytes, '\0');
    for (char& c : text)
        c = static_cast<char>(random());
    return text;
}

// Letters, with a break every 256 bytes counted back from the end; the last line is at
// most 5 bytes, so that what follows it sits in a short line.
std::string filler(std::size_t length)
{
    std::string s;
    for (std::size_t i = 0; i < length; ++i)
        s.push_back((length - i) % 256 == 6 ? '\n' : static_cast<char>('a' + i % 26));
    return s;
}

std::string rewrittenAt(std::string text, std::size_t at)
{
    text[at] = text[at] == '#' ? '%' : '#';
    return text;
}

// Where the lines of the reference split start.
std::vector<std::size_t> referenceStarts(std::string_view text)
{
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        if (text[i] == '\r' || text[i] == '\n')
            starts.push_back(i + 1);
    }
    return starts;
}

qsizetype referenceCounted(std::string_view text)
{
    const bool endsWithBreak = !text.empty() && (text.back() == '\n' || text.back() == '\r');
    return referenceLines(text).size() - (text.empty() || endsWithBreak ? 1 : 0);
}

void compareBytes(std::string_view actual, std::string_view expected)
{
    if (actual == expected)
        return;
    const auto difference = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    QFAIL(qPrintable(QStringLiteral("%1 bytes where %2 were expected; the first difference at %3")
                         .arg(actual.size())
                         .arg(expected.size())
                         .arg(difference.first - actual.begin())));
}

// readLine from every offset of a line (and past its end) into buffers of every size up
// to one past its length (of a long line, a few sizes): it gives the line's bytes there,
// as many as fit, and writes nothing after them.
void verifyReads(const TextDocument& document, LineNumber line, const QByteArray& expected)
{
    constexpr char kUntouched = '\xA5';
    const auto length = static_cast<std::size_t>(expected.size());
    std::string buffer;
    for (std::size_t from = 0; from <= length + 1; ++from) {
        const std::size_t rest = from < length ? length - from : 0;
        std::vector<std::size_t> sizes;
        if (length <= 24) {
            for (std::size_t size = 0; size <= length + 1; ++size)
                sizes.push_back(size);
        } else {
            sizes = {0, 1, 2, 3, 7, rest, rest + 1};
        }
        for (const std::size_t size : sizes) {
            buffer.assign(size + 1, kUntouched);
            const std::size_t got = document.readLine(line, ByteOffset(signedSize(from)), {buffer.data(), size});
            const std::size_t wanted = std::min(size, rest);
            const std::size_t written = std::min(got, size);
            const bool untouched = std::all_of(buffer.begin() + std::ptrdiff_t(written), buffer.end(),
                                               [](char c) { return c == kUntouched; });
            const std::string_view there = from < length ? std::string_view(expected.constData() + from, wanted) : std::string_view();
            if (got != wanted || std::string_view(buffer.data(), written) != there || !untouched)
                QFAIL(qPrintable(QStringLiteral("reading %1 bytes from offset %2 of a line of %3 gave %4 bytes%5")
                                     .arg(size)
                                     .arg(from)
                                     .arg(length)
                                     .arg(got)
                                     .arg(untouched ? QString() : QStringLiteral(", and wrote after them"))));
        }
    }
}

// Everything a view asks of a document, against the reference split of `text`. The lines
// that hold a byte of [nearBegin, nearEnd) (or the empty last line there) are read from
// every offset in pieces of every size as well.
void verifyDocument(const TextDocument& document, std::string_view text, std::size_t nearBegin = 0,
                    std::size_t nearEnd = kUnlimited)
{
    const QList<QByteArray> expected = referenceLines(text);
    const std::vector<std::size_t> starts = referenceStarts(text);
    compareBytes(document.bytes(), text);
    QCOMPARE(document.lineCount().value, expected.size());
    QCOMPARE(document.countedLines().value, referenceCounted(text));
    QCOMPARE(document.longestLine().value, referenceLongest(expected));
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const LineNumber line(i);
        QCOMPARE(document.lineLength(line).value, expected[i].size());
        QCOMPARE(QByteArray::fromStdString(document.lineBytes(line)), expected[i]);
        const std::size_t start = starts[static_cast<std::size_t>(i)];
        const std::size_t end = i + 1 < expected.size() ? starts[static_cast<std::size_t>(i) + 1] : text.size();
        if (start < nearEnd && end >= nearBegin)
            verifyReads(document, line, expected[i]);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("line %1").arg(i)));
    }
}

QList<QByteArray> wholeLoadLines(std::string_view text)
{
    TextDocument fresh(kPlenty, TextDocument::kDefaultBlockSize, 0);
    MemoryByteSource source{std::string(text)};
    fresh.load(source);
    return linesOf(fresh);
}

// What a load that reads only the new bytes reads: the held bytes in the windows, then
// everything after them.
std::int64_t appendPathReads(std::size_t held, std::size_t total)
{
    const std::size_t windows = held <= 2 * kWindow ? held : 2 * kWindow;
    return signedSize(windows + (total - held));
}

// Loads the first `size` bytes of `text` as the same file grown from what the document
// holds, which must be the start of it: through the append path, whose outcome says
// whether the lines changed.
LoadResult growTo(TextDocument& document, std::string_view text, std::size_t size)
{
    const auto held = static_cast<std::size_t>(document.size().value);
    MemoryByteSource source{std::string(text.substr(0, size))};
    source.reportedIdentity = kFile;
    const LoadResult result = document.load(source);
    // Two new bytes or more always make a line or lengthen one; one may leave the lines as they were.
    const bool sameLines = size == held + 1 && referenceLines(text.substr(0, held)) == referenceLines(text.substr(0, size));
    const LoadOutcome expected = held == 0 ? LoadOutcome::Replaced
                               : sameLines ? LoadOutcome::Unchanged
                                           : LoadOutcome::Appended;
    [&] {
        QCOMPARE(result.outcome, expected);
        QCOMPARE(result.consumed.value, signedSize(size));
        QCOMPARE(source.bytesRead, held == 0 ? signedSize(size) : appendPathReads(held, size));
    }();
    return result;
}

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

// Where, in `next`, its lines stop being those of `held` (every break of any kind taken
// as one): the first byte whose folded form differs, or next.size() if next ends first.
std::size_t lineDifference(std::string_view held, std::string_view next)
{
    const auto fold = [](std::string_view text, std::vector<std::size_t>* offsets) {
        std::string folded;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n' && i > 0 && text[i - 1] == '\r')
                continue;
            folded.push_back(text[i] == '\r' ? '\n' : text[i]);
            if (offsets)
                offsets->push_back(i);
        }
        return folded;
    };
    std::vector<std::size_t> offsets;
    const std::string a = fold(held, nullptr);
    const std::string b = fold(next, &offsets);
    const auto at = static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).second - b.begin());
    return at < offsets.size() ? offsets[at] : next.size();
}

} // namespace

class TestCompressedText : public QObject {
    Q_OBJECT
private slots:
    void blockEdges_data();
    void blockEdges();
    void appendsThatSealBlocks_data();
    void appendsThatSealBlocks();
    void replaceFromASealedBlock_data();
    void replaceFromASealedBlock();
    void breakKindsInASealedBlock_data();
    void breakKindsInASealedBlock();
    void refusedPartWay_data();
    void refusedPartWay();
    void cachedBlocksDoNotCrowdOutALoad_data();
    void cachedBlocksDoNotCrowdOutALoad();
    void sourceFailsWhileBlocksAreWithTheWorkers_data();
    void sourceFailsWhileBlocksAreWithTheWorkers();
    void cacheBoundUnderRandomAccess_data();
    void cacheBoundUnderRandomAccess();
    void frameDecompressesOnlyItsBlocks_data();
    void frameDecompressesOnlyItsBlocks();
    void lastWindowAcrossTailAndSealedBlock_data();
    void lastWindowAcrossTailAndSealedBlock();
};

void TestCompressedText::blockEdges_data()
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

void TestCompressedText::blockEdges()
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

void TestCompressedText::appendsThatSealBlocks_data()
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

void TestCompressedText::appendsThatSealBlocks()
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

void TestCompressedText::replaceFromASealedBlock_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("changeAt");    // the byte rewritten
    QTest::addColumn<int>("sizeChange");  // bytes then added at the end, or (negative) cut from it

    for (const int b : {7, 64, 4096}) {
        const auto row = [&](const char* what, int changeAt, int sizeChange) {
            QTest::addRow("%d-byte blocks, %s", b, what) << b << changeAt << sizeChange;
        };
        row("block 3 of 10, grown", 3 * b + b / 2, 5 * b + 3);
        row("block 3 of 10, shrunk", 3 * b + b / 2, -4 * b - 1);
        row("block 3 of 10, same size", 3 * b + b / 2, 0);
        row("first byte of block 3, grown", 3 * b, 3);
        row("last byte of block 3, shrunk", 4 * b - 1, -3);
        row("first byte of the text, grown", 0, b);
        row("in the tail, grown", 10 * b + 1, b);
    }
}

void TestCompressedText::replaceFromASealedBlock()
{
    QFETCH(int, blockSize);
    QFETCH(int, changeAt);
    QFETCH(int, sizeChange);
    const auto block = static_cast<std::size_t>(blockSize);
    const std::string held = logLines(10 * block + block / 2 + 2, 21);
    std::string next = rewrittenAt(held, static_cast<std::size_t>(changeAt));
    if (sizeChange >= 0)
        next += logLines(static_cast<std::size_t>(sizeChange), 22);
    else
        next.resize(next.size() - static_cast<std::size_t>(-sizeChange));

    for (const unsigned workers : kWorkerCounts) {
        for (const std::size_t maxRead : {kUnlimited, std::size_t{5}}) {
            TextDocument document(kPlenty, block, workers);
            MemoryByteSource first(held);
            document.load(first);
            QCOMPARE(document.store().sealedBlocks(), std::size_t{10});
            // A view has read every line: blocks after the difference are in the cache.
            QCOMPARE(linesOf(document), referenceLines(held));

            MemoryByteSource source(next);
            source.maxRead = maxRead;
            const LoadResult result = document.load(source);
            QCOMPARE(result.outcome, LoadOutcome::Replaced);
            QCOMPARE(result.consumed.value, signedSize(next.size()));
            // Every byte once: the compare's up to the difference, then the rest after them.
            QCOMPARE(source.bytesRead, signedSize(next.size()));
            QCOMPARE(document.store().sealedBlocks(), next.size() / block);
            verifyDocument(document, next, std::size_t(changeAt), std::size_t(changeAt) + 1);
            QCOMPARE(linesOf(document), wholeLoadLines(next));
            if (QTest::currentTestFailed())
                QFAIL((context(block, workers) + ", reads of at most " + QByteArray::number(qulonglong(maxRead))).constData());
        }
    }
}

void TestCompressedText::breakKindsInASealedBlock_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<QByteArray>("held");
    QTest::addColumn<QByteArray>("next");

    for (const int b : {7, 64, 4096}) {
        const auto block = static_cast<std::size_t>(b);
        // A break in nearly every 7-byte block.
        std::string lf = shortLines(10 * block + block / 2, 31, std::min<std::size_t>(block, 60));
        // At least one LF inside block 3, between two letters.
        const std::size_t middle = 3 * block + block / 2;
        lf[middle] = '\n';
        lf[middle - 1] = lf[middle + 1] = 'q';
        // The first LF of block 3, away from its edges where the block allows it.
        const auto lfInBlock3 = [&](const std::string& text) {
            const std::size_t at = text.find('\n', 3 * block + (block > 2 ? 1 : 0));
            Q_ASSERT(at != std::string::npos && at < 4 * block);
            return at;
        };
        const auto withCrLf = [&](std::string text) { return text.replace(lfInBlock3(text), 1, "\r\n"); };
        const auto withCr = [&](std::string text) { return text.replace(lfInBlock3(text), 1, "\r"); };
        // A CR LF whose CR ends block 3 and whose LF starts block 4.
        std::string split = lf;
        split[4 * block - 1] = '\r';
        split[4 * block] = '\n';
        std::string splitToLf = split;
        splitToLf.erase(4 * block - 1, 1);
        std::string everyCrLf;
        for (const char c : lf)
            everyCrLf += c == '\n' ? std::string("\r\n") : std::string(1, c);

        const auto row = [&](const char* what, const std::string& held, const std::string& next) {
            QTest::addRow("%d-byte blocks, %s", b, what)
                << b << QByteArray::fromStdString(held) << QByteArray::fromStdString(next);
        };
        row("LF to CR LF in block 3", lf, withCrLf(lf));
        row("CR LF to LF in block 3", withCrLf(lf), lf);
        row("LF to CR in block 3", lf, withCr(lf));
        row("CR LF over blocks 3 and 4 to LF", split, splitToLf);
        row("every LF to CR LF", lf, everyCrLf);
        row("LF to CR LF in block 3, a byte rewritten in block 6", lf, rewrittenAt(withCrLf(lf), 6 * block + 1));
        row("LF to CR LF in block 3, then grown", lf, withCrLf(lf) + "more\n");
    }
}

void TestCompressedText::breakKindsInASealedBlock()
{
    QFETCH(int, blockSize);
    QFETCH(QByteArray, held);
    QFETCH(QByteArray, next);
    const auto block = static_cast<std::size_t>(blockSize);
    const std::string heldText = held.toStdString();
    const std::string nextText = next.toStdString();
    const bool sameLines = referenceLines(heldText) == referenceLines(nextText);
    const auto first = static_cast<std::size_t>(
        std::mismatch(heldText.begin(), heldText.end(), nextText.begin(), nextText.end()).second - nextText.begin());
    QVERIFY(first / block < 10);

    for (const unsigned workers : kWorkerCounts) {
        for (const std::size_t maxRead : {kUnlimited, std::size_t{5}}) {
            TextDocument document(kPlenty, block, workers);
            MemoryByteSource initial(heldText);
            document.load(initial);
            QCOMPARE(linesOf(document), referenceLines(heldText));

            MemoryByteSource source(nextText);
            source.maxRead = maxRead;
            const LoadResult result = document.load(source);
            QCOMPARE(result.consumed.value, next.size());
            if (sameLines) {
                // The held bytes stay, breaks and all, and the source was read once.
                QCOMPARE(result.outcome, LoadOutcome::Unchanged);
                verifyDocument(document, heldText, first, first + 2);
                QCOMPARE(source.bytesRead, next.size());
            } else {
                QCOMPARE(result.outcome, LoadOutcome::Replaced);
                verifyDocument(document, nextText, first, first + 2);
                // Read again from the first byte that differs, and before it no more than
                // the compare needed to find where the lines differ.
                const std::size_t readUnit = std::min(block, maxRead);
                const std::size_t compared = std::min(nextText.size(), lineDifference(heldText, nextText) + readUnit);
                QVERIFY(source.bytesRead >= next.size());
                QVERIFY2(source.bytesRead <= signedSize(compared + (nextText.size() - first)),
                         qPrintable(QStringLiteral("read %1 bytes").arg(source.bytesRead)));
            }
            if (QTest::currentTestFailed())
                QFAIL((context(block, workers) + ", reads of at most " + QByteArray::number(qulonglong(maxRead))).constData());
        }
    }
}

enum RefusedLoad { IntoEmpty, FromADifference, FromABlockEdge, Appending };

void TestCompressedText::refusedPartWay_data()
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

void TestCompressedText::refusedPartWay()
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

void TestCompressedText::cachedBlocksDoNotCrowdOutALoad_data()
{
    QTest::addColumn<int>("blockSize");
    for (const int b : {64, 4096})
        QTest::addRow("%d-byte blocks", b) << b;
}

void TestCompressedText::cachedBlocksDoNotCrowdOutALoad()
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

void TestCompressedText::sourceFailsWhileBlocksAreWithTheWorkers_data()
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

void TestCompressedText::sourceFailsWhileBlocksAreWithTheWorkers()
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

void TestCompressedText::cacheBoundUnderRandomAccess_data()
{
    QTest::addColumn<int>("blockSize");
    for (const int b : {1, 7, 64, 4096})
        QTest::addRow("%d-byte blocks", b) << b;
}

void TestCompressedText::cacheBoundUnderRandomAccess()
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

void TestCompressedText::frameDecompressesOnlyItsBlocks_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<bool>("longLines");
    for (const int b : {64, 4096}) {
        QTest::addRow("%d-byte blocks, log lines", b) << b << false;
        QTest::addRow("%d-byte blocks, some lines longer than a block", b) << b << true;
    }
}

void TestCompressedText::frameDecompressesOnlyItsBlocks()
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

void TestCompressedText::lastWindowAcrossTailAndSealedBlock_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("changeAt");
    QTest::addColumn<bool>("breakKind");  // an LF there turned into a CR, rather than a byte rewritten

    const auto rows = [](int b, int held) {
        const int window = static_cast<int>(kWindow);
        const int tail = held % b;
        Q_ASSERT(held > 2 * window && tail < window);
        const auto row = [&](const char* what, int at, bool breakKind) {
            QTest::addRow("%d-byte blocks, %d in the tail, %s", b, tail, what) << b << held << at << breakKind;
        };
        row("the window's first byte", held - window, false);
        row("the last sealed block's last byte", held - tail - 1, false);
        if (tail > 0)
            row("the held text's last byte", held - 1, false);
        row("a break in the window, before the tail", held - window, true);
        if (tail > 0)
            row("the tail's first byte", held - tail, false);
    };
    rows(4096, 3 * 4096 + 100);
    rows(4096, 3 * 4096);
    rows(6000, 2 * 6000 + 1000);
    rows(64, 200 * 64 + 10);
    rows(7, 1300 * 7 + 3);
}

void TestCompressedText::lastWindowAcrossTailAndSealedBlock()
{
    QFETCH(int, blockSize);
    QFETCH(int, held);
    QFETCH(int, changeAt);
    QFETCH(bool, breakKind);
    const auto block = static_cast<std::size_t>(blockSize);
    const std::string heldText = logLines(std::size_t(held), 91);
    const std::string more = logLines(3000, 92);
    std::string rewritten = heldText;
    if (breakKind) {
        // An LF between two other bytes, so that its CR makes the same lines.
        std::size_t at = std::size_t(changeAt);
        while (rewritten[at] != '\n' || rewritten[at - 1] == '\r' || rewritten[at + 1] == '\n'
               || rewritten[at + 1] == '\r')
            ++at;
        QVERIFY(at < heldText.size() - heldText.size() % block);
        rewritten[at] = '\r';
    } else {
        rewritten = rewrittenAt(rewritten, std::size_t(changeAt));
    }

    for (const unsigned workers : kWorkerCounts) {
        const auto heldDocument = [&](TextDocument& document) {
            MemoryByteSource initial(heldText);
            initial.reportedIdentity = kFile;
            document.load(initial);
            QVERIFY(document.store().sealedBlocks() * block > heldText.size() - kWindow);
        };
        // Grown as it was, the file is appended to...
        TextDocument grown(kPlenty, block, workers);
        heldDocument(grown);
        QCOMPARE(growTo(grown, heldText + more, heldText.size() + more.size()).outcome, LoadOutcome::Appended);
        verifyDocument(grown, heldText + more, heldText.size() - 1, heldText.size() + 1);

        // ...and rewritten in the last window, it is read whole.
        TextDocument document(kPlenty, block, workers);
        heldDocument(document);
        MemoryByteSource source(rewritten + more);
        source.reportedIdentity = kFile;
        QCOMPARE(document.load(source).outcome, LoadOutcome::Replaced);
        QVERIFY(source.bytesRead >= signedSize(rewritten.size() + more.size()));
        verifyDocument(document, rewritten + more, std::size_t(changeAt), std::size_t(changeAt) + 1);
        QCOMPARE(linesOf(document), wholeLoadLines(rewritten + more));
        if (QTest::currentTestFailed())
            QFAIL(context(block, workers).constData());
    }
}

QTEST_APPLESS_MAIN(TestCompressedText)
#include "tst_compressed_text.moc"
