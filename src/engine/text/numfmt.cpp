/*
 * Turns a double into the shortest decimal text that reads back as the same value. It takes the
 * digits and exponent from std::to_chars in scientific form, then lays them out in positional or
 * exponent notation.
 */
#include "engine/text/numfmt.h"

#include <charconv>
#include <cmath>

namespace trawlex {

QString float_repr(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");

    // Shortest round-trip digits in scientific form, e.g. "-1.5e-07".
    char sci[64];
    const char* const end = std::to_chars(sci, sci + sizeof sci, value,
                                          std::chars_format::scientific).ptr;
    const char* p = sci;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    char digits[32];
    int ndigits = 0;
    for (; p < end && *p != 'e'; ++p)
        if (*p != '.' && ndigits < static_cast<int>(sizeof digits))
            digits[ndigits++] = *p;
    int exponent = 0;
    if (p < end) {
        ++p;  // 'e'
        // from_chars rejects a leading '+', so that sign is skipped; 1.024e+03 yields digits 1024
        // and exponent 3.
        std::from_chars(*p == '+' ? p + 1 : p, end, exponent);
    }
    if (ndigits == 0)
        digits[ndigits++] = '0';

    QString out;
    out.reserve(ndigits + 24);
    if (negative)
        out += QLatin1Char('-');
    auto put_digits = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            out += QLatin1Char(digits[i]);
    };
    // Examples: 1024 gives 1024.0 (the four digits fill int_len 4, then .0 is added), 1e-04 gives
    // 0.0001, and 1.5e-07 stays 1.5e-07. Negative zero gives -0.0.
    if (exponent >= -4 && exponent < 16) {
        if (exponent >= 0) {
            const int int_len = exponent + 1;
            if (ndigits <= int_len) {
                put_digits(0, ndigits);
                out += QString(int_len - ndigits, QLatin1Char('0'));
                out += QStringLiteral(".0");
            } else {
                put_digits(0, int_len);
                out += QLatin1Char('.');
                put_digits(int_len, ndigits);
            }
        } else {
            out += QStringLiteral("0.");
            out += QString(-exponent - 1, QLatin1Char('0'));
            put_digits(0, ndigits);
        }
    } else {
        put_digits(0, 1);
        if (ndigits > 1) {
            out += QLatin1Char('.');
            put_digits(1, ndigits);
        }
        out += QLatin1Char('e');
        out += QLatin1Char(exponent < 0 ? '-' : '+');
        const int mag = exponent < 0 ? -exponent : exponent;
        // Pads the exponent to two digits: exponent 5 gives e+05 and exponent 300 gives e+300.
        if (mag < 10)
            out += QLatin1Char('0');
        out += QString::number(mag);
    }
    return out;
}

}  // namespace trawlex
