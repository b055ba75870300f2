/*
 * Drives the main form from its opening file dialog to the shown window, and checks what it leaves
 * in the globals Form1, Application, WatchedFileName and LastFileSize. Every test gets a new
 * folder and form. FormShow and Application->Run block while the dialog is open, so a ModalDriver
 * has to be in place before either is called; its callback acts on the dialog, and the test checks
 * the results once the call returns. Tests of the dialog alone call FormShow directly, while those
 * that need the window or the end of the program go through Run.
 */
#include "Unit1.h"
#include "file_writer.h"
#include "form_fixture.h"
#include "fresh_home.h"
#include "modal_driver.h"
#include "test_folder.h"

#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

using namespace lorvane::toolkit;
using namespace lorvane::testing;

class Form1Test : public QObject {
    Q_OBJECT

public:
    // QTEST_MAIN calls initMain before it creates the QApplication, so the settings made here are
    // there when Qt starts.
    static void initMain() { useFreshHomeAndQtDialogs(); }

private slots:
    void init()
    {
        dir_.renew();
        form_.create(false);
    }
    void cleanup() { form_.destroy(); }
    void cleanupTestCase();

    void theDialogComesFirstAndOffersTextFiles();
    void choosingAFileStartsTheWatch();
    void cancellingEndsTheProgramUnseen();
    void aMissingTypedNameIsRefusedByTheDialog();
    void shownAtItsSizeCentredAndTheMemoFollowsResizes();

private:
    MainFormFixture form_;
    TestFolder dir_;
};

// What the user meets first: the dialog alone, offering the text files of the folder
// before all files.
void Form1Test::theDialogComesFirstAndOffersTextFiles()
{
    QCOMPARE(form_.application().MainForm(), Form1);
    // The last two, e.dat and f, match none of the first filter's patterns, so they must be absent
    // from the list of four below.
    for (const char* name : {"a.log", "b.txt", "c.ini", "d.bat", "e.dat", "f"})
        QVERIFY(FileWriter(dir_.filePath(QString::fromLatin1(name))).write("x\n"));
    QStringList labels;
    // Starts as true so that the check below passes only if the callback really saw the form
    // hidden.
    bool formVisible = true;
    ModalDriver driver([&](QWidget* modal) {
        formVisible = Form1->isVisible();
        labels = fileTypeLabels(modal);
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog != nullptr);
        dialog->setDirectory(dir_.path());
        // The file dialog fills its list asynchronously, hence the retrying comparison after the
        // change of folder.
        QTRY_COMPARE(listedFiles(dialog), (QSet<QString>{"a.log", "b.txt", "c.ini", "d.bat"}));
        // Ends the dialog's modal loop; FormShow cannot return before that.
        dialog->reject();
    });
    Form1->FormShow(Form1);
    QVERIFY(driver.ran());
    QVERIFY(!formVisible);
    QCOMPARE(labels, (QStringList{"Text files (*.txt;*.log;*.bat;*.ini)", "All files"}));
    QCOMPARE(Form1->Memo1->Lines->Count(), 0);
}

void Form1Test::choosingAFileStartsTheWatch()
{
    const QString path = dir_.filePath(QStringLiteral("app.log"));
    QVERIFY(FileWriter(path).write("640 bytes, say\n"));
    ModalDriver driver([&](QWidget* modal) {
        QVERIFY(!Form1->isVisible());  // the dialog comes first
        chooseInFileDialog(modal, path);
    });
    Form1->FormShow(Form1);
    QVERIFY(driver.ran());
    QCOMPARE(WatchedFileName, path);
    QCOMPARE(Form1->Caption(), QStringLiteral("Lorvane - app.log"));
    QVERIFY(Form1->Timer1->Enabled());
    QVERIFY(!Application->Terminated());
    // The file already holds 15 bytes, but no event loop has run since FormShow returned, so the
    // enabled timer has had no chance to tick.
    QCOMPARE(LastFileSize, 0);
    QCOMPARE(Form1->Memo1->Lines->Count(), 0);  // the first tick reads the file
}

