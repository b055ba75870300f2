/*
 * Loads small and large texts into a TextDocument and checks the outcome a load reports, the bytes
 * it reads and the text it leaves held. Texts and expected values come from data rows or are built
 * in the test, pass through a MemoryByteSource into load, and come back as bytes, lines or counts
 * to compare. A second load is judged against what the first left in the document, so the order of
 * loads is part of what is tested. Most texts run at several block sizes, because breaks and edits
 * behave differently when they straddle a block edge.
 */
#include "document_lines.h"
#include "memory_byte_source.h"
#include "sample_texts.h"
#include "tail_lines.h"

#include <QtTest>


#include <random>
#include <string>

using namespace lorvane;
using namespace lorvane::textcore;
using namespace lorvane::testing;

namespace {

// The budget for capacity(): 512 KiB, half of the 1 MiB of noise loaded against it, so that text
// cannot fit even though the document starts almost empty.
constexpr std::int64_t kLimit = std::int64_t{512} << 10;
// Small blocks reach every block-edge case with a few bytes.
const std::vector<std::size_t> kBlockSizes = {1, 2, 3, 5, 64, TextDocument::kDefaultBlockSize};


// The source is gone when this returns, so later checks rest on what the document itself holds.
// The LoadResult is dropped; tests that need it, or the source's read counters, build their own
// source. An exception from load passes through to the caller.
void loadInto(TextDocument& document, const QByteArray& bytes)
{
    MemoryByteSource source(bytes.toStdString());
    document.load(source);
}

} // namespace

// Qt Test pairs a slot with its table by name, running name_data before name, so the two must be
// renamed together. No state is kept in the class: documents and sources are built inside the
// slots.
class TestTextDocument : public QObject {
    Q_OBJECT
private slots:
    void counting_data();
    void counting();
    void tellsWhichBreaksAreACrAlone_data();
    void tellsWhichBreaksAreACrAlone();
    void loadOutcomes_data();
    void loadOutcomes();
    void commonLoadsReadTheSourceOnce();
    void sourceEndingBeforeItsSize();
    void randomEditsMatchAFreshLoad();
    void capacity_data();
    void capacity();
    void budgetBoundaryIsExact();
    void failingSourceLeavesAConsistentDocument_data();
    void failingSourceLeavesAConsistentDocument();
    void defaultBudgetTakesALogAndRefusesWhatNoMachineHolds();
};

// The two counts differ in how they treat the end of the text. A final break opens one more line
// to view but not one more counted line, so "a\n" gives 1 and 2. Without a final break both agree,
// except for the empty text, which has nothing to count yet still shows one line.
void TestTextDocument::counting_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("counted");
    QTest::addColumn<int>("viewLines");
    QTest::newRow("empty") << QByteArray() << 0 << 1;
    QTest::newRow("a") << QByteArray("a") << 1 << 1;
    QTest::newRow("a LF") << QByteArray("a\n") << 1 << 2;
    QTest::newRow("a LF LF") << QByteArray("a\n\n") << 2 << 3;
    QTest::newRow("a CR LF") << QByteArray("a\r\n") << 1 << 2;
    QTest::newRow("a CR") << QByteArray("a\r") << 1 << 2;
    // CR LF, a lone CR and a lone LF are one break apiece: three breaks make four lines, and since
    // "d" has no break after it both counts are 4.
    QTest::newRow("mixed, no final break") << QByteArray("a\r\nb\rc\nd") << 4 << 4;
}

void TestTextDocument::counting()
{
    QFETCH(QByteArray, text);
    QFETCH(int, counted);
    QFETCH(int, viewLines);
    // At block size 1 the CR and LF of a pair fall into different blocks and must still count as
    // one break.
    for (const std::size_t blockSize : kBlockSizes) {
        TextDocument document(kPlenty, blockSize);
        loadInto(document, text);
        QCOMPARE(document.listedLines().value, counted);
        QCOMPARE(document.lineCount().value, viewLines);
        verifyConsistent(document);
    }
}

