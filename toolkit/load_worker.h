#pragma once
// One thread, kept from load to load, that runs a memo's loads away from the event loop:
// a thread started for every load would cost more than the small ones take.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace lorvane::toolkit {

class LoadWorker {
public:
    LoadWorker() = default;
    // Waits for the job under way, if any, then ends the thread.
    ~LoadWorker();
    LoadWorker(const LoadWorker&) = delete;
    LoadWorker& operator=(const LoadWorker&) = delete;

    // Runs the job on the thread (started at the first job); one job at a time. The job
    // must not throw.
    void start(std::function<void()> job);
    // Waits for the job at most `timeout`; whether it has ended.
    bool waitFor(std::chrono::milliseconds timeout);
    void wait();
    // Has `notify` called on the thread right after the job ends, unless it has ended
    // already (then false, and no call). Cleared by the next start().
    bool whenDone(std::function<void()> notify);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::function<void()> job_;
    std::function<void()> notify_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace lorvane::toolkit
