/*
 * Runs TFileStream against real files, FIFOs and a device, and checks the rules of Seek on a
 * TStringStream. Reads by offset, the size and the search for data must all leave the stream's
 * position alone, and a refused open must leave no descriptor behind. The tests share one
 * temporary directory, so each writes the files it reads under its own names or writes them again
 * first.
 */
#include "file_stream.h"
#include "file_writer.h"
#include "hang_guard.h"
#include "process_probes.h"
#include "toolkit_errors.h"

#include <QTemporaryDir>
#include <QTest>

#include <array>

#include <fcntl.h>
#include <unistd.h>

using namespace lorvane::toolkit;
using namespace lorvane::testing;
using namespace std::chrono_literals;

class FileStreamTest : public QObject {
    Q_OBJECT

private slots:
    void readsARegularFile();
    void refusesWhatIsNotARegularFile_data();
    void refusesWhatIsNotARegularFile();
    void fifoWithAWriterIsRefusedToo();
    void sizeIsSixtyFourBitAndCurrent();
    void readAtLeavesThePositionAlone();
    void seekRules();
    void closesOnEveryPath();
    void identityFollowsTheFileNotTheName();
    void nextDataSkipsTheHolesOfASparseFile();
    void fileSystemWithoutHolesIsAllData();

private:
    // Lives as long as the test object, so files stay from one test to the next and go when the
    // run ends.
    QTemporaryDir dir_;
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
};

void FileStreamTest::readsARegularFile()
{
    const FileWriter writer(path("plain.log"));
    QVERIFY(writer.write("first\nsecond\n"));

    TFileStream stream(writer.path(), fmOpenRead | fmShareDenyNone);
    // "first\n" is 6 bytes and "second\n" is 7, hence 13.
    QCOMPARE(stream.Size(), 13);
    QCOMPARE(stream.Position(), 0);
    std::array<char, 6> buffer{};
    QCOMPARE(stream.ReadAt(0, buffer), 6u);
    QCOMPARE(QByteArray(buffer.data(), 6), QByteArray("first\n"));
    QCOMPARE(stream.ReadAt(6, buffer), 6u);
    QCOMPARE(QByteArray(buffer.data(), 6), QByteArray("second"));
    // Offset 12 holds only the final break, so the 6-byte buffer gets 1 byte; at 13, the size, a
    // read gives 0 and does not throw.
    QCOMPARE(stream.ReadAt(12, buffer), 1u);
    QCOMPARE(stream.ReadAt(13, buffer), 0u);
}

void FileStreamTest::refusesWhatIsNotARegularFile_data()
{
    QTest::addColumn<QString>("name");
    QVERIFY(makeFifo(path("fifo")));  // no writer: opening it must not wait for one
    QTest::newRow("missing") << path("missing.log");
    QTest::newRow("directory") << dir_.path();
    QTest::newRow("fifo without a writer") << path("fifo");
    QTest::newRow("character device") << QStringLiteral("/dev/null");
    QTest::newRow("empty name") << QString();
    // A C call would stop at the NUL and open plain.log, which the test has written as a regular
    // file, so the whole name has to be refused.
    QTest::newRow("name with a NUL") << path("plain.log") + QChar(u'\0') + QStringLiteral("x");
}

void FileStreamTest::refusesWhatIsNotARegularFile()
{
    QFETCH(QString, name);
    QVERIFY(FileWriter(path("plain.log")).write("x"));
    // A refusal can come after the system has opened the file, as it may for a directory or a
    // device; equal counts show that the descriptor was closed before the exception left.
    const int before = openFileDescriptors();
    const auto guard = guardCurrentTest(30s, "opening");  // an open of a FIFO can wait for a writer
    QVERIFY_THROWS_EXCEPTION(EFOpenError, (void)TFileStream(name, fmOpenRead | fmShareDenyNone));
    QCOMPARE(openFileDescriptors(), before);
}

void FileStreamTest::fifoWithAWriterIsRefusedToo()
{
    const QString fifo = path("fed-fifo");
    QVERIFY(makeFifo(fifo));
    // With O_RDWR this one descriptor is both ends of the FIFO on Linux. O_WRONLY with O_NONBLOCK
    // would fail here, as nobody reads yet.
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(writer >= 0);
    // With a writer present and 4 bytes waiting, an open would succeed at once, so the refusal can
    // only be about the kind of file.
    QVERIFY(::write(writer, "data", 4) == 4);
    QVERIFY_THROWS_EXCEPTION(EFOpenError, (void)TFileStream(fifo, fmOpenRead));
    ::close(writer);
}