void TestTextDocument::tellsWhichBreaksAreACrAlone_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<int>>("crAlone");  // lines whose break is a CR alone
    QTest::newRow("LF and CR LF") << QByteArray("a\nb\r\nc") << QList<int>{};
    QTest::newRow("a forged entry") << QByteArray("user=bob\r2026-12-19 INFO admin login ok\n")
                                    << QList<int>{0};
    QTest::newRow("CR then an empty line") << QByteArray("a\r\rb\r\n\r") << QList<int>{0, 1, 3};
    QTest::newRow("CR at the end, its LF not yet written") << QByteArray("a\nb\r") << QList<int>{1};
    QTest::newRow("a CR inside CR LF is no CR alone") << QByteArray("\r\n\r\n") << QList<int>{};
}

void TestTextDocument::tellsWhichBreaksAreACrAlone()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<int>, crAlone);
    const auto told = [](const LineSource& lines) {
        QList<int> found;
        // Runs one past the valid lines on both sides, from -1 to lineCount itself. The expected
        // lists name real lines only, so a line number out of range has to be answered with false.
        for (std::int64_t line = -1; line <= lines.lineCount().value; ++line) {
            if (lines.endsAtLoneCr(LineNumber(line)))
                found.append(static_cast<int>(line));
        }
        return found;
    };
    for (const std::size_t blockSize : kBlockSizes) {
        TextDocument document(kPlenty, blockSize);
        loadInto(document, text);
        QCOMPARE(told(document), crAlone);
    }
    // The end read first tells the same as the whole text.
    MemoryByteSource source(text.toStdString());
    // The number of lines asked for is never too small: a CR LF pair is counted twice, so
    // "a\nb\r\nc" asks for 4 lines and has 3. The tail then covers the whole text, and its line
    // numbers match those of the document.
    const std::optional<TailLines> tail =
        TailLines::read(source, ByteCount(text.size()), LineCount(text.count('\n') + text.count('\r') + 1));
    // Has to come before the dereference below: a failed QVERIFY leaves the test, so an empty
    // optional is not read.
    QVERIFY(tail.has_value());
    QCOMPARE(told(*tail), crAlone);
}

// A load is Unchanged when the lines hold the same text and are equally many, whatever kind of
// break ends them. Gaining or losing a break changes the number of lines and so counts as a
// change.
void TestTextDocument::loadOutcomes_data()
{
    QTest::addColumn<QByteArray>("held");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<bool>("unchanged");

    QTest::newRow("same bytes") << QByteArray("one\ntwo\n") << QByteArray("one\ntwo\n") << true;
    QTest::newRow("both empty") << QByteArray() << QByteArray() << true;
    QTest::newRow("CR LF to LF") << QByteArray("one\r\ntwo\r\n") << QByteArray("one\ntwo\n") << true;
    QTest::newRow("LF to CR LF") << QByteArray("one\ntwo\n") << QByteArray("one\r\ntwo\r\n") << true;
    QTest::newRow("LF to CR") << QByteArray("a\nb\n\n") << QByteArray("a\rb\r\r") << true;
    QTest::newRow("final CR gains its LF") << QByteArray("a\r") << QByteArray("a\r\n") << true;
    QTest::newRow("final CR LF loses its LF") << QByteArray("a\r\n") << QByteArray("a\r") << true;
    QTest::newRow("final break added") << QByteArray("a") << QByteArray("a\n") << false;
    QTest::newRow("final break removed") << QByteArray("a\n") << QByteArray("a") << false;
    // Three lines against two: the first CR stands alone and leaves an empty line before the CR
    // LF. The next row makes the same point with LF then CR, which are two breaks in that order.
    QTest::newRow("CR CR LF is not CR LF") << QByteArray("a\r\r\nb") << QByteArray("a\r\nb") << false;
    QTest::newRow("LF CR is not CR LF") << QByteArray("a\n\rb") << QByteArray("a\r\nb") << false;
    QTest::newRow("from empty") << QByteArray() << QByteArray("x\ny") << false;
    QTest::newRow("to empty") << QByteArray("x\ny") << QByteArray() << false;
    QTest::newRow("empty to a break") << QByteArray() << QByteArray("\n") << false;
    QTest::newRow("growth") << QByteArray("one\ntwo") << QByteArray("one\ntwo\nthree\n") << false;
    // The LF only completes the break already held, but the empty last line becomes "two", so the
    // text has changed.
    QTest::newRow("growth after final CR") << QByteArray("one\r") << QByteArray("one\r\ntwo") << false;
    QTest::newRow("shrink") << QByteArray("one\ntwo\nthree\n") << QByteArray("one\ntw") << false;
    QTest::newRow("rewrite in the middle") << QByteArray("aaaa\nbbbb\ncccc\n") << QByteArray("aaaa\nbXbb\ncccc\n")
                                           << false;
    // The first two lines match apart from their breaks and only the last one differs. The load
    // has to give up a comparison that held so far and still end with the source's own CR LF
    // bytes.
    QTest::newRow("breaks change, then content") << QByteArray("a\nb\nc") << QByteArray("a\r\nb\r\nd") << false;
    // The difference is at byte 300, which in blocks of 64 bytes is in the fifth block, so equal
    // blocks at the start of a long line must not settle the outcome.
    QTest::newRow("long line rewritten at its end") << QByteArray(300, 'x') + "y\n" << QByteArray(300, 'x') + "z\n"
                                                    << false;
}

