/*
 * Checks when loading a grown file may read only its new bytes, and that the result equals a whole
 * load. Most tests load a held text into a document, then load a second source into the same
 * document and compare outcome, lines and bytes. The source's count of bytes read tells which path
 * was taken, since lines alone would look the same either way. Other cases cover what must rule
 * the short path out: a changed span, another or unknown identity, no growth, a failed load
 * before, or held bytes whose breaks differ from the file's.
 */
#include "document_lines.h"
#include "memory_byte_source.h"
#include "sample_texts.h"

#include <QtTest>

#include <random>
#include <string>

using namespace lorvane;
using namespace lorvane::textcore;
using namespace lorvane::testing;

// Lets a QtTest table column hold a LoadOutcome, which addColumn and QFETCH below pass through
// Qt's meta-type system.
Q_DECLARE_METATYPE(lorvane::textcore::LoadOutcome)

namespace {

constexpr std::size_t kSpan = CheckSpans::kSpan;

// Unscoped, so that a unary + or int() turns a value into the int the table columns are declared
// with; QtTest checks the type of each value streamed into a row.
enum Identity { Unknown, SameFile, OtherFile };

// Takes the int a table row holds. Unknown, like any other value, gives nullopt: a source that
// cannot say which file it is.
std::optional<SourceIdentity> identityOf(int which)
{
    switch (which) {
    case SameFile: return kFile;
    case OtherFile: return kOtherFile;
    default: return std::nullopt;
    }
}

// Log-like lines, mostly LF, some CR LF and lone CR, so that every break kind sits at
// some span edge in one text or another.
QByteArray logText(std::size_t bytes, unsigned seed)
{
    return QByteArray::fromStdString(logLines(bytes, seed));
}

// Long enough that a span at each end leaves a wide middle: byte n / 2 lies about three spans in,
// outside both. The rows that rewrite the middle byte depend on this.
constexpr std::size_t kBaseBytes = 6 * kSpan;
const QByteArray kBase = logText(kBaseBytes, 1);

} // namespace

// QtTest runs each private slot as a test, and a slot with the suffix _data fills the table for
// the slot of the same name, which then runs once per row. The two names have to stay paired.
class TestAppendLoad : public QObject {
    Q_OBJECT
private slots:
    void matchesAWholeLoad_data();
    void matchesAWholeLoad();
    void breakKindsOnlyChangeThenGrowthReadsEverything_data();
    void breakKindsOnlyChangeThenGrowthReadsEverything();
    void failedAppendMakesTheNextLoadReadEverything_data();
    void failedAppendMakesTheNextLoadReadEverything();
    void lfCompletingACrChangesNoLine();
    void onlyAnAppendIsTakenWithoutAComparison_data();
    void onlyAnAppendIsTakenWithoutAComparison();
    void randomChunksMatchAWholeLoad();
};

