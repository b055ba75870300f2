#include "application.h"
#include "memo.h"

#include "tail_lines.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace lorvane::toolkit {
namespace {

constexpr std::chrono::milliseconds kProgressDelay{300};
constexpr std::chrono::milliseconds kProgressInterval{100};
// Appended bytes of the source last loaded up to this are loaded on the event loop's
// thread: handing them to the worker and back would cost more than reading them.
constexpr std::int64_t kInlineGrowth = std::int64_t{1} << 20;
// The tail is looked for when the text is larger than what the first look at it reads:
// a smaller one is loaded about as fast.
constexpr auto kTailAfter = static_cast<std::int64_t>(textcore::TailLines::kFirstReach);

class Control final : public textcore::LoadControl {
public:
    bool cancelled() const override { return cancelled_.load(std::memory_order_relaxed); }
    void progressed(ByteCount done, ByteCount total) override
    {
        done_.store(done.value, std::memory_order_relaxed);
        total_.store(total.value, std::memory_order_relaxed);
    }
    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    ByteCount done() const { return ByteCount(done_.load(std::memory_order_relaxed)); }
    ByteCount total() const { return ByteCount(total_.load(std::memory_order_relaxed)); }

private:
    std::atomic<bool> cancelled_{false};
    std::atomic<std::int64_t> done_{0};
    std::atomic<std::int64_t> total_{0};
};

// Keeps the keys and clicks sent to the program's windows while it is installed, and
// sends them again, in order, when it goes (unless the program is ending). The window
// manager's close and everything else pass.
class InputHold final : public QObject {
public:
    InputHold() { QCoreApplication::instance()->installEventFilter(this); }
    ~InputHold() override
    {
        QCoreApplication::instance()->removeEventFilter(this);
        if (Application != nullptr && Application->Terminated())
            return;
        for (auto& [receiver, event] : held_) {
            if (receiver)
                QCoreApplication::postEvent(receiver, event.release());
        }
    }
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (!receiver->isWindowType())
            return false;
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
            held_.emplace_back(receiver, std::unique_ptr<QEvent>(event->clone()));
            return true;
        default:
            return false;
        }
    }

private:
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> held_;
};

// The source, whose size, taken to choose where to load it, is the one the load starts
// from: a follow tick pays for one fstat, not two.
class SizedOnce final : public textcore::ByteSource {
public:
    explicit SizedOnce(textcore::ByteSource& source) : source_(source), size_(source.size()) {}
    ByteCount announced() const { return size_; }

    ByteCount size() override { return std::exchange(taken_, true) ? source_.size() : size_; }
    std::size_t readAt(ByteOffset offset, std::span<char> out) override { return source_.readAt(offset, out); }
    std::optional<textcore::SourceIdentity> identity() const override { return source_.identity(); }
    ByteOffset nextData(ByteOffset from) override { return source_.nextData(from); }
    bool concurrentReads() const override { return source_.concurrentReads(); }

private:
    textcore::ByteSource& source_;
    const ByteCount size_;
    bool taken_ = false;
};

} // namespace

// What the memo shows and answers while the worker loads: the tail, then the progress,
// until the load ends or termination is requested.
class TMemo::LongLoad {
public:
    LongLoad(TMemo& memo, const Control& control, const std::atomic<bool>& tailRead,
             const std::optional<textcore::TailLines>& tail)
        : memo_(memo), control_(control), tailRead_(tailRead), tail_(tail)
    {
        started_.start();
        memo_.longLoad_ = this;
    }
    ~LongLoad() { memo_.longLoad_ = nullptr; }
    LongLoad(const LongLoad&) = delete;
    LongLoad& operator=(const LongLoad&) = delete;

    void run()
    {
        TMemo* memo = &memo_;
        if (!memo_.worker_.whenDone([memo] { memo->pokeFromWorker(); }))
            return;
        memo_.showInterim(nullptr);
        poked();
        QTimer progress;
        progress.setInterval(kProgressInterval);
        QObject::connect(&progress, &QTimer::timeout, [this] {
            if (started_.elapsed() >= kProgressDelay.count())
                memo_.showProgress(control_.done(), control_.total());
        });
        progress.start();
        RunNestedLoop(loop_);
    }

    void poked()
    {
        if (!tailShown_ && tailRead_.load(std::memory_order_acquire)) {
            tailShown_ = true;
            if (tail_)
                memo_.showInterim(&*tail_);
        }
        if (memo_.worker_.waitFor(std::chrono::milliseconds(0)))
            loop_.quit();
    }

private:
    TMemo& memo_;
    const Control& control_;
    const std::atomic<bool>& tailRead_;
    const std::optional<textcore::TailLines>& tail_;
    QElapsedTimer started_;
    QEventLoop loop_;
    InputHold hold_;
    bool tailShown_ = false;
};

void TMemo::pokeFromWorker()
{
    QMetaObject::invokeMethod(this, &TMemo::poked, Qt::QueuedConnection);
}

void TMemo::poked()
{
    if (longLoad_ != nullptr)
        longLoad_->poked();
}

textcore::LoadResult TMemo::load(textcore::ByteSource& stream)
{
    SizedOnce source(stream);
    const std::optional<textcore::SourceIdentity> identity = source.identity();
    const std::optional<textcore::SourceIdentity> loaded = std::exchange(loadedIdentity_, std::nullopt);
    const ByteCount announced = source.announced();
    const ByteCount held = document_.size();
    // Anything but such an append (a rewrite found by the checks) may compare the whole
    // text, which is left to the worker.
    if (identity && loaded && *identity == *loaded && announced > held && (announced - held).value <= kInlineGrowth) {
        if (const std::optional<textcore::LoadResult> result = document_.loadAppended(source)) {
            loadedIdentity_ = identity;
            return *result;
        }
    }

    // Rows enough for the tallest view of the text on this screen.
    const QScreen* screen = this->screen();
    const int rowHeight = std::max(1, fontMetrics().height());
    const LineCount wanted(std::max<std::int64_t>(pageLines().value,
                                                  screen ? screen->geometry().height() / rowHeight : 0) + 1);
    const bool wantTail = announced.value > kTailAfter;
    Control control;
    textcore::LoadResult result;
    std::exception_ptr failure;
    std::optional<textcore::TailLines> tail;
    std::atomic<bool> tailRead{false};
    // Whatever leaves this frame, the worker is done with what it refers to first.
    struct Stop {
        LoadWorker& worker;
        Control& control;
        ~Stop()
        {
            control.cancel();
            worker.wait();
        }
    } stop{worker_, control};
    worker_.start([&, this] {
        if (wantTail) {
            try {
                tail = textcore::TailLines::read(source, announced, wanted);
            } catch (...) {
                // The load reads there too, and reports it.
            }
            tailRead.store(true, std::memory_order_release);
            pokeFromWorker();
        }
        try {
            result = document_.load(source, &control);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (!worker_.waitFor(grace_)) {
        LongLoad longLoad(*this, control, tailRead, tail);
        longLoad.run();
        // Ended by a request to terminate: the load stops at its next read.
        if (!worker_.waitFor(std::chrono::milliseconds(0)))
            control.cancel();
        worker_.wait();
        endInterim();
    }
    worker_.wait();
    if (failure)
        std::rethrow_exception(failure);
    loadedIdentity_ = identity;
    return result;
}

} // namespace lorvane::toolkit
