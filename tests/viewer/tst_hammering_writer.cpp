// Writers racing the ticks that follow their file. One appends about a thousand times a
// second in chunks that cut lines and CR LF pairs, with and without a copytruncate
// rotation, while Form1's own timer follows the file: between any two ticks the memo
// shows only text the file had, its lines counted over its bytes; the ticks keep coming
// while it writes; and each time it pauses the memo comes to show exactly the file, its
// view at the end. The other cuts the file short and writes it again without pause.

#include "Unit1.h"
#include "document_lines.h"
#include "file_writer.h"
#include "form_fixture.h"
#include "fresh_home.h"
#include "hang_guard.h"
#include "memo_probes.h"
#include "reference_lines.h"
#include "sample_texts.h"
#include "test_folder.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace lorvane;
using namespace lorvane::toolkit;
using namespace lorvane::testing;
using namespace std::chrono_literals;

namespace {

constexpr qint64 kMiB = qint64{1} << 20;
constexpr auto kHangBound = 60s;  // far above any honest tick, even sanitized
constexpr int kBursts = 4;
// A burst lasts at least this many chunks, and until the memo has loaded a few times.
constexpr int kChunksPerBurst = 750;
constexpr int kLoadsPerBurst = 3;


// Writes `text` from its start, from a thread of its own, in chunks of up to 159 bytes
// a millisecond apart, as a logger with O_APPEND does; a quarter of the chunks end
// between the CR and the LF of a pair. With rotateEvery, the file is cut to nothing
// after every so many chunks, and written on (copytruncate).
class HammeringWriter {
public:
    HammeringWriter(const QString& path, const QByteArray& text, int rotateEvery)
        : fd_(::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC))
        , text_(text)
        , rotateEvery_(rotateEvery)
    {
        starts_.push_back(0);
        failed_ = fd_ < 0;
    }
    ~HammeringWriter()
    {
        stop();
        if (fd_ >= 0)
            ::close(fd_);
    }
    HammeringWriter(const HammeringWriter&) = delete;
    HammeringWriter& operator=(const HammeringWriter&) = delete;

    void start()
    {
        stop();
        stopping_ = false;
        burstChunks_ = 0;
        thread_ = std::thread([this] { run(); });
    }
    void stop()
    {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    int burstChunks() const { return burstChunks_; }
    bool failed() const { return failed_; }
    bool exhausted() const { return exhausted_; }
    // Where in the text the file's content started, for each rotation so far.
    std::vector<qsizetype> starts() const
    {
        std::lock_guard lock(mutex_);
        return starts_;
    }

private:
    void run()
    {
        auto next = std::chrono::steady_clock::now();
        while (!stopping_ && !failed_ && !exhausted_) {
            if (rotateEvery_ > 0 && chunks_ > 0 && chunks_ % rotateEvery_ == 0) {
                {
                    std::lock_guard lock(mutex_);
                    starts_.push_back(written_);
                }
                failed_ = ::ftruncate(fd_, 0) != 0;
            }
            qsizetype chunk = random_.bounded(1, 160);
            if (random_.bounded(4) == 0) {
                if (const qsizetype pair = text_.indexOf("\r\n", written_); pair >= 0 && pair - written_ < 400)
                    chunk = pair + 1 - written_;
            }
            chunk = std::min(chunk, text_.size() - written_);
            exhausted_ = chunk <= 0;
            failed_ = failed_ || (!exhausted_ && ::write(fd_, text_.constData() + written_, std::size_t(chunk)) != chunk);
            written_ += std::max<qsizetype>(chunk, 0);
            ++chunks_;
            ++burstChunks_;
            // The writer's pace, not a wait for the reader.
            next += 1ms;
            std::this_thread::sleep_until(next);
        }
    }

    const int fd_;
    const QByteArray& text_;
    const int rotateEvery_;
    QRandomGenerator random_{4242};
    qsizetype written_ = 0;
    int chunks_ = 0;
    mutable std::mutex mutex_;
    std::vector<qsizetype> starts_;
    std::atomic<int> burstChunks_ = 0;
    std::atomic<bool> stopping_ = false;
    std::atomic<bool> failed_ = false;
    std::atomic<bool> exhausted_ = false;
    std::thread thread_;
};

} // namespace

