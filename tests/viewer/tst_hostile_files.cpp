// What a user finds under /var/log, /proc, /dev or a build folder, chosen as the
// watched file and met by the real tick: no hang, no crash, no runaway memory, and
// only text that is in the file.

#include "Unit1.h"
#include "document_lines.h"
#include "file_writer.h"
#include "form_fixture.h"
#include "fresh_home.h"
#include "hang_guard.h"
#include "memo_probes.h"
#include "modal_driver.h"
#include "process_probes.h"
#include "reference_lines.h"
#include "sample_texts.h"
#include "test_folder.h"

#include <QFileInfo>
#include <QScrollBar>
#include <QTest>

#include <chrono>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

using namespace lorvane;
using namespace lorvane::toolkit;
using namespace lorvane::testing;
using namespace std::chrono_literals;

namespace {

constexpr qint64 kMiB = qint64{1} << 20;
constexpr auto kHangBound = 60s;  // far above any honest tick or frame, even sanitized
// What a load and two frames may take beyond the bytes and index held.
constexpr qint64 kPeakSlack = 64 * kMiB;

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

class HostileFilesTest : public QObject {
    Q_OBJECT

public:
    static void initMain() { useFreshHomeAndQtDialogs(); }

private slots:
    void init();
    void cleanup();
    void cleanupTestCase();

    void hostileFileThroughTheTick_data();
    void hostileFileThroughTheTick();
    void awkwardNamesThroughTheDialog_data();
    void awkwardNamesThroughTheDialog();
    void aRetargetedSymlinkIsFollowedByName_data();
    void aRetargetedSymlinkIsFollowedByName();

private:
    void tick()
    {
        const auto guard = guardCurrentTest(kHangBound, "a tick");
        form_.tick();
    }
    QString prepare(const QString& kind, const QByteArray& content);
    TMemo& memo() const { return form_.memo(); }
    QString path(const QString& name) const { return dir_.filePath(name); }

    MainFormFixture form_;
    TestFolder dir_;
};

void HostileFilesTest::init()
{
    dir_.renew();
    form_.create(true);
}

void HostileFilesTest::cleanup()
{
    form_.destroy();
}

// The watched path for a kind of file; regular files of the given content for "bytes".
QString HostileFilesTest::prepare(const QString& kind, const QByteArray& content)
{
    const QString log = path(QStringLiteral("app.log"));
    if (kind == "bytes") {
        return FileWriter(log).write(content) ? log : QString();
    }
    if (kind == "fixture")
        return QStringLiteral(LORVANE_TEST_DATA "/") + QString::fromUtf8(content);
    if (kind == "one huge line") {
        // Varied text, so that a frame at the far right has glyphs to draw.
        const QByteArray pattern = "0123456789 abcdefghij ABCDEFGHIJ \xc3\xa9t\xc3\xa9 ";
        const qint64 size = 100 * kMiB;
        const bool written = FileWriter(log).writeGenerated(size, [&](qint64 at, qint64 length) {
            QByteArray bytes;
            bytes.reserve(length);
            while (bytes.size() < length)
                bytes += pattern;
            bytes.truncate(length);
            if (at == 0)
                bytes.replace(0, 6, "BEGIN ");
            if (at + length == size)
                bytes.replace(length - 4, 4, " END");
            return bytes;
        });
        return written ? log : QString();
    }
    if (kind == "empty lines") {
        const qint64 size = 10'000'000;
        const bool written = FileWriter(log).writeGenerated(size, [](qint64, qint64 length) { return QByteArray(length, '\n'); });
        return written ? log : QString();
    }
    if (kind == "sparse") {
        // Twice the machine's memory, all of it a hole after a line: nothing on disk, nothing to read.
        const std::int64_t physical = std::int64_t(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE);
        if (!FileWriter(log).write(content) || ::truncate(QFile::encodeName(log).constData(), 2 * physical) != 0)
            return QString();
        return log;
    }
    if (kind == "rotated") {
        // What a copy-truncate rotation leaves when the writer keeps its offset: a hole of
        // twice the machine's memory, then the lines written since.
        const std::int64_t physical = std::int64_t(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE);
        const QByteArray name = QFile::encodeName(log);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const bool written = fd >= 0 && ::pwrite(fd, content.constData(), std::size_t(content.size()), 2 * physical)
                                            == content.size();
        if (fd >= 0)
            ::close(fd);
        return written ? log : QString();
    }
    if (kind == "symlink") {
        const QString target = path(QStringLiteral("target.log"));
        if (!FileWriter(target).write(content) || !QFile::link(target, log))
            return QString();
        return log;
    }
    if (kind == "fifo")
        return makeFifo(log) ? log : QString();
    if (kind == "system") {
        const QString system = QString::fromUtf8(content);
        if (!QFileInfo::exists(system))
            QTest::qSkip(qPrintable(system + QStringLiteral(" does not exist here")), __FILE__, __LINE__);
        return system;
    }
    qFatal("unknown kind of file %s", qPrintable(kind));
}

void HostileFilesTest::hostileFileThroughTheTick_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("content");  // or what names the file, per kind
    QTest::addColumn<bool>("terminates");
    QTest::addColumn<int>("lines");           // Lines->Count()
    QTest::addColumn<QByteArray>("first");    // how the first line starts
    QTest::addColumn<QByteArray>("last");     // how the last counted line ends
    QTest::addColumn<QString>("copied");      // what Select All and Copy give; null: not checked