// Each row streams its values in the order of the addColumn calls, so a new column needs a value
// at the same place in every row.
void TestAppendLoad::matchesAWholeLoad_data()
{
    QTest::addColumn<QByteArray>("held");
    QTest::addColumn<int>("heldIdentity");
    QTest::addColumn<QByteArray>("next");
    QTest::addColumn<int>("nextIdentity");
    QTest::addColumn<LoadOutcome>("outcome");
    QTest::addColumn<bool>("appendOnly");
    // The bytes whose lines the document must show: `next` unless this is empty.
    QTest::addColumn<QByteArray>("shown");

    const QByteArray more = logText(3000, 2);
    // Stops in the middle of a word, so the held text ends in a line without a break that new
    // bytes must extend, not follow.
    const QByteArray partial = kBase + "2026-12-18 10:01:00 WARN [net] retr";
    const QByteArray cr = kBase + "ends with a CR\r";
    const QByteArray small = logText(kSpan, 3);
    const auto n = kBase.size();

    QTest::newRow("plain growth") << kBase << +SameFile << kBase + more << +SameFile << LoadOutcome::Appended << true
                         << QByteArray();
    QTest::newRow("partial last line completed") << partial << +SameFile << partial + "ying in 5 s\nnext line\n" << +SameFile
                                        << LoadOutcome::Appended << true << QByteArray();
    QTest::newRow("partial last line grows, no break") << partial << +SameFile << partial + "ying" << +SameFile
                                              << LoadOutcome::Appended << true << QByteArray();
    QTest::newRow("CR at the end, LF first in the new bytes") << cr << +SameFile << cr + "\nnext\r\n" << +SameFile
                                                     << LoadOutcome::Appended << true << QByteArray();
    // The CR had already ended its line and the text after it was an empty last line. The LF joins
    // that CR into one break, so the lines stay the same and the outcome is Unchanged, though the
    // document gains a byte.
    QTest::newRow("CR at the end, only its LF new") << cr << +SameFile << cr + "\n" << +SameFile << LoadOutcome::Unchanged
                                           << true << QByteArray();
    // The first LF belongs to the held CR; the second ends an empty line. One line more than
    // before, hence Appended where the row above is Unchanged.
    QTest::newRow("CR at the end, its LF and an empty line") << cr << +SameFile << cr + "\n\n" << +SameFile
                                                    << LoadOutcome::Appended << true << QByteArray();
    // A CR does not pair with a CR: the new one ends an empty line of its own.
    QTest::newRow("CR at the end, another CR") << cr << +SameFile << cr + "\r" << +SameFile << LoadOutcome::Appended << true
                                      << QByteArray();
    QTest::newRow("short text grows") << small << +SameFile << small + more << +SameFile << LoadOutcome::Appended << true
                             << QByteArray();
    // Between one and two spans the span is the whole text, read together with a
    // read-ahead's worth of new bytes.
    const QByteArray underTwoSpans = logText(2 * kSpan - 100, 4);
    QTest::newRow("text under two spans grows by more than the read-ahead")
        << underTwoSpans << +SameFile << underTwoSpans + logText(CheckSpans::kReadAhead + 5000, 5) << +SameFile
        << LoadOutcome::Appended << true << QByteArray();
    // Held and next are equal here, which makes the test report a size 5000 bytes too large. The
    // load goes down the append path, finds no new byte and has to leave the lines alone.
    QTest::newRow("announces growth it does not have") << kBase << +SameFile << kBase << +SameFile << LoadOutcome::Unchanged
                                              << true << QByteArray();

    QTest::newRow("truncated and regrown past the old size") << kBase << +SameFile << logText(kBaseBytes + 5000, 9)
                                                    << +SameFile << LoadOutcome::Replaced << false << QByteArray();
    // This row and the next three rewrite bytes 0, kSpan - 1, n - kSpan and n - 1, the first and
    // last byte of each span. A comparison one byte short at any of these edges would report
    // Appended.
    QTest::newRow("rewrite at the first byte") << kBase << +SameFile << rewrittenAt(kBase, 0) + more << +SameFile
                                      << LoadOutcome::Replaced << false << QByteArray();
    QTest::newRow("rewrite at the first span's last byte")
        << kBase << +SameFile << rewrittenAt(kBase, kSpan - 1) + more << +SameFile << LoadOutcome::Replaced << false
        << QByteArray();
    QTest::newRow("rewrite at the last span's first byte")
        << kBase << +SameFile << rewrittenAt(kBase, n - qsizetype{kSpan}) + more << +SameFile
        << LoadOutcome::Replaced << false << QByteArray();
    QTest::newRow("rewrite at the held text's last byte") << kBase << +SameFile << rewrittenAt(kBase, n - 1) + more
                                                 << +SameFile << LoadOutcome::Replaced << false << QByteArray();
    QTest::newRow("rewrite in a short text") << small << +SameFile << rewrittenAt(small, small.size() / 2) + more
                                    << +SameFile << LoadOutcome::Replaced << false << QByteArray();
    // The rewritten byte lies between the spans, but without growth the append path does not
    // apply, so the whole comparison finds it. The last row rewrites the same byte in a grown
    // file, where it is missed.
    QTest::newRow("same size, rewritten") << kBase << +SameFile << rewrittenAt(kBase, n / 2) << +SameFile
                                 << LoadOutcome::Replaced << false << QByteArray();
    QTest::newRow("shrink") << kBase << +SameFile << kBase.left(n - 10) << +SameFile << LoadOutcome::Replaced << false
                   << QByteArray();
    // The held bytes are a true prefix of the new file, so the spans alone would accept it; only
    // the identity tells the two files apart.
    QTest::newRow("another file with the held text as its start")
        << kBase << +SameFile << kBase + more << +OtherFile << LoadOutcome::Replaced << false << QByteArray();
    QTest::newRow("another, larger file") << kBase << +SameFile << logText(kBaseBytes + 5000, 9) << +OtherFile
                                 << LoadOutcome::Replaced << false << QByteArray();
    // A missing identity matches nothing. This row lacks it at the second load, the next one at
    // the first: both loads must know their file for an append.
    QTest::newRow("identity unknown now") << kBase << +SameFile << kBase + more << +Unknown << LoadOutcome::Replaced << false
                                 << QByteArray();
    QTest::newRow("identity unknown before") << kBase << +Unknown << kBase + more << +SameFile << LoadOutcome::Replaced
                                    << false << QByteArray();

    // The known limit of reading only new bytes: a rewrite between the spans, with the
    // file grown, is not seen; the document shows the held bytes followed by the new ones.
    const QByteArray middle = rewrittenAt(kBase, n / 2);
    // The only row that fills `shown`: the document keeps the held middle byte, so its lines are
    // not those of `next`.
    QTest::newRow("rewrite between the spans goes unseen (known limit)")
        << kBase << +SameFile << middle + more << +SameFile << LoadOutcome::Appended << true << kBase + more;
}