class HammeringWriterTest : public QObject {
    Q_OBJECT

public:
    static void initMain() { useFreshHomeAndQtDialogs(); }

private slots:
    // Above the waits below added up, under ctest's timeout.
    void init()
    {
        dir_.renew();
        form_.create(true, 240s);
    }
    void cleanup() { form_.destroy(); }
    void cleanupTestCase();
    void theMemoFollowsAHammeringWriter_data();
    void theMemoFollowsAHammeringWriter();
    void truncationWhileReadingShowsOnlyWhatWasRead();

private:
    void tick()
    {
        const auto guard = guardCurrentTest(kHangBound, "a tick");
        form_.tick();
    }

    MainFormFixture form_;
    TestFolder dir_;
};

void HammeringWriterTest::theMemoFollowsAHammeringWriter_data()
{
    QTest::addColumn<int>("rotateEvery");  // chunks; 0: never
    QTest::newRow("appends") << 0;
    // Less than a burst: every burst holds a cut.
    QTest::newRow("appends with copytruncate") << 600;
}

void HammeringWriterTest::theMemoFollowsAHammeringWriter()
{
    QFETCH(int, rotateEvery);
    const QString log = dir_.filePath(QStringLiteral("hammered %1.log").arg(rotateEvery));
    QVERIFY(FileWriter(log).write(QByteArray()));
    WatchedFileName = log;
    // Mostly CR LF, so that many chunks end inside a pair; far more than the bursts take.
    const QByteArray text = QByteArray::fromStdString(logLines(std::size_t{8} << 20, 99, {"\r\n", "\r\n", "\r\n", "\n", "\r"}));
    TMemo& memo = form_.memo();
    HammeringWriter writer(log, text, rotateEvery);

    // Between ticks (one thread runs both), what the memo holds must be the text
    // written since some rotation, cut anywhere.
    QString wrong;
    int loadsSeen = 0;
    std::int64_t lastSeen = -1;
    QTimer watcher;
    watcher.setInterval(2);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (LastFileSize == lastSeen || !wrong.isEmpty())
            return;
        lastSeen = LastFileSize;
        ++loadsSeen;
        const std::string held = memo.Document().bytes();
        bool fromTheText = false;
        for (const qsizetype start : writer.starts())
            fromTheText = fromTheText || readAsPrefixOf(held, view(text).substr(std::size_t(start)));
        if (!fromTheText)
            wrong = QStringLiteral("%1 bytes held that the file never had").arg(held.size());
        else if (qsizetype(memo.Lines->Count()) != referenceListed(held))
            wrong = QStringLiteral("%1 lines counted over %2 bytes").arg(memo.Lines->Count()).arg(held.size());
        else if (std::int64_t(held.size()) != LastFileSize)
            wrong = QStringLiteral("LastFileSize %1 with %2 bytes held").arg(LastFileSize).arg(held.size());
    });
    watcher.start();
    Form1->Timer1->SetEnabled(true);

    for (int burst = 1; burst <= kBursts; ++burst) {
        const int loadsBefore = loadsSeen;
        writer.start();
        QTRY_VERIFY_WITH_TIMEOUT(writer.failed() || writer.exhausted()
                                     || (writer.burstChunks() >= kChunksPerBurst && loadsSeen >= loadsBefore + kLoadsPerBurst),
                                 30000);
        writer.stop();
        QVERIFY(!writer.failed());
        QVERIFY2(!writer.exhausted(), "the text ran out before the memo loaded a few times");
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

        // The writer pauses: the ticks go on, and bring the memo to the file as it stands.
        const qint64 size = QFileInfo(log).size();
        QTRY_COMPARE_WITH_TIMEOUT(LastFileSize, size, 10000);
        const QByteArray bytes = fileBytes(log);
        QCOMPARE(bytes.size(), size);
        QCOMPARE(heldBytes(memo), bytes);
        QCOMPARE(linesOf(memo.Document()), referenceLines(view(bytes)));
        QCOMPARE(qsizetype(memo.Lines->Count()), referenceListed(view(bytes)));
        QVERIFY(viewAtTheEnd(memo));
        QVERIFY(!Application->Terminated());
    }
    watcher.stop();
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    verifyAsAFreshWholeLoad(memo);
}