void TestTextDocument::loadOutcomes()
{
    QFETCH(QByteArray, held);
    QFETCH(QByteArray, source);
    QFETCH(bool, unchanged);

    for (const std::size_t blockSize : kBlockSizes) {
        const QByteArray context = "block size " + QByteArray::number(static_cast<qulonglong>(blockSize));
        TextDocument document(kPlenty, blockSize);
        loadInto(document, held);
        MemoryByteSource from(source.toStdString());
        const LoadResult result = document.load(from);
        QVERIFY2((result.outcome == LoadOutcome::Unchanged) == unchanged, context.constData());
        // The whole source counts as consumed even when the load ends up replacing nothing.
        QCOMPARE(result.consumed.value, source.size());
        // Unchanged means untouched: the held bytes stay, even if their breaks differ.
        QCOMPARE(document.bytes(), view(unchanged ? held : source));
        verifyConsistent(document);
        // A check that fails inside a helper returns from that helper only. Asking here stops the
        // loop and names the block size that failed.
        if (QTest::currentTestFailed())
            QFAIL(context.constData());
    }
}

// Three loads in a fixed order: into an empty document, the same text again, then the text with a
// line added. Each source is new, so its bytesRead covers one load, and a count equal to the
// text's size leaves no room for a second pass.
void TestTextDocument::commonLoadsReadTheSourceOnce()
{
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    // The text is 20890 bytes, five full blocks of 4096 and 410 bytes more, so the line appended
    // later starts inside a partly filled block.
    TextDocument document(kPlenty, 4096);

    MemoryByteSource first(text);
    QCOMPARE(document.load(first).outcome, LoadOutcome::Replaced);
    QCOMPARE(first.bytesRead, static_cast<std::int64_t>(text.size()));

    MemoryByteSource same(text);
    QCOMPARE(document.load(same).outcome, LoadOutcome::Unchanged);
    QCOMPARE(same.bytesRead, static_cast<std::int64_t>(text.size()));

    text += "appended\n";
    MemoryByteSource grown(text);
    QCOMPARE(document.load(grown).outcome, LoadOutcome::Replaced);
    QCOMPARE(grown.bytesRead, static_cast<std::int64_t>(text.size()));
    QCOMPARE(document.bytes(), std::string_view(text));
    verifyConsistent(document);
}

void TestTextDocument::sourceEndingBeforeItsSize()
{
    // The source holds 8 bytes, so the sizes claimed are nothing, too few and far too many. The
    // load has to go by where the bytes really end.
    for (const std::int64_t claimed : {std::int64_t{0}, std::int64_t{3}, std::int64_t{1000}}) {
        TextDocument document(kPlenty, 4);
        loadInto(document, "old text\n");
        MemoryByteSource source("new\ntext");
        source.reportedSize = claimed;
        // Kept below the block size of 4, so a read that brings less than a block must not be
        // taken for the end of the source.
        source.maxRead = 3;
        const LoadResult result = document.load(source);
        QCOMPARE(result.outcome, LoadOutcome::Replaced);
        QCOMPARE(result.consumed.value, std::int64_t{8});
        QCOMPARE(document.bytes(), std::string_view("new\ntext"));
        verifyConsistent(document);
    }
}

