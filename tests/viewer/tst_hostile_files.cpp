// What a user finds under /var/log, /proc, /sys or a build folder, chosen as the watched
// file and met by the real tick: opened and shown with no hang, no crash, no runaway
// memory, and only text that is in the file.

#include "document_lines.h"
#include "fresh_home.h"
#include "hostile_file_fixture.h"
#include "memo_probes.h"
#include "reference_lines.h"
#include "sample_texts.h"

#include <QScrollBar>
#include <QTest>

using namespace lorvane;
using namespace lorvane::toolkit;
using namespace lorvane::testing;

namespace {

// What copying shows for bytes that are each their own character (ASCII, or a
// Windows-1252 byte equal to its Latin-1 one), breaks as '\n'.
QString copiedLatin1(const QByteArray& bytes)
{
    QStringList lines;
    for (const QByteArray& line : referenceLines(std::string_view(bytes.constData(), std::size_t(bytes.size()))))
        lines.append(QString::fromLatin1(line));
    return lines.join(QLatin1Char('\n'));
}

bool hasInk(const QImage& image)
{
    const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background)
                return true;
    return false;
}

} // namespace

class HostileFilesTest : public QObject, private HostileFileFixture {
    Q_OBJECT

public:
    static void initMain() { useFreshHomeAndQtDialogs(); }

private slots:
    void init() { HostileFileFixture::init(); }
    void cleanup() { HostileFileFixture::cleanup(); }
    void cleanupTestCase();

    void hostileFileThroughTheTick_data();
    void hostileFileThroughTheTick();
};

void HostileFilesTest::hostileFileThroughTheTick_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("content");  // or what names the file, per kind
    QTest::addColumn<int>("lines");           // Lines->Count()
    QTest::addColumn<QByteArray>("first");    // how the first line starts
    QTest::addColumn<QByteArray>("last");     // how the last counted line ends
    QTest::addColumn<QString>("copied");      // what Select All and Copy give; null: not checked

    const QString unchecked;
    const QByteArray none;
    const QByteArray nul("\0", 1);

    QTest::newRow("empty") << "bytes" << none << 0 << none << none << unchecked;
    QTest::newRow("one 100 MiB line, no break")
        << "one huge line" << none << 1 << QByteArray("BEGIN 6789 abc") << QByteArray(" END") << unchecked;
    // Ten million breaks make ten million lines; the empty one after the last is not counted.
    QTest::newRow("10 M empty lines") << "empty lines" << none << 10'000'000 << none << none << unchecked;
    QTest::newRow("CR-only breaks") << "bytes" << QByteArray("first\rsecond\r\rlast\r") << 4
                                    << QByteArray("first") << QByteArray("last") << "first\nsecond\n\nlast\n";

    const QByteArray nuls("a\0b\n\0\0\0\nend\0", 12);
    QTest::newRow("NUL bytes") << "bytes" << nuls << 3 << QByteArray("a\0b", 3) << QByteArray("end\0", 4)
                               << QString::fromLatin1(nuls);
    const QByteArray binary = QByteArray::fromStdString(noise(64 << 10, 20240501));
    const std::string_view binaryView(binary.constData(), std::size_t(binary.size()));
    const QList<QByteArray> binaryLines = referenceLines(binaryView);
    const int binaryCount = int(referenceListed(binaryView));
    QTest::newRow("random binary") << "bytes" << binary << binaryCount << binaryLines.first()
                                   << binaryLines.at(binaryCount - 1) << unchecked;

    const QByteArray utf8 = "bad \xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xFF\n"
                            "valid \xC3\xA9\xE2\x82\xAC, mid \xE2\x82 x\n"
                            "cut caf\xC3";
    QTest::newRow("invalid and truncated UTF-8")
        << "bytes" << utf8 << 3 << QByteArray("bad \xC0") << QByteArray("caf\xC3")
        << QString::fromUtf8("bad À¯ í\u00A0€ ô\u0090€€ ÿ\nvalid é€, mid â‚ x\ncut cafÃ");
    const QByteArray utf16 = fileBytes(QStringLiteral(LORVANE_TEST_DATA "/utf16le_bom.log"));
    QTest::newRow("UTF-16 with BOM, byte for byte")
        << "fixture" << QByteArray("utf16le_bom.log") << 5 << QByteArray("\xFF\xFE" "f\0i\0", 6) << nul
        << copiedLatin1(utf16);

    // A regular file of size 0 whose reads give text: size 0 is no change from the start.
    QTest::newRow("/proc/self/status") << "system" << QByteArray("/proc/self/status") << 0 << none << none
                                       << unchecked;
    // A size that promises a page, reads that give a line.
    QTest::newRow("sysfs file") << "system" << QByteArray("/sys/kernel/mm/transparent_hugepage/enabled")
                                << 1 << none << none << unchecked;
    // Held as zero blocks: the line, then one line of NUL marks.
    QTest::newRow("sparse file of twice the memory")
        << "sparse" << QByteArray("a line\n") << 2 << QByteArray("a line") << QByteArray(4, '\0') << unchecked;
    QTest::newRow("hole of twice the memory, then lines") << "rotated" << numberedLines(1, 30) << 30
                                                          << QByteArray(4, '\0') << QByteArray("line 30") << unchecked;
    QTest::newRow("symlink to a log") << "symlink" << numberedLines(1, 30) << 30 << QByteArray("line 1")
                                      << QByteArray("line 30") << unchecked;
}

