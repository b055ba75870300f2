// Loads that run while the event loop goes on: what the window does during one, and how
// one ends.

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

using namespace lorvane;
using namespace lorvane::toolkit;
using namespace lorvane::testing;

namespace {

constexpr int kBound = 60000;  // ms, for waits that end far sooner unless something is wrong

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
std::unique_ptr<SlowStream> slowText(std::string text, std::optional<textcore::SourceIdentity> identity = {})
{
    const auto size = static_cast<std::int64_t>(text.size());
    auto stream = std::make_unique<SlowStream>(std::move(text), identity);
    stream->holdBelow(size - (std::int64_t{1} << 20));
    return stream;
}

bool isBlank(const QImage& image)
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

QImage masked(QImage image, const QRect& area)
{
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y) {
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x)
            image.setPixel(x, y, qRgb(255, 0, 255));
    }
    return image;
}

} // namespace

class MemoLoadTest : public QObject {
    Q_OBJECT

public:
    static void initMain() { useFreshHomeAndQtDialogs(); }

private slots:
    void init();
    void cleanup();

    void noTickStartsDuringALoad();
    void repaintsOnExposeAndResizeDuringALoad();
    void closeOrTerminationEndsTheLoad_data();
    void closeOrTerminationEndsTheLoad();
    void aFailureDuringALoadEndsItSilently();
    void theEndShownFirstIsTheFinalPicture_data();
    void theEndShownFirstIsTheFinalPicture();
    void progressShowsDuringASlowLoadAndGoes();
    void aShortLoadShowsNoInterim();
    void aSmallGrowthThatRewritesLoadsOnTheWorker();
    void anAppendedLongLoadKeepsTheSelectionAndHoldsInput();

private:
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

void MemoLoadTest::init()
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

void MemoLoadTest::cleanup()
{
    form_.reset();
    memo_ = nullptr;
    application_.reset();
    stream_.reset();
    guard_.reset();
}

void MemoLoadTest::duringTheLoad(std::function<void()> steps, bool thenOpen)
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

void MemoLoadTest::noTickStartsDuringALoad()
{
    stream_ = slowText(logLines(std::size_t{12} << 20, 1));
    follower_.stream = stream_.get();
    TTimer timer(form_.get());
    timer.Apply({.enabled = false, .interval = 5});
    // Ticks as the timer's come due while the load runs.
    QTimer witness;
    witness.setInterval(5);
    int due = 0;
    connect(&witness, &QTimer::timeout, [&] { ++due; });
    timer.OnTimer = [&](TObject*) {
        if (follower_.entries == 0) {
            duringTheLoad([&] {
                QVERIFY(follower_.inside);
                witness.start();
                QTRY_VERIFY_WITH_TIMEOUT(due >= 10, kBound);
                QCOMPARE(follower_.entries, 1);
            });
        }
        follower_.tick();
    };
    timer.SetEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(stepsRan_ && !follower_.inside && follower_.lastSize == stream_->Size(), kBound);
    timer.SetEnabled(false);
    QVERIFY(stepsRanInside_);
    QCOMPARE(follower_.overlaps, 0);
    QVERIFY(!follower_.failed);
    QCOMPARE(memo_->Document().size().value, stream_->Size());
}

void MemoLoadTest::repaintsOnExposeAndResizeDuringALoad()
{
    stream_ = slowText(logLines(std::size_t{12} << 20, 2));
    follower_.stream = stream_.get();
    duringTheLoad([&] {
        QTRY_VERIFY_WITH_TIMEOUT(memo_->showsInterim(), kBound);
        const std::int64_t before = memo_->stats().frames;
        memo_->viewport()->update();
        QTRY_VERIFY_WITH_TIMEOUT(memo_->stats().frames > before, kBound);
        const std::int64_t afterExpose = memo_->stats().frames;
        const QSize size = memo_->viewport()->size();
        form_->resize(form_->width() + 60, form_->height() + 40);
        QTRY_VERIFY_WITH_TIMEOUT(memo_->viewport()->size() != size && memo_->stats().frames > afterExpose, kBound);
        QVERIFY(follower_.inside);
    });
    follower_.tick();
    QVERIFY(stepsRanInside_);
    QVERIFY(!follower_.failed);
    QVERIFY(!memo_->showsInterim());
    QCOMPARE(memo_->Document().size().value, stream_->Size());
}

void MemoLoadTest::closeOrTerminationEndsTheLoad_data()
{
    QTest::addColumn<bool>("closeWindow");
    QTest::newRow("the window manager closes the window") << true;
    QTest::newRow("termination requested") << false;
}

void MemoLoadTest::closeOrTerminationEndsTheLoad()
{
    QFETCH(bool, closeWindow);
    stream_ = slowText(logLines(std::size_t{16} << 20, 3));
    follower_.stream = stream_.get();
    duringTheLoad(
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(memo_->showsInterim(), kBound);
            if (closeWindow)
                form_->windowHandle()->close();
            else
                Application->Terminate();
        },
        false);
    follower_.tick();
    QVERIFY(stepsRanInside_);
    QVERIFY(follower_.failed);
    QVERIFY(Application->Terminated());
    QCOMPARE(form_->isVisible(), !closeWindow);
    QVERIFY(!memo_->showsInterim());
    // The worker has stopped: no read under way, and none after.
    QCOMPARE(stream_->readsUnderWay(), 0);
    const std::int64_t reads = stream_->reads();
    QCoreApplication::processEvents();
    QCOMPARE(stream_->reads(), reads);
    QVERIFY(memo_->Document().size().value < stream_->Size());
}

