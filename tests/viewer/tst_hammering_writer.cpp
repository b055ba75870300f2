// A writer appending a thousand times a second in chunks that cut lines and CR LF
// pairs, with and without a copytruncate rotation, while Form1's own timer follows
// the file: at every moment the memo shows only text the file had, and once the
// writer stops it shows exactly the file, its view at the end.

#include "Unit1.h"
#include "toolkit_test_support.h"
#include "watch_test_support.h"

#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace lorvane;
using namespace lorvane::toolkit;
using namespace lorvane::testing;
using namespace std::chrono_literals;

namespace {

// The text the writer writes, in order: log lines of varied length ending mostly in
// CR LF, some in a lone LF or a lone CR.
QByteArray logText(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    const char* const breaks[] = {"\r\n", "\r\n", "\r\n", "\n", "\r"};
    QByteArray text;
    text.reserve(size + 256);
    for (int i = 0; text.size() < size; ++i) {
        text += "2024-05-01 12:00:" + QByteArray::number(i % 60).rightJustified(2, '0') + " INFO  #"
              + QByteArray::number(i) + " caf\xC3\xA9 " + QByteArray(random.bounded(0, 120), char('a' + i % 26))
              + breaks[random.bounded(5)];
    }
    return text;
}

// Writes `text` from its start in random chunks at about 1 kHz for `duration`, as a
// logger with O_APPEND does; with a rotation interval, truncates the file to nothing
// at that interval and keeps writing (copytruncate).
class HammeringWriter {
public:
    HammeringWriter(QString path, const QByteArray& text, std::chrono::milliseconds duration,
                    std::chrono::milliseconds rotation)
        : path_(std::move(path)), text_(text), duration_(duration), rotation_(rotation)
    {
        starts_.push_back(0);
        thread_ = std::thread([this] { run(); });
    }
    ~HammeringWriter() { thread_.join(); }

    bool done() const { return done_; }
    bool failed() const { return failed_; }
    int crLfCuts() const { return crLfCuts_; }
    int rotations() const { return rotations_; }
    // Where in the text the file's content started, for each rotation so far.
    std::vector<qsizetype> starts() const
    {
        std::lock_guard lock(mutex_);
        return starts_;
    }

private:
    void run()
    {
        const int fd = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        QRandomGenerator random(4242);
        const auto begin = std::chrono::steady_clock::now();
        auto nextRotation = begin + rotation_;
        qsizetype written = 0;
        failed_ = fd < 0;
        for (int i = 0; !failed_; ++i) {
            const auto now = std::chrono::steady_clock::now();
            if (now - begin >= duration_)
                break;
            if (rotation_.count() > 0 && now >= nextRotation) {
                {
                    std::lock_guard lock(mutex_);
                    starts_.push_back(written);
                }
                failed_ = ::ftruncate(fd, 0) != 0;
                ++rotations_;
                nextRotation += rotation_;
            }
            qsizetype chunk = random.bounded(1, 160);
            // A quarter of the writes end between the CR and the LF of a pair, so that
            // ticks often find the file ending there.
            if (random.bounded(4) == 0) {
                if (const qsizetype pair = text_.indexOf("\r\n", written); pair >= 0 && pair - written < 400)
                    chunk = pair + 1 - written;
            }
            chunk = std::min(chunk, text_.size() - written);
            failed_ = failed_ || chunk <= 0
                || ::write(fd, text_.constData() + written, std::size_t(chunk)) != chunk;
            written += chunk;
            if (text_.at(written - 1) == '\r' && written < text_.size() && text_.at(written) == '\n')
                ++crLfCuts_;
            // The writer's pace, not a wait for the reader.
            std::this_thread::sleep_until(begin + (i + 1) * 1ms);
        }
        if (fd >= 0)
            ::close(fd);
        done_ = true;
    }

    const QString path_;
    const QByteArray& text_;
    const std::chrono::milliseconds duration_;
    const std::chrono::milliseconds rotation_;
    mutable std::mutex mutex_;
    std::vector<qsizetype> starts_;
    std::atomic<bool> done_ = false;
    std::atomic<bool> failed_ = false;
    std::atomic<int> crLfCuts_ = 0;
    std::atomic<int> rotations_ = 0;
    std::thread thread_;
};

} // namespace

