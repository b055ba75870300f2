// What is not a regular file, chosen as the watched file: the tick refuses it at once
// (no wait for a writer, no endless read) and the program ends, having held nothing.
// That the file stream refuses every such kind is tested with the stream itself.

#include "fresh_home.h"
#include "hostile_file_fixture.h"
#include "memo_probes.h"

#include <QTest>

using namespace lorvane;
using namespace lorvane::toolkit;
using namespace lorvane::testing;

class UnopenableFilesTest : public QObject, private HostileFileFixture {
    Q_OBJECT

public:
    static void initMain() { useFreshHomeAndQtDialogs(); }

private slots:
    void init() { HostileFileFixture::init(); }
    void cleanup() { HostileFileFixture::cleanup(); }
    void cleanupTestCase();

    void refusedByTheTick_data();
    void refusedByTheTick();
};

void UnopenableFilesTest::refusedByTheTick_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("content");  // what names the file, per kind
    QTest::newRow("FIFO without a writer") << "fifo" << QByteArray();
    QTest::newRow("/dev/zero") << "system" << QByteArray("/dev/zero");
    QTest::newRow("/dev/urandom") << "system" << QByteArray("/dev/urandom");
}

void UnopenableFilesTest::refusedByTheTick()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    WatchedFileName = prepare(kind, content);
    QVERIFY(!WatchedFileName.isEmpty());
    QCoreApplication::processEvents();

    const QStringList descriptors = openDescriptors();
    QVERIFY(resetPeakMemory());
    const std::int64_t resident = residentBytes();
    tick();
    QCOMPARE(descriptorsOpenedSince(descriptors), QStringList());
    QVERIFY(Application->Terminated());
    QCOMPARE(memo().Lines->Count(), 0);
    QCOMPARE(LastFileSize, 0);
    QCOMPARE(memo().Document().size().value, 0);
    // The empty view still paints.
    const std::int64_t frames = memo().stats().frames;
    memo().viewport()->repaint();
    QVERIFY(memo().stats().frames > frames);
    QVERIFY(peakMemoryBytes() - resident <= kPeakSlack);
}

// After every test: nothing the program met made it write a file.
void UnopenableFilesTest::cleanupTestCase()
{
    QCOMPARE(filesUnderFreshHome(), QStringList{});
}

QTEST_MAIN(UnopenableFilesTest)
#include "tst_unopenable_files.moc"