void HostileFilesTest::hostileFileThroughTheTick()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(int, lines);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, last);
    QFETCH(QString, copied);

    if (kind == "system" && !QFileInfo::exists(QString::fromLatin1(content)))
        QSKIP("this system has no such file (a container without /sys, for instance)");
    WatchedFileName = prepare(kind, content);
    QVERIFY(!WatchedFileName.isEmpty());
    const bool holes = kind == "sparse" || kind == "rotated";  // larger than memory, never read whole
    QCoreApplication::processEvents();

    const QStringList descriptors = openDescriptors();
    QVERIFY(resetPeakMemory());
    const std::int64_t resident = residentBytes();
    tick();
    QCOMPARE(descriptorsOpenedSince(descriptors), QStringList());
    QVERIFY(!Application->Terminated());
    QCOMPARE(memo().Lines->Count(), lines);
    if (lines > 0) {
        // Only the ends of the lines: a copy of a 100 MiB line would count in the peak below.
        const textcore::TextDocument& document = memo().Document();
        const std::string top = textcore::lineBytes(document, LineNumber(0), ByteOffset(0), ByteCount(std::max<qsizetype>(40, first.size())));
        const ByteCount bottomLength = document.lineLength(LineNumber(lines - 1));
        const std::string bottom = textcore::lineBytes(document, LineNumber(lines - 1),
                                                       ByteOffset(std::max<std::int64_t>(0, bottomLength.value - std::max<qsizetype>(40, last.size()))));
        QVERIFY2(top.starts_with(std::string_view(first.constData(), std::size_t(first.size()))),
                 QByteArray(top.data(), qsizetype(top.size())).toHex(' '));
        QVERIFY2(bottom.ends_with(std::string_view(last.constData(), std::size_t(last.size()))),
                 QByteArray(bottom.data(), qsizetype(bottom.size())).toHex(' '));
        QVERIFY(viewAtTheEnd(memo()));
    }

    // A frame at the start, and one at the far right of the end.
    const std::int64_t frames = memo().stats().frames;
    LineScroll(memo(), -1'000'000, -20'000'000);
    QCOMPARE(memo().topLine(), LineNumber(0));
    const QImage start = memo().viewport()->grab().toImage();
    for (int i = 0; i < 8; ++i) {  // the range grows as far frames find wider text
        memo().horizontalScrollBar()->setValue(memo().horizontalScrollBar()->maximum());
        LineScroll(memo(), 0, 20'000'000);
        memo().viewport()->repaint();
    }
    const QImage end = memo().viewport()->grab().toImage();
    QVERIFY(memo().stats().frames >= frames + 2);
    if (lines > 0 && memo().Document().lineLength(LineNumber(0)).value > 0)
        QVERIFY(hasInk(start));
    if (lines == 1 && memo().Document().lineLength(LineNumber(0)).value > 1000) {  // wider than any view
        QVERIFY(memo().horizontalOffset() > 0);
        QVERIFY(hasInk(end));
    }
    // A hole is held as nothing but index entries.
    const std::int64_t held = holes ? memo().Document().heldBytes().value
                                               : memo().Document().size().value + memo().Document().indexBytes().value;
    const std::int64_t growth = peakMemoryBytes() - resident;
    QVERIFY2(growth <= held + kPeakSlack,
             qPrintable(QStringLiteral("peak memory grew by %1 MiB, holding %2 MiB").arg(growth / kMiB).arg(held / kMiB)));

    // What the file's reads give, which for a file of size 0 is left unread; a hole
    // larger than memory is checked at its ends above.
    const QByteArray bytes = lines == 0 || holes ? QByteArray() : fileBytes(WatchedFileName);
    if (holes) {
        QCOMPARE(LastFileSize, QFileInfo(WatchedFileName).size());
    } else {
        QVERIFY(std::string_view(bytes.constData(), std::size_t(bytes.size())) == memo().Document().bytes());
        QCOMPARE(LastFileSize, bytes.size());
    }
    if (bytes.size() < kMiB && !holes)
        QCOMPARE(linesOf(memo().Document()), referenceLines(memo().Document().bytes()));
    // Unchanged on the next tick: nothing reloads, nothing ends.
    tick();
    QVERIFY(!Application->Terminated());
    QCOMPARE(memo().Lines->Count(), lines);
    if (!copied.isNull()) {
        memo().selectAll();
        QCOMPARE(memo().selectedText(), copied);
    }
}

// After every test: nothing the program met made it write a file.
void HostileFilesTest::cleanupTestCase()
{
    QCOMPARE(filesUnderFreshHome(), QStringList{});
}

QTEST_MAIN(HostileFilesTest)
#include "tst_hostile_files.moc"
