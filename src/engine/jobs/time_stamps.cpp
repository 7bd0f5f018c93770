/*
 * Formats a time_t in the stored form with localtime_r and strftime; if either fails, QDateTime
 * formats the same seconds in local time instead.
 */
#include "engine/jobs/time_stamps.h"

#include <QDateTime>

namespace trawlex {

QByteArray local_ts(time_t t)
{
    struct tm tmv {};
    if (localtime_r(&t, &tmv) != nullptr) {
        char buf[64];
        const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tmv);
        if (n > 0)
            return QByteArray(buf, static_cast<qsizetype>(n));
    }
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t))
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        .toUtf8();
}

}  // namespace trawlex