void TestAppendLoad::matchesAWholeLoad()
{
    QFETCH(QByteArray, held);
    QFETCH(int, heldIdentity);
    QFETCH(QByteArray, next);
    QFETCH(int, nextIdentity);
    QFETCH(LoadOutcome, outcome);
    QFETCH(bool, appendOnly);
    QFETCH(QByteArray, shown);
    if (shown.isEmpty())
        shown = next;
    // True only for the row that announces growth it does not have; in every other row the two
    // texts differ.
    const bool announcesMore = next == held;
    const auto expectedLines = wholeLoadLines(view(shown));

    // Blocks of 7 bytes put block edges inside lines and spans, while larger ones hold many lines.
    // Reads capped at 1000 bytes make the loader gather a span or block from several reads. The
    // result may depend on neither.
    for (const std::size_t blockSize : {std::size_t{7}, std::size_t{4096}, TextDocument::kDefaultBlockSize}) {
        for (const std::size_t maxRead : {std::size_t{1000}, std::numeric_limits<std::size_t>::max()}) {
            const QByteArray context = "block " + QByteArray::number(static_cast<qulonglong>(blockSize))
                                     + ", reads of at most " + QByteArray::number(static_cast<qulonglong>(maxRead));
            TextDocument document(kPlenty, blockSize);
            MemoryByteSource first(held.toStdString());
            first.reportedIdentity = identityOf(heldIdentity);
            QCOMPARE(document.load(first).outcome, LoadOutcome::Replaced);

            MemoryByteSource source(next.toStdString());
            source.reportedIdentity = identityOf(nextIdentity);
            source.maxRead = maxRead;
            if (announcesMore)
                source.reportedSize = next.size() + 5000;
            const LoadResult result = document.load(source);

            QVERIFY2(result.outcome == outcome, context.constData());
            // Consumed counts the whole file, even when most of it was not read again.
            QCOMPARE(result.consumed.value, next.size());
            QCOMPARE(linesOf(document), expectedLines);
            verifyConsistent(document);
            // The append path has an exact cost, worked out from both sizes and the block size.
            // Equality shows that it was taken and read nothing extra; the other rows must differ
            // from it and read at least the whole file.
            const auto appendReads = appendPathReads(static_cast<std::size_t>(held.size()),
                                                     static_cast<std::size_t>(next.size()), blockSize);
            if (appendOnly) {
                QCOMPARE(source.bytesRead, appendReads);
            } else {
                QVERIFY(source.bytesRead != appendReads);
                QVERIFY(source.bytesRead >= next.size());
            }
            // A failed QCOMPARE inside verifyConsistent returns only from that helper, so the
            // failure is picked up here, with the block size and read limit added.
            if (QTest::currentTestFailed())
                QFAIL(context.constData());
        }
    }
}