void MemoLoadTest::aFailureDuringALoadEndsItSilently()
{
    stream_ = slowText(logLines(std::size_t{8} << 20, 4));
    stream_->failFrom(std::int64_t{5} << 20);
    follower_.stream = stream_.get();
    duringTheLoad([&] { QTRY_VERIFY_WITH_TIMEOUT(memo_->showsInterim(), kBound); });
    follower_.tick();
    QVERIFY(stepsRanInside_);
    QVERIFY(follower_.failed);
    QVERIFY(Application->Terminated());
    QVERIFY(!memo_->showsInterim());
    QVERIFY(memo_->Document().size().value <= (std::int64_t{5} << 20));
    QCOMPARE(stream_->readsUnderWay(), 0);
}

void MemoLoadTest::theEndShownFirstIsTheFinalPicture_data()
{
    QTest::addColumn<QByteArray>("ending");
    QTest::newRow("LF, final break") << QByteArray("last but one\nthe last line\n");
    QTest::newRow("CR LF, no final break") << QByteArray("last but one\r\nthe last line");
    QTest::newRow("lone CR at the very end") << QByteArray("last but one\rthe last line\r");
    QTest::newRow("lines wider than the view")
        << QByteArray(std::string(3000, 'w').c_str()) + "\n" + QByteArray(std::string(900, 'x').c_str());
}

void MemoLoadTest::theEndShownFirstIsTheFinalPicture()
{
    QFETCH(QByteArray, ending);
    stream_ = slowText(logLines(std::size_t{6} << 20, 5) + "\n" + ending.toStdString());
    follower_.stream = stream_.get();
    QImage first;
    QRect progress;
    duringTheLoad([&] {
        QTRY_VERIFY_WITH_TIMEOUT(memo_->showsInterim() && !isBlank(viewportPicture()), kBound);
        progress = memo_->progressArea();
        first = viewportPicture();
        progress = progress.united(memo_->progressArea());
    });
    follower_.tick();
    QVERIFY(stepsRanInside_);
    QVERIFY(!follower_.failed);
    QVERIFY(memo_->topLine().value > 0);
    // The caret comes with the text, at the start of its last line.
    const QRect caret = memo_->characterRect(memo_->caret());
    QCOMPARE(memo_->caret().line, memo_->topLine() + memo_->pageLines() - LineCount(1));
    QCOMPARE(memo_->caret().byte, ByteOffset(0));
    const QRect withCaret = progress.united(QRect(caret.topLeft(), QSize(2, caret.height())));
    QCOMPARE(masked(viewportPicture(), withCaret), masked(first, withCaret));
}

void MemoLoadTest::progressShowsDuringASlowLoadAndGoes()
{
    stream_ = slowText(logLines(std::size_t{12} << 20, 6));
    follower_.stream = stream_.get();
    duringTheLoad([&] {
        QTRY_VERIFY_WITH_TIMEOUT(!memo_->progressArea().isEmpty(), kBound);
        const QRect area = memo_->progressArea();
        const QRect viewport = memo_->viewport()->rect();
        QVERIFY(viewport.contains(area));
        QCOMPARE(area.bottom(), viewport.bottom());
        // Some bytes are read already: the bar has begun at the left.
        const QRgb highlight = memo_->palette().color(QPalette::Highlight).rgb();
        QTRY_VERIFY_WITH_TIMEOUT(viewportPicture().pixel(0, viewport.bottom()) == highlight, kBound);
    });
    follower_.tick();
    QVERIFY(stepsRanInside_);
    QVERIFY(memo_->progressArea().isEmpty());
}

