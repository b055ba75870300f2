#pragma once

// What the test process holds: open descriptors, resident and peak memory.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstring>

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

} // namespace lorvane::testing
