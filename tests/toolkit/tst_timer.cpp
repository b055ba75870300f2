#include "timer.h"

#include <QTest>
#include <QTimer>

using namespace lorvane::toolkit;

class TimerTest : public QObject {
    Q_OBJECT

private slots:
    void ticksOnlyWhileEnabled();
    void enablingARunningTimerDoesNotRestartIt();
    void aTickIsNeverEnteredTwice();
    void zeroIntervalNeverTicks();  // while a timer beside it ticks
};

namespace {

QTimer* innerTimer(TTimer& timer)
{
    return timer.findChild<QTimer*>();
}

} // namespace

void TimerTest::ticksOnlyWhileEnabled()
{
    QObject owner;
    auto* timer = new TTimer(&owner);
    int ticks = 0;
    QObject* sender = nullptr;
    timer->OnTimer = [&](TObject* Sender) { ++ticks; sender = Sender; };
    timer->Apply({.enabled = false, .interval = 5});
    QVERIFY(!timer->Enabled());
    QCOMPARE(timer->Interval(), 5);
    QVERIFY(!innerTimer(*timer)->isActive());

    timer->SetEnabled(true);
    QTRY_VERIFY(ticks >= 3);
    QCOMPARE(sender, timer);

    timer->SetEnabled(false);
    const int stopped = ticks;
    QVERIFY(!innerTimer(*timer)->isActive());
    QCoreApplication::processEvents();
    QCOMPARE(ticks, stopped);
}

void TimerTest::enablingARunningTimerDoesNotRestartIt()
{
    QObject owner;
    TTimer timer(&owner);
    timer.Apply({.enabled = true, .interval = 100000});
    QTimer* inner = innerTimer(timer);
    QVERIFY(inner->isActive());
    const int firstWait = inner->remainingTime();

    QTRY_VERIFY(inner->remainingTime() < firstWait);
    const int later = inner->remainingTime();
    timer.SetEnabled(true);
    QVERIFY(inner->remainingTime() <= later);

    timer.SetInterval(200000);  // a new interval does restart
    QVERIFY(inner->remainingTime() > later);
    QCOMPARE(inner->interval(), 200000);
}

void TimerTest::aTickIsNeverEnteredTwice()
{
    QObject owner;
    TTimer timer(&owner);
    QTimer* inner = innerTimer(timer);
    int fired = 0;
    connect(inner, &QTimer::timeout, this, [&] { ++fired; });
    int entered = 0;
    int depth = 0;
    int deepest = 0;
    timer.OnTimer = [&](TObject*) {
        ++entered;
        deepest = std::max(deepest, ++depth);
        if (entered == 1) {
            // Qt never re-enters a timer's own activation, but a timer restarted in
            // the handler is a new one to it; then a nested event loop, as a modal
            // dialog would run, while it keeps firing.
            timer.SetEnabled(false);
            timer.SetEnabled(true);
            const int at = fired;
            QTRY_VERIFY(fired >= at + 4);
        }
        --depth;
    };
    timer.Apply({.enabled = true, .interval = 2});
    QTRY_VERIFY(entered >= 2);
    QCOMPARE(deepest, 1);
    // The fires during the nested loop were dropped, not queued up for afterwards.
    QVERIFY(entered < fired);
}

void TimerTest::zeroIntervalNeverTicks()
{
    QObject owner;
    TTimer zero(&owner);
    int zeroTicks = 0;
    zero.OnTimer = [&](TObject*) { ++zeroTicks; };
    zero.Apply({.enabled = true, .interval = 0});
    QVERIFY(zero.Enabled());
    // Events go round meanwhile: one tick of its own, and Qt's zero timer would have fired
    // at every pass.
    TTimer other(&owner);
    int otherTicks = 0;
    other.OnTimer = [&](TObject*) { ++otherTicks; };
    other.Apply({.enabled = true, .interval = 1});
    QTRY_VERIFY(otherTicks >= 5);
    QCOMPARE(zeroTicks, 0);
}

QTEST_GUILESS_MAIN(TimerTest)
#include "tst_timer.moc"
