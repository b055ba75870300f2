// The check spans a grown file is checked in stay those of the held text however it came
// to be held: read at once or by the workers, from a hole, rewritten in place by a reload,
// cut inside the first span and read again. A span left stale would let a rewritten file
// pass for an append (wrong text shown) or make every append a whole reload.

#include "compressed_text_support.h"

#include <QtTest>

#include <string>

using namespace lorvane;
using namespace lorvane::textcore;
using namespace lorvane::testing;

namespace {

constexpr std::size_t kBlock = 1024;  // the first two spans cover blocks 0-7
constexpr std::size_t kHeld = 40 * kBlock + 100;  // the last span reaches into the last sealed block
constexpr std::size_t kHole = 3 * kBlock;

enum class Held {
    OneLoad,             // read in one load
    FromHole,            // the first blocks a hole of the file: zero blocks
    FirstBlockRewritten, // a reload replaced block 0 in place
    LastSealedRewritten, // a reload replaced the last sealed block in place
    CutInFirstSpan,      // a reload cut the text inside the first span and read the rest again
    Shrunk,              // held longer, then the file cut to this
};

std::string heldText(Held how)
{
    std::string text = logLines(kHeld, 19);
    if (how == Held::FromHole)
        text.replace(0, kHole, std::string(kHole, '\0'));
    return text;
}

MemoryByteSource sourceOf(std::string bytes, Held how)
{
    MemoryByteSource source = fileSource(std::move(bytes));
    if (how == Held::FromHole)
        source.holes = {{0, static_cast<std::int64_t>(kHole)}};
    return source;
}

// Brings the document to hold heldText(how), by the loads `how` names.
void hold(TextDocument& document, Held how)
{
    const std::string text = heldText(how);
    std::string before;
    switch (how) {
    case Held::OneLoad:
    case Held::FromHole:
        break;
    case Held::FirstBlockRewritten: before = rewrittenAt(text, 5); break;
    case Held::LastSealedRewritten: before = rewrittenAt(text, 40 * kBlock - 3); break;
    // A byte inserted moves every block after it: they are read again from there.
    case Held::CutInFirstSpan: before = std::string(text).insert(3000, 1, '#'); break;
    case Held::Shrunk: before = text + logLines(3 * kBlock, 20); break;
    }
    if (!before.empty()) {
        MemoryByteSource earlier = sourceOf(before, how);
        document.load(earlier);
        QCOMPARE(document.bytes().size(), before.size());
    }
    MemoryByteSource source = sourceOf(text, how);
    document.load(source);
    compareBytes(document.bytes(), text);
}

} // namespace

Q_DECLARE_METATYPE(Held)

class TestCheckSpans : public QObject {
    Q_OBJECT

private slots:
    void grownFileCheckedInHeldBytes_data();
    void grownFileCheckedInHeldBytes();
};

void TestCheckSpans::grownFileCheckedInHeldBytes_data()
{
    QTest::addColumn<Held>("how");
    QTest::addColumn<unsigned>("workers");
    const std::pair<const char*, Held> ways[] = {
        {"read in one load", Held::OneLoad},
        {"from a hole", Held::FromHole},
        {"first block rewritten", Held::FirstBlockRewritten},
        {"last sealed block rewritten", Held::LastSealedRewritten},
        {"cut in the first span", Held::CutInFirstSpan},
        {"shrunk", Held::Shrunk},
    };
    for (const auto& [name, how] : ways) {
        for (const unsigned workers : kWorkerCounts)
            QTest::addRow("%s, %u workers", name, workers) << how << workers;
    }
}

void TestCheckSpans::grownFileCheckedInHeldBytes()
{
    QFETCH(Held, how);
    QFETCH(unsigned, workers);
    const std::string held = heldText(how);
    const std::string more = logLines(2000, 21);
    struct Growth {
        const char* name;
        std::string text;
        LoadOutcome outcome;
    };
    const Growth growths[] = {
        {"appended", held + more, LoadOutcome::Appended},
        {"first span rewritten", rewrittenAt(held, 4000) + more, LoadOutcome::Replaced},
        {"last span rewritten, in the sealed block", rewrittenAt(held, kHeld - 200) + more, LoadOutcome::Replaced},
        {"last span rewritten, in the tail", rewrittenAt(held, kHeld - 2) + more, LoadOutcome::Replaced},
    };
    for (const Growth& growth : growths) {
        TextDocument document(kPlenty, kBlock, workers);
        hold(document, how);
        if (QTest::currentTestFailed())
            return;
        MemoryByteSource source = sourceOf(growth.text, how);
        const LoadResult result = document.load(source);
        QVERIFY2(result.outcome == growth.outcome, growth.name);
        compareBytes(document.bytes(), growth.text);
        verifyConsistent(document);
        // The piece compared in turn is block 0, which a hole makes equal without a read.
        const std::int64_t unread = how == Held::FromHole ? signedSize(kBlock) : 0;
        if (growth.outcome == LoadOutcome::Appended)
            QCOMPARE(source.bytesRead, appendPathReads(held.size(), growth.text.size(), kBlock) - unread);
    }
}

QTEST_GUILESS_MAIN(TestCheckSpans)
#include "tst_check_spans.moc"
