#pragma once
// A workbook cell's value as a reader gives it, and its text.

#include <variant>

#include <QString>

namespace trawlex {

struct CellDateTime {
    int year = 1900, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, microsecond = 0;
};
using CellValue = std::variant<std::monostate, QString, long long, double, bool, CellDateTime>;

// Text unchanged; whole numbers as digits; doubles by float_repr; True/False;
// dates as YYYY-MM-DD HH:MM:SS with ".ffffff" only when not zero.
QString cell_text(const CellValue& value);

}  // namespace trawlex