// A writer that cuts the file short and writes it again, over and over, while ticks
// read it. Every state of the file is a prefix of one text, so every read, however it
// interleaves, gives the text's bytes at their places (or the zeros above): the memo
// never shows bytes moved, dropped or invented, its lines are those of its bytes, its
// view at their end; once the writer stops and the size next changes, it shows the
// file as it stands.
void HammeringWriterTest::truncationWhileReadingShowsOnlyWhatWasRead()
{
    const QByteArray text = QByteArray::fromStdString(logLines(std::size_t(3 * kMiB), 7, {"\r\n", "\n", "\r"}));
    const QString log = dir_.filePath(QStringLiteral("cut.log"));
    QVERIFY(FileWriter(log).write(text));
    WatchedFileName = log;

    std::atomic<int> cuts = 0;
    std::jthread writer([&](std::stop_token stop) {
        const int fd = ::open(QFile::encodeName(log).constData(), O_WRONLY | O_CLOEXEC);
        QRandomGenerator random(11);
        qsizetype size = text.size();
        while (fd >= 0 && !stop.stop_requested()) {
            if (random.bounded(2) == 0) {
                size = random.bounded(size + 1);
                if (::ftruncate(fd, size) == 0)
                    ++cuts;
            } else {
                const qsizetype grown = std::min(text.size(), size + random.bounded(qint64(1), kMiB));
                if (::pwrite(fd, text.constData() + size, std::size_t(grown - size), size) == grown - size)
                    size = grown;
            }
        }
        if (fd >= 0)
            ::close(fd);
    });

    const std::string_view whole = view(text);
    for (int i = 0; i < 300; ++i) {
        tick();
        const std::string held = form_.memo().Document().bytes();
        QVERIFY2(readAsPrefixOf(held, whole), qPrintable(QStringLiteral("tick %1 shows bytes not read").arg(i)));
        QCOMPARE(LastFileSize, std::int64_t(held.size()));
        QCOMPARE(qsizetype(form_.memo().Lines->Count()), referenceListed(held));
        QVERIFY(viewAtTheEnd(form_.memo()));
    }
    writer.request_stop();
    writer.join();
    QVERIFY(cuts > 10);
    QVERIFY(!Application->Terminated());

    // Settled: the file shown, unless a torn read left the memo at the file's size.
    tick();
    QByteArray final = fileBytes(log);
    if (heldBytes(form_.memo()) != final) {
        QCOMPARE(LastFileSize, final.size());
        QVERIFY(readAsPrefixOf(form_.memo().Document().bytes(), whole));
    }
    // A torn read may have left bytes the file no longer has between the two windows the
    // append path verifies, so an append alone need not show them again; the next change
    // that is not an append compares everything and shows the file exactly.
    final = fileBytes(log).left(fileBytes(log).size() / 2);
    QVERIFY(FileWriter(log).write(final));
    tick();
    QCOMPARE(heldBytes(form_.memo()), final);
    QCOMPARE(linesOf(form_.memo().Document()), referenceLines(view(final)));
    QCOMPARE(LastFileSize, final.size());
    QVERIFY(viewAtTheEnd(form_.memo()));
}

// After every test: following the writers wrote no file.
void HammeringWriterTest::cleanupTestCase()
{
    QCOMPARE(filesUnderFreshHome(), QStringList{});
}

QTEST_MAIN(HammeringWriterTest)
#include "tst_hammering_writer.moc"
