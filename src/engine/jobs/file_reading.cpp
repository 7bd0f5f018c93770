#include "engine/jobs/file_reading.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

std::optional<QByteArray> read_file(const QString& path, qint64 max_bytes)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const qint64 limit = max_bytes < 0 ? std::numeric_limits<qint64>::max() : max_bytes;
    QByteArray data(static_cast<qsizetype>(std::min<qint64>(st.st_size, limit)), Qt::Uninitialized);
    qint64 got = 0;
    for (;;) {
        if (got >= limit)
            break;
        if (got == data.size()) {
            // The file may have grown since fstat: read on to its end.
            char buf[65536];
            const size_t want = static_cast<size_t>(std::min<qint64>(sizeof buf, limit - got));
            const ssize_t n = ::read(fd, buf, want);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return std::nullopt;
            if (n == 0)
                break;
            data.append(buf, n);
            got += n;
            continue;
        }
        const ssize_t n = ::read(fd, data.data() + got, static_cast<size_t>(data.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        got += n;
    }
    data.resize(static_cast<qsizetype>(got));
    return data;
}

bool is_regular_file(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}
