/*
 * Builds one process log record and appends it to the log file. The record holds a line of 60 '=',
 * the kind and local time, the database path, and one line per parameter in params' order. It ends
 * with the count and a blank line, with CRLF breaks on Windows.
 */
#include "engine/store/db.h"

// The process log: one record per FileList build or grep run, appended.

#include <cmath>
#include <stdexcept>
#include <string>

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include "engine/store/app_paths.h"
#include "engine/text/numfmt.h"

namespace trawlex {

QString log_value_text(const LogValue& v)
{
    if (const auto* s = std::get_if<QString>(&v))
        return *s;
    // Booleans are written as True or False, and doubles through float_repr.
    if (const auto* b = std::get_if<bool>(&v))
        return *b ? QStringLiteral("True") : QStringLiteral("False");
    if (const auto* i = std::get_if<long long>(&v))
        return QString::number(*i);
    return float_repr(std::get<double>(v));
}

QByteArray process_log_record(const QString& db_path, const QString& kind, const LogParams& params, const LogCount& count,
                              const QDateTime& when, PathPlatform platform)
{
    QString text;
    text += QString(60, QLatin1Char('=')) + QLatin1Char('\n');
    text += QLatin1Char('[') + kind + QStringLiteral("]  ") +
            when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char('\n');
    text += QStringLiteral("DB: ") + db_path + QLatin1Char('\n');
    for (const auto& [name, value] : params)
        text += name + QStringLiteral(": ") + log_value_text(value) + QLatin1Char('\n');
    // The count is either a number or a text written as given.
    const QString count_text = std::holds_alternative<long long>(count)
                                   ? QString::number(std::get<long long>(count))
                                   : std::get<QString>(count);
    text += QStringLiteral("件数: ") + count_text + QLatin1Char('\n');
    text += QLatin1Char('\n');
    return platform_line_breaks(text.toUtf8(), platform);
}

void append_process_log(const QString& db_path, const QString& kind, const LogParams& params, const LogCount& count)
{
    try {
        const QByteArray record =
            process_log_record(db_path, kind, params, count, QDateTime::currentDateTime());
        QFile f(files_path(LOG_PATH));
        // Append mode adds the record at the end, creating the file when it is absent; an
        // unopenable log is skipped without a message.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        f.write(record);
        f.close();
    } catch (...) {
        // The log never reports a failure.
    }
}

}  // namespace trawlex
