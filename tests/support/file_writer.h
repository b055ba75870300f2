#pragma once

// The file another program would be writing, written as that program would, and read
// back as it stands.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <functional>

#include <sys/stat.h>

namespace lorvane::testing {

// Whole contents, appends, removal; every write flushed before returning.
class FileWriter {
public:
    explicit FileWriter(QString path) : path_(std::move(path)) {}
    const QString& path() const { return path_; }

    bool write(const QByteArray& bytes) const { return put(bytes, QIODevice::WriteOnly | QIODevice::Truncate); }
    bool append(const QByteArray& bytes) const { return put(bytes, QIODevice::WriteOnly | QIODevice::Append); }
    bool remove() const { return QFile::remove(path_); }

    // A file of `size` bytes made a MiB at a time, so that a large one is never held
    // whole: chunk(at, length) gives the bytes at `at`.
    bool writeGenerated(qint64 size, const std::function<QByteArray(qint64 at, qint64 length)>& chunk) const
    {
        constexpr qint64 kPiece = qint64{1} << 20;
        QFile file(path_);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        for (qint64 at = 0; at < size; at += kPiece) {
            const QByteArray bytes = chunk(at, std::min(kPiece, size - at));
            if (file.write(bytes) != bytes.size())
                return false;
        }
        return file.flush();
    }

private:
    bool put(const QByteArray& bytes, QIODevice::OpenMode mode) const
    {
        QFile file(path_);
        return file.open(mode) && file.write(bytes) == bytes.size() && file.flush();
    }
    QString path_;
};

// The file's bytes now; empty when it cannot be read.
inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline bool makeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

} // namespace lorvane::testing
