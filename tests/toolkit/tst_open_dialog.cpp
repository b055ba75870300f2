#include "open_dialog.h"
#include "application.h"
#include "file_writer.h"
#include "fresh_home.h"
#include "hang_guard.h"
#include "modal_driver.h"
#include "process_probes.h"
#include "test_folder.h"

#include <QComboBox>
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

namespace {

constexpr const char* storedFilter =
    "Text files (*.txt;*.log;*.bat;*.ini)|*.txt;*.log;*.bat;*.ini|All files|*.*";

} // namespace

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
    void opensWithItsColumnsWhole_data();
    void opensWithItsColumnsWhole();
    void columnsFollowADragOnTheirBorder();

private:
    std::unique_ptr<TOpenDialog> storedDialog(int filterIndex = 1)
    {
        auto dialog = std::make_unique<TOpenDialog>(nullptr);
        dialog->Apply({.filter = storedFilter,
                       .filterIndex = filterIndex,
                       .options = {ofReadOnly, ofHideReadOnly, ofFileMustExist, ofEnableSizing}});
        return dialog;
    }
    TestFolder dir_;
    std::unique_ptr<HangGuard> guard_;
};

void OpenDialogTest::parsesTheStoredFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("qtFilters");
    QTest::newRow("stored") << storedFilter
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

using FileSizes = QList<qint64>;

// What the view itself asks of a column to show all its cells whole.
class ColumnNeeds : public QTreeView {
public:
    static int of(const QTreeView& view, int column)
    {
        return (view.*(&ColumnNeeds::sizeHintForColumn))(column);
    }
};

void OpenDialogTest::opensWithItsColumnsWhole_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<FileSizes>("sizes");  // sparse files
    QTest::addColumn<int>("filterIndex");
    constexpr qint64 KiB = 1024;
    QTest::newRow("a few logs") << "few" << QStringList{"app.log", "notes.txt", "setup.ini"} << FileSizes{3 * KiB, 100, 7}
                                << 1;
    QTest::newRow("the widest sizes")
        << "large" << QStringList{"a.log", "b.log", "c.log", "d.log"}
        << FileSizes{1023, 1023 * KiB + 1013, (1023 * KiB + 1013) * KiB, (1023 * KiB + 1013) * KiB * KiB} << 1;
    QTest::newRow("every file, unknown types") << "any" << QStringList{"data.bin", "core", "x.tar.gz", "a.log"}
                                                 << FileSizes{10, 20, 30, 40} << 2;
    QStringList many;
    FileSizes manySizes;
    for (int i = 0; i < 300; ++i) {
        many.append(QStringLiteral("service-%1.log").arg(i, 3, 10, QLatin1Char('0')));
        manySizes.append(qint64{i} * 4099);
    }
    QTest::newRow("a folder longer than the list") << "many" << many << manySizes << 1;
}

void OpenDialogTest::opensWithItsColumnsWhole()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, names);
    QFETCH(FileSizes, sizes);
    QFETCH(int, filterIndex);
    QVERIFY(QDir(dir_.path()).mkpath(folder));
    const QString path = dir_.filePath(folder);
    QSet<QString> expected;
    for (qsizetype i = 0; i < names.size(); ++i) {
        QFile file(path + QLatin1Char('/') + names.at(i));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY2(file.resize(sizes.at(i)), qPrintable(file.errorString()));
        expected.insert(names.at(i));
    }
    auto dialog = storedDialog(filterIndex);
    ModalDriver driver([&](QWidget* modal) {
        auto* fileDialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(fileDialog != nullptr);
        auto* tree = modal->findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* model = modal->findChild<QFileSystemModel*>();
        QVERIFY(tree != nullptr && model != nullptr);
        fileDialog->setDirectory(path);
        QTRY_COMPARE(listedFiles(fileDialog), expected);
        // Every cell filled in, as the model learns sizes, types and dates on a thread.
        const QModelIndex parent = model->index(path);
        const auto filledIn = [&] {
            for (int row = 0; row < model->rowCount(parent); ++row) {
                for (int column = 1; column < 4; ++column) {
                    if (model->index(row, column, parent).data().toString().isEmpty())
                        return false;
                }
            }
            return true;
        };
        QTRY_VERIFY(filledIn());
        QCoreApplication::processEvents();

        const QHeaderView* header = tree->header();
        const QString sections = QStringLiteral("sections %1 %2 %3 %4 in a view %5 wide, dialog %6x%7 at scale %8")
                                     .arg(header->sectionSize(0))
                                     .arg(header->sectionSize(1))
                                     .arg(header->sectionSize(2))
                                     .arg(header->sectionSize(3))
                                     .arg(tree->viewport()->width())
                                     .arg(modal->width())
                                     .arg(modal->height())
                                     .arg(modal->devicePixelRatioF());
        for (int column = 1; column < 4; ++column) {
            const int needed = std::max(ColumnNeeds::of(*tree, column), header->sectionSizeHint(column));
            QVERIFY2(header->sectionSize(column) >= needed,
                     qPrintable(QStringLiteral("column %1 needs %2: ").arg(column).arg(needed) + sections));
        }
        QVERIFY2(header->sectionSize(0) >= header->sectionSizeHint(0), qPrintable(sections));
        // No column lies beyond the view.
        QVERIFY2(header->length() <= tree->viewport()->width(), qPrintable(sections));
        QCOMPARE(tree->horizontalScrollBar()->maximum(), 0);

        const QRect room = modal->screen()->availableGeometry();
        QVERIFY2(room.contains(modal->frameGeometry()), qPrintable(sections));
        QVERIFY(fileDialog->isSizeGripEnabled());
        QVERIFY(modal->minimumWidth() < modal->width() && modal->minimumHeight() < modal->height());
        QCOMPARE(modal->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        fileDialog->reject();
    });
    QVERIFY(!dialog->Execute());
    QVERIFY(driver.ran());
}

// Fitted to their contents, the columns would keep their widths against the user's hand.
void OpenDialogTest::columnsFollowADragOnTheirBorder()
{
    const QString path = dir_.filePath(QStringLiteral("drag"));
    QVERIFY(QDir().mkpath(path));
    for (const char* name : {"app.log", "notes.txt"}) {
        QFile file(path + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("some text\n") > 0);
    }
    auto dialog = storedDialog(1);
    ModalDriver driver([&](QWidget* modal) {
        auto* fileDialog = qobject_cast<QFileDialog*>(modal);
        auto* tree = modal->findChild<QTreeView*>(QStringLiteral("treeView"));
        QVERIFY(fileDialog != nullptr && tree != nullptr);
        fileDialog->setDirectory(path);
        QTRY_COMPARE(listedFiles(fileDialog), (QSet<QString>{"app.log", "notes.txt"}));
        QHeaderView* header = tree->header();
        QTRY_VERIFY(header->isVisible() && header->sectionSize(1) > 0);
        const int before = header->sectionSize(1);
        const int border = header->sectionViewportPosition(1) + before - 1;
        const int y = header->height() / 2;
        QWidget* handle = header->viewport();
        QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(border, y));
        QTest::mouseMove(handle, QPoint(border + 40, y));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(border + 40, y));
        QCOMPARE(header->sectionSize(1), before + 40);
        // Whatever the model learns afterwards leaves the user's width alone.
        QCoreApplication::processEvents();
        QCOMPARE(header->sectionSize(1), before + 40);
        fileDialog->reject();
    });
    QVERIFY(!dialog->Execute());
    QVERIFY(driver.ran());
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