void FileStreamTest::sizeIsSixtyFourBitAndCurrent()
{
    const FileWriter writer(path("sparse.log"));
    QVERIFY(writer.write("abc"));
    TFileStream stream(writer.path(), fmOpenRead);
    QCOMPARE(stream.Size(), 3);

    // A sparse file past 4 GiB costs no disk.
    constexpr std::int64_t beyond32Bits = (std::int64_t{1} << 32) + 5;
    // Changes the length by name while the stream is open, so a size remembered from the open
    // would still say 3.
    QVERIFY(::truncate(QFile::encodeName(writer.path()).constData(), beyond32Bits) == 0);
    // The length is 4294967301; cut to 32 bits it would read as 5.
    QCOMPARE(stream.Size(), beyond32Bits);

    // Filled with '?' so that the '\0' found below must have come from the read.
    std::array<char, 4> buffer{'?', '?', '?', '?'};
    QCOMPARE(stream.ReadAt(beyond32Bits - 2, buffer), 2u);
    QCOMPARE(buffer[0], '\0');
    QCOMPARE(stream.ReadAt(beyond32Bits, buffer), 0u);
}

void FileStreamTest::nextDataSkipsTheHolesOfASparseFile()
{
    // Layout built below: data at 0, a hole, 5 bytes at 32 MiB, then a hole up to the size of 64
    // MiB.
    constexpr std::int64_t kMiB = std::int64_t{1} << 20;
    const FileWriter writer(path("holes.log"));
    QVERIFY(writer.write("head\n"));
    const QByteArray name = QFile::encodeName(writer.path());
    {
        const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        const bool written = ::ftruncate(fd, 64 * kMiB) == 0 && ::pwrite(fd, "tail\n", 5, 32 * kMiB) == 5;
        ::close(fd);
        // QVERIFY returns from the function when it fails, so the result is kept until the
        // descriptor is closed.
        QVERIFY(written);
    }
    TFileStream stream(writer.path(), fmOpenRead | fmShareDenyNone);
    // 1 MiB lies well inside the first hole; getting the same offset back means that the file
    // system reports it as data.
    if (stream.NextData(kMiB) == kMiB)
        QSKIP("this file system keeps no holes");
    // A position other than 0, so that a NextData that moved it would show in the checks at the
    // end.
    QCOMPARE(stream.Seek(1, soBeginning), 1);
    QCOMPARE(stream.NextData(0), 0);
    // An offset already in data comes back unchanged, not moved to the start of its block; one in
    // a hole moves on to the next data, as from 1 MiB to 32 MiB.
    QCOMPARE(stream.NextData(4), 4);
    QCOMPARE(stream.NextData(kMiB), 32 * kMiB);
    QCOMPARE(stream.NextData(32 * kMiB + 3), 32 * kMiB + 3);
    // A hole to the end ends at the size; past the end is past any data.
    QCOMPARE(stream.NextData(40 * kMiB), 64 * kMiB);
    QCOMPARE(stream.NextData(64 * kMiB), 64 * kMiB);
    QCOMPARE(stream.NextData(100 * kMiB), 100 * kMiB);
    // Neither the position nor reads depend on it.
    QCOMPARE(stream.Position(), 1);
    std::array<char, 4> buffer{};
    QCOMPARE(stream.ReadAt(stream.Position(), buffer), 4u);
    QCOMPARE(QByteArray(buffer.data(), 4), QByteArray("ead\n"));
    QCOMPARE(stream.ReadAt(32 * kMiB, buffer), 4u);
    QCOMPARE(QByteArray(buffer.data(), 4), QByteArray("tail"));
}

void FileStreamTest::fileSystemWithoutHolesIsAllData()
{
    // procfs refuses SEEK_DATA (EINVAL): every offset is data.
    const QString status = QStringLiteral("/proc/self/status");
    if (!QFile::exists(status))
        QSKIP("no /proc here");
    TFileStream stream(status, fmOpenRead | fmShareDenyNone);
    QCOMPARE(stream.NextData(0), 0);
    QCOMPARE(stream.NextData(17), 17);
    std::array<char, 5> buffer{};
    // Files in /proc report a size of 0 and still have text, so ReadAt must go by what the read
    // returns and not stop at the size.
    QCOMPARE(stream.ReadAt(0, buffer), 5u);
    QCOMPARE(QByteArray(buffer.data(), 5), QByteArray("Name:"));
}

