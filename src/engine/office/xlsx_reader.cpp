// .xlsx workbook reader: libzip for the package, QXmlStreamReader for the
// parts, fed in chunks so that no sheet is ever held whole in memory.
//
// Value kinds, as a values-mode reader gives them:
//   shared / inline / formula-string text -> text (rich-text runs joined,
//     phonetic runs <rPh> left out, _xHHHH_ escapes decoded);
//   t="b" -> bool; t="e" -> the error text ("#DIV/0!"); t="d" -> date-time;
//   numbers -> long long when the stored text is an integer literal that
//     fits, otherwise double; a number whose cell style has a date or time
//     format -> date-time in the workbook's date system.
// Only the saved result <v> of a formula is read, never the formula <f>.
// A cell with neither <v> nor an inline string has no value.

#include "engine/office/office_readers.h"

#include <cmath>

#include <QDate>

// ---- number formats and serial dates (also used by the .xls reader) -------------------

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

#ifdef TRAWLEX_HAVE_LIBZIP

#include <map>
#include <vector>

#include <QFile>
#include <QUrl>

#include <zip.h>

namespace office {

// ---- package ------------------------------------------------------------------

ZipPackage::~ZipPackage()
{
    if (zip_)
        zip_discard(zip_);  // read-only: nothing to write back
}

bool ZipPackage::open(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    int err = 0;
    zip_ = zip_open(native.constData(), ZIP_RDONLY, &err);
    return zip_ != nullptr;
}

qint64 ZipPackage::locate(const QString& part) const
{
    if (!zip_ || part.isEmpty())
        return -1;
    const QByteArray name = part.toUtf8();
    zip_int64_t idx = zip_name_locate(zip_, name.constData(), 0);
    if (idx < 0)  // part names are case-insensitive in the packaging rules
        idx = zip_name_locate(zip_, name.constData(), ZIP_FL_NOCASE);
    return idx;
}

QString resolve_part_name(const QString& source_part, const QString& target)
{
    QString t = QUrl::fromPercentEncoding(target.trimmed().toUtf8());
    QString joined;
    if (t.startsWith(QLatin1Char('/'))) {
        joined = t.mid(1);
    } else {
        const qsizetype slash = source_part.lastIndexOf(QLatin1Char('/'));
        joined = (slash >= 0 ? source_part.left(slash + 1) : QString()) + t;
    }
    QStringList out;
    for (const QString& seg : joined.split(QLatin1Char('/'))) {
        if (seg.isEmpty() || seg == QLatin1String("."))
            continue;
        if (seg == QLatin1String("..")) {
            if (!out.isEmpty())
                out.removeLast();
            continue;
        }
        out.append(seg);
    }
    return out.join(QLatin1Char('/'));
}

std::optional<std::vector<OpcRelationship>> ZipPackage::relationships(const QString& part) const
{
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    const QString dir = slash >= 0 ? part.left(slash + 1) : QString();
    const QString name = slash >= 0 ? part.mid(slash + 1) : part;
    const QString rels_name = dir + QLatin1String("_rels/") + name + QLatin1String(".rels");
    std::vector<OpcRelationship> rels;
    const qint64 idx = locate(rels_name);
    if (idx < 0)
        return rels;
    XmlPart xml(*this, idx);
    while (xml.next()) {
        QXmlStreamReader& r = xml.xml();
        if (!r.isStartElement() || r.name() != QLatin1String("Relationship"))
            continue;
        const QXmlStreamAttributes a = r.attributes();
        if (a.value(QLatin1String("TargetMode")) == QLatin1String("External"))
            continue;
        OpcRelationship rel;
        rel.id = a.value(QLatin1String("Id")).toString();
        rel.type = a.value(QLatin1String("Type")).toString();
        rel.target = resolve_part_name(part, a.value(QLatin1String("Target")).toString());
        rels.push_back(std::move(rel));
    }
    if (xml.failed())
        return std::nullopt;
    return rels;
}

QString ZipPackage::main_part(const QString& fallback) const
{
    const auto rels = relationships(QString());  // "_rels/.rels"
    if (rels) {
        for (const OpcRelationship& r : *rels) {
            if (r.type.endsWith(QLatin1String("/officeDocument")) && locate(r.target) >= 0)
                return r.target;
        }
    }
    return fallback;
}

// ---- one XML part -------------------------------------------------------------------

XmlPart::XmlPart(const ZipPackage& package, qint64 index)
{
    if (package.handle() && index >= 0)
        file_ = zip_fopen_index(package.handle(), static_cast<zip_uint64_t>(index), 0);
    if (!file_)
        failed_ = true;  // also an encrypted or unsupported entry
}

XmlPart::~XmlPart()
{
    if (file_)
        zip_fclose(file_);
}

bool XmlPart::feed()
{
    constexpr qsizetype CHUNK = 256 * 1024;
    buffer_.resize(CHUNK);
    const zip_int64_t n = zip_fread(file_, buffer_.data(), static_cast<zip_uint64_t>(CHUNK));
    if (n < 0)
        return false;  // damaged data or bad checksum
    if (n == 0) {
        eof_ = true;
        return true;
    }
    total_ += n;
    if (total_ > MAX_ENTRY_BYTES)
        return false;  // an implausibly large part: treat as damaged
    xml_.addData(QByteArray(buffer_.constData(), static_cast<qsizetype>(n)));
    return true;
}

bool XmlPart::next()
{
    if (failed_)
        return false;
    for (;;) {
        const QXmlStreamReader::TokenType tok = xml_.readNext();
        if (xml_.hasError()) {
            if (xml_.error() == QXmlStreamReader::PrematureEndOfDocumentError && !eof_) {
                if (!feed()) {
                    failed_ = true;
                    return false;
                }
                continue;
            }
            failed_ = true;
            return false;
        }
        if (tok == QXmlStreamReader::EndDocument)
            return false;
        return true;
    }
}

// ---- workbook -----------------------------------------------------------------------

namespace {

// Decodes the _xHHHH_ escapes that Office writes for characters XML cannot
// carry (control characters, and "_x005F_" for a literal underscore).
QString unescape_ooxml(const QString& s)
{
    if (!s.contains(QLatin1String("_x")))
        return s;
    QString out;
    out.reserve(s.size());
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (s[i] == QLatin1Char('_') && i + 6 < n && s[i + 1] == QLatin1Char('x') && s[i + 6] == QLatin1Char('_')) {
            bool ok = false;
            const uint code = QStringView(s).mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out.append(QChar(static_cast<char16_t>(code)));
                i += 6;
                continue;
            }
        }
        out.append(s[i]);
    }
    return out;
}


