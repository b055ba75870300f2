/*
 * Tests the life of a TApplication: forms built from a description, the order of showing and
 * placing the main window, the ways the loop ends, and the icon. A typical test makes its own
 * TApplication beside the QApplication from QTEST_MAIN, creates a TestForm, plants its steps in
 * the form's OnShow hook or in Timer1, and calls Run(), which blocks until the program ends. Run()
 * deletes the forms before it returns, so results are kept in locals of the test, and a QPointer
 * tells whether the form is gone.
 */
#include "application.h"
#include "form_description.h"
#include "fresh_home.h"
#include "hang_guard.h"
#include "modal_driver.h"
#include "open_dialog.h"
#include "timer.h"

#include <QImageReader>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace lorvane::toolkit;
using namespace lorvane::testing;
using namespace std::chrono_literals;

// A form with what the loader must handle: settings, components in order, bound events.
class TestForm : public TForm {
public:
    // Null until the form is loaded: the description names these members by pointer, and the
    // loader fills them in.
    TTimer* Timer1 = nullptr;
    TOpenDialog* OpenDialog1 = nullptr;
    TTimer* Timer2 = nullptr;

    std::function<void(TestForm&)> whenShown;
    // One entry for each tick handled by Timer1Timer(); a test that assigns OnTimer itself
    // replaces that handler.
    std::vector<QObject*> tickSenders;
    int shows = 0;
    bool visibleWhenShown = true;

    void FormShow(TObject*)
    {
        ++shows;
        visibleWhenShown = isVisible() || (windowHandle() != nullptr && windowHandle()->isVisible());
        if (whenShown)
            whenShown(*this);
    }
    void Timer1Timer(TObject* Sender) { tickSenders.push_back(Sender); }
};

namespace {

// The tests rely on these values: the client size of 400 x 200, not the outer 408 x 234, becomes
// the form's size; both timers start disabled, so no tick comes until a test asks for one; and
// Timer2 has an empty event, to show that a component may stay unbound.
constexpr FormDescription<TestForm, TTimer, TOpenDialog, TTimer> testFormDescription{
    .settings = {
        .caption = "Test form",
        .left = 3,
        .top = 4,
        .width = 408,
        .height = 234,
        .clientWidth = 400,
        .clientHeight = 200,
        .pixelsPerInch = 96,
        .position = poScreenCenter,
        .color = clBtnFace,
        .font = {.name = "MS Sans Serif", .height = -11, .color = clWindowText, .charset = fcDefault, .style = {}},
        .borderStyle = bsSizeable,
        .borderIcons = {biSystemMenu, biMinimize, biMaximize},
        .windowState = wsNormal,
    },
    .event = {&TForm::OnShow, &TestForm::FormShow},
    .components = {
        ComponentDescription<TestForm, TTimer>{
            "Timer1", &TestForm::Timer1, {.enabled = false, .interval = 1}, {&TTimer::OnTimer, &TestForm::Timer1Timer}},
        ComponentDescription<TestForm, TOpenDialog>{
            "OpenDialog1", &TestForm::OpenDialog1, {.filter = "All|*.*", .filterIndex = 1, .options = {}}, {}},
        ComponentDescription<TestForm, TTimer>{"Timer2", &TestForm::Timer2, {.enabled = false, .interval = 7}, {}},
    },
};

} // namespace

// CreateForm() is given no description; this function is what ties one to TestForm.
void LoadFormDescription(TestForm& form)
{
    LoadForm(form, testFormDescription);
}

// Qt Test runs init() and cleanup() around each test function, and again for each row of its data,
// so a row has the whole time limit to itself.
class ApplicationTest : public QObject {
    Q_OBJECT

public:
    static void initMain() { useFreshHomeAndQtDialogs(); }

private slots:
    // A loop that does not end would wait for ever: each test is bounded.
    void init() { guard_ = guardCurrentTest(120s); }
    void cleanup() { guard_.reset(); }
    void cleanupTestCase();

