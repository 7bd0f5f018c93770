// .xlsx workbook reader: libzip for the package; the worksheets and the
// shared strings through XlsxXmlScanner, the small parts (relationships,
// workbook, styles) and anything the scanner leaves alone through
// QXmlStreamReader. Both read the zip entries in chunks, so that no part is
// ever held whole in memory.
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
//
// The two routes over a sheet stay in this one file: they share the
// workbook's private state (styles, shared strings, date system) and the
// value rules above, and the fast route hands a sheet over to the
// QXmlStreamReader route in the middle, skipping the cells already visited,
// whenever the scanner meets input it does not take. The package and its XML
// parts are in zip_package.cpp, number formats and serial dates in
// number_formats.cpp.

#include "engine/office/office_readers.h"

#ifdef TRAWLEX_HAVE_LIBZIP

#include <charconv>
#include <cmath>
#include <map>
#include <vector>

#include <QDate>

#include <zip.h>

#include "engine/office/xlsx_xml_scanner.h"

namespace trawlex::office {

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

qint64 shared_strings_index(const ZipPackage& pkg, const Workbook& wb)
{
    qint64 idx = pkg.locate(wb.shared_strings_part);
    if (idx < 0 && wb.shared_strings_part.isEmpty())
        idx = pkg.locate(QStringLiteral("xl/sharedStrings.xml"));
    return idx;
}

bool read_shared_strings_qxml(const ZipPackage& pkg, qint64 idx, Workbook& wb)
{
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

// skip: the number of cells with a value not to visit again, when the fast
// scanner has visited them before it left the sheet to this reader. Cells
// above first_row are passed over unvalued and uncounted.
SheetResult read_sheet_qxml(const ZipPackage& pkg, const Workbook& wb, const SheetRef& sheet,
                            const CellVisitor& visit, qint64 skip, int first_row)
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
                if (row < first_row)
                    continue;
                const CellValue value = cell_value(wb, cell);
                if (std::holds_alternative<std::monostate>(value))
                    continue;
                if (skip > 0)
                    --skip;
                else if (!visit(sheet.name, row, col, value))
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

// ---- the large parts through XlsxXmlScanner ------------------------------------------
//
// Each step below keeps the QXmlStreamReader route's results exactly: the
// common forms (plain digits, short type names) are read from the bytes
// directly, everything else goes through the same QString conversions as
// above. When the scanner bails, the part is read again by that route.

// An open zip entry, closed with the scope.
class ZipEntry {
public:
    ZipEntry(const ZipPackage& pkg, qint64 index)
    {
        if (pkg.handle() && index >= 0)
            file_ = zip_fopen_index(pkg.handle(), static_cast<zip_uint64_t>(index), 0);
    }
    ZipEntry(const ZipEntry&) = delete;
    ZipEntry& operator=(const ZipEntry&) = delete;
    ~ZipEntry()
    {
        if (file_)
            zip_fclose(file_);
    }
    bool ok() const { return file_ != nullptr; }
    qint64 read(char* buf, qint64 max)
    {
        return zip_fread(file_, buf, static_cast<zip_uint64_t>(max));
    }

private:
    zip_file_t* file_ = nullptr;
};

XlsxXmlScanner scanner_for(ZipEntry& entry)
{
    return XlsxXmlScanner([&entry](char* buf, qint64 max) { return entry.read(buf, max); }, XML_CHUNK_BYTES,
                          MAX_ENTRY_BYTES);
}

bool all_digits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// The value of at most 9 digits (all_digits holds).
int small_number(std::string_view digits)
{
    int v = 0;
    for (char c : digits)
        v = v * 10 + (c - '0');
    return v;
}

QString decoded_attribute(std::string_view raw)
{
    std::string out;
    XlsxXmlScanner::decode_attribute(raw, out);
    return XlsxXmlScanner::to_qstring(out);
}

// QStringView::toLongLong of an attribute (absent: not ok).
long long attribute_to_long_long(const std::optional<std::string_view>& raw, bool& ok)
{
    ok = false;
    if (!raw)
        return 0;
    if (raw->size() <= 18 && all_digits(*raw)) {
        long long v = 0;
        for (char c : *raw)
            v = v * 10 + (c - '0');
        ok = true;
        return v;
    }
    return decoded_attribute(*raw).toLongLong(&ok);
}

// parse_cell_ref of an attribute value.
void attribute_cell_ref(std::string_view raw, int& col, int& row)
{
    bool alnum = true;
    for (char c : raw) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            alnum = false;
            break;
        }
    }
    if (!alnum) {
        parse_cell_ref(decoded_attribute(raw), col, row);
        return;
    }
    col = -1;
    row = -1;
    size_t i = 0;
    long long c = 0;
    while (i < raw.size() && i < 4 && !(raw[i] >= '0' && raw[i] <= '9')) {
        c = c * 26 + ((raw[i] & ~0x20) - 'A' + 1);
        ++i;
    }
    if (i > 0)
        col = static_cast<int>(c - 1);
    const std::string_view rest = raw.substr(i);
    if (!all_digits(rest))
        return;
    long long r = 0;
    for (char d : rest) {
        r = r * 10 + (d - '0');
        if (r > 100000000)
            return;  // out of range, or too long for toLongLong: no row either way
    }
    if (r >= 1)
        row = static_cast<int>(r - 1);
}

