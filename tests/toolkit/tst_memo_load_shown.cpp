// What a load that runs while the event loop goes on shows: the end first, its progress,
// and what a short or appended load keeps.

#include "memo_load_fixture.h"

using namespace lorvane;
using namespace lorvane::toolkit;
using namespace lorvane::testing;

class MemoLoadShownTest : public QObject, public MemoLoadFixture {
    Q_OBJECT

public:
    static void initMain() { useFreshHomeAndQtDialogs(); }

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void theEndShownFirstIsTheFinalPicture_data();
    void theEndShownFirstIsTheFinalPicture();
    void progressShowsDuringASlowLoadAndGoes();
    void aShortLoadShowsNoInterim();
    void aSmallGrowthThatRewritesLoadsOnTheWorker();
    void anAppendedLongLoadKeepsTheSelectionAndHoldsInput();
};

void MemoLoadShownTest::theEndShownFirstIsTheFinalPicture_data()
{
    QTest::addColumn<QByteArray>("ending");
    QTest::newRow("LF, final break") << QByteArray("last but one\nthe last line\n");
    QTest::newRow("CR LF, no final break") << QByteArray("last but one\r\nthe last line");
    QTest::newRow("lone CR at the very end") << QByteArray("last but one\rthe last line\r");
    QTest::newRow("lines wider than the view")
        << QByteArray(std::string(3000, 'w').c_str()) + "\n" + QByteArray(std::string(900, 'x').c_str());
}

void MemoLoadShownTest::theEndShownFirstIsTheFinalPicture()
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

void MemoLoadShownTest::progressShowsDuringASlowLoadAndGoes()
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

void MemoLoadShownTest::aShortLoadShowsNoInterim()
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
void MemoLoadShownTest::aSmallGrowthThatRewritesLoadsOnTheWorker()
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

void MemoLoadShownTest::anAppendedLongLoadKeepsTheSelectionAndHoldsInput()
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

QTEST_MAIN(MemoLoadShownTest)
#include "tst_memo_load_shown.moc"