void TestAppendLoad::breakKindsOnlyChangeThenGrowthReadsEverything_data()
{
    // A load whose lines equal the held ones leaves the held bytes, whose breaks differ
    // from the file's: the spans then compare unequal bytes, and the file must be
    // read whole, never appended to at the held length.
    QTest::addColumn<QByteArray>("held");
    QTest::addColumn<QByteArray>("sameLines");
    QTest::addColumn<QByteArray>("grown");

    QByteArray lf = kBase;
    // CR LF has to go first. Were lone CRs replaced before it, "a\r\nb" would become "a\n\nb" and
    // gain an empty line.
    lf.replace("\r\n", "\n").replace('\r', '\n');
    QByteArray crlf = lf;
    crlf.replace("\n", "\r\n");
    // The size difference is one byte per break. Adding that many and 10 letters, then three
    // bytes, makes the grown file 13 bytes longer than the held text, so that its size alone looks
    // like an append.
    QTest::newRow("CR LF held, file turned to LF, then grown")
        << crlf << lf << lf + QByteArray(crlf.size() - lf.size() + 10, 'y') + "\nz\n";
    // The rewritten file is one byte shorter than the held text and the grown one is one byte
    // longer. Appending at the held length would take only the "b" and lose the "a", which sits
    // where the held LF is.
    QTest::newRow("final CR LF held, file lost the LF, then grown by two bytes")
        << kBase + "last\r\n" << kBase + "last\r" << kBase + "last\rab";
}

void TestAppendLoad::breakKindsOnlyChangeThenGrowthReadsEverything()
{
    QFETCH(QByteArray, held);
    QFETCH(QByteArray, sameLines);
    QFETCH(QByteArray, grown);
    // Without growth past the held size the file would be read whole anyway, and the test would
    // show nothing.
    QVERIFY(grown.size() > held.size());

    TextDocument document(kPlenty);
    MemoryByteSource first = fileSource(held.toStdString());
    document.load(first);

    MemoryByteSource rewritten = fileSource(sameLines.toStdString());
    QCOMPARE(document.load(rewritten).outcome, LoadOutcome::Unchanged);
    // Unchanged leaves the old bytes in place, so the document now differs from the file it was
    // last loaded from.
    QCOMPARE(document.bytes(), view(held));

    MemoryByteSource source = fileSource(grown.toStdString());
    QCOMPARE(document.load(source).outcome, LoadOutcome::Replaced);
    QVERIFY(source.bytesRead >= grown.size());
    QCOMPARE(linesOf(document), wholeLoadLines(view(grown)));
    QCOMPARE(document.bytes(), view(grown));
}

void TestAppendLoad::failedAppendMakesTheNextLoadReadEverything_data()
{
    QTest::addColumn<std::int64_t>("limit");
    QTest::addColumn<bool>("readFails");
    QTest::newRow("read failure in the new bytes") << (std::int64_t{1} << 30) << true;
    // 64 KiB of room for about 2 MiB of new text. In the row above the limit is 1 GiB, so that
    // only the read failure can stop the load.
    QTest::newRow("new bytes over the budget") << std::int64_t{64 << 10} << false;
}