struct ScanCell {
    bool has_ref = false;
    int ref_col = -1, ref_row = -1;
    std::string type;
    int style = 0;
    bool has_v = false;
    bool has_is = false;
    std::string v;
    std::string is_text;

    void reset()
    {
        has_ref = false;
        ref_col = ref_row = -1;
        type.clear();
        style = 0;
        has_v = has_is = false;
        v.clear();
        is_text.clear();
    }
};

// A number in one of the forms spreadsheet programs write: -?D+ or
// -?D+(.D+)?([eE][-+]?D+)?. Both conversions round correctly, so the double
// equals QString::toDouble's.
enum class NumberForm { None, Integer, Fraction };

NumberForm number_form(std::string_view s)
{
    size_t i = 0;
    if (i < s.size() && s[i] == '-')
        ++i;
    const size_t d0 = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i;
    if (i == d0)
        return NumberForm::None;
    if (i == s.size())
        return i - d0 <= 18 ? NumberForm::Integer : NumberForm::None;
    if (s[i] == '.') {
        const size_t f0 = ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        if (i == f0)
            return NumberForm::None;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        const size_t e0 = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        if (i == e0)
            return NumberForm::None;
    }
    return i == s.size() ? NumberForm::Fraction : NumberForm::None;
}

std::optional<CellValue> fast_number(const Workbook& wb, int style, std::string_view s)
{
    const NumberForm form = number_form(s);
    if (form == NumberForm::None)
        return std::nullopt;
    const bool date_style =
        style >= 0 && static_cast<size_t>(style) < wb.xf_is_date.size() && wb.xf_is_date[static_cast<size_t>(style)];
    double d = 0;
    if (form == NumberForm::Integer) {
        long long n = 0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
        if (ec != std::errc() || end != s.data() + s.size())
            return std::nullopt;
        if (!date_style)
            return CellValue(n);
        d = static_cast<double>(n);
        if (const auto dt = serial_to_datetime(d, wb.date1904))
            return CellValue(*dt);
        return CellValue(n);
    }
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    if (date_style) {
        if (const auto dt = serial_to_datetime(d, wb.date1904))
            return CellValue(*dt);
    }
    return CellValue(d);
}

CellValue scan_cell_value(const Workbook& wb, const ScanCell& c)
{
    if (c.has_v) {
        const std::string_view v = c.v;
        const std::string_view t = c.type;
        if (t == "s") {
            if (v.size() <= 9 && all_digits(v)) {
                const qsizetype i = small_number(v);
                return i < wb.shared.size() ? CellValue(wb.shared.at(i)) : CellValue();
            }
        } else if (t.empty() || t == "n") {
            if (auto n = fast_number(wb, c.style, v))
                return std::move(*n);
        } else if (t == "b") {
            if (v == "1" || v == "0")
                return v == "1";
        }
    }
    CellState cell;
    cell.type = XlsxXmlScanner::to_qstring(c.type);
    cell.style = c.style;
    cell.has_v = c.has_v;
    cell.has_is = c.has_is;
    cell.v = XlsxXmlScanner::to_qstring(c.v);
    cell.is_text = XlsxXmlScanner::to_qstring(c.is_text);
    return cell_value(wb, cell);
}