    const QString unchecked;
    const QByteArray none;
    const QByteArray nul("\0", 1);

    QTest::newRow("empty") << "bytes" << none << false << 0 << none << none << unchecked;
    QTest::newRow("one 100 MiB line, no break")
        << "one huge line" << none << false << 1 << QByteArray("BEGIN 6789 abc") << QByteArray(" END") << unchecked;
    // Ten million breaks make ten million lines; the empty one after the last is not counted.
    QTest::newRow("10 M empty lines") << "empty lines" << none << false << 10'000'000 << none << none << unchecked;
    QTest::newRow("CR-only breaks") << "bytes" << QByteArray("first\rsecond\r\rlast\r") << false << 4
                                    << QByteArray("first") << QByteArray("last") << "first\nsecond\n\nlast\n";

    const QByteArray nuls("a\0b\n\0\0\0\nend\0", 12);
    QTest::newRow("NUL bytes") << "bytes" << nuls << false << 3 << QByteArray("a\0b", 3) << QByteArray("end\0", 4)
                               << QString::fromLatin1(nuls);
    const QByteArray binary = QByteArray::fromStdString(noise(64 << 10, 20240501));
    const std::string_view binaryView(binary.constData(), std::size_t(binary.size()));
    const QList<QByteArray> binaryLines = referenceLines(binaryView);
    const int binaryCount = int(referenceCounted(binaryView));
    QTest::newRow("random binary") << "bytes" << binary << false << binaryCount << binaryLines.first()
                                   << binaryLines.at(binaryCount - 1) << unchecked;

    const QByteArray utf8 = "bad \xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xFF\n"
                            "valid \xC3\xA9\xE2\x82\xAC, mid \xE2\x82 x\n"
                            "cut caf\xC3";
    QTest::newRow("invalid and truncated UTF-8")
        << "bytes" << utf8 << false << 3 << QByteArray("bad \xC0") << QByteArray("caf\xC3")
        << QString::fromUtf8("bad À¯ í\u00A0€ ô\u0090€€ ÿ\nvalid é€, mid â‚ x\ncut cafÃ");
    const QByteArray utf16 = fileBytes(QStringLiteral(LORVANE_TEST_DATA "/utf16le_bom.log"));
    QTest::newRow("UTF-16 with BOM, byte for byte")
        << "fixture" << QByteArray("utf16le_bom.log") << false << 5 << QByteArray("\xFF\xFE" "f\0i\0", 6) << nul
        << copiedLatin1(utf16);

    QTest::newRow("FIFO without a writer") << "fifo" << none << true << 0 << none << none << unchecked;
    QTest::newRow("/dev/zero") << "system" << QByteArray("/dev/zero") << true << 0 << none << none << unchecked;
    QTest::newRow("/dev/urandom") << "system" << QByteArray("/dev/urandom") << true << 0 << none << none
                                  << unchecked;
    // A regular file of size 0 whose reads give text: size 0 is no change from the start.
    QTest::newRow("/proc/self/status") << "system" << QByteArray("/proc/self/status") << false << 0 << none << none
                                       << unchecked;
    // A size that promises a page, reads that give a line.
    QTest::newRow("sysfs file") << "system" << QByteArray("/sys/kernel/mm/transparent_hugepage/enabled") << false
                                << 1 << none << none << unchecked;
    // Held as zero blocks: the line, then one line of NUL marks.
    QTest::newRow("sparse file of twice the memory")
        << "sparse" << QByteArray("a line\n") << false << 2 << QByteArray("a line") << QByteArray(4, '\0') << unchecked;
    QTest::newRow("hole of twice the memory, then lines") << "rotated" << numberedLines(1, 30) << false << 30
                                                          << QByteArray(4, '\0') << QByteArray("line 30") << unchecked;
    QTest::newRow("symlink to a log") << "symlink" << numberedLines(1, 30) << false << 30 << QByteArray("line 1")
                                      << QByteArray("line 30") << unchecked;
}

void HostileFilesTest::hostileFileThroughTheTick()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(bool, terminates);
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
    QCOMPARE(Application->Terminated(), terminates);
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

    if (terminates) {
        QCOMPARE(LastFileSize, 0);
        QCOMPARE(memo().Document().size().value, 0);
    } else {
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
    }
    if (!copied.isNull()) {
        memo().selectAll();
        QCOMPARE(memo().selectedText(), copied);
    }
}

void HostileFilesTest::awkwardNamesThroughTheDialog_data()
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
void HostileFilesTest::awkwardNamesThroughTheDialog()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QVERIFY(QDir(dir_.path()).mkpath(folder));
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

void HostileFilesTest::aRetargetedSymlinkIsFollowedByName_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("another log") << numberedLines(1, 40) << QByteArray("other\nfile\n");
    // Another file that starts like the first: it still has to be read from its start.
    QTest::newRow("a longer copy") << numberedLines(1, 40) << numberedLines(1, 40) + "copied on\n";
    QTest::newRow("a shorter copy, no break at the end") << numberedLines(1, 40) << numberedLines(1, 39) + "line 40";
}

void HostileFilesTest::aRetargetedSymlinkIsFollowedByName()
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
void HostileFilesTest::cleanupTestCase()
{
    QCOMPARE(filesUnderFreshHome(), QStringList{});
}

QTEST_MAIN(HostileFilesTest)
#include "tst_hostile_files.moc"
