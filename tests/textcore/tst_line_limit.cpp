// The line limit: a text of more lines than the document may hold is refused as one
// over the memory budget is (CapacityError, which ends the program as any refusal),
// exactly past the limit, however the lines came: read at once, appended, or made by
// a rewrite in place. Of the refused text nothing is kept.

#include "compressed_text_support.h"

#include <QtTest>

#include <string>

using namespace lorvane;
using namespace lorvane::textcore;
using namespace lorvane::testing;

namespace {

constexpr LineCount kLimit(10);
constexpr std::size_t kBlock = 16;  // lines across block edges, blocks sealed and compressed

std::string lines(int count, const char* lineBreak)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "line " + std::to_string(i) + lineBreak;
    return text;
}

} // namespace

class TestLineLimit : public QObject {
    Q_OBJECT

private slots:
    void refusedExactlyPastTheLimit_data();
    void refusedExactlyPastTheLimit();
};

void TestLineLimit::refusedExactlyPastTheLimit_data()
{
    QTest::addColumn<QByteArray>("held");  // loaded first (empty: none)
    QTest::addColumn<QByteArray>("next");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<unsigned>("workers");
    const auto bytes = [](const std::string& text) { return QByteArray::fromStdString(text); };
    const std::string nine = lines(9, "\n");
    for (const unsigned workers : kWorkerCounts) {
        const auto row = [&](const char* name, const std::string& held, const std::string& next, bool refused) {
            QTest::addRow("%s, %u workers", name, workers) << bytes(held) << bytes(next) << refused << workers;
        };
        // The view's lines: the empty one after a final break counts.
        row("the limit, no final break", "", nine + "last", false);
        row("the limit, the last line ended", "", lines(10, "\n"), true);
        row("the limit in CR LF, no final break", "", lines(9, "\r\n") + "last", false);
        row("the limit in CR LF, the last line ended", "", lines(10, "\r\n"), true);
        row("a lone CR after the limit's last line", "", nine + "last\r", true);
        row("grown to the limit", nine, nine + "last", false);
        row("grown past the limit", nine, nine + "last\n", true);
        // The same size, one more break inside a sealed block: replaced in place.
        std::string rewritten = nine + "last";
        rewritten[kBlock + 2] = '\n';
        row("rewritten in place to one past the limit", nine + "last", rewritten, true);
    }
}

void TestLineLimit::refusedExactlyPastTheLimit()
{
    QFETCH(QByteArray, held);
    QFETCH(QByteArray, next);
    QFETCH(bool, refused);
    QFETCH(unsigned, workers);
    TextDocument document(kPlenty, kBlock, workers, kLimit);
    if (!held.isEmpty()) {
        MemoryByteSource before = fileSource(held.toStdString());
        document.load(before);
        QCOMPARE(document.lineCount().value, 10);
    }
    const std::uint64_t revision = document.revision();
    MemoryByteSource source = fileSource(next.toStdString());
    if (!refused) {
        document.load(source);
        compareBytes(document.bytes(), view(next));
        QCOMPARE(document.lineCount().value, kLimit.value);
        verifyConsistent(document);
        return;
    }
    QVERIFY_THROWS_EXCEPTION(CapacityError, document.load(source));
    QVERIFY(document.lineCount() <= kLimit);
    verifyConsistent(document);
    // What is kept is what the held text and the file share, nothing after it.
    const std::string kept = document.bytes();
    QVERIFY(view(held).starts_with(kept) && view(next).starts_with(kept));
    if (held.isEmpty())
        QCOMPARE(document.size().value, 0);
    // A view is told that everything may have changed.
    QVERIFY(document.revision() > revision);
    QVERIFY(document.lastChange().everything());
}

QTEST_GUILESS_MAIN(TestLineLimit)
#include "tst_line_limit.moc"
