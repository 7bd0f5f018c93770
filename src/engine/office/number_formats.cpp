// Excel number formats and serial dates: which formats show a date or time,
// and a serial day number as a date-time in either date system. Shared by the
// .xlsx and .xls readers.

#include "engine/office/office_readers.h"

#include <cmath>

#include <QDate>

namespace trawlex {

namespace office {

bool is_date_builtin(int id)
{
    // 14-22 and 45-47 everywhere; 27-36 and 50-58 are the East Asian
    // (Japanese era, 年月日) date formats that Japanese Excel writes.
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

// True when a number format shows a date or time: a y m d h s token outside
// quoted text, escapes and [...] sections, in the first (positive) section.
// Elapsed-time formats ([h]:mm and the like) show durations, not dates: their
// values stay numbers.
bool is_date_format(const QString& code)
{
    bool found = false;
    const qsizetype n = code.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = code[i];
        if (c == QLatin1Char('"')) {
            const qsizetype end = code.indexOf(QLatin1Char('"'), i + 1);
            if (end < 0)
                break;
            i = end;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            ++i;
        } else if (c == QLatin1Char('[')) {
            const qsizetype end = code.indexOf(QLatin1Char(']'), i + 1);
            if (end < 0)
                break;
            const QString inner = code.mid(i + 1, end - i - 1).toLower();
            if (!inner.isEmpty()) {
                const QChar f = inner[0];
                if ((f == QLatin1Char('h') || f == QLatin1Char('m') || f == QLatin1Char('s'))
                    && inner.count(f) == inner.size())
                    return false;
            }
            i = end;
        } else if (c == QLatin1Char(';')) {
            break;
        } else {
            switch (c.toLower().unicode()) {
            case 'y': case 'm': case 'd': case 'h': case 's':
                found = true;
                break;
            default:
                break;
            }
        }
    }
    return found;
}

// Serial day number to date-time. 1900 system: serial 1 is 1900-01-01 and
// the file format counts the non-existent 1900-02-29 as serial 60, so serials
// below 60 are one day later than a plain epoch of 1899-12-30 gives; serial 60
// itself reads as 1900-02-28. A serial in [0, 1) is a time of day alone: it is
// given on 1899-12-31 ("day 0" of the 1900 system). 1904 system: serial 0 is
// 1904-01-01. Negative serials and dates past the year 9999 are not dates: the
// value stays a number. Times are rounded to the millisecond, because the
// stored serial carries only about 10 microseconds of precision and finer
// digits would be noise (45413.3771643519 is 09:03:07, not 09:03:07.000004).
std::optional<CellDateTime> serial_to_datetime(double serial, bool date1904)
{
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466.0)
        return std::nullopt;
    const long long total_ms = std::llround(serial * 86400000.0);
    long long days = total_ms / 86400000LL;
    long long ms = total_ms % 86400000LL;
    QDate date;
    if (date1904) {
        date = QDate(1904, 1, 1).addDays(days);
    } else if (days < 60) {
        date = QDate(1899, 12, 31).addDays(days);
    } else {
        date = QDate(1899, 12, 30).addDays(days);
    }
    if (!date.isValid() || date.year() > 9999)
        return std::nullopt;
    CellDateTime dt;
    dt.year = date.year();
    dt.month = date.month();
    dt.day = date.day();
    dt.hour = static_cast<int>(ms / 3600000LL);
    ms %= 3600000LL;
    dt.minute = static_cast<int>(ms / 60000LL);
    ms %= 60000LL;
    dt.second = static_cast<int>(ms / 1000LL);
    dt.microsecond = static_cast<int>(ms % 1000LL) * 1000;
    return dt;
}

}  // namespace office

}  // namespace trawlex