    void createFormBuildsFromTheDescription();
    void firstFormIsTheMainFormAndIsNotShown();
    void showEventRunsBeforeTheWindowIsPlacedAndShown();
    void terminateBeforeRunNeverShowsTheWindow();
    void terminateDuringShowNeverShowsTheWindow();
    void terminateDuringTheLoopEndsIt();
    void terminateWithAMenuOpenEndsTheLoop();
    void closingTheMainWindowEndsTheLoop_data();
    void closingTheMainWindowEndsTheLoop();
    void iconFallsBackWhenItCannotBeLoaded();
    void windowIconIsTheDrawingOfEachSize_data();
    void windowIconIsTheDrawingOfEachSize();

private:
    std::unique_ptr<HangGuard> guard_;
};

void ApplicationTest::createFormBuildsFromTheDescription()
{
    TApplication application;
    TestForm* form = nullptr;
    application.CreateForm(form);
    QVERIFY(form != nullptr);
    QCOMPARE(form->Caption(), QStringLiteral("Test form"));
    QCOMPARE(form->size(), QSize(400, 200));
    QCOMPARE(form->Position(), poScreenCenter);

    QStringList order;
    // Qt keeps children in the order they were added, so the names show the order of creation.
    // Children without a name are not components of the description and are passed over.
    for (QObject* child : form->children())
        if (!child->objectName().isEmpty())
            order.append(child->objectName());
    QCOMPARE(order, (QStringList{"Timer1", "OpenDialog1", "Timer2"}));
    QCOMPARE(form->Timer1->objectName(), QStringLiteral("Timer1"));
    QCOMPARE(form->Timer2->Interval(), 7);
    // Set up before Execute(), which blocks in the dialog's own loop. The driver polls from inside
    // that loop and rejects the dialog, hence the false from Execute().
    ModalDriver driver([](QWidget* modal) {
        auto* fileDialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(fileDialog != nullptr);
        // The stored pair "All|*.*" arrives as the Qt filter "All (*)", which also takes names
        // without a dot.
        QCOMPARE(fileDialog->nameFilters(), QStringList{QStringLiteral("All (*)")});
        fileDialog->reject();
    });
    QVERIFY(!form->OpenDialog1->Execute());
    QVERIFY(driver.ran());

    QVERIFY(form->Timer1->OnTimer);
    QVERIFY(!form->Timer2->OnTimer);
    form->Timer1->SetEnabled(true);
    QTRY_VERIFY(!form->tickSenders.empty());
    QCOMPARE(form->tickSenders.front(), form->Timer1);
}

void ApplicationTest::firstFormIsTheMainFormAndIsNotShown()
{
    TApplication application;
    TestForm* first = nullptr;
    TestForm* second = nullptr;
    application.CreateForm(first);
    application.CreateForm(second);
    QCOMPARE(application.MainForm(), first);
    QVERIFY(!first->isVisible());
    QVERIFY(!second->isVisible());
    QCOMPARE(first->shows, 0);
}

void ApplicationTest::showEventRunsBeforeTheWindowIsPlacedAndShown()
{
    TApplication application;
    TestForm* form = nullptr;
    application.CreateForm(form);
    QPointer<TestForm> watched = form;
    // Starts away from the expected value, so that a hook that never ran cannot pass for a form at
    // 0,0.
    QPoint placedDuringShow(-1, -1);
    form->whenShown = [&](TestForm& f) { placedDuringShow = f.pos(); };
    QRect shownGeometry;
    bool wasVisible = false;
    // Queued now and run once Run() has its loop going. The geometry has to be read there, as the
    // form no longer exists afterwards.
    QTimer::singleShot(0, [&] {
        QVERIFY(QTest::qWaitForWindowExposed(watched.data()));
        wasVisible = watched->isVisible();
        shownGeometry = watched->frameGeometry();
        Application->Terminate();
    });
    application.Run();

    QVERIFY(watched.isNull());  // the forms are gone with the loop
    QVERIFY(wasVisible);
    // Still at the origin: OnShow comes before the form is centred, and the description's left 3
    // and top 4 are not in force either.
    QCOMPARE(placedDuringShow, QPoint(0, 0));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QVERIFY2(std::abs(shownGeometry.center().x() - screen.center().x()) <= 1
                 && std::abs(shownGeometry.center().y() - screen.center().y()) <= 1,
             qPrintable(QStringLiteral("window at %1,%2 %3x%4")
                            .arg(shownGeometry.x()).arg(shownGeometry.y())
                            .arg(shownGeometry.width()).arg(shownGeometry.height())));
}

