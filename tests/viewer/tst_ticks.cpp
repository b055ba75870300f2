/*
 * Drives Form1's tick over one real file and checks what the memo holds, its line count, its view
 * and LastFileSize. A test writes, appends to or removes the file through writer_, then calls
 * tick() and looks at the result, so the order of file change and tick is fixed; the last test
 * leaves the ticking to Timer1 instead. WatchedFileName and LastFileSize are globals shared with
 * the form, and init() sets both again before each test. Tests that count repaints first let
 * pending events run, so that earlier paints stay out of the count.
 */
#include "Unit1.h"
#include "file_writer.h"
#include "form_fixture.h"
#include "fresh_home.h"
#include "memo_probes.h"
#include "process_probes.h"
#include "sample_texts.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace lorvane;
using namespace lorvane::toolkit;
using namespace lorvane::testing;

class TicksTest : public QObject {
    Q_OBJECT

public:
    // QtTest calls this before QTEST_MAIN builds the application object, so the fresh home is in
    // place by then.
    static void initMain() { useFreshHomeAndQtDialogs(); }

private slots:
    void init();
    void cleanup();
    void cleanupTestCase();

    void anEmptyFileLoadsNothing();
    void firstLoadShowsTheEnd();
    void unchangedTicksLeaveTheMemoUntouched();
    void growthBringsAUserWhoScrolledUpBackToTheEnd();
    void shrinkToEmpty();
    void sameSizeRewriteWaitsForASizeChange();
    void lineBreakKindsOnlyChangeScrollsFromWhereTheViewStood();
    void appendKeepsTheSelectionAndEndsAsAWholeReload_data();
    void appendKeepsTheSelectionAndEndsAsAWholeReload();
    void failureEndsTheProgramAndKeepsTheSize_data();
    void failureEndsTheProgramAndKeepsTheSize();
    void noDescriptorIsLeftOpen();
    void theTimerFollowsAWriter();

private:
    void tick() { form_.tick(); }
    QByteArray held() const { return heldBytes(form_.memo()); }
    bool atTheEnd() const { return viewAtTheEnd(form_.memo()); }
    // A running count: tests compare it with an earlier reading, not with a fixed number.
    qint64 frames() const { return form_.memo().stats().frames; }

    MainFormFixture form_;
    // Lives as long as the test object, so whatever a test leaves at the path of app.log is met by
    // the next one.
    QTemporaryDir dir_;
    std::unique_ptr<FileWriter> writer_;
};

// The file starts empty and LastFileSize at 0, so the two agree and a tick finds no change until
// the test writes something.
void TicksTest::init()
{
    form_.create(true);
    writer_ = std::make_unique<FileWriter>(dir_.filePath(QStringLiteral("app.log")));
    QVERIFY(writer_->write(QByteArray()));
    WatchedFileName = writer_->path();
    LastFileSize = 0;
}

// The form goes first, so that no tick can follow the file once it is removed. The result of
// remove() is ignored because some tests have already removed the file themselves.
void TicksTest::cleanup()
{
    form_.destroy();
    if (writer_)
        writer_->remove();
}

void TicksTest::anEmptyFileLoadsNothing()
{
    QCoreApplication::processEvents();
    const auto before = frames();
    tick();
    // Delivers a repaint the tick may have queued; without this the equal frame counts below would
    // prove nothing.
    QCoreApplication::processEvents();
    QCOMPARE(Form1->Memo1->Lines->Count(), 0);
    QCOMPARE(LastFileSize, 0);
    QCOMPARE(frames(), before);
    QVERIFY(!Application->Terminated());
}

void TicksTest::firstLoadShowsTheEnd()
{
    const QByteArray text = numberedLines(1, 640);
    QVERIFY(writer_->write(text));
    tick();
    QCOMPARE(held(), text);
    QCOMPARE(Form1->Memo1->Lines->Count(), 640);
    QCOMPARE(LastFileSize, text.size());
    QVERIFY(atTheEnd());
    QVERIFY(!Application->Terminated());
}

void TicksTest::unchangedTicksLeaveTheMemoUntouched()
{
    QVERIFY(writer_->write(numberedLines(1, 300)));
    tick();
    TMemo& memo = *Form1->Memo1;
    // The scrolled view and the selection are what a needless reload would disturb; their paints
    // are let through before the count is read.
    LineScroll(memo, 0, -120);
    memo.selectAll();
    QCoreApplication::processEvents();
    const LineNumber top = memo.topLine();
    const auto before = frames();

    for (int i = 0; i < 3; ++i)
        tick();
    QCoreApplication::processEvents();
    QCOMPARE(frames(), before);
    QCOMPARE(memo.topLine(), top);
    QVERIFY(memo.hasSelection());
}

