#include "engine/office/office_cell.h"

#include <type_traits>

#include "engine/text/numfmt.h"

namespace {

QString two(int v)
{
    return QString::number(v).rightJustified(2, QLatin1Char('0'));
}

QString date_time_text(const CellDateTime& dt)
{
    QString s = QString::number(dt.year).rightJustified(4, QLatin1Char('0'));
    s += QLatin1Char('-') + two(dt.month) + QLatin1Char('-') + two(dt.day) + QLatin1Char(' ') + two(dt.hour)
        + QLatin1Char(':') + two(dt.minute) + QLatin1Char(':') + two(dt.second);
    if (dt.microsecond != 0)
        s += QLatin1Char('.') + QString::number(dt.microsecond).rightJustified(6, QLatin1Char('0'));
    return s;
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