// ISO 8601 date-time of a t="d" cell ("2024-05-01T09:03:07.5", "2024-05-01", "09:03:07").
std::optional<CellDateTime> parse_iso_datetime(QString s)
{
    s = s.trimmed();
    if (s.endsWith(QLatin1Char('Z')))
        s.chop(1);
    CellDateTime dt;
    QString time_part;
    const qsizetype t = s.indexOf(QLatin1Char('T'));
    QString date_part = t >= 0 ? s.left(t) : s;
    if (t >= 0)
        time_part = s.mid(t + 1);
    if (t < 0 && s.contains(QLatin1Char(':'))) {
        time_part = s;
        date_part = QStringLiteral("1899-12-31");
    }
    const QDate d = QDate::fromString(date_part, Qt::ISODate);
    if (!d.isValid())
        return std::nullopt;
    dt.year = d.year();
    dt.month = d.month();
    dt.day = d.day();
    dt.hour = dt.minute = dt.second = dt.microsecond = 0;
    if (!time_part.isEmpty()) {
        const QStringList hms = time_part.split(QLatin1Char(':'));
        if (hms.size() < 2 || hms.size() > 3)
            return std::nullopt;
        bool ok1 = false, ok2 = false, ok3 = true;
        dt.hour = hms[0].toInt(&ok1);
        dt.minute = hms[1].toInt(&ok2);
        if (hms.size() == 3) {
            const double sec = hms[2].toDouble(&ok3);
            if (ok3) {
                const long long us = std::llround(sec * 1e6);
                dt.second = static_cast<int>(us / 1000000);
                dt.microsecond = static_cast<int>(us % 1000000);
            }
        }
        if (!ok1 || !ok2 || !ok3 || dt.hour < 0 || dt.hour > 23 || dt.minute < 0 || dt.minute > 59
            || dt.second < 0 || dt.second > 59)
            return std::nullopt;
    }
    return dt;
}

