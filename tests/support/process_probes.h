#pragma once

// What the test process holds: open descriptors, inotify watches, resident and peak memory.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace lorvane::testing {

// The descriptors open now, each as its number and what it refers to; not the one that
// reads the list.
inline QStringList openDescriptors()
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    const QString listing = QFileInfo(fds.absolutePath()).canonicalFilePath();
    QStringList open;
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target != listing)
            open.append(fd + QStringLiteral(" -> ") + target);
    }
    return open;
}

inline int openFileDescriptors()
{
    return static_cast<int>(openDescriptors().size());
}

// Those open now that were not in `before`. Others may have closed meanwhile: threads
// the toolkit ends when they have been idle a while close their wake-up descriptors,
// which is no leak of the code under test.
inline QStringList descriptorsOpenedSince(const QStringList& before)
{
    QStringList opened;
    for (const QString& fd : openDescriptors()) {
        if (!before.contains(fd))
            opened.append(fd);
    }
    return opened;
}

inline std::int64_t statusKiB(const char* field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Peak resident memory (VmHWM), which resetPeakMemory() brings down to the current
// resident size, so that a step's own peak can be read afterwards.
inline std::int64_t peakMemoryBytes() { return statusKiB("VmHWM:") * 1024; }
inline std::int64_t residentBytes() { return statusKiB("VmRSS:") * 1024; }
inline bool resetPeakMemory()
{
    // "5" resets the peak to the current resident size (Linux 4.0 and later).
    std::FILE* refs = std::fopen("/proc/self/clear_refs", "w");
    if (refs == nullptr)
        return false;
    const bool written = std::fputs("5", refs) >= 0;
    return std::fclose(refs) == 0 && written;
}

// The inode numbers this process's inotify descriptors watch, one entry a watch (from the
// "inotify wd:" lines of each descriptor's fdinfo).
inline QList<qulonglong> inotifyWatches()
{
    QList<qulonglong> watched;
    QDirIterator fds(QStringLiteral("/proc/self/fd"), QDir::Files | QDir::System);
    while (fds.hasNext()) {
        const QByteArray fd = QFile::encodeName(fds.next());
        char target[64] = {};
        const ssize_t length = ::readlink(fd.constData(), target, sizeof target - 1);
        if (length <= 0 || QByteArray(target, length) != "anon_inode:inotify")
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + fds.fileName());
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : info.readAll().split('\n')) {
            if (!line.startsWith("inotify wd:"))
                continue;
            const qsizetype at = line.indexOf(" ino:");
            watched.append(at < 0 ? 0 : line.mid(at + 5).split(' ').value(0).toULongLong(nullptr, 16));
        }
    }
    return watched;
}

inline qulonglong inodeOf(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

} // namespace lorvane::testing