void TestAppendLoad::failedAppendMakesTheNextLoadReadEverything()
{
    QFETCH(std::int64_t, limit);
    QFETCH(bool, readFails);
    const QByteArray grown = kBase + logText(std::size_t{2} << 20, 5);

    // The limit is what the new bytes may add to what the held ones take.
    TextDocument probe(kPlenty, 4096);
    MemoryByteSource base(kBase.toStdString());
    probe.load(base);
    // The probe uses the same block size as this document, since what a text takes in memory can
    // depend on how it is cut into blocks.
    TextDocument document(MemoryBudget{probe.heldBytes() + ByteCount(limit)}, 4096);
    MemoryByteSource first = fileSource(kBase.toStdString());
    document.load(first);

    MemoryByteSource failing = fileSource(grown.toStdString());
    if (readFails) {
        // Past the held text, so the failure comes while new bytes are being taken and not while
        // the old ones are checked.
        failing.failAt = kBase.size() + 3000;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, document.load(failing));
    } else {
        QVERIFY_THROWS_EXCEPTION(CapacityError, document.load(failing));
    }
    verifyConsistent(document);
    // A failed append may keep some of the new bytes or none, but what it holds must be a prefix
    // of the file, with nothing of the earlier text lost.
    QVERIFY(view(grown).starts_with(document.bytes()));
    QVERIFY(document.size().value >= kBase.size());
    if (!readFails)
        return;  // nothing longer fits

    // What the document holds came from a load that did not complete: not to be trusted
    // as the start of the file.
    const QByteArray longer = grown.left(document.size().value + 5000);
    MemoryByteSource healthy = fileSource(longer.toStdString());
    document.load(healthy);
    QVERIFY(healthy.bytesRead >= longer.size());
    QCOMPARE(linesOf(document), wholeLoadLines(view(longer)));
}

void TestAppendLoad::lfCompletingACrChangesNoLine()
{
    // Wherever the held text ends against the blocks: the LF may start a new block, be
    // the last byte of one, or go with its CR into a block that is then sealed.
    constexpr qsizetype kBlock = 4096;
    // With 4095 bytes held the LF fills the first block, with 4096 it starts the second, and with
    // 4097 it follows a CR that is itself the first byte of a block. The longer texts repeat this
    // with more blocks before it.
    for (const qsizetype length : {kBlock - 1, kBlock, kBlock + 1, 4 * kBlock, 9 * kBlock - 1}) {
        QByteArray held = logText(static_cast<std::size_t>(length), 7).left(length - 1) + "\r";
        TextDocument document(kPlenty, kBlock);
        MemoryByteSource first = fileSource(held.toStdString());
        document.load(first);
        const QList<QByteArray> before = linesOf(document);

        MemoryByteSource source = fileSource((held + "\n").toStdString());
        QCOMPARE(document.load(source).outcome, LoadOutcome::Unchanged);
        // Unchanged speaks of the lines only: the LF itself must be stored, or the next append
        // would start one byte off.
        QCOMPARE(document.size().value, length + 1);
        QCOMPARE(linesOf(document), before);
        QCOMPARE(document.bytes(), (held + "\n").toStdString());
    }
}

void TestAppendLoad::randomChunksMatchAWholeLoad()
{
    std::mt19937 random(20261218);
    // Both ends are included, so an index needs size() - 1 and a size that may not be zero is
    // written 1 + upTo(n).
    const auto upTo = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(random); };
    // Four of the nine bytes are breaks, so pairs form and split often. The two-byte UTF-8 letter
    // is drawn byte by byte and may be cut apart or left incomplete.
    const std::string alphabet = "ab\r\n\r\n\xc3\xa9z";
    const auto chunk = [&](std::size_t held) {
        std::string s;
        // Mostly a few bytes, so that breaks land on chunk edges; now and then, until the
        // text is past both spans, a large piece.
        const std::size_t length = held < 2 * kSpan && upTo(7) == 0 ? upTo(2 * kSpan) : upTo(6);
        for (std::size_t i = 0; i < length; ++i)
            s.push_back(alphabet[upTo(alphabet.size() - 1)]);
        return s;
    };

    for (int round = 0; round < 30; ++round) {
        const std::size_t blockSize = 1 + upTo(4096);
        TextDocument document(kPlenty, blockSize);
        std::string text;
        for (int step = 0; step < 40; ++step) {
            const std::size_t held = text.size();
            // Has to be read before the chunk is added, when back() is still the last held byte.
            const bool heldEndsWithCr = !text.empty() && text.back() == '\r';
            const std::string added = chunk(held);
            text += added;
            MemoryByteSource source = fileSource(text);
            source.maxRead = 1 + upTo(3 * kSpan);
            const LoadResult result = document.load(source);

            const QByteArray context = QStringLiteral("round %1, step %2").arg(round).arg(step).toUtf8();
            // The text's bytes, and lines that are exactly those of these bytes.
            QCOMPARE(document.bytes(), std::string_view(text));
            verifyConsistent(document);
            // The first load has nothing to append to, and an empty chunk brings nothing new; for
            // those steps only the bytes and lines are checked.
            if (held > 0 && !added.empty()) {
                // "ab\r" followed by "\n" keeps its lines, but followed by "\n\n" or "\na" it does
                // not, so the chunk must be exactly one LF.
                const bool sameLines = added == "\n" && heldEndsWithCr;
                QVERIFY2(result.outcome == (sameLines ? LoadOutcome::Unchanged : LoadOutcome::Appended),
                         context.constData());
                QVERIFY2(source.bytesRead == appendPathReads(held, text.size(), blockSize), context.constData());
            }
            if (QTest::currentTestFailed())
                QFAIL(context.constData());
        }
        QCOMPARE(linesOf(document), wholeLoadLines(text));
    }
}


