#include "open_dialog.h"
#include "application.h"
#include "file_writer.h"
#include "fresh_home.h"
#include "hang_guard.h"
#include "modal_driver.h"

#include <QComboBox>
#include <QMessageBox>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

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
    void init() { guard_ = guardCurrentTest(120s); }
    void cleanup() { guard_.reset(); }
    void cleanupTestCase();

    void parsesTheStoredFilter_data();
    void parsesTheStoredFilter();
    void showsTheLabelsAndOptions();
    void patternsFilterRegardlessOfCase();
    void returnsTheChosenPath();
    void refusesATypedNameOfAMissingFile();
    void cancelReportsNoFile();

private:
    std::unique_ptr<TOpenDialog> storedDialog()
    {
        auto dialog = std::make_unique<TOpenDialog>(nullptr);
        dialog->Apply({.filter = storedFilter,
                       .filterIndex = 1,
                       .options = {ofReadOnly, ofHideReadOnly, ofFileMustExist, ofEnableSizing}});
        return dialog;
    }
    QTemporaryDir dir_;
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

void OpenDialogTest::patternsFilterRegardlessOfCase()
{
    for (const char* name : {"a.log", "B.LOG", "c.Txt", "d.bat", "e.ini", "f.dat", "noext", "g.log.gz", ".hidden.txt"})
        QVERIFY(FileWriter(dir_.filePath(QString::fromLatin1(name))).write("x"));

    auto dialog = storedDialog();
    ModalDriver driver([this](QWidget* modal) {
        auto* fileDialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(fileDialog != nullptr);
        fileDialog->setDirectory(dir_.path());
        QTRY_COMPARE(listedFiles(fileDialog), (QSet<QString>{"a.log", "B.LOG", "c.Txt", "d.bat", "e.ini"}));
        auto* combo = modal->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        combo->setCurrentIndex(1);
        combo->activated(1);
        QTRY_COMPARE(listedFiles(fileDialog),
                     (QSet<QString>{"a.log", "B.LOG", "c.Txt", "d.bat", "e.ini", "f.dat", "noext", "g.log.gz"}));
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