void ApplicationTest::terminateBeforeRunNeverShowsTheWindow()
{
    TApplication application;
    TestForm* form = nullptr;
    application.CreateForm(form);
    QPointer<TestForm> watched = form;
    // Notes a Show event even if the window were hidden again at once, which a look at isVisible()
    // afterwards would miss.
    ShowSpy spy;
    form->installEventFilter(&spy);

    application.Terminate();
    QVERIFY(application.Terminated());
    application.Run();  // returns without entering the loop
    QVERIFY(!spy.shown);
    QVERIFY(watched.isNull());
}

void ApplicationTest::terminateDuringShowNeverShowsTheWindow()
{
    TApplication application;
    TestForm* form = nullptr;
    application.CreateForm(form);
    ShowSpy spy;
    form->installEventFilter(&spy);
    // Counted in a local and not read from form->shows, as the form is gone after Run().
    int shows = 0;
    form->whenShown = [&shows](TestForm&) {
        ++shows;
        Application->Terminate();
    };
    QPointer<TestForm> watched = form;
    application.Run();
    QCOMPARE(shows, 1);
    QVERIFY(!spy.shown);
    QVERIFY(watched.isNull());
    QVERIFY(application.Terminated());
}

void ApplicationTest::terminateDuringTheLoopEndsIt()
{
    TApplication application;
    TestForm* form = nullptr;
    application.CreateForm(form);
    // Replaces the handler from the description. The timer is started from OnShow, so its tick can
    // come only when the loop handles events.
    form->Timer1->OnTimer = [&](TObject*) { Application->Terminate(); };
    form->whenShown = [](TestForm& f) { f.Timer1->SetEnabled(true); };
    application.Run();
    QVERIFY(application.Terminated());
}

void ApplicationTest::terminateWithAMenuOpenEndsTheLoop()
{
    // A context menu runs an event loop of its own, in which the ticks go on: a tick that
    // fails there must end the program, not wait for the menu to close.
    TApplication application;
    TestForm* form = nullptr;
    application.CreateForm(form);
    bool menuClosedByTerminate = false;
    bool guardFired = false;
    form->Timer1->OnTimer = [&](TObject*) { Application->Terminate(); };
    form->whenShown = [&](TestForm& f) {
        // Deferred until events are handled, because exec() called directly in OnShow would hold
        // up Run() before it shows the window.
        QTimer::singleShot(0, &f, [&] {
            QMenu menu(form);
            menu.addAction(QStringLiteral("Copy"));
            // A way out if Terminate() leaves the menu open: after 5 s the menu is closed anyway,
            // and the flag makes the test fail. With the menu as context, the call is dropped once
            // the menu is gone.
            QTimer::singleShot(5000, &menu, [&] {
                guardFired = true;
                menu.close();
            });
            // Started right before exec(), so that the tick arrives in the menu's loop and not in
            // the program's.
            form->Timer1->SetEnabled(true);
            menu.exec(form->mapToGlobal(QPoint(10, 10)));
            menuClosedByTerminate = Application->Terminated() && !guardFired;
        });
    };
    application.Run();
    QVERIFY(application.Terminated());
    QVERIFY(!guardFired);
    QVERIFY(menuClosedByTerminate);
}

// Closed either way, the main window hides at once; its window is destroyed at the end
// (a window destroyed as it hides can be freed under a frame callback Qt's Wayland thread
// is still running on it).
void ApplicationTest::closingTheMainWindowEndsTheLoop_data()
{
    QTest::addColumn<bool>("byTheWindowSystem");
    QTest::newRow("closed by the program") << false;
    QTest::newRow("closed by the window system") << true;
}