enum class ScanResult { Done, Bail };

// read_string_item over the scanner.
ScanResult scan_string_item(XlsxXmlScanner& xml, std::string& out)
{
    int depth = 1;
    int rph = 0;
    bool in_t = false;
    for (;;) {
        switch (xml.next()) {
        case XlsxXmlScanner::Token::StartElement:
            ++depth;
            if (xml.name() == "rPh")
                ++rph;
            else if (xml.name() == "t" && rph == 0)
                in_t = true;
            break;
        case XlsxXmlScanner::Token::EndElement:
            if (--depth == 0)
                return ScanResult::Done;
            if (xml.name() == "rPh")
                --rph;
            else if (xml.name() == "t")
                in_t = false;
            break;
        case XlsxXmlScanner::Token::Characters:
            if (in_t)
                xml.append_text(out);
            break;
        case XlsxXmlScanner::Token::EndDocument:  // cannot happen inside an element
        case XlsxXmlScanner::Token::Bail:
            return ScanResult::Bail;
        }
    }
}

bool read_shared_strings(const ZipPackage& pkg, Workbook& wb, bool fast)
{
    const qint64 idx = shared_strings_index(pkg, wb);
    if (idx < 0)
        return true;  // a workbook without text cells has none
    if (fast) {
        ZipEntry entry(pkg, idx);
        if (entry.ok()) {
            XlsxXmlScanner xml = scanner_for(entry);
            std::string s;
            for (;;) {
                const XlsxXmlScanner::Token tok = xml.next();
                if (tok == XlsxXmlScanner::Token::EndDocument)
                    return true;
                if (tok == XlsxXmlScanner::Token::Bail)
                    break;
                if (tok == XlsxXmlScanner::Token::StartElement && xml.name() == "si") {
                    s.clear();
                    if (scan_string_item(xml, s) == ScanResult::Bail)
                        break;
                    wb.shared.append(unescape_ooxml(XlsxXmlScanner::to_qstring(s)));
                }
            }
        }
        wb.shared.clear();  // read again, and judged, the other way
    }
    return read_shared_strings_qxml(pkg, idx, wb);
}