void TicksTest::growthBringsAUserWhoScrolledUpBackToTheEnd()
{
    QVERIFY(writer_->write(numberedLines(1, 300)));
    tick();
    LineScroll(*Form1->Memo1, 0, -200);
    // Makes sure the view really left the end, or the last check would pass without any scrolling
    // by the tick.
    QVERIFY(!atTheEnd());

    const QByteArray more = numberedLines(301, 310);
    QVERIFY(writer_->append(more));
    tick();
    QCOMPARE(held(), numberedLines(1, 310));
    QCOMPARE(Form1->Memo1->Lines->Count(), 310);
    QCOMPARE(LastFileSize, held().size());
    QVERIFY(atTheEnd());
}

// Going from some bytes to none is a size change, so this tick does load, unlike the one over a
// file that was empty from the start.
void TicksTest::shrinkToEmpty()
{
    QVERIFY(writer_->write(numberedLines(1, 50)));
    tick();
    QVERIFY(writer_->write(QByteArray()));
    tick();
    QCOMPARE(held(), QByteArray());
    QCOMPARE(Form1->Memo1->Lines->Count(), 0);
    QCOMPARE(Form1->Memo1->topLine(), LineNumber(0));
    QCOMPARE(LastFileSize, 0);
    QVERIFY(!Application->Terminated());
}

// Both texts are 5 bytes long, so the second tick sees LastFileSize unchanged and keeps the old
// text. The appended byte makes the size 6, and the load must then show the rewritten start too:
// adding just "c" to the held text would give "aaaa\nc".
void TicksTest::sameSizeRewriteWaitsForASizeChange()
{
    QVERIFY(writer_->write("aaaa\n"));
    tick();
    QVERIFY(writer_->write("bbbb\n"));
    tick();
    QCOMPARE(held(), QByteArray("aaaa\n"));
    QVERIFY(writer_->append("c"));
    tick();
    QCOMPARE(held(), QByteArray("bbbb\nc"));
    QCOMPARE(LastFileSize, 6);
}

void TicksTest::lineBreakKindsOnlyChangeScrollsFromWhereTheViewStood()
{
    QVERIFY(writer_->write(numberedLines(1, 300)));
    tick();
    TMemo& memo = *Form1->Memo1;
    LineScroll(memo, 0, -1000);
    QCOMPARE(memo.topLine(), LineNumber(0));
    memo.selectAll();
    QCoreApplication::processEvents();

    const QByteArray crlf = numberedLines(1, 300, "\r\n");
    QVERIFY(writer_->write(crlf));
    tick();
    // The held text was not replaced (the selection survives, the bytes are the old
    // ones); the scroll request still moved the view, from the top where it stood.
    QCOMPARE(held(), numberedLines(1, 300));
    QVERIFY(memo.hasSelection());
    QVERIFY(atTheEnd());
    // LastFileSize follows the file, not the held text, so here it differs from held().size().
    QCOMPARE(LastFileSize, crlf.size());
}

void TicksTest::appendKeepsTheSelectionAndEndsAsAWholeReload_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("appended");
    // A line wider than the window, so that the view can stand right of column 0.
    const QByteArray wide = "wide " + QByteArray(300, 'w') + "\n";
    QTest::newRow("whole lines") << wide + numberedLines(1, 300) << numberedLines(301, 340);
    // The append first completes a line already counted: 302 lines before (the wide one, 300
    // whole, one partial), 341 after.
    QTest::newRow("partial last line completed")
        << wide + numberedLines(1, 300) + "line 301 be" << "gun\n" + numberedLines(302, 340);
    QTest::newRow("last line grown, no new line") << wide + numberedLines(1, 300) + "line 301" << QByteArray(" more");
    // The LF joins the CR already held into one break, so 301 lines grow by 40 to 341; taken as a
    // break of its own, it would add an empty line.
    QTest::newRow("CR at the old end, LF first")
        << wide + numberedLines(1, 300, "\r") << "\n" + numberedLines(301, 340, "\r\n");
}