void Form1Test::cancellingEndsTheProgramUnseen()
{
    // An event filter also catches a form shown and hidden again before Run returns, which a look
    // at isVisible() afterwards would miss.
    ShowSpy spy;
    Form1->installEventFilter(&spy);
    // Run destroys the form, so its end is followed through a QPointer, which turns null by
    // itself.
    QPointer<TForm1> form = Form1;
    ModalDriver driver([](QWidget* modal) {
        // The key is sent only once the dialog is active, so that Escape does not come before it
        // can take keys.
        QVERIFY(QTest::qWaitForWindowActive(modal));
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    Application->Run();
    QVERIFY(driver.ran());
    QVERIFY(Application->Terminated());
    QVERIFY(!spy.shown);
    QVERIFY(form.isNull());  // destroyed with the end of the loop
    QVERIFY(WatchedFileName.isEmpty());
}

void Form1Test::aMissingTypedNameIsRefusedByTheDialog()
{
    bool refused = false;
    bool stayedOpen = false;
    ModalDriver driver([&](QWidget* modal) {
        // The message box opens inside chooseInFileDialog, while the outer callback is still
        // running, so its own driver has to exist before that call.
        ModalDriver message([&](QWidget* box) {
            refused = qobject_cast<QMessageBox*>(box) != nullptr;
            box->close();
        });
        chooseInFileDialog(modal, dir_.filePath(QStringLiteral("missing.log")));
        // Read before the reject below, which would close the dialog in any case.
        stayedOpen = modal->isVisible();
        static_cast<QDialog*>(modal)->reject();
    });
    const QString caption = Form1->Caption();
    Form1->FormShow(Form1);
    QVERIFY(driver.ran());
    QVERIFY(refused);
    QVERIFY(stayedOpen);
    QVERIFY(WatchedFileName.isEmpty());
    QCOMPARE(Form1->Caption(), caption);
    QVERIFY(!Form1->Timer1->Enabled());
    // Rejecting the dialog after the refused name ends the program just as cancelling at once
    // does.
    QVERIFY(Application->Terminated());
}

// The window as the user gets it once the file is chosen: its size, centred, titled
// with the file's name, both bars shown and the keys going to the text; the text
// follows the window's resizes.
void Form1Test::shownAtItsSizeCentredAndTheMemoFollowsResizes()
{
    const QString path = dir_.filePath(QStringLiteral("centred.log"));
    QVERIFY(FileWriter(path).write("x\n"));
    ModalDriver driver([&](QWidget* modal) { chooseInFileDialog(modal, path); });

    // Filled in while the window is up and compared after Run, because the form no longer exists
    // by then.
    QRect shown;
    QSize size;
    QString title;
    bool bars = false;
    bool memoFocused = false;
    QRect memoAfterResize;
    QRect memoMaximised;
    QRect maximised;
    bool visible = false;
    // Polled: a zero timer would fire inside the dialog's own loop.
    QTimer whenShown;
    whenShown.setInterval(10);
    connect(&whenShown, &QTimer::timeout, this, [&] {
        TForm1* form = Form1;
        if (!form->isVisible())
            return;
        // The waits below run the event loop; stopping first keeps this to a single round of
        // measuring.
        whenShown.stop();
        // A failing QVERIFY or QTRY_VERIFY returns from the lambda at once. Terminating in a
        // destructor covers those exits too; otherwise Run would go on and the test would hang.
        struct End {
            ~End() { Application->Terminate(); }
        } end;
        QVERIFY(QTest::qWaitForWindowExposed(form));
        visible = form->windowHandle()->isVisible();
        shown = form->frameGeometry();
        size = form->size();
        title = form->windowTitle();
        bars = form->Memo1->verticalScrollBar()->isVisible() && form->Memo1->horizontalScrollBar()->isVisible();
        // QApplication::focusWidget() is null while no window of the program is active, so the
        // focus can be read only after this wait.
        QVERIFY(QTest::qWaitForWindowActive(form));
        memoFocused = QApplication::focusWidget() == form->Memo1;
        form->resize(900, 500);
        memoAfterResize = form->Memo1->geometry();
        form->showMaximized();
        QTRY_VERIFY(form->isMaximized());
        // The maximised state and the new size may arrive separately. Waiting until the size is no
        // longer 900 by 500 keeps the old geometry from being measured.
        QTRY_VERIFY(form->size() != QSize(900, 500));
        maximised = form->rect();
        memoMaximised = form->Memo1->geometry();
    });
    whenShown.start();
    Application->Run();
    QVERIFY(driver.ran());
    QVERIFY(visible);
    QCOMPARE(size, QSize(747, 266));
    const QPoint centre = QGuiApplication::primaryScreen()->geometry().center();
    // The distance adds both axes, so one pixel off in each, 1 + 1 = 2, still passes; that leaves
    // room for halves lost to whole pixels. The frame is measured against the full screen, not the
    // area that panels leave free.
    QVERIFY2((shown.center() - centre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("centre at %1,%2").arg(shown.center().x()).arg(shown.center().y())));
    QCOMPARE(title, QStringLiteral("Lorvane - centred.log"));
    QVERIFY(bars);
    QVERIFY(memoFocused);
    QCOMPARE(memoAfterResize, QRect(0, 0, 900, 500));
    QCOMPARE(memoMaximised, maximised);
}

// After every test: the form, its dialog and its tick wrote no file.
void Form1Test::cleanupTestCase()
{
    QCOMPARE(filesUnderFreshHome(), QStringList{});
}

QTEST_MAIN(Form1Test)
#include "tst_form1.moc"
