/*
 * Drives a QTimer from an enabled flag and an interval. Changes to either go through schedule(),
 * and timeouts reach OnTimer through tick().
 */
#include "timer.h"

namespace lorvane::toolkit {

TTimer::TTimer(QObject* Owner)
    : QObject(Owner)
    , timer_(this)
{
    connect(&timer_, &QTimer::timeout, this, &TTimer::tick);
}

void TTimer::Apply(const Settings& settings)
{
    interval_ = settings.interval;
    enabled_ = settings.enabled;
    schedule();
}

void TTimer::SetEnabled(bool Value)
{
    if (Value == enabled_)
        return;
    enabled_ = Value;
    schedule();
}

void TTimer::SetInterval(int Value)
{
    if (Value == interval_)
        return;
    interval_ = Value;
    // schedule() leaves an active timer alone, so without this stop the old interval would stay in
    // force.
    timer_.stop();
    schedule();
}

void TTimer::schedule()
{
    if (enabled_ && interval_ > 0) {
        if (!timer_.isActive())
            timer_.start(interval_);
    } else {
        timer_.stop();
    }
}

void TTimer::tick()
{
    if (inTick_)
        return;
    inTick_ = true;
    // Clears the flag even when the handler throws; left set, it would block later ticks.
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{inTick_};
    if (OnTimer)
        OnTimer(this);
}

} // namespace lorvane::toolkit
