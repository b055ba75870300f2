#include "Unit1.h"
#include "toolkit_test_support.h"

#include <QFontInfo>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

using namespace lorvane::toolkit;
using namespace lorvane::testing;

class Form1Test : public QObject {
    Q_OBJECT

public:
    static void initMain() { useFreshHomeAndQtDialogs(); }

private slots:
    void init();
    void cleanup();

    void formIsAsDescribed();
    void componentsAreAsDescribed();
    void choosingAFileStartsTheWatch();
    void cancellingEndsTheProgramUnseen();
    void aMissingTypedNameIsRefusedByTheDialog();
    void shownCentredAndTheMemoFollowsResizes();
    void writesNoFile();

private:
    std::unique_ptr<TApplication> application_;
    QTemporaryDir dir_;
};

void Form1Test::init()
{
    WatchedFileName.clear();
    LastFileSize = 0;
    application_ = std::make_unique<TApplication>();
    application_->CreateForm(Form1);
    QVERIFY(Form1 != nullptr);
}

void Form1Test::cleanup()
{
    application_.reset();
    Form1 = nullptr;
}

void Form1Test::formIsAsDescribed()
{
    QCOMPARE(application_->MainForm(), Form1);
    QVERIFY(!Form1->isVisible());
    QCOMPARE(Form1->Caption(), QStringLiteral("Lorvane"));
    QCOMPARE(Form1->size(), QSize(747, 266));
    QCOMPARE(Form1->Position(), poScreenCenter);
    QCOMPARE(Form1->windowState(), Qt::WindowNoState);
    const Qt::WindowFlags flags = Form1->windowFlags();
    QVERIFY(flags.testFlag(Qt::Window));
    QVERIFY(!flags.testFlag(Qt::CustomizeWindowHint));  // the window system's full frame and buttons
    QVERIFY(!flags.testFlag(Qt::MSWindowsFixedSizeDialogHint));

    QCOMPARE(Form1->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
    const QFont font = Form1->font();
    QCOMPARE(font.pointSize(), 8);
    QCOMPARE(font.styleHint(), QFont::SansSerif);
    QVERIFY(!font.bold() && !font.italic() && !font.underline());
    QVERIFY(!QFontInfo(font).fixedPitch());
}

void Form1Test::componentsAreAsDescribed()
{
    QStringList order;
    for (QObject* child : Form1->children())
        if (!child->objectName().isEmpty())
            order.append(child->objectName());
    QCOMPARE(order, (QStringList{"Memo1", "Timer1", "OpenDialog1"}));

    TMemo* memo = Form1->Memo1;
    QCOMPARE(memo->Align(), alClient);
    QCOMPARE(memo->geometry(), QRect(0, 0, 747, 266));
    QVERIFY(memo->ReadOnly());
    QCOMPARE(memo->ScrollBars(), ssBoth);
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(memo->TabOrder(), 0);
    QCOMPARE(memo->font(), Form1->font());
    QCOMPARE(memo->Lines->Count(), 0);
    QList<QWidget*> focusable;
    for (QWidget* w : Form1->findChildren<QWidget*>())
        if (w->focusPolicy() & Qt::TabFocus)
            focusable.append(w);
    QCOMPARE(focusable, QList<QWidget*>{memo});

    QVERIFY(!Form1->Timer1->Enabled());
    QCOMPARE(Form1->Timer1->Interval(), 100);
    QVERIFY(Form1->Timer1->OnTimer);

    TOpenDialog* dialog = Form1->OpenDialog1;
    QCOMPARE(dialog->Filter(),
             QStringLiteral("Text files (*.txt;*.log;*.bat;*.ini)|*.txt;*.log;*.bat;*.ini|All files|*.*"));
    QCOMPARE(dialog->FilterIndex(), 1);
    QCOMPARE(dialog->Options(), TOpenOptions({ofReadOnly, ofHideReadOnly, ofFileMustExist, ofEnableSizing}));
    QVERIFY(Form1->OnShow);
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
    QCOMPARE(LastFileSize, 0);
    QCOMPARE(Form1->Memo1->Lines->Count(), 0);  // the first tick reads the file
}

void Form1Test::cancellingEndsTheProgramUnseen()
{
    ShowSpy spy;
    Form1->installEventFilter(&spy);
    QPointer<TForm1> form = Form1;
    ModalDriver driver([](QWidget* modal) {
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
        ModalDriver message([&](QWidget* box) {
            refused = qobject_cast<QMessageBox*>(box) != nullptr;
            box->close();
        });
        chooseInFileDialog(modal, dir_.filePath(QStringLiteral("missing.log")));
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
    QVERIFY(Application->Terminated());
}

void Form1Test::shownCentredAndTheMemoFollowsResizes()
{
    const QString path = dir_.filePath(QStringLiteral("centred.log"));
    QVERIFY(FileWriter(path).write("x\n"));
    ModalDriver driver([&](QWidget* modal) { chooseInFileDialog(modal, path); });

    QRect shown;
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
        whenShown.stop();
        struct End {
            ~End() { Application->Terminate(); }
        } end;
        QVERIFY(QTest::qWaitForWindowExposed(form));
        visible = form->windowHandle()->isVisible();
        shown = form->frameGeometry();
        form->resize(900, 500);
        memoAfterResize = form->Memo1->geometry();
        form->showMaximized();
        QTRY_VERIFY(form->isMaximized());
        QTRY_VERIFY(form->size() != QSize(900, 500));
        maximised = form->rect();
        memoMaximised = form->Memo1->geometry();
    });
    whenShown.start();
    Application->Run();
    QVERIFY(driver.ran());
    QVERIFY(visible);
    const QPoint centre = QGuiApplication::primaryScreen()->geometry().center();
    QVERIFY2((shown.center() - centre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("centre at %1,%2").arg(shown.center().x()).arg(shown.center().y())));
    QCOMPARE(memoAfterResize, QRect(0, 0, 900, 500));
    QCOMPARE(memoMaximised, maximised);
}

void Form1Test::writesNoFile()
{
    QCOMPARE(filesUnderFreshHome(), QStringList{});
}

QTEST_MAIN(Form1Test)
#include "tst_form1.moc"
