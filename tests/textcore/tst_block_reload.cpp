// Loads of a text rewritten here and there: the blocks that differ are replaced in
// place, the line index stays that of the new bytes, the file is read once, and the
// document says where its lines began to change. A grown file is compared in one more
// piece of its blocks a load, in turn.

#include "compressed_text_support.h"

#include <QtTest>

#include <algorithm>
#include <random>
#include <string>

using namespace lorvane;
using namespace lorvane::textcore;
using namespace lorvane::testing;

namespace {

constexpr std::size_t kBlock = 16;

// Lines "line N" with LF, and a CR LF pair whose CR ends block 4 (bytes 79 and 80).
std::string heldText()
{
    std::string text;
    for (int i = 0; text.size() < 40 * kBlock; ++i)
        text += "line " + std::to_string(i) + (i % 5 == 4 ? "\r\n" : "\n");
    text.resize(40 * kBlock + 5);
    text.replace(5 * kBlock - 3, 4, "ab\r\n");
    return text;
}

enum Edit {
    FirstBlockCounter, MiddleByte, LastSealedByte, TailByte, BreakMadeLetter, LetterMadeBreak,
    LineStartMoved, LineInsertedInBlock, LineRemovedInBlock, CrOfEdgePairMadeLetter, LfOfEdgePairMadeLetter,
    CrOfEdgePairMadeLf, TwoBlocksApart, ShorterToo, LongerToo, EveryBlock, TextMoved,
};

std::string edited(std::string text, int edit)
{
    const auto at = [](std::size_t block, std::size_t offset) { return block * kBlock + offset; };
    switch (edit) {
    case FirstBlockCounter: text[5] = '9'; break;
    case MiddleByte: text[at(20, 7)] = '#'; break;
    case LastSealedByte: text[at(39, 15)] = '#'; break;
    case TailByte: text[at(40, 2)] = '#'; break;
    case BreakMadeLetter: text[text.find('\n', at(12, 0))] = '#'; break;
    case LetterMadeBreak: text[at(12, 3)] = '\n'; break;
    case LineStartMoved: {
        const std::size_t lf = text.find('\n', at(15, 0));
        std::swap(text[lf], text[lf - 2]);
        break;
    }
    case LineInsertedInBlock: text[at(18, 2)] = '\n'; text[at(18, 5)] = '\r'; break;
    case LineRemovedInBlock: {
        const std::size_t lf = text.find('\n', at(22, 0));
        text[lf] = '#';
        text[text.find('\n', lf)] = '%';
        break;
    }
    case CrOfEdgePairMadeLetter: text[at(5, 0) - 1] = '#'; break;
    case LfOfEdgePairMadeLetter: text[at(5, 0)] = '#'; break;
    case CrOfEdgePairMadeLf: text[at(5, 0) - 1] = '\n'; break;
    case TwoBlocksApart: text[at(3, 1)] = '#'; text[at(30, 9)] = '%'; break;
    case ShorterToo: text[at(6, 1)] = '#'; text.resize(at(25, 9)); break;
    case LongerToo: text[at(6, 1)] = '#'; text += "more\nand more\r\n"; break;
    case EveryBlock: std::replace(text.begin(), text.end(), 'i', '#'); break;
    case TextMoved: text.insert(at(9, 4), "an inserted line\n"); break;
    default: break;
    }
    return text;
}

// The line a byte is in, a line starting at it included, and how far into it the byte is.
TextChange::Place placeAt(std::string_view text, std::size_t first)
{
    const std::vector<std::size_t> starts = referenceStarts(text);
    const auto line = std::upper_bound(starts.begin(), starts.end(), first) - starts.begin() - 1;
    return {LineNumber(line), ByteCount(signedSize(first - starts[static_cast<std::size_t>(line)]))};
}

// What the change says is kept reads as it did: whole lines and the starts of lines.
void verifyKept(const TextChange& change, std::string_view before, std::string_view after)
{
    const QList<QByteArray> old = referenceLines(before);
    const QList<QByteArray> now = referenceLines(after);
    for (qsizetype line = 0; line < old.size(); ++line) {
        const QByteArray& held = old[line];
        for (const qsizetype byte : {qsizetype{0}, held.size() / 2, held.size()}) {
            if (!change.keeps(LineNumber(line), ByteOffset(byte)))
                continue;
            QVERIFY2(line < now.size() && now[line].left(byte) == held.left(byte),
                     qPrintable(QStringLiteral("line %1 kept to byte %2").arg(line).arg(byte)));
        }
    }
}

} // namespace

