#include "engine/jobs/file_reading.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

namespace trawlex {

RegularFile::RegularFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error_ = errno;
        return;
    }
    struct stat st {};
    // A failed fstat or a path that is not a regular file leaves fd_ at -1 and error_ at 0, so
    // ok() is false with no errno.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    fd_ = fd;
    size_ = static_cast<qint64>(st.st_size);
}

RegularFile::~RegularFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

qint64 RegularFile::read_full(char* buf, qint64 n)
{
    qint64 got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd_, buf + got, static_cast<size_t>(n - got));
        // A signal that interrupts the read is retried rather than reported as an error.
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            error_ = errno;
            return -1;
        }
        if (r == 0)
            break;
        got += r;
    }
    return got;
}

bool RegularFile::read_to(QByteArray& data, qint64 limit)
{
    if (fd_ < 0)
        return false;
    const qint64 start = data.size();
    // Sized for what the file holds by its size at opening, read on past it
    // in steps when it has grown.
    const qint64 expected = std::min(std::max(size_, start), limit);
    if (expected > start) {
        data.resize(static_cast<qsizetype>(expected));
        const qint64 n = read_full(data.data() + start, expected - start);
        if (n < 0)
            return false;
        data.resize(static_cast<qsizetype>(start + n));
        if (start + n < expected)
            return true;  // the file ended early
    }
    while (data.size() < limit) {
        char buf[65536];
        const qint64 want = std::min<qint64>(sizeof buf, limit - data.size());
        const qint64 n = read_full(buf, want);
        if (n < 0)
            return false;
        data.append(buf, static_cast<qsizetype>(n));
        if (n < want)
            break;
    }
    return true;
}

std::optional<QByteArray> read_file(const QString& path, qint64 max_bytes)
{
    RegularFile file(path);
    if (!file.ok())
        return std::nullopt;
    QByteArray data;
    // A negative max_bytes means no cap.
    if (!file.read_to(data, max_bytes < 0 ? std::numeric_limits<qint64>::max() : max_bytes))
        return std::nullopt;
    return data;
}

bool readable_regular_file(const QString& path, QFile& file)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    file.setFileName(path);
    return file.open(QIODevice::ReadOnly);
}

bool is_regular_file(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace trawlex
