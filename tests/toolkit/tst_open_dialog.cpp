#include "open_dialog.h"
#include "application.h"
#include "file_writer.h"
#include "fresh_home.h"
#include "hang_guard.h"
#include "modal_driver.h"
#include "process_probes.h"
#include "stored_dialog.h"
#include "test_folder.h"

#include <QAbstractEventDispatcher>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QWindow>

using namespace lorvane::toolkit;
using namespace lorvane::testing;
using namespace std::chrono_literals;

class OpenDialogTest : public QObject {
    Q_OBJECT

public:
    static void initMain()
    {
        useFreshHomeAndQtDialogs();
        TApplication::KeepSettingsOffDisk();
    }

private slots:
    // A dialog left open would wait for ever: each test is bounded.
    void init()
    {
        guard_ = guardCurrentTest(120s);
        dir_.renew();
    }
    void cleanup() { guard_.reset(); }
    void cleanupTestCase();

    void parsesTheStoredFilter_data();
    void parsesTheStoredFilter();
    void showsTheLabelsAndOptions();
    void allFilesListsNamesWithAndWithoutADot();
    void returnsTheChosenPath();
    void refusesATypedNameOfAMissingFile();
    void cancelReportsNoFile();
    void endsHiddenAndGoesWithItsOwner_data();
    void endsHiddenAndGoesWithItsOwner();
    void stopsWatchingItsFolderOnceItEnds_data();
    void stopsWatchingItsFolderOnceItEnds();
    void keepsNoTimerOnceItEnds_data();
    void keepsNoTimerOnceItEnds();

private:
    TestFolder dir_;
    std::unique_ptr<HangGuard> guard_;
};

void OpenDialogTest::parsesTheStoredFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("qtFilters");
    QTest::newRow("stored") << kStoredFilter
                            << QStringList{"Text files (*.txt;*.log;*.bat;*.ini) (*.txt *.log *.bat *.ini)",
                                           "All files (*)"};
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("label without patterns") << "Logs" << QStringList{"Logs (*)"};
    QTest::newRow("empty pattern list") << "Logs|" << QStringList{"Logs (*)"};
    QTest::newRow("blanks and empty patterns dropped") << "Logs| *.log ;;*.txt;" << QStringList{"Logs (*.log *.txt)"};
    QTest::newRow("star-dot-star anywhere") << "Any|*.log;*.*" << QStringList{"Any (*.log *)"};
    QTest::newRow("duplicates once") << "A|*.log;*.log" << QStringList{"A (*.log)"};
    QTest::newRow("trailing label") << "A|*.a|B" << QStringList{"A (*.a)", "B (*)"};
}

void OpenDialogTest::parsesTheStoredFilter()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, qtFilters);
    QCOMPARE(QtNameFilters(ParseFilter(filter)), qtFilters);
}

