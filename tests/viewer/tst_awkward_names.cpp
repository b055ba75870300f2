// Names a user may pick that the program must take as they are: spaces, non-ASCII,
// colons and backslashes, hidden files, a symlink pointed elsewhere between two ticks.

#include "document_lines.h"
#include "fresh_home.h"
#include "hostile_file_fixture.h"
#include "memo_probes.h"
#include "modal_driver.h"
#include "reference_lines.h"
#include "sample_texts.h"

#include <QDir>
#include <QTest>

using namespace lorvane;
using namespace lorvane::toolkit;
using namespace lorvane::testing;

class AwkwardNamesTest : public QObject, private HostileFileFixture {
    Q_OBJECT

public:
    static void initMain() { useFreshHomeAndQtDialogs(); }

private slots:
    void init() { HostileFileFixture::init(); }
    void cleanup() { HostileFileFixture::cleanup(); }
    void cleanupTestCase();

    void awkwardNamesThroughTheDialog_data();
    void awkwardNamesThroughTheDialog();
    void aRetargetedSymlinkIsFollowedByName_data();
    void aRetargetedSymlinkIsFollowedByName();
};

void AwkwardNamesTest::awkwardNamesThroughTheDialog_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::newRow("spaces") << "my logs" << "app server 1.log";
    QTest::newRow("non-ASCII") << QString::fromUtf8("журнал") << QString::fromUtf8("ünïcødé 日志.log");
    QTest::newRow("colon and backslash in the name") << "logs" << "a:b\\c.log";
    QTest::newRow("colon and backslash in the folder") << "x:\\y" << "app.log";
    QTest::newRow("a hidden file") << "logs" << ".app.log";
    QTest::newRow("a folder named like a file") << "app.log" << "app.log";
}

// The path as the dialog hands it over, opened by the tick; the caption shows what
// follows the last '/', whatever else the name holds.
void AwkwardNamesTest::awkwardNamesThroughTheDialog()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QVERIFY(QDir(dir().path()).mkpath(folder));
    const QString file = path(folder + QLatin1Char('/') + name);
    const QByteArray text = "first line\nlast line\n";
    QVERIFY(FileWriter(file).write(text));

    ModalDriver driver([&](QWidget* modal) { chooseInFileDialog(modal, file); });
    Form1->FormShow(Form1);
    QVERIFY(driver.ran());
    QVERIFY(!Application->Terminated());
    QCOMPARE(WatchedFileName, file);
    QCOMPARE(Form1->Caption(), QStringLiteral("Lorvane - ") + name);

    tick();
    QVERIFY(!Application->Terminated());
    QCOMPARE(memo().Lines->Count(), 2);
    QCOMPARE(lineView(memo(), 1), std::string_view("last line"));
    QCOMPARE(LastFileSize, text.size());
}

void AwkwardNamesTest::aRetargetedSymlinkIsFollowedByName_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("another log") << numberedLines(1, 40) << QByteArray("other\nfile\n");
    // Another file that starts like the first: it still has to be read from its start.
    QTest::newRow("a longer copy") << numberedLines(1, 40) << numberedLines(1, 40) + "copied on\n";
    QTest::newRow("a shorter copy, no break at the end") << numberedLines(1, 40) << numberedLines(1, 39) + "line 40";
}

void AwkwardNamesTest::aRetargetedSymlinkIsFollowedByName()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    const QString link = path(QStringLiteral("current.log"));
    QVERIFY(FileWriter(path(QStringLiteral("a.log"))).write(before));
    QVERIFY(FileWriter(path(QStringLiteral("b.log"))).write(after));
    QVERIFY(QFile::link(path(QStringLiteral("a.log")), link));
    WatchedFileName = link;
    tick();
    QCOMPARE(heldBytes(memo()), before);

    // Pointed elsewhere in one step, as a rotating logger does.
    QVERIFY(QFile::link(path(QStringLiteral("b.log")), link + ".new"));
    QVERIFY(::rename(QFile::encodeName(link + ".new").constData(), QFile::encodeName(link).constData()) == 0);
    tick();
    QVERIFY(!Application->Terminated());
    QCOMPARE(heldBytes(memo()), after);
    QCOMPARE(linesOf(memo().Document()), referenceLines(memo().Document().bytes()));
    QCOMPARE(LastFileSize, after.size());
    QVERIFY(viewAtTheEnd(memo()));
}

// After every test: nothing the program met made it write a file.
void AwkwardNamesTest::cleanupTestCase()
{
    QCOMPARE(filesUnderFreshHome(), QStringList{});
}

QTEST_MAIN(AwkwardNamesTest)
#include "tst_awkward_names.moc"