// `taken` says whether loadAppended accepts the source. Each refused row breaks one condition:
// equal spans, the same known identity, or a larger size.
void TestAppendLoad::onlyAnAppendIsTakenWithoutAComparison_data()
{
    QTest::addColumn<QByteArray>("now");
    QTest::addColumn<int>("identity");
    QTest::addColumn<bool>("taken");

    QTest::newRow("appended") << kBase + "more\n" << int(SameFile) << true;
    QTest::newRow("first byte rewritten, grown") << rewrittenAt(kBase, 0) + "more\n" << int(SameFile) << false;
    QTest::newRow("a byte of the last span rewritten, grown")
        << rewrittenAt(kBase, kBase.size() - 10) + "more\n" << int(SameFile) << false;
    QTest::newRow("another file, longer") << kBase + "more\n" << int(OtherFile) << false;
    QTest::newRow("no identity, longer") << kBase + "more\n" << int(Unknown) << false;
    QTest::newRow("same size, rewritten") << rewrittenAt(kBase, 0) << int(SameFile) << false;
    QTest::newRow("shorter") << kBase.left(kBase.size() - 100) << int(SameFile) << false;
}

// loadAppended answers with no result when it cannot append, rather than falling back to a whole
// load as load does.
void TestAppendLoad::onlyAnAppendIsTakenWithoutAComparison()
{
    QFETCH(QByteArray, now);
    QFETCH(int, identity);
    QFETCH(bool, taken);

    TextDocument document(kPlenty);
    MemoryByteSource first = fileSource(kBase.toStdString());
    document.load(first);
    const std::uint64_t revision = document.revision();

    MemoryByteSource source(now.toStdString());
    source.reportedIdentity = identityOf(identity);
    const std::optional<LoadResult> appended = document.loadAppended(source);
    QCOMPARE(appended.has_value(), taken);
    // Never more than the checks and the new bytes.
    QVERIFY(source.bytesRead <= 2 * static_cast<std::int64_t>(CheckSpans::kSpan + CheckSpans::kReadAhead));
    if (taken) {
        QCOMPARE(appended->outcome, LoadOutcome::Appended);
        QCOMPARE(document.bytes(), view(now));
        return;
    }
    // A refusal must leave no trace: neither the bytes nor the revision may move, since the caller
    // has been told that nothing was loaded.
    QCOMPARE(document.bytes(), view(kBase));
    QCOMPARE(document.revision(), revision);
    // The whole load that follows still knows the file it held, and takes the new text.
    document.load(source);
    QCOMPARE(linesOf(document), wholeLoadLines(view(now)));
    QCOMPARE(document.bytes(), view(now));
}

// Runs the tests without an application object, so none of them can rely on an event loop. The
// .moc include is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TestAppendLoad)
#include "tst_append_load.moc"