// An append leaves the view exactly where a whole reload of the same file would, in
// one repaint, and keeps what the user selected.
void TicksTest::appendKeepsTheSelectionAndEndsAsAWholeReload()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, appended);
    QVERIFY(writer_->write(before));
    tick();
    TMemo& memo = *Form1->Memo1;
    QTest::keyClick(&memo, Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(&memo, Qt::Key_Down);
    QTest::keyClick(&memo, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    // Moves the view off both the end and column 0, so that the checks after the append show the
    // tick bringing it back.
    LineScroll(memo, 20, -100);
    QVERIFY(memo.horizontalOffset() > 0);
    const textview::TextSelection selection = memo.selection();
    const QString selected = memo.selectedText();
    QVERIFY(!selected.isEmpty());
    QCoreApplication::processEvents();
    const auto framesBefore = frames();

    QVERIFY(writer_->append(appended));
    tick();
    QCOMPARE(held(), before + appended);
    QCOMPARE(LastFileSize, held().size());
    QTRY_COMPARE(frames(), framesBefore + 1);
    // The wait above stops at the first new frame; this gives a second one the chance to appear
    // and fail the test.
    QCoreApplication::processEvents();
    QCOMPARE(frames(), framesBefore + 1);
    QVERIFY(memo.selection() == selection);
    QCOMPARE(memo.selectedText(), selected);

    QCOMPARE(memo.horizontalOffset(), 0);
    verifyAsAFreshWholeLoad(memo);
    QVERIFY(!Application->Terminated());
}

void TicksTest::failureEndsTheProgramAndKeepsTheSize_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("deleted") << "deleted";
    QTest::newRow("renamed") << "renamed";
    QTest::newRow("replaced by a directory") << "directory";
}

void TicksTest::failureEndsTheProgramAndKeepsTheSize()
{
    QFETCH(QString, how);
    const QByteArray text = numberedLines(1, 20);
    QVERIFY(writer_->write(text));
    Form1->Timer1->SetEnabled(true);
    tick();
    QCOMPARE(LastFileSize, text.size());

    const QString path = writer_->path();
    if (how == "renamed") {
        QVERIFY(QFile::rename(path, path + ".1"));
    } else {
        QVERIFY(writer_->remove());
        if (how == "directory")
            QVERIFY(QDir().mkdir(path));
    }
    // Taken after the file was changed, so the comparison covers the failing tick alone.
    const QStringList descriptors = openDescriptors();
    tick();
    QVERIFY(Application->Terminated());
    // Size and text stay those of the last load that worked, and the timer stays enabled although
    // the program is ending.
    QCOMPARE(LastFileSize, text.size());
    QCOMPARE(held(), text);
    QVERIFY(Form1->Timer1->Enabled());
    QCOMPARE(descriptorsOpenedSince(descriptors), QStringList());

    // Each call clears up after one of the cases and does nothing in the others. A directory left
    // at this path would keep the next init() from writing its file there.
    QFile::remove(path + ".1");
    QDir().rmdir(path);
    QFile::remove(path);
}

void TicksTest::noDescriptorIsLeftOpen()
{
    const QStringList before = openDescriptors();
    QVERIFY(writer_->write(numberedLines(1, 10)));
    tick();  // a load
    tick();  // unchanged
    QVERIFY(writer_->append("more"));
    tick();
    QCOMPARE(descriptorsOpenedSince(before), QStringList());
}

// QTRY_COMPARE runs the event loop, which is what lets Timer1 fire. Seven appends of five lines
// take the file from 5 lines to 40, each waiting until the memo has caught up with the one before.
void TicksTest::theTimerFollowsAWriter()
{
    QVERIFY(writer_->write(numberedLines(1, 5)));
    Form1->Timer1->SetEnabled(true);
    QTRY_COMPARE(Form1->Memo1->Lines->Count(), 5);
    for (int i = 6; i <= 40; i += 5) {
        QVERIFY(writer_->append(numberedLines(i, i + 4)));
        QTRY_COMPARE(Form1->Memo1->Lines->Count(), i + 4);
        QVERIFY(atTheEnd());
        QCOMPARE(LastFileSize, held().size());
    }
    QVERIFY(writer_->remove());
    QTRY_VERIFY(Application->Terminated());
    QCOMPARE(held(), numberedLines(1, 40));
}

// After every test: the ticks wrote no file.
void TicksTest::cleanupTestCase()
{
    QCOMPARE(filesUnderFreshHome(), QStringList{});
}

QTEST_MAIN(TicksTest)
#include "tst_ticks.moc"