class TestBlockReload : public QObject {
    Q_OBJECT
private slots:
    void replacesWhatDiffers_data();
    void replacesWhatDiffers();
    void grownFileIsComparedABlockALoad_data();
    void grownFileIsComparedABlockALoad();
    void blocksOfSeveralPiecesAreComparedAPieceALoad_data();
    void blocksOfSeveralPiecesAreComparedAPieceALoad();
    void revisionCountsChanges();
    void randomRewritesMatchAFreshLoad();
};

void TestBlockReload::replacesWhatDiffers_data()
{
    QTest::addColumn<int>("edit");
    QTest::addColumn<bool>("sameFile");
    // Every byte read once, but for a block read on to find where the lines differ:
    // nothing read again after a difference.
    QTest::addColumn<bool>("readOnce");
    QTest::newRow("a counter in the first block") << +FirstBlockCounter << true << true;
    QTest::newRow("a byte in a middle block") << +MiddleByte << true << true;
    QTest::newRow("a byte in a middle block, of another file") << +MiddleByte << false << true;
    QTest::newRow("the last sealed block's last byte") << +LastSealedByte << true << true;
    QTest::newRow("a byte in the tail") << +TailByte << true << true;
    QTest::newRow("a line break made a letter") << +BreakMadeLetter << true << true;
    QTest::newRow("a letter made a line break") << +LetterMadeBreak << true << true;
    QTest::newRow("a line start moved in its block") << +LineStartMoved << true << true;
    QTest::newRow("a line inserted within a block") << +LineInsertedInBlock << true << true;
    QTest::newRow("a line removed within a block") << +LineRemovedInBlock << true << true;
    QTest::newRow("the CR of a CR LF across a block edge made a letter") << +CrOfEdgePairMadeLetter << true << true;
    QTest::newRow("the LF of a CR LF across a block edge made a letter") << +LfOfEdgePairMadeLetter << true << true;
    QTest::newRow("the CR of a CR LF across a block edge made an LF") << +CrOfEdgePairMadeLf << true << true;
    QTest::newRow("two blocks far apart") << +TwoBlocksApart << true << true;
    QTest::newRow("a block, and the file shorter") << +ShorterToo << true << true;
    // (Read whole in the spans first: it is shorter than two of them.)
    QTest::newRow("a block, and the file longer") << +LongerToo << true << false;
    QTest::newRow("every block") << +EveryBlock << true << false;
    QTest::newRow("a line inserted: the rest moved") << +TextMoved << true << false;
}

void TestBlockReload::replacesWhatDiffers()
{
    QFETCH(int, edit);
    QFETCH(bool, sameFile);
    QFETCH(bool, readOnce);
    const std::string held = heldText();
    const std::string next = edited(held, edit);
    QVERIFY(next != held);
    const auto first = static_cast<std::size_t>(
        std::mismatch(held.begin(), held.end(), next.begin(), next.end()).first - held.begin());
    const TextChange::Place expected = placeAt(held, first);

    for (const unsigned workers : kWorkerCounts) {
        TextDocument fresh(kPlenty, kBlock, workers);
        MemoryByteSource freshSource(next);
        fresh.load(freshSource);

        TextDocument document(kPlenty, kBlock, workers);
        MemoryByteSource initial = fileSource(held);
        document.load(initial);
        // Lines read before the load, so that their blocks are in the cache.
        for (std::int64_t line = 0; line < document.lineCount().value; line += 7)
            (void)document.lineBytes(LineNumber(line));
        const std::uint64_t revision = document.revision();

        MemoryByteSource source(next);
        if (sameFile)
            source.reportedIdentity = kFile;
        const LoadResult result = document.load(source);
        QCOMPARE(result.outcome, LoadOutcome::Replaced);
        QCOMPARE(result.consumed.value, signedSize(next.size()));
        compareBytes(document.bytes(), next);
        verifyConsistent(document);
        QCOMPARE(linesOf(document), linesOf(fresh));
        QCOMPARE(document.listedLines(), fresh.listedLines());
        QCOMPARE(document.longestLine(), fresh.longestLine());
        verifyDocument(document, next, first, first + 2 * kBlock);
        QVERIFY(source.bytesRead >= signedSize(next.size()));
        if (readOnce)
            QVERIFY2(source.bytesRead <= signedSize(next.size() + kBlock), qPrintable(QString::number(source.bytesRead)));
        QCOMPARE(document.revision(), revision + 1);
        if (!sameFile) {
            QVERIFY(document.lastChange().everything());
        } else {
            QCOMPARE(document.lastChange().first.line, expected.line);
            QCOMPARE(document.lastChange().first.kept, expected.kept);
            verifyKept(document.lastChange(), held, next);
        }
        // A block holding as many lines as before: the lines after it are kept.
        if (edit == FirstBlockCounter || edit == LongerToo)
            QVERIFY(document.lastChange().resumes < LineNumber(0) + fresh.lineCount());

        // And the document goes on from there as a fresh one does.
        MemoryByteSource grown = fileSource(next + "after\r\n");
        document.load(grown);
        verifyConsistent(document);
        compareBytes(document.bytes(), grown.bytes);
        if (QTest::currentTestFailed())
            QFAIL(context(kBlock, workers).constData());
    }
}

