// .xls (BIFF) reader over FreeXL.
//
// Value kinds as FreeXL gives them: INT -> long long, DOUBLE -> double,
// TEXT / SST_TEXT -> text (the empty text counts as no value), DATE, DATETIME
// and TIME -> date-time (FreeXL formats them as "YYYY-MM-DD",
// "YYYY-MM-DD HH:MM:SS" and "HH:MM:SS"; a time alone is put on 1899-12-31,
// the "day 0" of the 1900 date system, as the .xlsx reader does). FreeXL has
// no boolean kind and does not read the saved results of formula cells, so
// such cells have no value here.

#include "core/office_readers.h"

#ifdef TRAWLEX_HAVE_FREEXL

#include <QFile>
#include <QStringList>

#include <freexl.h>

namespace office {

namespace {

class XlsHandle {
public:
    XlsHandle() = default;
    XlsHandle(const XlsHandle&) = delete;
    XlsHandle& operator=(const XlsHandle&) = delete;
    ~XlsHandle()
    {
        // FreeXL wants a close even after a failed open.
        if (handle_)
            freexl_close(handle_);
    }
    const void* handle_ = nullptr;
};

bool parse_ints(QStringView s, QChar sep, int* out, int count)
{
    const QList<QStringView> parts = s.split(sep);
    if (parts.size() != count)
        return false;
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        out[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return false;
    }
    return true;
}

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or "HH:MM:SS"; nullopt for anything else.
std::optional<CellDateTime> parse_freexl_datetime(const QString& text, int type)
{
    CellDateTime dt;
    dt.year = 1899;
    dt.month = 12;
    dt.day = 31;
    dt.hour = dt.minute = dt.second = dt.microsecond = 0;
    const QString s = text.trimmed();
    QStringView date_part, time_part;
    if (type == FREEXL_CELL_TIME) {
        time_part = s;
    } else {
        const qsizetype sp = s.indexOf(QLatin1Char(' '));
        date_part = sp >= 0 ? QStringView(s).left(sp) : QStringView(s);
        if (sp >= 0)
            time_part = QStringView(s).mid(sp + 1);
    }
    if (!date_part.isEmpty()) {
        int ymd[3];
        if (!parse_ints(date_part, QLatin1Char('-'), ymd, 3))
            return std::nullopt;
        dt.year = ymd[0];
        dt.month = ymd[1];
        dt.day = ymd[2];
    }
    if (!time_part.isEmpty()) {
        int hms[3];
        if (!parse_ints(time_part, QLatin1Char(':'), hms, 3))
            return std::nullopt;
        dt.hour = hms[0];
        dt.minute = hms[1];
        dt.second = hms[2];
    }
    return dt;
}

}  // namespace

bool xls_reader_available()
{
    return true;
}

ReadStatus read_xls_cells(const QString& path, const CellVisitor& visit)
{
    XlsHandle h;
    const QByteArray native = QFile::encodeName(path);
    if (freexl_open(native.constData(), &h.handle_) != FREEXL_OK)
        return ReadStatus::OpenFailed;
    unsigned int sheet_count = 0;
    if (freexl_get_info(h.handle_, FREEXL_BIFF_SHEET_COUNT, &sheet_count) != FREEXL_OK)
        return ReadStatus::OpenFailed;
    for (unsigned int s = 0; s < sheet_count && s <= 0xFFFFu; ++s) {
        const auto index = static_cast<unsigned short>(s);
        const char* raw_name = nullptr;
        if (freexl_get_worksheet_name(h.handle_, index, &raw_name) != FREEXL_OK)
            return ReadStatus::Failed;
        const QString name = raw_name ? QString::fromUtf8(raw_name) : QString();
        if (freexl_select_active_worksheet(h.handle_, index) != FREEXL_OK)
            return ReadStatus::Failed;
        unsigned int rows = 0;
        unsigned short cols = 0;
        if (freexl_worksheet_dimensions(h.handle_, &rows, &cols) != FREEXL_OK)
            return ReadStatus::Failed;
        for (unsigned int row = 0; row < rows; ++row) {
            for (unsigned int col = 0; col < cols; ++col) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(h.handle_, row, static_cast<unsigned short>(col), &v) != FREEXL_OK)
                    return ReadStatus::Failed;
                CellValue value;
                switch (v.type) {
                case FREEXL_CELL_INT:
                    value = static_cast<long long>(v.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    value = v.value.double_value;
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                    if (v.value.text_value && *v.value.text_value)
                        value = QString::fromUtf8(v.value.text_value);
                    break;
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    if (v.value.text_value) {
                        const QString text = QString::fromUtf8(v.value.text_value);
                        if (const auto dt = parse_freexl_datetime(text, v.type))
                            value = *dt;
                        else if (!text.isEmpty())
                            value = text;
                    }
                    break;
                default:
                    break;
                }
                if (std::holds_alternative<std::monostate>(value))
                    continue;
                if (!visit(name, static_cast<int>(row), static_cast<int>(col), value))
                    return ReadStatus::Done;
            }
        }
    }
    return ReadStatus::Done;
}

}  // namespace office

#else  // no FreeXL

namespace office {

bool xls_reader_available()
{
    return false;
}

ReadStatus read_xls_cells(const QString&, const CellVisitor&)
{
    return ReadStatus::OpenFailed;
}

}  // namespace office

#endif
