#pragma once
// What the tests of files a user should not have picked share: the main window over a
// fresh folder, the tick under a hang guard, and the kinds of file they watch.

#include "Unit1.h"
#include "file_writer.h"
#include "form_fixture.h"
#include "hang_guard.h"
#include "process_probes.h"
#include "test_folder.h"

#include <QFileInfo>
#include <QTest>

#include <chrono>

#include <fcntl.h>
#include <unistd.h>

namespace lorvane::testing {

inline constexpr qint64 kMiB = qint64{1} << 20;
inline constexpr auto kHangBound = std::chrono::seconds(60);  // far above any honest tick or frame, even sanitized
// What a load and two frames may take beyond the bytes and index held.
inline constexpr qint64 kPeakSlack = 64 * kMiB;

class HostileFileFixture {
public:
    void init()
    {
        dir_.renew();
        form_.create(true);
    }
    void cleanup() { form_.destroy(); }
    void tick()
    {
        const auto guard = guardCurrentTest(kHangBound, "a tick");
        form_.tick();
    }
    // The watched path for a kind of file, made in the test's folder.
    QString prepare(const QString& kind, const QByteArray& content);
    toolkit::TMemo& memo() const { return form_.memo(); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    const TestFolder& dir() const { return dir_; }

private:
    MainFormFixture form_;
    TestFolder dir_;
};

// The watched path for a kind of file; regular files of the given content for "bytes".
inline QString HostileFileFixture::prepare(const QString& kind, const QByteArray& content)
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

} // namespace lorvane::testing