void TestBlockReload::grownFileIsComparedABlockALoad_data()
{
    QTest::addColumn<int>("block");  // the block rewritten
    QTest::addRow("the first block past the first span") << 9;
    QTest::addRow("a middle block") << 20;
    QTest::addRow("the last block before the last span") << 30;
}

// A rewrite between the check spans of a file that only grows is found by the
// load that compares its block, and not before: one block a load, from the first on.
void TestBlockReload::grownFileIsComparedABlockALoad()
{
    QFETCH(int, block);
    constexpr std::size_t kSize = 512;  // 40 blocks: the spans cover blocks 0-7 and 32-39
    static_assert(2 * CheckSpans::kSpan < 24 * kSize);
    std::string text = logLines(40 * kSize + 100, 11, {"\n"});
    TextDocument document(kPlenty, kSize, 0);
    MemoryByteSource initial = fileSource(text);
    document.load(initial);
    const std::string held = text;
    const std::size_t at = static_cast<std::size_t>(block) * kSize + 200;
    text = rewrittenAt(text, at);
    for (int load = 0; load <= block; ++load) {
        text += "appended " + std::to_string(load) + '\n';
        MemoryByteSource source = fileSource(text);
        const LoadResult result = document.load(source);
        if (load < block) {
            QCOMPARE(result.outcome, LoadOutcome::Appended);
            QCOMPARE(document.bytes()[at], held[at]);
        } else {
            QCOMPARE(result.outcome, LoadOutcome::Replaced);
            QCOMPARE(document.lastChange().first.line, placeAt(held, at).line);
            verifyKept(document.lastChange(), held, text);
        }
        QCOMPARE(document.size().value, signedSize(text.size()));
    }
    compareBytes(document.bytes(), text);
    verifyConsistent(document);
}

void TestBlockReload::blocksOfSeveralPiecesAreComparedAPieceALoad_data()
{
    constexpr std::size_t kPiece = TextDocument::kComparedPerLoad;
    QTest::addColumn<int>("block");
    QTest::addColumn<qsizetype>("offset");     // in the block
    QTest::addColumn<int>("rewrittenBefore");  // the load
    QTest::addColumn<int>("foundBy");
    // 12 blocks of 4 pieces: load n compares piece n % 48, a block's hash is known at its last.
    QTest::addRow("the first block's second piece") << 0 << qsizetype(kPiece + 100) << 0 << 3;
    QTest::addRow("a middle block's first piece") << 5 << qsizetype(100) << 0 << 23;
    QTest::addRow("the last sealed block's last byte") << 11 << qsizetype(4 * kPiece - 1) << 0 << 47;
    QTest::addRow("a piece compared already in its block's round: the next round") << 5 << qsizetype(100) << 21 << 71;
}

// A block longer than what a load compares is hashed over as many loads as it has pieces,
// each load reading one of them; a rewrite is found by the load that ends its block's hash.
void TestBlockReload::blocksOfSeveralPiecesAreComparedAPieceALoad()
{
    QFETCH(int, block);
    QFETCH(qsizetype, offset);
    QFETCH(int, rewrittenBefore);
    QFETCH(int, foundBy);
    constexpr std::size_t kSize = 4 * TextDocument::kComparedPerLoad;
    std::string text = logLines(12 * kSize + 20000, 12, {"\n"});
    TextDocument document(kPlenty, kSize, 0);
    MemoryByteSource initial = fileSource(text);
    document.load(initial);
    const std::string held = text;
    const std::size_t at = static_cast<std::size_t>(block) * kSize + static_cast<std::size_t>(offset);
    for (int load = 0; load <= foundBy; ++load) {
        if (load == rewrittenBefore)
            text = rewrittenAt(text, at);
        const std::size_t before = text.size();
        text += "appended " + std::to_string(load) + '\n';
        MemoryByteSource source = fileSource(text);
        const LoadResult result = document.load(source);
        const QByteArray context = "load " + QByteArray::number(load);
        if (load < foundBy) {
            QVERIFY2(result.outcome == LoadOutcome::Appended, context.constData());
            QVERIFY2(source.bytesRead == appendPathReads(before, text.size(), kSize), context.constData());
            QCOMPARE(document.bytes()[at], held[at]);
        } else {
            QCOMPARE(result.outcome, LoadOutcome::Replaced);
            QCOMPARE(document.lastChange().first.line, placeAt(held, at).line);
        }
    }
    compareBytes(document.bytes(), text);
    verifyConsistent(document);
}