void OpenDialogTest::showsTheLabelsAndOptions()
{
    auto dialog = storedDialog();
    ModalDriver driver([](QWidget* modal) {
        auto* fileDialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(fileDialog != nullptr);
        QCOMPARE(fileTypeLabels(modal), (QStringList{"Text files (*.txt;*.log;*.bat;*.ini)", "All files"}));
        auto* combo = modal->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QCOMPARE(combo->currentIndex(), 0);
        QCOMPARE(fileDialog->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(fileDialog->acceptMode(), QFileDialog::AcceptOpen);
        QVERIFY(fileDialog->testOption(QFileDialog::DontUseNativeDialog));
        QVERIFY(fileDialog->testOption(QFileDialog::ReadOnly));
        QVERIFY(fileDialog->isSizeGripEnabled());
        QVERIFY(fileDialog->windowTitle() == QFileDialog().windowTitle());  // Qt's standard title
        QVERIFY(fileDialog->defaultSuffix().isEmpty());
        QVERIFY(fileDialog->isModal());
        fileDialog->reject();
    });
    QVERIFY(!dialog->Execute());
    QVERIFY(driver.ran());
}

// The stored "*.*" would list only names with a dot; "All files" lists every name. Hidden
// files stay hidden under either filter.
void OpenDialogTest::allFilesListsNamesWithAndWithoutADot()
{
    for (const char* name : {"a.log", "d.bat", "e.ini", "f.dat", "noext", "g.log.gz", ".hidden.txt"})
        QVERIFY(FileWriter(dir_.filePath(QString::fromLatin1(name))).write("x"));

    auto dialog = storedDialog();
    ModalDriver driver([this](QWidget* modal) {
        auto* fileDialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(fileDialog != nullptr);
        fileDialog->setDirectory(dir_.path());
        QTRY_COMPARE(listedFiles(fileDialog), (QSet<QString>{"a.log", "d.bat", "e.ini"}));
        auto* combo = modal->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        combo->setCurrentIndex(1);
        combo->activated(1);
        QTRY_COMPARE(listedFiles(fileDialog),
                     (QSet<QString>{"a.log", "d.bat", "e.ini", "f.dat", "noext", "g.log.gz"}));
        fileDialog->reject();
    });
    QVERIFY(!dialog->Execute());
    QVERIFY(driver.ran());
}

void OpenDialogTest::returnsTheChosenPath()
{
    const QString chosen = dir_.filePath(QStringLiteral("no extension"));
    QVERIFY(FileWriter(chosen).write("x"));
    auto dialog = storedDialog();
    ModalDriver driver([&](QWidget* modal) { chooseInFileDialog(modal, chosen); });
    QVERIFY(dialog->Execute());
    QVERIFY(driver.ran());
    QCOMPARE(dialog->FileName(), chosen);
}

void OpenDialogTest::refusesATypedNameOfAMissingFile()
{
    const QString missing = dir_.filePath(QStringLiteral("missing.log"));
    auto dialog = storedDialog();
    bool refused = false;
    bool warned = false;
    ModalDriver driver([&](QWidget* modal) {
        // The dialog answers with a message of its own, inside its accept().
        ModalDriver message([&](QWidget* box) {
            warned = qobject_cast<QMessageBox*>(box) != nullptr;
            box->close();
        });
        chooseInFileDialog(modal, missing);
        QVERIFY(message.ran());
        refused = modal->isVisible();
        static_cast<QDialog*>(modal)->reject();
    });
    QVERIFY(!dialog->Execute());
    QVERIFY(driver.ran());
    QVERIFY(warned);
    QVERIFY(refused);
    QVERIFY(dialog->FileName().isEmpty());
}

void OpenDialogTest::cancelReportsNoFile()
{
    auto dialog = storedDialog();
    ModalDriver driver([](QWidget* modal) {
        QVERIFY(QTest::qWaitForWindowActive(modal));
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    QVERIFY(!dialog->Execute());
    QVERIFY(driver.ran());
    QVERIFY(dialog->FileName().isEmpty());
}

// However the dialog ends, its window is hidden but not destroyed when Execute returns,
// and goes with the dialog when its owner goes: a window destroyed as it hides can be
// freed under a frame callback Qt's Wayland thread is still running on it.
void OpenDialogTest::endsHiddenAndGoesWithItsOwner_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("chosen");
    QTest::newRow("a file chosen") << QStringLiteral("choose") << true;
    QTest::newRow("Escape") << QStringLiteral("escape") << false;
    QTest::newRow("closed by the window system") << QStringLiteral("close") << false;
}

void OpenDialogTest::endsHiddenAndGoesWithItsOwner()
{
    QFETCH(QString, how);
    QFETCH(bool, chosen);
    const QString file = dir_.filePath(QStringLiteral("kept.log"));
    QVERIFY(FileWriter(file).write("x"));
    auto dialog = storedDialog();
    QPointer<QWidget> shown;
    QPointer<QWindow> window;
    ModalDriver driver([&](QWidget* modal) {
        QVERIFY(QTest::qWaitForWindowActive(modal));
        shown = modal;
        window = modal->windowHandle();
        if (how == QLatin1String("choose"))
            chooseInFileDialog(modal, file);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(modal, Qt::Key_Escape);
        else
            window->close();  // what a click on the title bar's close button does
    });
    QCOMPARE(dialog->Execute(), chosen);
    QVERIFY(driver.ran());
    QVERIFY(!shown.isNull());
    QVERIFY(!shown->isVisible());
    QVERIFY(!window.isNull());
    QVERIFY(window->handle() != nullptr);
    QCoreApplication::processEvents();
    QVERIFY(!shown.isNull());
    dialog.reset();
    QVERIFY(shown.isNull());
}

// A dialog kept hidden until its owner ends must not go on watching its folder: files
// written there would wake its model, and the program with it, for as long as it runs.
void OpenDialogTest::stopsWatchingItsFolderOnceItEnds_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("chosen");
    QTest::newRow("a file chosen") << QStringLiteral("choose") << true;
    QTest::newRow("Escape") << QStringLiteral("escape") << false;
    QTest::newRow("closed by the window system") << QStringLiteral("close") << false;
}

void OpenDialogTest::stopsWatchingItsFolderOnceItEnds()
{
    QFETCH(QString, how);
    QFETCH(bool, chosen);
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("watched.log"));
    QVERIFY(FileWriter(file).write("x"));
    const QList<qulonglong> before = inotifyWatches();
    auto dialog = storedDialog();
    QPointer<QFileSystemModel> model;
    ModalDriver driver([&](QWidget* modal) {
        auto* fileDialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(fileDialog != nullptr);
        model = modal->findChild<QFileSystemModel*>();
        QVERIFY(model != nullptr);
        fileDialog->setDirectory(folder.path());
        QTRY_COMPARE(listedFiles(fileDialog), QSet<QString>{"watched.log"});
        // While shown, the dialog follows its folder: what is checked below can be seen.
        QTRY_VERIFY(inotifyWatches().contains(inodeOf(folder.path())));
        if (how == QLatin1String("choose"))
            chooseInFileDialog(modal, file);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(modal, Qt::Key_Escape);
        else
            modal->windowHandle()->close();
    });
    QCOMPARE(dialog->Execute(), chosen);
    QVERIFY(driver.ran());
    QVERIFY(!model.isNull());
    QCOMPARE(inotifyWatches(), before);

    // Files written and removed afterwards: a model of the same kind sees it, the dialog's
    // does not (work it had begun before it ended may still finish, and is no change).
    int rowChanges = 0;
    connect(model, &QAbstractItemModel::rowsInserted, this, [&] { ++rowChanges; });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [&] { ++rowChanges; });
    QFileSystemModel witness;
    const QModelIndex root = witness.setRootPath(folder.path());
    QTRY_COMPARE(witness.rowCount(root), 1);
    for (const char* name : {"a.log", "b.log", "c.log"})
        QVERIFY(FileWriter(folder.filePath(QString::fromLatin1(name))).write("new"));
    QVERIFY(QFile::remove(file));
    QTRY_COMPARE(witness.rowCount(root), 3);
    QCoreApplication::processEvents();
    QCOMPARE(rowChanges, 0);
    QCOMPARE(model->rowCount(model->index(folder.path())), 1);
}