bool is_integer_literal(QStringView s)
{
    qsizetype i = 0;
    if (!s.isEmpty() && (s[0] == QLatin1Char('-') || s[0] == QLatin1Char('+')))
        i = 1;
    if (i >= s.size())
        return false;
    for (; i < s.size(); ++i) {
        if (s[i] < QLatin1Char('0') || s[i] > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Position of a cell reference such as "AB10": col and row from 0, or -1
// for a part that is missing or unreadable.
void parse_cell_ref(QStringView ref, int& col, int& row)
{
    col = -1;
    row = -1;
    qsizetype i = 0;
    long long c = 0;
    while (i < ref.size() && i < 4 && ref[i].isLetter() && ref[i].unicode() < 128) {
        c = c * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        ++i;
    }
    if (i > 0)
        col = static_cast<int>(c - 1);
    bool ok = false;
    const long long r = ref.mid(i).toLongLong(&ok);
    if (ok && r >= 1 && r <= 100000000)
        row = static_cast<int>(r - 1);
}

struct SheetRef {
    QString name;
    QString part;
};

struct Workbook {
    QString part;
    bool date1904 = false;
    std::vector<SheetRef> sheets;
    QString shared_strings_part;
    QString styles_part;
    QStringList shared;
    std::vector<bool> xf_is_date;  // by cellXfs index
};

bool attr_true(QStringView v)
{
    return v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("on");
}

bool read_workbook(const ZipPackage& pkg, Workbook& wb)
{
    wb.part = pkg.main_part(QStringLiteral("xl/workbook.xml"));
    const qint64 idx = pkg.locate(wb.part);
    if (idx < 0)
        return false;
    const auto rels = pkg.relationships(wb.part);
    if (!rels)
        return false;
    std::map<QString, const OpcRelationship*> by_id;
    for (const OpcRelationship& r : *rels) {
        by_id[r.id] = &r;
        if (r.type.endsWith(QLatin1String("/sharedStrings")))
            wb.shared_strings_part = r.target;
        else if (r.type.endsWith(QLatin1String("/styles")))
            wb.styles_part = r.target;
    }
    XmlPart xml(pkg, idx);
    bool root_seen = false;
    while (xml.next()) {
        QXmlStreamReader& r = xml.xml();
        if (!r.isStartElement())
            continue;
        if (!root_seen) {
            // Another kind of package (a .docx named .xlsx) is not a workbook.
            if (r.name() != QLatin1String("workbook"))
                return false;
            root_seen = true;
        } else if (r.name() == QLatin1String("workbookPr")) {
            wb.date1904 = attr_true(r.attributes().value(QLatin1String("date1904")));
        } else if (r.name() == QLatin1String("sheet")) {
            QString name, rid;
            for (const QXmlStreamAttribute& a : r.attributes()) {
                if (a.name() == QLatin1String("name") && a.namespaceUri().isEmpty())
                    name = a.value().toString();
                else if (a.name() == QLatin1String("id") && !a.namespaceUri().isEmpty())
                    rid = a.value().toString();
            }
            const auto it = by_id.find(rid);
            // Worksheets only: chart sheets, dialog and macro sheets hold no cells.
            if (it != by_id.end() && it->second->type.endsWith(QLatin1String("/worksheet")))
                wb.sheets.push_back({name, it->second->target});
        }
    }
    return root_seen && !xml.failed();
}

// Collects the text of <t> elements under the current element, leaving out
// phonetic runs; call with the reader on the start of <si> or <is>.
bool read_string_item(XmlPart& xml, QString& out)
{
    QXmlStreamReader& r = xml.xml();
    int depth = 1;
    int rph = 0;
    bool in_t = false;
    while (xml.next()) {
        if (r.isStartElement()) {
            ++depth;
            if (r.name() == QLatin1String("rPh"))
                ++rph;
            else if (r.name() == QLatin1String("t") && rph == 0)
                in_t = true;
        } else if (r.isEndElement()) {
            if (--depth == 0)
                return true;
            if (r.name() == QLatin1String("rPh"))
                --rph;
            else if (r.name() == QLatin1String("t"))
                in_t = false;
        } else if (r.isCharacters() && in_t) {
            out += r.text();
        }
    }
    return false;
}

bool read_shared_strings(const ZipPackage& pkg, Workbook& wb)
{
    qint64 idx = pkg.locate(wb.shared_strings_part);
    if (idx < 0 && wb.shared_strings_part.isEmpty())
        idx = pkg.locate(QStringLiteral("xl/sharedStrings.xml"));
    if (idx < 0)
        return true;  // a workbook without text cells has none
    XmlPart xml(pkg, idx);
    while (xml.next()) {
        QXmlStreamReader& r = xml.xml();
        if (r.isStartElement() && r.name() == QLatin1String("si")) {
            QString s;
            if (!read_string_item(xml, s))
                break;
            wb.shared.append(unescape_ooxml(s));
        }
    }
    return !xml.failed();
}

// Styles only decide which numbers are dates; a missing or damaged styles
// part leaves every number a number rather than failing the workbook.
void read_styles(const ZipPackage& pkg, Workbook& wb)
{
    qint64 idx = pkg.locate(wb.styles_part);
    if (idx < 0 && wb.styles_part.isEmpty())
        idx = pkg.locate(QStringLiteral("xl/styles.xml"));
    if (idx < 0)
        return;
    std::map<int, QString> custom;
    std::vector<int> xf_fmt;
    bool in_cell_xfs = false;
    int depth_in_xfs = 0;
    XmlPart xml(pkg, idx);
    while (xml.next()) {
        QXmlStreamReader& r = xml.xml();
        if (r.isStartElement()) {
            if (in_cell_xfs)
                ++depth_in_xfs;
            if (r.name() == QLatin1String("numFmt")) {
                bool ok = false;
                const int id = r.attributes().value(QLatin1String("numFmtId")).toInt(&ok);
                if (ok)
                    custom[id] = r.attributes().value(QLatin1String("formatCode")).toString();
            } else if (r.name() == QLatin1String("cellXfs")) {
                in_cell_xfs = true;
                depth_in_xfs = 0;
            } else if (in_cell_xfs && depth_in_xfs == 1 && r.name() == QLatin1String("xf")) {
                bool ok = false;
                const int id = r.attributes().value(QLatin1String("numFmtId")).toInt(&ok);
                xf_fmt.push_back(ok ? id : 0);
            }
        } else if (r.isEndElement() && in_cell_xfs) {
            if (depth_in_xfs == 0)
                in_cell_xfs = false;
            else
                --depth_in_xfs;
        }
    }
    wb.xf_is_date.clear();
    for (int id : xf_fmt) {
        const auto it = custom.find(id);
        wb.xf_is_date.push_back(it != custom.end() ? is_date_format(it->second) : is_date_builtin(id));
    }
}

struct CellState {
    QString ref;
    QString type;
    int style = 0;
    bool has_v = false;
    bool has_is = false;
    QString v;
    QString is_text;
};

CellValue cell_value(const Workbook& wb, const CellState& c)
{
    const QString& t = c.type;
    if (t == QLatin1String("inlineStr")) {
        if (c.has_is)
            return unescape_ooxml(c.is_text);
        if (c.has_v)
            return unescape_ooxml(c.v);
        return std::monostate{};
    }
    if (c.has_is && !c.has_v)
        return unescape_ooxml(c.is_text);
    if (!c.has_v)
        return std::monostate{};
    if (t == QLatin1String("s")) {
        bool ok = false;
        const int i = c.v.trimmed().toInt(&ok);
        if (!ok || i < 0 || i >= wb.shared.size())
            return std::monostate{};
        return wb.shared.at(i);
    }
    if (t == QLatin1String("str"))
        return unescape_ooxml(c.v);
    if (t == QLatin1String("b")) {
        const QString b = c.v.trimmed();
        return b == QLatin1String("1") || b.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    }
    if (t == QLatin1String("e"))
        return c.v.trimmed();
    if (t == QLatin1String("d")) {
        if (const auto dt = parse_iso_datetime(c.v))
            return *dt;
        return c.v;
    }
    // A number ("n" or no type).
    const QString s = c.v.trimmed();
    if (s.isEmpty())
        return std::monostate{};
    const bool date_style = c.style >= 0 && static_cast<size_t>(c.style) < wb.xf_is_date.size()
        && wb.xf_is_date[static_cast<size_t>(c.style)];
    if (is_integer_literal(s)) {
        bool ok = false;
        const long long n = s.toLongLong(&ok);
        if (ok && !date_style)
            return n;
    }
    bool ok = false;
    const double d = s.toDouble(&ok);
    if (!ok)
        return s;  // not a number after all: keep what the file says
    if (date_style) {
        if (const auto dt = serial_to_datetime(d, wb.date1904))
            return *dt;
        if (is_integer_literal(s)) {
            bool iok = false;
            const long long n = s.toLongLong(&iok);
            if (iok)
                return n;
        }
    }
    return d;
}

enum class SheetResult { Ok, Stopped, Failed };

SheetResult read_sheet(const ZipPackage& pkg, const Workbook& wb, const SheetRef& sheet, const CellVisitor& visit)
{
    const qint64 idx = pkg.locate(sheet.part);
    if (idx < 0)
        return SheetResult::Failed;
    XmlPart xml(pkg, idx);
    QXmlStreamReader& r = xml.xml();
    bool in_data = false;
    bool in_c = false;
    bool in_v = false;
    int row = -1;
    int col = -1;
    CellState cell;
    while (xml.next()) {
        if (r.isStartElement()) {
            const QStringView name = r.name();
            if (!in_data) {
                if (name == QLatin1String("sheetData"))
                    in_data = true;
                continue;
            }
            if (name == QLatin1String("row")) {
                bool ok = false;
                const long long rr = r.attributes().value(QLatin1String("r")).toLongLong(&ok);
                row = (ok && rr >= 1 && rr <= 100000000) ? static_cast<int>(rr - 1) : row + 1;
                col = -1;
            } else if (name == QLatin1String("c")) {
                in_c = true;
                cell = CellState();
                const QXmlStreamAttributes a = r.attributes();
                cell.ref = a.value(QLatin1String("r")).toString();
                cell.type = a.value(QLatin1String("t")).toString();
                bool ok = false;
                cell.style = a.value(QLatin1String("s")).toInt(&ok);
                if (!ok)
                    cell.style = 0;
            } else if (in_c && name == QLatin1String("v")) {
                in_v = true;
                cell.has_v = true;
            } else if (in_c && name == QLatin1String("is")) {
                cell.has_is = true;
                if (!read_string_item(xml, cell.is_text))
                    break;
            }
        } else if (r.isEndElement()) {
            const QStringView name = r.name();
            if (name == QLatin1String("v")) {
                in_v = false;
            } else if (name == QLatin1String("c") && in_c) {
                in_c = false;
                int c_col = -1, c_row = -1;
                if (!cell.ref.isEmpty())
                    parse_cell_ref(cell.ref, c_col, c_row);
                col = c_col >= 0 ? c_col : col + 1;
                if (c_row >= 0)
                    row = c_row;
                if (row < 0)
                    row = 0;
                const CellValue value = cell_value(wb, cell);
                if (!std::holds_alternative<std::monostate>(value) && !visit(sheet.name, row, col, value))
                    return SheetResult::Stopped;
            } else if (name == QLatin1String("sheetData")) {
                return SheetResult::Ok;  // the rest of the sheet holds no cells
            }
        } else if (r.isCharacters() && in_v) {
            cell.v += r.text();
        }
    }
    return xml.failed() ? SheetResult::Failed : SheetResult::Ok;
}

}  // namespace

bool xlsx_reader_available()
{
    return true;
}

ReadStatus read_xlsx_cells(const QString& path, const CellVisitor& visit)
{
    ZipPackage pkg;
    if (!pkg.open(path))
        return ReadStatus::OpenFailed;
    Workbook wb;
    if (!read_workbook(pkg, wb) || !read_shared_strings(pkg, wb))
        return ReadStatus::OpenFailed;
    read_styles(pkg, wb);
    for (const SheetRef& sheet : wb.sheets) {
        switch (read_sheet(pkg, wb, sheet, visit)) {
        case SheetResult::Ok:
            break;
        case SheetResult::Stopped:
            return ReadStatus::Done;
        case SheetResult::Failed:
            return ReadStatus::Failed;
        }
    }
    return ReadStatus::Done;
}

}  // namespace office

#else  // no libzip

namespace office {

bool xlsx_reader_available()
{
    return false;
}

ReadStatus read_xlsx_cells(const QString&, const CellVisitor&)
{
    return ReadStatus::OpenFailed;
}

}  // namespace office

#endif
