#pragma once

// Ends the test process with a message when the guarded scope outlasts its bound: a
// hang is reported as one, with what hung, instead of waiting for ctest's timeout. A
// timer cannot do this: a hang in the test's own thread never lets it fire.

#include <QTest>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace lorvane::testing {

class HangGuard {
public:
    HangGuard(std::string what, std::chrono::seconds bound)
        : what_(std::move(what))
        , thread_([this, bound] {
            std::unique_lock lock(mutex_);
            if (!done_changed_.wait_for(lock, bound, [this] { return done_; })) {
                std::fprintf(stderr, "FAIL: %s did not return within %lld s: it hangs\n", what_.c_str(),
                             static_cast<long long>(bound.count()));
                std::fflush(stderr);
                std::_Exit(3);
            }
        })
    {
    }
    ~HangGuard()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_changed_.notify_all();
        thread_.join();
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    std::string what_;
    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
    std::thread thread_;
};

// A guard named after the running test function and data row, for init(); cleanup()
// resets it.
inline std::unique_ptr<HangGuard> guardCurrentTest(std::chrono::seconds bound, const char* step = nullptr)
{
    const char* tag = QTest::currentDataTag();
    const char* function = QTest::currentTestFunction();
    std::string what = function != nullptr ? function : "the test";
    if (tag != nullptr && *tag != '\0')
        what += std::string(" (") + tag + ")";
    if (step != nullptr)
        what += std::string(": ") + step;
    return std::make_unique<HangGuard>(what, bound);
}

} // namespace lorvane::testing
