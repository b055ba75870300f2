#pragma once

#include "notify_event.h"

#include <QObject>
#include <QTimer>

namespace lorvane::toolkit {

struct TimerSettings {
    bool enabled = true;
    int interval = 1000;  // milliseconds; 0 never ticks
};

// A periodic tick on the event loop. A tick whose handler is still running (in a
// nested event loop) is dropped, never overlapped, and missed ticks are not made up.
class TTimer : public QObject {
    Q_OBJECT
public:
    using Settings = TimerSettings;

    explicit TTimer(QObject* Owner);

    void Apply(const Settings& settings);

    bool Enabled() const { return enabled_; }
    // Enabling a running timer leaves its schedule alone.
    void SetEnabled(bool Value);
    int Interval() const { return interval_; }
    // A new interval restarts a running timer.
    void SetInterval(int Value);

    TNotifyEvent OnTimer;

private:
    void schedule();
    void tick();

    QTimer timer_;
    bool enabled_ = false;  // until the settings are applied
    int interval_ = 1000;
    bool inTick_ = false;
};

} // namespace lorvane::toolkit