void ApplicationTest::closingTheMainWindowEndsTheLoop()
{
    QFETCH(bool, byTheWindowSystem);
    TApplication application;
    TestForm* form = nullptr;
    application.CreateForm(form);
    QPointer<TestForm> watched = form;
    int ticksAfterClose = 0;
    bool closed = false;
    bool hiddenAndKept = false;
    form->Timer1->OnTimer = [&](TObject*) {
        if (closed) {
            ++ticksAfterClose;
            return;
        }
        // Set before the close, so that a tick delivered while the window is closing is counted
        // too.
        closed = true;
        QWindow* window = watched->windowHandle();
        if (byTheWindowSystem)
            window->close();
        else
            watched->close();
        // Checked in the same tick, right after the close: the form exists but is hidden, it has
        // the same QWindow, and the platform window behind that is not yet destroyed. The null
        // test comes first, as the rest dereferences the pointer.
        hiddenAndKept = !watched.isNull() && !watched->isVisible() && watched->windowHandle() == window &&
                        window->handle() != nullptr;
    };
    form->whenShown = [](TestForm& f) { f.Timer1->SetEnabled(true); };
    application.Run();
    QVERIFY(closed);
    QVERIFY(hiddenAndKept);
    QVERIFY(watched.isNull());
    // Timer1 is still enabled at 1 ms, so a loop that lingered after the close would show up here
    // as a tick.
    QCOMPARE(ticksAfterClose, 0);
}

void ApplicationTest::iconFallsBackWhenItCannotBeLoaded()
{
    const QIcon fallback = TApplication::LoadIcon(QStringLiteral(":/no/such/icon.svg"));
    QVERIFY(!fallback.pixmap(QSize(32, 32)).isNull());

    if (QImageReader::supportedImageFormats().contains("svg")) {
        const QIcon stored = TApplication::LoadIcon(QStringLiteral(":/lorvane/lorvane.svg"));
        QVERIFY(!stored.pixmap(QSize(32, 32)).isNull());
        QVERIFY(stored.pixmap(QSize(32, 32)).toImage() != fallback.pixmap(QSize(32, 32)).toImage());
    }

    TApplication application;
    application.Initialize();
    QVERIFY(!QApplication::windowIcon().pixmap(QSize(32, 32)).isNull());
}

// The window's icon at a size drawn for the icon theme is that drawing, pixel for pixel;
// at any other size it is the SVG.
void ApplicationTest::windowIconIsTheDrawingOfEachSize_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<qreal>("ratio");  // the screen's pixels per logical pixel
    QTest::addColumn<bool>("drawnSize");
    // The ratio is written 1.0, not 1, because a value in a row must have exactly the type of its
    // column.
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256})
        QTest::addRow("%d px", side) << side << 1.0 << true;
    QTest::newRow("16 px at scale 2: the 32 px drawing") << 16 << 2.0 << true;
    QTest::newRow("20 px: the SVG") << 20 << 1.0 << false;
    QTest::newRow("40 px: the SVG") << 40 << 1.0 << false;
}

void ApplicationTest::windowIconIsTheDrawingOfEachSize()
{
    QFETCH(int, side);
    QFETCH(qreal, ratio);
    QFETCH(bool, drawnSize);
    // The drawing is chosen by device pixels: side 16 at ratio 2.0 gives 32, so lorvane_32.png is
    // expected.
    const int pixels = qRound(side * ratio);
    TApplication application;
    application.Initialize();
    const QIcon icon = QApplication::windowIcon();
    // One format for both sides, so that == compares the pixels and not the way they are stored.
    const auto image = [](const QPixmap& pixmap) {
        return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    const QImage shown = image(icon.pixmap(QSize(side, side), ratio));
    QCOMPARE(shown.size(), QSize(pixels, pixels));
    if (drawnSize) {
        const QImage drawing = image(QPixmap(QStringLiteral(":/lorvane/icons/lorvane_%1.png").arg(pixels)));
        QCOMPARE(drawing.size(), QSize(pixels, pixels));
        QVERIFY(shown == drawing);
        QVERIFY(icon.availableSizes().contains(QSize(pixels, pixels)));
    } else if (QImageReader::supportedImageFormats().contains("svg")) {
        // Only the sides 20 and 40 get here, and only where Qt can render SVG.
        QVERIFY(shown == image(QIcon(QStringLiteral(":/lorvane/lorvane.svg")).pixmap(QSize(side, side))));
    }
}

// After every test: the application wrote no file of its own.
void ApplicationTest::cleanupTestCase()
{
    // The XDG folders point into the same fresh home, so settings or caches written there would
    // turn up in this list too.
    QCOMPARE(filesUnderFreshHome(), QStringList{});
}

QTEST_MAIN(ApplicationTest)
#include "tst_application.moc"
