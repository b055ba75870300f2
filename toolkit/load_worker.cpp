/*
 * Hands jobs to one long-lived thread. start() stores the job and sets busy_; run() executes it
 * unlocked and then clears busy_, which the waiting methods watch under mutex_.
 */
#include "load_worker.h"

#include <cassert>

namespace lorvane::toolkit {

LoadWorker::~LoadWorker()
{
    if (!thread_.joinable())
        return;
    {
        std::unique_lock lock(mutex_);
        // run() tests stopping_ before job_, so setting it earlier could drop a job not yet picked
        // up.
        done_.wait(lock, [this] { return !busy_; });
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void LoadWorker::start(std::function<void()> job)
{
    {
        const std::lock_guard lock(mutex_);
        assert(!busy_);
        job_ = std::move(job);
        notify_ = nullptr;
        busy_ = true;
    }
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
    else
        wake_.notify_one();
}

bool LoadWorker::waitFor(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, timeout, [this] { return !busy_; });
}

void LoadWorker::wait()
{
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return !busy_; });
}

bool LoadWorker::whenDone(std::function<void()> notify)
{
    const std::lock_guard lock(mutex_);
    if (!busy_)
        return false;
    notify_ = std::move(notify);
    return true;
}

void LoadWorker::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || job_ != nullptr; });
        if (stopping_)
            return;
        std::function<void()> job = std::move(job_);
        // A moved-from function may still be non-null, and the loop would then take it for a new
        // job.
        job_ = nullptr;
        lock.unlock();
        job();
        // Frees what the job captured before a waiter can see it as ended.
        job = nullptr;
        lock.lock();
        busy_ = false;
        if (notify_) {
            // Called with mutex_ held, so a notify that calls back into this object would
            // deadlock.
            notify_();
            notify_ = nullptr;
        }
        done_.notify_all();
    }
}

} // namespace lorvane::toolkit