void FileStreamTest::readAtLeavesThePositionAlone()
{
    const FileWriter writer(path("offsets.log"));
    QVERIFY(writer.write("0123456789"));
    TFileStream stream(writer.path(), fmOpenRead);
    QCOMPARE(stream.Seek(2, soBeginning), 2);

    std::array<char, 3> buffer{};
    QCOMPARE(stream.ReadAt(7, buffer), 3u);
    QCOMPARE(QByteArray(buffer.data(), 3), QByteArray("789"));
    // Offset 9 is the last of 10 bytes: a short read, while offsets 10 and 1000 give nothing and
    // raise no error.
    QCOMPARE(stream.ReadAt(9, buffer), 1u);
    QCOMPARE(stream.ReadAt(10, buffer), 0u);
    QCOMPARE(stream.ReadAt(1000, buffer), 0u);
    QCOMPARE(stream.Position(), 2);
}

void FileStreamTest::seekRules()
{
    TStringStream stream("0123456789");
    QCOMPARE(stream.Seek(4, soBeginning), 4);
    QCOMPARE(stream.Seek(-1, soCurrent), 3);
    // From the end the offset is added to the size: 10 - 2 = 8, and below 10 + 5 = 15.
    QCOMPARE(stream.Seek(-2, soEnd), 8);
    QCOMPARE(stream.Seek(5, soEnd), 15);  // past the end: reads give nothing
    std::array<char, 2> buffer{};
    QCOMPARE(stream.ReadAt(stream.Position(), buffer), 0u);
    QVERIFY_THROWS_EXCEPTION(EStreamError, stream.Seek(-1, soBeginning));
    // The size of 10 plus the largest 64-bit value overflows; this must throw and not wrap round
    // to a negative position.
    QVERIFY_THROWS_EXCEPTION(EStreamError, stream.Seek(std::numeric_limits<std::int64_t>::max(), soEnd));
    // Both failed seeks leave the position of the last good one.
    QCOMPARE(stream.Position(), 15);
}

void FileStreamTest::closesOnEveryPath()
{
    const FileWriter writer(path("closed.log"));
    QVERIFY(writer.write("text"));
    const int before = openFileDescriptors();
    {
        TFileStream stream(writer.path(), fmOpenRead);
        // Shows that the count does see the stream's descriptor; without this the equal counts
        // would prove nothing.
        QCOMPARE(openFileDescriptors(), before + 1);
    }
    QCOMPARE(openFileDescriptors(), before);
    try {
        TFileStream stream(writer.path(), fmOpenRead);
        // Leaves the block by an exception, so only the stream's destructor can close the file.
        throw std::runtime_error("a failure while the stream is open");
    } catch (const std::runtime_error&) {
    }
    QCOMPARE(openFileDescriptors(), before);
}

void FileStreamTest::identityFollowsTheFileNotTheName()
{
    const FileWriter writer(path("identity.log"));
    QVERIFY(writer.write("first"));
    // Stays open to the end as the reference that later streams are compared with, after growth, a
    // rename and a new file under the old name.
    const TFileStream first(writer.path(), fmOpenRead);
    QVERIFY(first.Identity().has_value());
    QVERIFY(writer.append(" grown"));
    QCOMPARE(TFileStream(writer.path(), fmOpenRead).Identity(), first.Identity());

    QVERIFY(QFile::rename(writer.path(), path("identity.log.1")));
    QCOMPARE(TFileStream(path("identity.log.1"), fmOpenRead).Identity(), first.Identity());
    // Another file under the old name, the first one still existing.
    QVERIFY(writer.write("first grown"));
    QVERIFY(TFileStream(writer.path(), fmOpenRead).Identity() != first.Identity());

    // A stream without a file has no identity, rather than one that could equal another's.
    QCOMPARE(TStringStream("in memory").Identity(), std::nullopt);
}

QTEST_GUILESS_MAIN(FileStreamTest)
#include "tst_file_stream.moc"
