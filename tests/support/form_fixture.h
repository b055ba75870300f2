#pragma once

// The program's main form as the program builds it, for the viewer tests: the
// application with Form1 made from its description, the watch state cleared, and a
// bound on every test function; and a check of a view against a fresh form that
// loaded the watched file whole.

#include "Unit1.h"
#include "hang_guard.h"

#include <QScrollBar>
#include <QTest>

#include <chrono>
#include <cstdint>
#include <memory>

namespace lorvane::testing {

class MainFormFixture {
public:
    // For init(): the form shown as after the dialog, or left as CreateForm leaves it.
    void create(bool shown, std::chrono::seconds bound = std::chrono::seconds(120))
    {
        guard_ = guardCurrentTest(bound);
        WatchedFileName.clear();
        LastFileSize = 0;
        application_ = std::make_unique<toolkit::TApplication>();
        application_->CreateForm(Form1);
        QVERIFY(Form1 != nullptr);
        if (shown) {
            Form1->show();
            QVERIFY(QTest::qWaitForWindowExposed(Form1));
        }
    }
    // For cleanup().
    void destroy()
    {
        application_.reset();
        Form1 = nullptr;
        guard_.reset();
    }

    toolkit::TApplication& application() const { return *application_; }
    toolkit::TMemo& memo() const { return *Form1->Memo1; }
    void tick() const { Form1->Timer1Timer(Form1->Timer1); }

private:
    std::unique_ptr<toolkit::TApplication> application_;
    std::unique_ptr<HangGuard> guard_;
};

// The memo, reached by many loads of the watched file, holds what a fresh form sized
// like it holds after one whole load and the tick's scroll, and its view stands where
// that one's does.
inline void verifyAsAFreshWholeLoad(toolkit::TMemo& memo)
{
    TForm1 fresh;
    LoadFormDescription(fresh);
    fresh.resize(memo.window()->size());
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));
    QCOMPARE(fresh.Memo1->viewport()->size(), memo.viewport()->size());
    const std::int64_t watched = LastFileSize;
    LastFileSize = 0;
    fresh.Timer1Timer(fresh.Timer1);
    LastFileSize = watched;
    QCoreApplication::processEvents();

    toolkit::TMemo& whole = *fresh.Memo1;
    QVERIFY(whole.Document().bytes() == memo.Document().bytes());
    QCOMPARE(memo.Lines->Count(), whole.Lines->Count());
    QCOMPARE(memo.topLine(), whole.topLine());
    QCOMPARE(memo.horizontalOffset(), whole.horizontalOffset());
    QCOMPARE(memo.verticalScrollBar()->maximum(), whole.verticalScrollBar()->maximum());
    QCOMPARE(memo.verticalScrollBar()->value(), whole.verticalScrollBar()->value());
    QCOMPARE(memo.horizontalScrollBar()->maximum(), whole.horizontalScrollBar()->maximum());
}

} // namespace lorvane::testing
