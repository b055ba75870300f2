// Loads that run while the event loop goes on: what the window does during one, and how
// one ends.

#include "memo_load_fixture.h"

using namespace lorvane;
using namespace lorvane::toolkit;
using namespace lorvane::testing;

// The tests point follower_ at a slow stream and give duringTheLoad steps to run inside the load
// that follower_.tick() starts. They check stepsRanInside_ afterwards, because steps that never
// ran would take their own checks with them and the test would pass for nothing.
class MemoLoadTest : public QObject, public MemoLoadFixture {
    Q_OBJECT

public:
    // Qt Test calls initMain before it builds the application object, so the fresh home is in
    // place before Qt looks for settings.
    static void initMain() { useFreshHomeAndQtDialogs(); }

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void noTickStartsDuringALoad();
    void repaintsOnExposeAndResizeDuringALoad();
    void closeOrTerminationEndsTheLoad_data();
    void closeOrTerminationEndsTheLoad();
    void aFailureDuringALoadEndsItSilently();
};

void MemoLoadTest::noTickStartsDuringALoad()
{
    stream_ = slowText(logLines(std::size_t{12} << 20, 1));
    follower_.stream = stream_.get();
    TTimer timer(form_.get());
    timer.Apply({.enabled = false, .interval = 5});
    // Ticks as the timer's come due while the load runs.
    QTimer witness;
    witness.setInterval(5);
    int due = 0;
    connect(&witness, &QTimer::timeout, [&] { ++due; });
    timer.OnTimer = [&](TObject*) {
        // True for the first tick only, so the steps are set once, before the load they are to run
        // in.
        if (follower_.entries == 0) {
            duringTheLoad([&] {
                QVERIFY(follower_.inside);
                witness.start();
                // Ten timeouts at 5 ms show that the event loop ran long enough for the form's
                // timer, with the same interval, to come due; entries still at 1 means no second
                // tick got in.
                QTRY_VERIFY_WITH_TIMEOUT(due >= 10, kBound);
                QCOMPARE(follower_.entries, 1);
            });
        }
        follower_.tick();
    };
    timer.SetEnabled(true);
    // Waits until the steps have run, no tick is under way and the follower has reached the full
    // size.
    QTRY_VERIFY_WITH_TIMEOUT(stepsRan_ && !follower_.inside && follower_.lastSize == stream_->Size(), kBound);
    timer.SetEnabled(false);
    QVERIFY(stepsRanInside_);
    QCOMPARE(follower_.overlaps, 0);
    QVERIFY(!follower_.failed);
    QCOMPARE(memo_->Document().size().value, stream_->Size());
}

void MemoLoadTest::repaintsOnExposeAndResizeDuringALoad()
{
    stream_ = slowText(logLines(std::size_t{12} << 20, 2));
    follower_.stream = stream_.get();
    duringTheLoad([&] {
        QTRY_VERIFY_WITH_TIMEOUT(memo_->showsInterim(), kBound);
        const std::int64_t before = memo_->stats().frames;
        memo_->viewport()->update();
        QTRY_VERIFY_WITH_TIMEOUT(memo_->stats().frames > before, kBound);
        // A new baseline, so that the resize has to bring a frame of its own and cannot pass on
        // the one from update().
        const std::int64_t afterExpose = memo_->stats().frames;
        const QSize size = memo_->viewport()->size();
        form_->resize(form_->width() + 60, form_->height() + 40);
        QTRY_VERIFY_WITH_TIMEOUT(memo_->viewport()->size() != size && memo_->stats().frames > afterExpose, kBound);
        // The load is still running here, so both repaints happened during it and not after its
        // end.
        QVERIFY(follower_.inside);
    });
    follower_.tick();
    QVERIFY(stepsRanInside_);
    QVERIFY(!follower_.failed);
    QVERIFY(!memo_->showsInterim());
    QCOMPARE(memo_->Document().size().value, stream_->Size());
}

void MemoLoadTest::closeOrTerminationEndsTheLoad_data()
{
    QTest::addColumn<bool>("closeWindow");
    QTest::newRow("the window manager closes the window") << true;
    QTest::newRow("termination requested") << false;
}

void MemoLoadTest::closeOrTerminationEndsTheLoad()
{
    QFETCH(bool, closeWindow);
    stream_ = slowText(logLines(std::size_t{16} << 20, 3));
    follower_.stream = stream_.get();
    duringTheLoad(
        [&] {
            // Waits for the interim view, so that the end comes in the middle of a load.
            QTRY_VERIFY_WITH_TIMEOUT(memo_->showsInterim(), kBound);
            if (closeWindow)
                form_->windowHandle()->close();
            else
                Application->Terminate();
        },
        false);
    follower_.tick();
    QVERIFY(stepsRanInside_);
    QVERIFY(follower_.failed);
    QVERIFY(Application->Terminated());
    // Closing hides the form; a request to terminate leaves it visible.
    QCOMPARE(form_->isVisible(), !closeWindow);
    QVERIFY(!memo_->showsInterim());
    // The worker has stopped: no read under way, and none after.
    QCOMPARE(stream_->readsUnderWay(), 0);
    // The count must stay the same after pending events are handled, or something would still be
    // reading.
    const std::int64_t reads = stream_->reads();
    QCoreApplication::processEvents();
    QCOMPARE(stream_->reads(), reads);
    // Less than the whole text is held, so the load was cut short and not run to its end.
    QVERIFY(memo_->Document().size().value < stream_->Size());
}

void MemoLoadTest::aFailureDuringALoadEndsItSilently()
{
    stream_ = slowText(logLines(std::size_t{8} << 20, 4));
    // Reads fail from 5 MiB on in a text of about 8 MiB, which leaves room for the interim view to
    // appear first.
    stream_->failFrom(std::int64_t{5} << 20);
    follower_.stream = stream_.get();
    duringTheLoad([&] { QTRY_VERIFY_WITH_TIMEOUT(memo_->showsInterim(), kBound); });
    follower_.tick();
    QVERIFY(stepsRanInside_);
    QVERIFY(follower_.failed);
    QVERIFY(Application->Terminated());
    QVERIFY(!memo_->showsInterim());
    // Nothing past the failing offset could be read, so the memo can hold 5 MiB at most.
    QVERIFY(memo_->Document().size().value <= (std::int64_t{5} << 20));
    QCOMPARE(stream_->readsUnderWay(), 0);
}

QTEST_MAIN(MemoLoadTest)
#include "tst_memo_load.moc"