void MemoLoadTest::aShortLoadShowsNoInterim()
{
    stream_ = std::make_unique<SlowStream>(numberedLines(1, 40).toStdString());
    follower_.stream = stream_.get();
    // Short by definition, however busy the machine is.
    memo_->SetLongLoadAfter(std::chrono::hours(1));
    bool interimSeen = true;
    duringTheLoad([&] { interimSeen = memo_->showsInterim(); });
    const std::int64_t frames = memo_->stats().frames;
    follower_.tick();
    // Nothing was painted or run from the event loop while it loaded.
    QCOMPARE(memo_->stats().frames, frames);
    QVERIFY(!stepsRan_);
    QTRY_VERIFY_WITH_TIMEOUT(stepsRan_, kBound);
    QVERIFY(!stepsRanInside_);
    QVERIFY(!interimSeen);
    QCOMPARE(memo_->Lines->Count(), 40);
}

// A file that grew by a line while its first line was rewritten in place (a counter in
// a header): only the append checks may run on the event loop's thread, the comparison
// of the whole text that the rewrite needs runs on the worker.
void MemoLoadTest::aSmallGrowthThatRewritesLoadsOnTheWorker()
{
    const textcore::SourceIdentity identity{7, 42};
    std::string text = logLines(std::size_t{4} << 20, 3);
    stream_ = std::make_unique<SlowStream>(text, identity);
    follower_.stream = stream_.get();
    follower_.tick();
    QCOMPARE(memo_->Document().size().value, stream_->Size());

    text[0] = text[0] == '9' ? '8' : '9';
    text += "one more line\n";
    const auto rewrittenSize = static_cast<std::int64_t>(text.size());
    auto rewritten = std::make_unique<SlowStream>(text, identity);
    rewritten->holdBelow(rewrittenSize);
    stream_ = std::move(rewritten);
    follower_.stream = stream_.get();
    duringTheLoad([&] { QVERIFY(follower_.inside); });
    follower_.tick();
    QVERIFY(stepsRanInside_);
    QVERIFY(!follower_.failed);
    QCOMPARE(memo_->Document().bytes(), text);
}

void MemoLoadTest::anAppendedLongLoadKeepsTheSelectionAndHoldsInput()
{
    const textcore::SourceIdentity file{7, 11};
    const std::string start = logLines(std::size_t{64} << 10, 7);
    stream_ = std::make_unique<SlowStream>(start, file);
    follower_.stream = stream_.get();
    follower_.tick();
    QCOMPARE(memo_->Document().size().value, static_cast<std::int64_t>(start.size()));
    memo_->setFocus();
    // From the second line's start to the end of the third.
    QTest::keyClick(memo_, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(memo_, Qt::Key_Down);
    QTest::keyClick(memo_, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(memo_, Qt::Key_End, Qt::ShiftModifier);
    const textview::TextSelection selection = memo_->selection();
    const QString selected = memo_->selectedText();
    QVERIFY(!selected.isEmpty());

    auto grown = slowText(start + logLines(std::size_t{4} << 20, 8), file);
    SlowStream* stream = grown.get();
    follower_.stream = stream;
    QGuiApplication::clipboard()->setText(QStringLiteral("held before"));
    duringTheLoad([&] {
        QTRY_VERIFY_WITH_TIMEOUT(memo_->showsInterim(), kBound);
        // Readers of the text answer as for an empty one, and change nothing.
        QCOMPARE(memo_->selectedText(), QString());
        memo_->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("held before"));
        if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(memo_))
            accessible->textInterface()->setSelection(0, 0, 1);
        QCOMPARE(memo_->selection(), selection);
        // Keys sent to the window wait for the end of the load.
        QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
        QCoreApplication::sendEvent(form_->windowHandle(), &selectAll);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::ControlModifier);
        QCoreApplication::sendEvent(form_->windowHandle(), &release);
        QCOMPARE(memo_->selection(), selection);
    });
    follower_.tick();
    QVERIFY(stepsRanInside_);
    QVERIFY(!follower_.failed);
    QCOMPARE(memo_->Document().size().value, stream->Size());
    QCOMPARE(memo_->selection(), selection);
    QCOMPARE(memo_->selectedText(), selected);
    // Then the held Ctrl+A arrives.
    QTRY_VERIFY_WITH_TIMEOUT(memo_->selection().start() == textview::TextPosition{} && memo_->selection() != selection,
                             kBound);
    stream_ = std::move(grown);
}

QTEST_MAIN(MemoLoadTest)
#include "tst_memo_load.moc"