// Nor may it keep a timer: the name field's caret blinking in the hidden dialog woke the
// idle program twice a second for as long as it ran.
void OpenDialogTest::keepsNoTimerOnceItEnds_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("chosen");
    QTest::newRow("a file chosen") << QStringLiteral("choose") << true;
    QTest::newRow("Escape") << QStringLiteral("escape") << false;
    QTest::newRow("closed by the window system") << QStringLiteral("close") << false;
    QTest::newRow("typed, Return in the completer's list") << QStringLiteral("type") << true;
}

void OpenDialogTest::keepsNoTimerOnceItEnds()
{
    QFETCH(QString, how);
    QFETCH(bool, chosen);
    const QString file = dir_.filePath(QStringLiteral("timed.log"));
    QVERIFY(FileWriter(file).write("x"));
    auto dialog = storedDialog();
    QPointer<QWidget> shown;
    const auto timers = [&shown] {
        QStringList found;
        QObjectList objects{shown.data()};
        for (QObject* child : shown->findChildren<QObject*>())
            objects << child;
        for (QObject* object : objects) {
            if (!QAbstractEventDispatcher::instance()->registeredTimers(object).isEmpty())
                found << QString::fromLatin1(object->metaObject()->className());
        }
        return found;
    };
    ModalDriver driver([&](QWidget* modal) {
        QVERIFY(QTest::qWaitForWindowActive(modal));
        shown = modal;
        auto* name = modal->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name != nullptr);
        QTRY_VERIFY(name->hasFocus());
        // While shown, the name field's caret blinks: what is checked below can be seen.
        QTRY_VERIFY(timers().contains(QLatin1String("QWidgetLineControl")));
        if (how == QLatin1String("choose")) {
            chooseInFileDialog(modal, file);
        } else if (how == QLatin1String("escape")) {
            QTest::keyClick(modal, Qt::Key_Escape);
        } else if (how == QLatin1String("type")) {
            // As a user types: the completer's list opens, and takes the Return.
            QTest::keyClicks(name, file);
            QTRY_VERIFY(name->completer() != nullptr && name->completer()->popup()->isVisible());
            QTest::keyClick(name->completer()->popup(), Qt::Key_Return);
        } else {
            modal->windowHandle()->close();
        }
    });
    QCOMPARE(dialog->Execute(), chosen);
    QVERIFY(driver.ran());
    QVERIFY(!shown.isNull());
    // Work the dialog had begun (the model's fetches) may still finish; nothing may stay.
    QTRY_VERIFY2(timers().isEmpty(), qPrintable(timers().join(QLatin1String(", "))));
}

void OpenDialogTest::cleanupTestCase()
{
    // Every dialog of the tests has come and gone, each saving its state on destruction.
    QSettings saved(QSettings::UserScope, QStringLiteral("QtProject"));
    QVERIFY(saved.fileName().startsWith(QLatin1String("/dev/null/")));
    QVERIFY(saved.allKeys().isEmpty());
    QCOMPARE(filesUnderFreshHome(), QStringList{});
}

QTEST_MAIN(OpenDialogTest)
#include "tst_open_dialog.moc"
