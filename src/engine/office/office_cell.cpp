/*
 * Turns a cell value into the text that searches match and extracts store; dates are written digit
 * by digit into a fixed buffer, other kinds by Qt's number text or float_repr.
 */
#include "engine/office/office_cell.h"

#include <type_traits>

#include "engine/text/numfmt.h"

namespace trawlex {

namespace {

// Written into a fixed buffer: the extraction of a large workbook formats
// one for every date cell.
QString date_time_text(const CellDateTime& dt)
{
    // 96 holds seven fields of at most 11 characters each (10 digits and a sign) plus six
    // separators.
    char16_t buf[96];
    int n = 0;
    // As QString::number(v).rightJustified(width, '0'): zeros before it all.
    auto put = [&](int v, int width) {
        char16_t digits[12];
        int k = 0;
        // Negated in long long, since negating INT_MIN as an int would overflow.
        long long x = v < 0 ? -static_cast<long long>(v) : v;
        do {
            digits[k++] = static_cast<char16_t>(u'0' + x % 10);
            x /= 10;
        } while (x > 0);
        if (v < 0)
            digits[k++] = u'-';
        // The sign counts toward the width and padding zeros go before it: year -5 at width 4 is
        // written 00-5.
        for (int pad = k; pad < width; ++pad)
            buf[n++] = u'0';
        while (k > 0)
            buf[n++] = digits[--k];
    };
    put(dt.year, 4);
    buf[n++] = u'-';
    put(dt.month, 2);
    buf[n++] = u'-';
    put(dt.day, 2);
    buf[n++] = u' ';
    put(dt.hour, 2);
    buf[n++] = u':';
    put(dt.minute, 2);
    buf[n++] = u':';
    put(dt.second, 2);
    if (dt.microsecond != 0) {
        buf[n++] = u'.';
        // Microseconds are padded to six digits: 4000 is written .004000.
        put(dt.microsecond, 6);
    }
    return QString(reinterpret_cast<const QChar*>(buf), n);
}

}  // namespace

QString cell_text(const CellValue& value)
{
    return std::visit(
        [](const auto& v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return QString();
            else if constexpr (std::is_same_v<T, QString>)
                return v;
            else if constexpr (std::is_same_v<T, long long>)
                return QString::number(v);
            else if constexpr (std::is_same_v<T, double>)
                return float_repr(v);
            else if constexpr (std::is_same_v<T, bool>)
                return v ? QStringLiteral("True") : QStringLiteral("False");
            else
                return date_time_text(v);
        },
        value);
}

}  // namespace trawlex