void TestBlockReload::revisionCountsChanges()
{
    TextDocument document(kPlenty, kBlock, 0);
    QCOMPARE(document.revision(), std::uint64_t{0});
    MemoryByteSource empty;
    document.load(empty);
    QCOMPARE(document.revision(), std::uint64_t{0});

    const std::string held = heldText();
    MemoryByteSource first = fileSource(held);
    document.load(first);
    QCOMPARE(document.revision(), std::uint64_t{1});
    QVERIFY(document.lastChange().everything());

    // The same lines, their breaks of another kind: nothing changed.
    std::string otherBreaks = held;
    std::size_t lf = otherBreaks.find('\n', 100);
    while (otherBreaks[lf - 1] == '\r')
        lf = otherBreaks.find('\n', lf + 1);
    otherBreaks.replace(lf, 1, "\r\n");
    MemoryByteSource same = fileSource(otherBreaks);
    QCOMPARE(document.load(same).outcome, LoadOutcome::Unchanged);
    QCOMPARE(document.revision(), std::uint64_t{1});

    // Appended: the last line held keeps the bytes it had.
    const LineNumber last = LineNumber(0) + document.lineCount() - LineCount(1);
    const ByteCount lastLength = document.lineLength(last);
    MemoryByteSource grown = fileSource(held + "more\n");
    QCOMPARE(document.load(grown).outcome, LoadOutcome::Appended);
    QCOMPARE(document.revision(), std::uint64_t{2});
    QCOMPARE(document.lastChange().first.line, last);
    QCOMPARE(document.lastChange().first.kept, lastLength);
    QVERIFY(!document.lastChange().everything());

    // A failed load counts as a change of everything.
    MemoryByteSource failing(held);
    failing.failAt = 3;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, document.load(failing));
    QCOMPARE(document.revision(), std::uint64_t{3});
    QVERIFY(document.lastChange().everything());
}

// Bytes of a few kinds rewritten at random places, with blocks down to a byte: breaks of
// every kind land on every block edge, on both sides.
void TestBlockReload::randomRewritesMatchAFreshLoad()
{
    std::mt19937 random(20261219);
    const auto upTo = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(random); };
    const std::string alphabet = "ab\r\n\n\r";
    for (int round = 0; round < 60; ++round) {
        const std::size_t blockSize = std::size_t{1} + upTo(round < 20 ? 3 : 40);
        TextDocument document(kPlenty, blockSize, round % 2 == 0 ? 0 : 2);
        std::string text;
        for (std::size_t i = 0, n = 20 + upTo(300); i < n; ++i)
            text.push_back(alphabet[upTo(alphabet.size() - 1)]);
        MemoryByteSource initial = fileSource(text);
        document.load(initial);
        for (int step = 0; step < 12; ++step) {
            const std::string previous = document.bytes();
            for (std::size_t k = 0, n = 1 + upTo(3); k < n && !text.empty(); ++k)
                text[upTo(text.size() - 1)] = alphabet[upTo(alphabet.size() - 1)];
            if (upTo(3) == 0)
                text.resize(upTo(text.size() + 20), 'z');
            MemoryByteSource source = fileSource(text);
            source.maxRead = 1 + upTo(2 * blockSize);
            const LoadResult result = document.load(source);
            const std::string before = previous;
            if (result.outcome != LoadOutcome::Unchanged) {
                compareBytes(document.bytes(), text);
                verifyKept(document.lastChange(), before, text);
            }
            else
                QCOMPARE(referenceLines(document.bytes()), referenceLines(text));
            verifyConsistent(document);
            QCOMPARE(document.listedLines().value, signedSize(static_cast<std::size_t>(referenceListed(document.bytes()))));
            text = document.bytes();
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("round %1, step %2, %3").arg(round).arg(step).arg(context(blockSize, 0).constData())));
        }
    }
}

QTEST_GUILESS_MAIN(TestBlockReload)
#include "tst_block_reload.moc"
