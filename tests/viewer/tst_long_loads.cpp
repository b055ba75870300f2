// The program's own tick over a file that takes a while to load: the window lives on
// meanwhile, and closing it ends the load and the program.

#include "Unit1.h"
#include "file_writer.h"
#include "form_fixture.h"
#include "fresh_home.h"
#include "memo_probes.h"
#include "sample_texts.h"

#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <functional>

using namespace lorvane;
using namespace lorvane::toolkit;
using namespace lorvane::testing;

namespace {

constexpr int kBound = 120000;  // ms, for waits that end far sooner unless something is wrong
// Long enough that no machine loads it within the moment a load runs unseen.
constexpr qint64 kFileSize = qint64{192} << 20;

} // namespace

class LongLoadsTest : public QObject {
    Q_OBJECT

public:
    static void initMain() { useFreshHomeAndQtDialogs(); }

private slots:
    void init();
    void cleanup();

    void theWindowLivesOnAndNoTickStartsDuringALoad();
    void closingTheWindowDuringALoadEndsTheProgram();

private:
    // Runs `steps` inside the load the next tick starts.
    void duringTheNextLoad(std::function<void()> steps);

    MainFormFixture form_;
    QTemporaryDir dir_;
    std::unique_ptr<FileWriter> writer_;
    bool inTick_ = false;
    bool stepsRanInside_ = false;
};

void LongLoadsTest::init()
{
    form_.create(true);
    writer_ = std::make_unique<FileWriter>(dir_.filePath(QStringLiteral("big.log")));
    const QByteArray piece = QByteArray::fromStdString(logLines(std::size_t{1} << 20, 21));
    QVERIFY(writer_->writeGenerated(kFileSize, [&](qint64, qint64 length) { return piece.left(length); }));
    WatchedFileName = writer_->path();
    LastFileSize = 0;
    inTick_ = stepsRanInside_ = false;
    // The form's tick as it is, with a note of when it runs.
    Form1->Timer1->OnTimer = [this](TObject* sender) {
        inTick_ = true;
        Form1->Timer1Timer(sender);
        inTick_ = false;
    };
}

void LongLoadsTest::cleanup()
{
    writer_.reset();
    form_.destroy();
}

void LongLoadsTest::duringTheNextLoad(std::function<void()> steps)
{
    QTimer::singleShot(0, Form1, [this, steps = std::move(steps)] {
        stepsRanInside_ = inTick_;
        steps();
    });
}

void LongLoadsTest::theWindowLivesOnAndNoTickStartsDuringALoad()
{
    TMemo& memo = form_.memo();
    QTimer witness;
    witness.setInterval(Form1->Timer1->Interval());
    int due = 0;
    connect(&witness, &QTimer::timeout, [&] { ++due; });
    const TNotifyEvent tick = Form1->Timer1->OnTimer;
    int ticks = 0;
    int overlaps = 0;
    Form1->Timer1->OnTimer = [&](TObject* sender) {
        if (inTick_)
            ++overlaps;
        if (++ticks == 1) {
            duringTheNextLoad([&] {
                QTRY_VERIFY_WITH_TIMEOUT(memo.showsInterim(), kBound);
                witness.start();
                const std::int64_t frames = memo.stats().frames;
                Form1->resize(Form1->width() + 50, Form1->height() + 30);
                QTRY_VERIFY_WITH_TIMEOUT(memo.stats().frames > frames, kBound);
                // Ticks come due while this one runs: none of them starts.
                QTRY_VERIFY_WITH_TIMEOUT(due >= 3, kBound);
                QCOMPARE(ticks, 1);
            });
        }
        tick(sender);
    };
    Form1->Timer1->SetEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(LastFileSize == kFileSize && !inTick_, kBound);
    Form1->Timer1->SetEnabled(false);
    QVERIFY(stepsRanInside_);
    QCOMPARE(overlaps, 0);
    QVERIFY(!form_.application().Terminated());
    QVERIFY(!memo.showsInterim());
    QCOMPARE(memo.Document().size().value, kFileSize);
    QVERIFY(viewAtTheEnd(memo));
}

void LongLoadsTest::closingTheWindowDuringALoadEndsTheProgram()
{
    TMemo& memo = form_.memo();
    duringTheNextLoad([&] {
        QTRY_VERIFY_WITH_TIMEOUT(memo.showsInterim(), kBound);
        // As the window manager asks it.
        Form1->windowHandle()->close();
    });
    inTick_ = true;
    form_.tick();
    inTick_ = false;
    QVERIFY(stepsRanInside_);
    QVERIFY(form_.application().Terminated());
    QVERIFY(!Form1->isVisible());
    QVERIFY(!memo.showsInterim());
}

QTEST_MAIN(LongLoadsTest)
#include "tst_long_loads.moc"
