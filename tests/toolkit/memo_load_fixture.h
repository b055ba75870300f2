#pragma once
// A window whose memo loads a slow stream while the event loop goes on, and the program's
// tick over it: what the memo's load tests share.

#include "application.h"
#include "form.h"
#include "fresh_home.h"
#include "hang_guard.h"
#include "memo.h"
#include "sample_texts.h"
#include "slow_stream.h"
#include "timer.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTest>
#include <QWindow>

#include <functional>
#include <memory>
#include <optional>

namespace lorvane::testing {

using namespace toolkit;

inline constexpr int kBound = 60000;  // ms, for waits that end far sooner unless something is wrong

// The program's tick over a stream the test gives: size, load, scroll to the end, size
// held; any failure ends the program.
struct Follower {
    TMemo* memo = nullptr;
    SlowStream* stream = nullptr;
    std::int64_t lastSize = 0;
    int entries = 0;
    int overlaps = 0;
    bool inside = false;
    bool failed = false;

    void tick()
    {
        ++entries;
        if (inside)
            ++overlaps;
        inside = true;
        try {
            stream->Seek(0, soBeginning);
            const std::int64_t size = stream->Size();
            if (size != lastSize) {
                memo->Lines->LoadFromStream(*stream);
                LineScroll(*memo, 0, memo->Lines->Count() - 1);
                lastSize = stream->Position();
            }
        } catch (...) {
            failed = true;
            Application->Terminate();
        }
        inside = false;
    }
};

// A text of `bytes` whose reads below its last MiB crawl until the gate opens.
inline std::unique_ptr<SlowStream> slowText(std::string text, std::optional<textcore::SourceIdentity> identity = {})
{
    const auto size = static_cast<std::int64_t>(text.size());
    auto stream = std::make_unique<SlowStream>(std::move(text), identity);
    stream->holdBelow(size - (std::int64_t{1} << 20));
    return stream;
}

inline bool isBlank(const QImage& image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first)
                return false;
        }
    }
    return true;
}

inline QImage masked(QImage image, const QRect& area)
{
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y) {
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x)
            image.setPixel(x, y, qRgb(255, 0, 255));
    }
    return image;
}

// The window and its memo, made afresh for each test function (setUp from init, tearDown
// from cleanup).
class MemoLoadFixture {
protected:
    void setUp();
    void tearDown();

    // Runs `steps` inside the next load's event loop (or after the load, if it is short);
    // the gate opens when they return unless `thenOpen` is false.
    void duringTheLoad(std::function<void()> steps, bool thenOpen = true);
    QImage viewportPicture() const { return memo_->viewport()->grab().toImage(); }

    std::unique_ptr<HangGuard> guard_;
    std::unique_ptr<TApplication> application_;
    std::unique_ptr<TForm> form_;
    TMemo* memo_ = nullptr;
    std::unique_ptr<SlowStream> stream_;
    Follower follower_;
    bool stepsRan_ = false;
    bool stepsRanInside_ = false;
};

inline void MemoLoadFixture::setUp()
{
    guard_ = guardCurrentTest(std::chrono::seconds(240));
    application_ = std::make_unique<TApplication>();
    form_ = std::make_unique<TForm>();
    form_->resize(520, 260);
    form_->SetClosedHandler([] { Application->Terminate(); });
    memo_ = new TMemo(form_.get());
    memo_->Apply({.align = alClient, .readOnly = true, .scrollBars = ssBoth, .tabOrder = 0, .parentFont = true, .text = ""});
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    follower_ = Follower{};
    follower_.memo = memo_;
    stepsRan_ = stepsRanInside_ = false;
}

inline void MemoLoadFixture::tearDown()
{
    form_.reset();
    memo_ = nullptr;
    application_.reset();
    stream_.reset();
    guard_.reset();
}

inline void MemoLoadFixture::duringTheLoad(std::function<void()> steps, bool thenOpen)
{
    QTimer::singleShot(0, memo_, [this, steps = std::move(steps), thenOpen] {
        stepsRan_ = true;
        stepsRanInside_ = follower_.inside;
        struct Open {
            SlowStream* stream;
            bool open;
            ~Open()
            {
                if (open && stream != nullptr)
                    stream->openGate();
            }
        } open{follower_.stream, thenOpen};
        steps();
    });
}

} // namespace lorvane::testing
