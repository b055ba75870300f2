#include "file_stream.h"

#include "toolkit_errors.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lorvane::toolkit {

namespace {

std::string describe(const char* what, const QString& fileName, int error)
{
    return std::string(what) + " \"" + fileName.toStdString() + "\": " + std::strerror(error);
}

} // namespace

std::int64_t TStream::Seek(std::int64_t Offset, TSeekOrigin Origin)
{
    std::int64_t base = 0;
    switch (Origin) {
    case soBeginning: base = 0; break;
    case soCurrent: base = position_; break;
    case soEnd: base = Size(); break;
    }
    std::int64_t target = 0;
    if (__builtin_add_overflow(base, Offset, &target) || target < 0)
        throw EStreamError("seek outside the stream");
    position_ = target;
    return position_;
}

TFileStream::Descriptor::~Descriptor()
{
    if (fd >= 0)
        ::close(fd);  // not retried on EINTR: on Linux the descriptor is gone either way
}

TFileStream::TFileStream(const QString& FileName, unsigned Mode)
    : fileName_(FileName)
{
    Q_ASSERT((Mode & ~unsigned(fmOpenRead | fmShareDenyNone)) == 0);
    Q_UNUSED(Mode);

    const QByteArray path = QFile::encodeName(FileName);
    if (path.isEmpty() || path.contains('\0'))
        throw EFOpenError(describe("cannot open", FileName, ENOENT));

    // Looking before opening keeps a device's open from having effects of its own.
    struct stat before {};
    if (::stat(path.constData(), &before) != 0)
        throw EFOpenError(describe("cannot open", FileName, errno));
    if (!S_ISREG(before.st_mode))
        throw EFOpenError(describe("not a regular file", FileName, EINVAL));

    // O_NONBLOCK: should the path have become a FIFO since, opening it cannot wait
    // for a writer. It changes nothing for a regular file.
    do {
        descriptor_.fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (descriptor_.fd < 0 && errno == EINTR);
    if (descriptor_.fd < 0)
        throw EFOpenError(describe("cannot open", FileName, errno));

    struct stat opened {};
    if (::fstat(descriptor_.fd, &opened) != 0)
        throw EFOpenError(describe("cannot open", FileName, errno));
    if (!S_ISREG(opened.st_mode))
        throw EFOpenError(describe("not a regular file", FileName, EINVAL));
    identity_ = {static_cast<std::uint64_t>(opened.st_dev), static_cast<std::uint64_t>(opened.st_ino)};
}

TFileStream::~TFileStream() = default;

std::int64_t TFileStream::Size() const
{
    struct stat st {};
    if (::fstat(descriptor_.fd, &st) != 0)
        throw EStreamError(describe("cannot query the size of", fileName_, errno));
    return static_cast<std::int64_t>(st.st_size);
}

std::size_t TFileStream::ReadAt(std::int64_t Offset, std::span<char> Buffer)
{
    Q_ASSERT(Offset >= 0);
    if (Buffer.empty())
        return 0;
    const std::size_t want = std::min<std::size_t>(Buffer.size(), std::numeric_limits<ssize_t>::max());
    ssize_t n = 0;
    do {
        n = ::pread(descriptor_.fd, Buffer.data(), want, static_cast<off_t>(Offset));
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        throw EReadError(describe("cannot read", fileName_, errno));
    return static_cast<std::size_t>(n);
}

std::int64_t TFileStream::NextData(std::int64_t Offset)
{
    Q_ASSERT(Offset >= 0);
    // lseek moves the descriptor's offset, which nothing else uses: reads are preads,
    // and the kernel serialises the seeks of threads sharing the descriptor.
    const off_t data = ::lseek(descriptor_.fd, static_cast<off_t>(Offset), SEEK_DATA);
    if (data >= 0)
        return std::max<std::int64_t>(Offset, data);
    // No data from Offset on: a hole to the end, or Offset at or past it.
    if (errno == ENXIO)
        return std::max(Offset, Size());
    return Offset;
}

std::int64_t TStringStream::Size() const
{
    return static_cast<std::int64_t>(bytes_.size());
}

std::size_t TStringStream::ReadAt(std::int64_t Offset, std::span<char> Buffer)
{
    Q_ASSERT(Offset >= 0);
    const auto at = static_cast<std::size_t>(Offset);
    if (at >= bytes_.size())
        return 0;
    const std::size_t n = std::min(Buffer.size(), bytes_.size() - at);
    std::memcpy(Buffer.data(), bytes_.data() + at, n);
    return n;
}

} // namespace lorvane::toolkit