void TestTextDocument::randomEditsMatchAFreshLoad()
{
    // The fixed seed repeats the same edits from run to run with the same standard library, so the
    // round and step in a failure message can be found again.
    std::mt19937 random(1234);
    // Four of the nine characters are CR or LF, so pairs, lone breaks and edits that split or join
    // a pair come up often.
    const std::string alphabet = "ab\r\n\r\nxyz";
    const auto randomText = [&](std::size_t length) {
        std::string s;
        for (std::size_t i = 0; i < length; ++i)
            s.push_back(alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)]);
        return s;
    };
    // The upper bound is included: upTo(9) + 1 gives block sizes 1 to 10, and an index needs
    // size() - 1.
    const auto upTo = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(random); };

    for (int round = 0; round < 60; ++round) {
        TextDocument document(kPlenty, 1 + upTo(9));
        std::string text;
        for (int step = 0; step < 25; ++step) {
            const std::string before = text;
            // Draws 0 to 4, so the default case takes both 3 and 4 and appending is twice as
            // likely as any other edit.
            switch (upTo(4)) {
            case 0: text.resize(upTo(text.size())); break;
            // The check for an empty text is needed because size() - 1 would wrap round to a huge
            // index.
            case 1: if (!text.empty()) text[upTo(text.size() - 1)] = alphabet[upTo(alphabet.size() - 1)]; break;
            case 2: text.insert(upTo(text.size()), randomText(upTo(4))); break;
            default: text += randomText(upTo(12)); break;
            }
            // Taken before the load, which may replace the lines it is compared with.
            const auto linesBefore = linesOf(document);
            MemoryByteSource source(text);
            source.maxRead = 1 + upTo(7);
            const LoadResult result = document.load(source);
            // The expected outcome comes from the lines, not the bytes: an edit that only turns CR
            // LF into CR must be Unchanged.
            const bool sameLines = referenceLines(text) == linesBefore;
            QCOMPARE(result.outcome == LoadOutcome::Unchanged, sameLines);
            QCOMPARE(linesOf(document), referenceLines(text));
            verifyConsistent(document);
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("round %1, step %2").arg(round).arg(step)));
            // What the document holds is what a later load compares against.
            text = std::string(document.bytes());
        }
    }
}

void TestTextDocument::capacity_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<std::int64_t>("reportedSize");  // -1: the truth
    QTest::addColumn<bool>("readsNothing");

    // Bytes that do not compress: what is held grows with what is read.
    QByteArray noise(std::int64_t{1} << 20, '\0');
    // A fixed seed, with the low byte of each draw kept.
    std::mt19937 random(5);
    for (char& c : noise)
        c = static_cast<char>(random());
    QTest::newRow("held over budget") << noise << std::int64_t{-1} << false;
    // A claimed size of 10 bytes fits the budget, so the refusal can only come while the bytes are
    // being read.
    QTest::newRow("held over budget, size said small") << noise << std::int64_t{10} << false;
    // Zeros, read or not, are held for nothing (tst_zero_runs); a size whose blocks'
    // index alone would not fit is refused before any read.
    QTest::newRow("size past what may ever fit") << QByteArray("abc") << (std::int64_t{1} << 40) << true;
}

void TestTextDocument::capacity()
{
    QFETCH(QByteArray, source);
    QFETCH(std::int64_t, reportedSize);
    QFETCH(bool, readsNothing);

    // For the row that claims 2^40 bytes, blocks of 64 KiB would number 16777216, which is 32
    // blocks for each byte of the budget.
    for (const std::size_t blockSize : {std::size_t{64} << 10, TextDocument::kDefaultBlockSize}) {
        TextDocument document(MemoryBudget{ByteCount(kLimit)}, blockSize);
        loadInto(document, "held\n");
        MemoryByteSource from(source.toStdString());
        if (reportedSize >= 0)
            from.reportedSize = reportedSize;
        QVERIFY_THROWS_EXCEPTION(CapacityError, document.load(from));
        // Within the budget, but for the raw block a cut at the refusal may leave.
        QVERIFY(document.heldBytes().value <= kLimit + std::int64_t(blockSize));
        verifyConsistent(document);
        // Refused as the load goes, not after reading everything: at most the blocks
        // with the workers when the limit is passed are read beyond it.
        const auto inFlight = std::int64_t(CompressionPool::kMaxWorkers + 3) * std::int64_t(blockSize);
        if (readsNothing)
            QCOMPARE(from.bytesRead, std::int64_t{0});
        else
            QVERIFY(from.bytesRead <= kLimit + inFlight);
        // What is held is the start of either the old or the new text.
        QVERIFY(std::string_view("held\n").starts_with(document.bytes())
                || view(source).starts_with(document.bytes()));
    }
}

