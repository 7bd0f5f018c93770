/*
 * Writes a double as text with the shortest digits that read back to the same value. It uses plain
 * decimal form when the decimal exponent is from -4 to 15, and scientific form otherwise; NaN and
 * the infinities get fixed words.
 */
#include "core/numfmt.h"

#include <charconv>
#include <cmath>
#include <string>

QString float_repr(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");

    // Shortest round-trip digits in scientific form, e.g. "-1.5e-07".
    char buf[64];
    // to_chars with scientific form and no precision gives the shortest round-trip digits, e.g.
    // 1234.5 becomes "1.2345e+03".
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string sci(buf, res.ptr);

    std::size_t pos = 0;
    const bool negative = !sci.empty() && sci[0] == '-';
    if (negative)
        pos = 1;
    std::string digits;
    // Collects the mantissa digits without the point: "1.2345" gives "12345", and the part after
    // 'e' gives the exponent 3.
    while (pos < sci.size() && sci[pos] != 'e') {
        if (sci[pos] != '.')
            digits.push_back(sci[pos]);
        ++pos;
    }
    int exponent = 0;
    if (pos < sci.size())
        exponent = std::stoi(sci.substr(pos + 1));
    if (digits.empty())
        digits = "0";

    std::string out;
    if (negative)
        out.push_back('-');
    // Example: exponent 3 gives int_len 4, so "12345" becomes "1234.5". A whole value such as 100
    // ("1e+02") is padded to "100" and then gets ".0". With 1e16 the exponent is 16, so scientific
    // form is used.
    if (exponent >= -4 && exponent < 16) {
        if (exponent >= 0) {
            const auto int_len = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= int_len) {
                out += digits;
                out.append(int_len - digits.size(), '0');
                out += ".0";
            } else {
                out += digits.substr(0, int_len);
                out.push_back('.');
                out += digits.substr(int_len);
            }
        } else {
            // Small values: 0.00015 is "1.5e-04", so it becomes "0.", then 3 zeros, then "15",
            // giving "0.00015".
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        }
    } else {
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back('.');
            out += digits.substr(1);
        }
        out.push_back('e');
        out.push_back(exponent < 0 ? '-' : '+');
        const std::string e = std::to_string(exponent < 0 ? -exponent : exponent);
        // The exponent always has at least two digits: 1e-07 gives "1e-07", and 1e100 gives
        // "1e+100".
        if (e.size() < 2)
            out.push_back('0');
        out += e;
    }
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}