SheetResult read_sheet_fast(const ZipPackage& pkg, const Workbook& wb, const SheetRef& sheet,
                            const CellVisitor& visit, int first_row)
{
    const qint64 idx = pkg.locate(sheet.part);
    if (idx < 0)
        return SheetResult::Failed;
    qint64 visited = 0;
    {
        ZipEntry entry(pkg, idx);
        if (!entry.ok())
            return SheetResult::Failed;
        XlsxXmlScanner xml = scanner_for(entry);
        bool in_data = false;
        bool in_c = false;
        bool in_v = false;
        int row = -1;
        int col = -1;
        ScanCell cell;
        bool bail = false;
        while (!bail) {
            switch (xml.next()) {
            case XlsxXmlScanner::Token::Bail:
                bail = true;
                break;
            case XlsxXmlScanner::Token::EndDocument:
                return SheetResult::Ok;
            case XlsxXmlScanner::Token::StartElement: {
                const std::string_view name = xml.name();
                if (!in_data) {
                    if (name == "sheetData")
                        in_data = true;
                    break;
                }
                if (name == "row") {
                    bool ok = false;
                    const long long rr = attribute_to_long_long(xml.raw_attribute("r"), ok);
                    row = (ok && rr >= 1 && rr <= 100000000) ? static_cast<int>(rr - 1) : row + 1;
                    col = -1;
                    // Rows above the ones wanted are passed over unscanned (a
                    // cell whose own reference names a row below its row's
                    // is then missed: no spreadsheet program writes one).
                    if (row < first_row && xml.skip_element() == XlsxXmlScanner::Token::Bail)
                        bail = true;
                } else if (name == "c") {
                    in_c = true;
                    cell.reset();
                    if (const auto r = xml.raw_attribute("r"); r && !r->empty()) {
                        cell.has_ref = true;
                        attribute_cell_ref(*r, cell.ref_col, cell.ref_row);
                    }
                    if (const auto t = xml.raw_attribute("t"))
                        XlsxXmlScanner::decode_attribute(*t, cell.type);
                    if (const auto s = xml.raw_attribute("s")) {
                        if (s->size() <= 9 && all_digits(*s)) {
                            cell.style = small_number(*s);
                        } else {
                            bool ok = false;
                            cell.style = decoded_attribute(*s).toInt(&ok);
                            if (!ok)
                                cell.style = 0;
                        }
                    }
                } else if (in_c && name == "v") {
                    in_v = true;
                    cell.has_v = true;
                } else if (in_c && name == "is") {
                    cell.has_is = true;
                    if (scan_string_item(xml, cell.is_text) == ScanResult::Bail)
                        bail = true;
                }
                break;
            }
            case XlsxXmlScanner::Token::EndElement: {
                const std::string_view name = xml.name();
                if (name == "v") {
                    in_v = false;
                } else if (name == "c" && in_c) {
                    in_c = false;
                    const int c_col = cell.has_ref ? cell.ref_col : -1;
                    const int c_row = cell.has_ref ? cell.ref_row : -1;
                    col = c_col >= 0 ? c_col : col + 1;
                    if (c_row >= 0)
                        row = c_row;
                    if (row < 0)
                        row = 0;
                    if (row < first_row)
                        break;
                    const CellValue value = scan_cell_value(wb, cell);
                    if (std::holds_alternative<std::monostate>(value))
                        break;
                    ++visited;
                    if (!visit(sheet.name, row, col, value))
                        return SheetResult::Stopped;
                } else if (name == "sheetData") {
                    return SheetResult::Ok;  // the rest of the sheet holds no cells
                }
                break;
            }
            case XlsxXmlScanner::Token::Characters:
                if (in_v)
                    xml.append_text(cell.v);
                break;
            }
        }
    }
    return read_sheet_qxml(pkg, wb, sheet, visit, visited, first_row);
}

ReadStatus read_xlsx(const QString& path, const CellVisitor& visit, bool fast, const SheetRows* from = nullptr)
{
    ZipPackage pkg;
    if (!pkg.open(path))
        return ReadStatus::OpenFailed;
    Workbook wb;
    if (!read_workbook(pkg, wb) || !read_shared_strings(pkg, wb, fast))
        return ReadStatus::OpenFailed;
    read_styles(pkg, wb);
    for (const SheetRef& sheet : wb.sheets) {
        if (from && sheet.name != from->sheet)
            continue;  // not even inflated
        const int first_row = from ? from->first_row : 0;
        const SheetResult result = fast ? read_sheet_fast(pkg, wb, sheet, visit, first_row)
                                        : read_sheet_qxml(pkg, wb, sheet, visit, 0, first_row);
        switch (result) {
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

}  // namespace

bool xlsx_reader_available()
{
    return true;
}

ReadStatus read_xlsx_cells(const QString& path, const CellVisitor& visit)
{
    return read_xlsx(path, visit, true);
}

ReadStatus read_xlsx_cells_qxml(const QString& path, const CellVisitor& visit)
{
    return read_xlsx(path, visit, false);
}

ReadStatus read_xlsx_rows(const QString& path, const SheetRows& from, const CellVisitor& visit)
{
    return read_xlsx(path, visit, true, &from);
}

}  // namespace trawlex::office

#else  // no libzip

namespace trawlex::office {

bool xlsx_reader_available()
{
    return false;
}

ReadStatus read_xlsx_cells(const QString&, const CellVisitor&)
{
    return ReadStatus::OpenFailed;
}

ReadStatus read_xlsx_cells_qxml(const QString&, const CellVisitor&)
{
    return ReadStatus::OpenFailed;
}

ReadStatus read_xlsx_rows(const QString&, const SheetRows&, const CellVisitor&)
{
    return ReadStatus::OpenFailed;
}

}  // namespace trawlex::office

#endif