class HammeringWriterTest : public QObject {
    Q_OBJECT

public:
    static void initMain() { useFreshHomeAndQtDialogs(); }

private slots:
    void init();
    void cleanup();
    void theMemoFollowsAHammeringWriter_data();
    void theMemoFollowsAHammeringWriter();
    void writesNoFile();

private:
    std::unique_ptr<TApplication> application_;
    QTemporaryDir dir_;
};

void HammeringWriterTest::init()
{
    application_ = std::make_unique<TApplication>();
    application_->CreateForm(Form1);
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    LastFileSize = 0;
}

void HammeringWriterTest::cleanup()
{
    application_.reset();
    Form1 = nullptr;
}

void HammeringWriterTest::theMemoFollowsAHammeringWriter_data()
{
    QTest::addColumn<int>("rotationMs");
    QTest::newRow("appends") << 0;
    QTest::newRow("appends with copytruncate every 2 s") << 2000;
}

void HammeringWriterTest::theMemoFollowsAHammeringWriter()
{
    QFETCH(int, rotationMs);
    const QString log = dir_.filePath(QStringLiteral("hammered %1.log").arg(rotationMs));
    QVERIFY(FileWriter(log).write(QByteArray()));
    WatchedFileName = log;
    const QByteArray text = logText(3 << 20, 99);
    TMemo& memo = *Form1->Memo1;

    // Between ticks (one thread runs both), what the memo holds must be the text
    // written since some rotation, cut anywhere.
    QString wrong;
    int loadsSeen = 0;
    std::int64_t lastSeen = -1;
    std::unique_ptr<HammeringWriter> writer;
    QTimer watcher;
    watcher.setInterval(2);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (LastFileSize == lastSeen || !wrong.isEmpty())
            return;
        lastSeen = LastFileSize;
        ++loadsSeen;
        const std::string held = memo.Document().bytes();
        bool fromTheText = false;
        for (const qsizetype start : writer->starts()) {
            fromTheText = fromTheText
                || readAsPrefixOf(held, std::string_view(text.constData() + start, std::size_t(text.size() - start)));
        }
        if (!fromTheText)
            wrong = QStringLiteral("%1 bytes held that the file never had").arg(held.size());
        else if (std::int64_t(memo.Lines->Count()) != countedLinesOf(held))
            wrong = QStringLiteral("%1 lines counted over %2 bytes").arg(memo.Lines->Count()).arg(held.size());
        else if (std::int64_t(held.size()) != LastFileSize)
            wrong = QStringLiteral("LastFileSize %1 with %2 bytes held").arg(LastFileSize).arg(held.size());
    });

    writer = std::make_unique<HammeringWriter>(log, text, 10s, std::chrono::milliseconds(rotationMs));
    watcher.start();
    Form1->Timer1->SetEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(writer->done(), 20000);
    QVERIFY(!writer->failed());

    // The writer has stopped: within a few ticks the memo holds the file.
    const qint64 finalSize = QFileInfo(log).size();
    QTRY_COMPARE_WITH_TIMEOUT(LastFileSize, finalSize, 5000);
    watcher.stop();
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QVERIFY(!Application->Terminated());
    QVERIFY2(loadsSeen > 30, qPrintable(QStringLiteral("only %1 loads while the writer ran").arg(loadsSeen)));
    QVERIFY(writer->crLfCuts() > 1000);
    if (rotationMs > 0)
        QVERIFY(writer->rotations() >= 4);

    const QByteArray bytes = fileBytes(log);
    QCOMPARE(bytes.size(), finalSize);
    QCOMPARE(heldBytes(memo), bytes);
    const QList<QByteArray> expected = referenceLines(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    const QList<QByteArray> shown = viewLines(memo);
    QCOMPARE(shown.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        QVERIFY2(shown[i] == expected[i], qPrintable(QStringLiteral("line %1 differs").arg(i + 1)));
    QCOMPARE(std::int64_t(memo.Lines->Count()), countedLinesOf(std::string_view(bytes.constData(), std::size_t(bytes.size()))));

    QVERIFY(viewAtTheEnd(memo));
    const FreshView fresh = freshWholeLoad(memo);
    QCOMPARE(memo.topLine(), fresh.top);
    QCOMPARE(memo.verticalScrollBar()->maximum(), fresh.verticalMaximum);
    QCOMPARE(memo.Lines->Count(), fresh.lines);
}

void HammeringWriterTest::writesNoFile()
{
    QCOMPARE(filesUnderFreshHome(), QStringList{});
}

QTEST_MAIN(HammeringWriterTest)
#include "tst_hammering_writer.moc"
