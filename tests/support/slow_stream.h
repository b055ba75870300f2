#pragma once

// A stream over bytes in memory whose reads the test slows and fails at will, so that a
// load lasts until the test lets it go on. Read from the memo's worker thread.

#include "file_stream.h"
#include "toolkit_errors.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace lorvane::testing {

class SlowStream final : public toolkit::TStream {
public:
    // While the gate is shut, a read that starts below holdBelow takes a millisecond and
    // gives at most kTrickle bytes; reads from there on go at full speed.
    static constexpr std::size_t kTrickle = 4096;

    explicit SlowStream(std::string bytes, std::optional<textcore::SourceIdentity> identity = std::nullopt)
        : bytes_(std::make_shared<const std::string>(std::move(bytes))), identity_(identity)
    {
    }

    void holdBelow(std::int64_t offset) { holdBelow_.store(offset); }
    void openGate() { holdBelow_.store(0); }
    // A read that reaches this offset raises EReadError, as a disk that went away.
    void failFrom(std::int64_t offset) { failFrom_.store(offset); }
    std::int64_t reads() const { return reads_.load(); }
    int readsUnderWay() const { return underWay_.load(); }

    std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_->size()); }
    std::optional<textcore::SourceIdentity> Identity() const override { return identity_; }

    std::size_t ReadAt(std::int64_t Offset, std::span<char> Buffer) override
    {
        ++underWay_;
        struct Done {
            std::atomic<int>& count;
            ~Done() { --count; }
        } done{underWay_};
        ++reads_;
        const auto size = static_cast<std::int64_t>(bytes_->size());
        if (Offset >= size || Buffer.empty())
            return 0;
        std::size_t n = std::min<std::size_t>(Buffer.size(), static_cast<std::size_t>(size - Offset));
        if (Offset < holdBelow_.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            n = std::min(n, kTrickle);
        }
        if (Offset + static_cast<std::int64_t>(n) > failFrom_.load())
            throw toolkit::EReadError("the disk went away");
        std::memcpy(Buffer.data(), bytes_->data() + Offset, n);
        return n;
    }

private:
    std::shared_ptr<const std::string> bytes_;
    std::optional<textcore::SourceIdentity> identity_;
    std::atomic<std::int64_t> holdBelow_{0};
    std::atomic<std::int64_t> failFrom_{std::numeric_limits<std::int64_t>::max()};
    std::atomic<std::int64_t> reads_{0};
    std::atomic<int> underWay_{0};
};

} // namespace lorvane::testing
