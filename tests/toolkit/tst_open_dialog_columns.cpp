/*
 * Opens the stored file dialog on folders of made-up files and measures its detail list while it
 * runs modally. Each test fills a folder first, then hands a callable to a ModalDriver and calls
 * Execute(), which returns once that callable has rejected the dialog; hence the false result
 * expected and the question whether the driver ran. Inside the callable the order matters: set the
 * folder, wait until the model has listed it, then measure. After the last test the home folder
 * and Qt's own settings must still be empty.
 */
#include "application.h"
#include "fresh_home.h"
#include "hang_guard.h"
#include "modal_driver.h"
#include "stored_dialog.h"
#include "test_folder.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QTest>
#include <QTreeView>

using namespace lorvane::toolkit;
using namespace lorvane::testing;
using namespace std::chrono_literals;

// The dialog's list: its columns whole at the first show, then the user's to drag.
class OpenDialogColumnsTest : public QObject {
    Q_OBJECT

public:
    // QTEST_MAIN calls this before it makes the QApplication, so the home folder and the kind of
    // dialog are settled before a widget exists.
    static void initMain()
    {
        useFreshHomeAndQtDialogs();
        TApplication::KeepSettingsOffDisk();
    }

private slots:
    // A dialog left open would wait for ever: each test is bounded.
    void init()
    {
        // init() runs before each data row too, so the 120 seconds are for one row and not for the
        // whole table.
        guard_ = guardCurrentTest(120s);
        dir_.renew();
    }
    // Runs after a failed test as well, so a guard does not live on into the next one.
    void cleanup() { guard_.reset(); }
    void cleanupTestCase();

    void opensWithItsColumnsWhole_data();
    void opensWithItsColumnsWhole();
    void columnsFollowADragOnTheirBorder();

private:
    TestFolder dir_;
    std::unique_ptr<HangGuard> guard_;
};

using FileSizes = QList<qint64>;

// What the view itself asks of a column to show all its cells whole.
class ColumnNeeds : public QTreeView {
public:
    // sizeHintForColumn is protected in QTreeView. Named through the derived class it may be
    // reached, and the pointer still has QTreeView's own type, so it can be called on the dialog's
    // plain view. No ColumnNeeds object is ever made, and a cast to one would be wrong.
    static int of(const QTreeView& view, int column)
    {
        return (view.*(&ColumnNeeds::sizeHintForColumn))(column);
    }
};

// Each row names a subfolder, the files to make in it, their sizes in the same order, and the
// filter to open with, counted from 1: 2 is "All files", which the row with data.bin and core
// needs to see its files.
void OpenDialogColumnsTest::opensWithItsColumnsWhole_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<FileSizes>("sizes");  // sparse files
    QTest::addColumn<int>("filterIndex");
    constexpr qint64 KiB = 1024;
    QTest::newRow("a few logs") << "few" << QStringList{"app.log", "notes.txt", "setup.ini"} << FileSizes{3 * KiB, 100, 7}
                                << 1;
    // Sizes just short of the next unit have the most digits: 1023 * 1024 + 1013 bytes is 1023.99
    // KiB, and the two after it are the same figure in MiB and GiB.
    QTest::newRow("the widest sizes")
        << "large" << QStringList{"a.log", "b.log", "c.log", "d.log"}
        << FileSizes{1023, 1023 * KiB + 1013, (1023 * KiB + 1013) * KiB, (1023 * KiB + 1013) * KiB * KiB} << 1;
    QTest::newRow("every file, unknown types") << "any" << QStringList{"data.bin", "core", "x.tar.gz", "a.log"}
                                                 << FileSizes{10, 20, 30, 40} << 2;
    QStringList many;
    FileSizes manySizes;
    // Gives service-000.log to service-299.log, with sizes from 0 to 299 * 4099 = 1225601 bytes.
    // So long a list needs a vertical scroll bar, which can take width from the columns.
    for (int i = 0; i < 300; ++i) {
        many.append(QStringLiteral("service-%1.log").arg(i, 3, 10, QLatin1Char('0')));
        manySizes.append(qint64{i} * 4099);
    }
    QTest::newRow("a folder longer than the list") << "many" << many << manySizes << 1;
}

// Makes the files, waits for the list to be complete, then compares each column's width with what
// its contents ask for and the whole window with the screen.
void OpenDialogColumnsTest::opensWithItsColumnsWhole()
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
        // Only the length is set and nothing is written, so a file of nearly 1 TiB takes next to
        // no room. A file system that refuses the length fails here with its own message.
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
        // Column 0 is the name, there from the start; 1 to 3 are filled later. With no rows this
        // would be true at once, which is why the names are waited for first.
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
        // Lets what the last change of data queued run before the widths are read.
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
            // The larger of the widest cell and the heading counts: with cells of 90 and a heading
            // of 120 the column needs 120.
            const int needed = std::max(ColumnNeeds::of(*tree, column), header->sectionSizeHint(column));
            QVERIFY2(header->sectionSize(column) >= needed,
                     qPrintable(QStringLiteral("column %1 needs %2: ").arg(column).arg(needed) + sections));
        }
        // The name column must show its heading whole; its cells are not held to that, so a long
        // name may be cut.
        QVERIFY2(header->sectionSize(0) >= header->sectionSizeHint(0), qPrintable(sections));
        // No column lies beyond the view.
        QVERIFY2(header->length() <= tree->viewport()->width(), qPrintable(sections));
        // Asks the view as well as the header: a maximum of 0 means there is nothing to scroll to
        // sideways.
        QCOMPARE(tree->horizontalScrollBar()->maximum(), 0);

        // The available geometry leaves out panels and docks, and the frame geometry takes in the
        // title bar, so the whole window has to fit in the free part of the screen.
        const QRect room = modal->screen()->availableGeometry();
        QVERIFY2(room.contains(modal->frameGeometry()), qPrintable(sections));
        QVERIFY(fileDialog->isSizeGripEnabled());
        // The room for the columns must not come from pinning the window: it can still be made
        // smaller, and its maximum is still Qt's default, so it can grow.
        QVERIFY(modal->minimumWidth() < modal->width() && modal->minimumHeight() < modal->height());
        QCOMPARE(modal->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        fileDialog->reject();
    });
    QVERIFY(!dialog->Execute());
    QVERIFY(driver.ran());
}

// Fitted to their contents, the columns would keep their widths against the user's hand.
void OpenDialogColumnsTest::columnsFollowADragOnTheirBorder()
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
        // Positions taken before the header is laid out would miss the border.
        QTRY_VERIFY(header->isVisible() && header->sectionSize(1) > 0);
        const int before = header->sectionSize(1);
        // The last pixel that belongs to column 1: at position 200 with a width of 90 it is 289,
        // near enough to the border for the header to take hold of it.
        const int border = header->sectionViewportPosition(1) + before - 1;
        const int y = header->height() / 2;
        // A scroll area takes its mouse events on the viewport, so they are sent there and not to
        // the header.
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

// Runs once, after the dialogs are gone. QFileDialog saves its state under "QtProject" when it is
// destroyed, so a state that reached the disk would show here.
void OpenDialogColumnsTest::cleanupTestCase()
{
    QSettings saved(QSettings::UserScope, QStringLiteral("QtProject"));
    QVERIFY(saved.allKeys().isEmpty());
    QCOMPARE(filesUnderFreshHome(), QStringList{});
}

QTEST_MAIN(OpenDialogColumnsTest)
#include "tst_open_dialog_columns.moc"