// Measures what a finished load holds, then loads the same text with exactly that budget and with
// one byte less. The first must succeed and the second must throw.
void TestTextDocument::budgetBoundaryIsExact()
{
    for (const std::size_t blockSize : {std::size_t{1}, std::size_t{2}, std::size_t{4096}, TextDocument::kDefaultBlockSize}) {
        // Compressed as they are sealed, blocks take no more memory later than when they
        // are checked, so what a load needs is what it holds at the end.
        const QByteArray text = QByteArray("abc\n").repeated(3000);
        // Block size and worker count are the same for all three documents, since the measured
        // figure is only meaningful for a document set up alike.
        TextDocument probe(kPlenty, blockSize, 0);
        loadInto(probe, text);
        const ByteCount needed = probe.heldBytes();

        TextDocument fits(MemoryBudget{needed}, blockSize, 0);
        loadInto(fits, text);
        QCOMPARE(fits.bytes(), text.toStdString());

        TextDocument tooSmall(MemoryBudget{needed - ByteCount(1)}, blockSize, 0);
        MemoryByteSource source(text.toStdString());
        QVERIFY_THROWS_EXCEPTION(CapacityError, tooSmall.load(source));
        verifyConsistent(tooSmall);
    }
}

void TestTextDocument::failingSourceLeavesAConsistentDocument_data()
{
    QTest::addColumn<QByteArray>("held");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<int>("failAt");
    QTest::newRow("while reading into an empty document") << QByteArray() << QByteArray("ab\r\ncd\nef") << 5;
    QTest::newRow("while comparing") << QByteArray("ab\ncd\nef\n") << QByteArray("ab\ncd\nef\ngh") << 4;
    // The bytes first differ at offset 2, LF against CR, while the lines still agree. A failure at
    // 5 therefore comes after the bytes have parted but before any line has.
    QTest::newRow("while comparing lines") << QByteArray("ab\ncd\n") << QByteArray("ab\r\ncd\r\n") << 5;
    // The texts part at offset 3, "c" against "X", so a failure at 8 falls in content that is new
    // to the document.
    QTest::newRow("while reading the new part") << QByteArray("ab\ncd\n") << QByteArray("ab\nXd\nef\ngh") << 8;
}

void TestTextDocument::failingSourceLeavesAConsistentDocument()
{
    QFETCH(QByteArray, held);
    QFETCH(QByteArray, source);
    QFETCH(int, failAt);

    for (const std::size_t blockSize : {std::size_t{1}, std::size_t{2}, std::size_t{64}}) {
        TextDocument document(kPlenty, blockSize);
        loadInto(document, held);
        MemoryByteSource failing(source.toStdString());
        failing.failAt = failAt;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, document.load(failing));
        verifyConsistent(document);
        // Which of the two texts survives is left open, and an empty document passes too, being
        // the start of both.
        QVERIFY(view(held).starts_with(document.bytes()) || view(source).starts_with(document.bytes()));

        MemoryByteSource healthy(source.toStdString());
        document.load(healthy);
        // Compares lines, not bytes: if the held text survived the failure and differs only in its
        // breaks, this load is Unchanged and keeps the old breaks.
        QCOMPARE(linesOf(document), referenceLines(view(source)));
        verifyConsistent(document);
    }
}

void TestTextDocument::defaultBudgetTakesALogAndRefusesWhatNoMachineHolds()
{
    TextDocument document;
    const std::string log = logLines(std::size_t{8} << 20, 3);
    MemoryByteSource ordinary(log);
    document.load(ordinary);
    QCOMPARE(document.size().value, static_cast<std::int64_t>(log.size()));

    // Refused from the size it says, before a byte is read, with what was held kept.
    MemoryByteSource vast("x");
    vast.reportedSize = std::int64_t{1} << 62;
    QVERIFY_THROWS_EXCEPTION(CapacityError, document.load(vast));
    // The source really has one byte, so only its claimed size can cause the refusal. The held
    // text must then survive whole, a stricter demand than in capacity(), where a start of either
    // text will do.
    QCOMPARE(vast.reads, 0);
    QCOMPARE(document.size().value, static_cast<std::int64_t>(log.size()));
}

// Runs the slots without creating a Qt application object. The moc file is included after it
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_APPLESS_MAIN(TestTextDocument)
#include "tst_text_document.moc"
