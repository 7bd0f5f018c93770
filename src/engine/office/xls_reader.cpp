// .xls (BIFF) reader over FreeXL.
//
// Value kinds as FreeXL gives them: INT -> long long, DOUBLE -> double,
// TEXT / SST_TEXT -> text (the empty text counts as no value), DATE, DATETIME
// and TIME -> date-time (FreeXL formats them as "YYYY-MM-DD",
// "YYYY-MM-DD HH:MM:SS" and "HH:MM:SS"; a time alone is put on 1899-12-31,
// the "day 0" of the 1900 date system, as the .xlsx reader does).
//
// FreeXL skips formula cells and gives boolean cells as 0 / 1. Saved results
// matter to a search (a total, a looked-up name), so for BIFF8 workbooks the
// reader takes them from the "Workbook" stream itself when the compound-file
// reader is present: FORMULA records (number -> double, or date-time under a
// date format; text from the STRING record that follows; boolean; error
// text such as "#DIV/0!") and BOOLERR records. Without it those cells have
// no value, as with FreeXL alone.

#include "engine/office/office_readers.h"

#ifdef TRAWLEX_HAVE_FREEXL

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include <QByteArrayView>
#include <QFile>
#include <QStringList>

#include <freexl.h>

namespace trawlex::office {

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

// ---- what FreeXL leaves out: saved formula results, booleans, errors -------------------

using CellKey = std::pair<int, int>;  // row, col
using SheetExtras = std::map<CellKey, CellValue>;

// What the record walk learns of a workbook's worksheets, by sheet name.
struct BiffSheets {
    std::map<QString, SheetExtras> extras;
    // Every cell position a record of the sheet names, sorted, for each sheet
    // of that name in workbook order. FreeXL can only be asked cell by cell
    // over the sheet's declared dimensions, which a damaged or sparse file
    // makes billions of cells wide; these are the only cells worth asking.
    std::map<QString, std::vector<std::vector<CellKey>>> cells;
};

quint16 u16(QByteArrayView d, qsizetype at)
{
    return static_cast<quint16>(static_cast<quint8>(d[at]) | (static_cast<quint8>(d[at + 1]) << 8));
}

quint32 u32(QByteArrayView d, qsizetype at)
{
    return static_cast<quint32>(u16(d, at)) | (static_cast<quint32>(u16(d, at + 2)) << 16);
}

struct BiffRecord {
    quint16 type = 0;
    QByteArrayView data;
};

// Walks the records of a BIFF stream from an offset, checking every length.
class BiffCursor {
public:
    BiffCursor(QByteArrayView stream, qsizetype pos) : s_(stream), pos_(pos) {}
    bool next(BiffRecord& rec)
    {
        if (pos_ < 0 || pos_ + 4 > s_.size())
            return false;
        const quint16 len = u16(s_, pos_ + 2);
        if (pos_ + 4 + len > s_.size())
            return false;
        rec.type = u16(s_, pos_);
        rec.data = s_.sliced(pos_ + 4, len);
        pos_ += 4 + len;
        return true;
    }
    // The next record without moving past it.
    bool peek(BiffRecord& rec) const
    {
        BiffCursor copy = *this;
        return copy.next(rec);
    }

private:
    QByteArrayView s_;
    qsizetype pos_;
};

constexpr quint16 REC_FORMULA = 0x0006, REC_EOF = 0x000A, REC_DATEMODE = 0x0022, REC_FILEPASS = 0x002F,
                  REC_CONTINUE = 0x003C, REC_BOUNDSHEET = 0x0085, REC_MULRK = 0x00BD, REC_XF = 0x00E0,
                  REC_NUMBER = 0x0203, REC_BOOLERR = 0x0205, REC_STRING = 0x0207, REC_RK = 0x027E,
                  REC_FORMAT = 0x041E, REC_BOF = 0x0809;

double biff_double(QByteArrayView d, qsizetype at)
{
    const quint64 bits = static_cast<quint64>(u32(d, at)) | (static_cast<quint64>(u32(d, at + 4)) << 32);
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The number packed in an RK value: a 30-bit integer or the top of a double,
// divided by 100 when the lowest bit says so.
double rk_number(quint32 rk)
{
    double v = 0;
    if (rk & 0x02) {
        v = static_cast<double>(static_cast<qint32>(rk) >> 2);
    } else {
        const quint64 bits = static_cast<quint64>(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    return (rk & 0x01) ? v / 100.0 : v;
}

// Characters of a BIFF8 unicode string: one byte each (Latin-1) or UTF-16LE.
QString biff_chars(QByteArrayView d, qsizetype at, qsizetype count, bool wide)
{
    if (count <= 0 || at < 0)
        return QString();
    const qsizetype bytes = count * (wide ? 2 : 1);
    if (at + bytes > d.size())
        return QString();
    if (!wide)
        return QString::fromLatin1(d.data() + at, count);
    QString out(count, Qt::Uninitialized);
    for (qsizetype i = 0; i < count; ++i)
        out[i] = QChar(u16(d, at + 2 * i));
    return out;
}

// The text of a STRING record, with the CONTINUE records that carry the rest
// (each begins with its own width flag).
QString read_string_record(const BiffRecord& rec, BiffCursor& cur)
{
    if (rec.data.size() < 3)
        return QString();
    qsizetype remaining = u16(rec.data, 0);
    bool wide = (static_cast<quint8>(rec.data[2]) & 0x01) != 0;
    QByteArrayView buf = rec.data.sliced(3);
    QString out;
    while (remaining > 0) {
        const qsizetype avail = buf.size() / (wide ? 2 : 1);
        const qsizetype take = std::min(avail, remaining);
        out += biff_chars(buf, 0, take, wide);
        remaining -= take;
        if (remaining == 0)
            break;
        BiffRecord more;
        if (!cur.peek(more) || more.type != REC_CONTINUE || more.data.isEmpty())
            break;
        cur.next(more);
        wide = (static_cast<quint8>(more.data[0]) & 0x01) != 0;
        buf = more.data.sliced(1);
    }
    return out;
}

QString biff_error_text(quint8 code)
{
    switch (code) {
    case 0x00: return QStringLiteral("#NULL!");
    case 0x07: return QStringLiteral("#DIV/0!");
    case 0x0F: return QStringLiteral("#VALUE!");
    case 0x17: return QStringLiteral("#REF!");
    case 0x1D: return QStringLiteral("#NAME?");
    case 0x24: return QStringLiteral("#NUM!");
    case 0x2A: return QStringLiteral("#N/A");
    default: return QStringLiteral("#N/A");
    }
}

// ---- a sanity check before FreeXL sees the stream -------------------------------------
//
// FreeXL trusts the lengths inside the records it converts (sheet names,
// formats, fonts, labels, shared strings) and reads past the record on a
// damaged file. Those records are checked here first; a stream that fails is
// treated as a damaged workbook and never handed to FreeXL.

// Bytes per character of a BIFF8 string from its flags byte.
int char_width(QByteArrayView d, qsizetype at)
{
    return (static_cast<quint8>(d[at]) & 0x01) ? 2 : 1;
}

// A string whose count (8- or 16-bit) sits at count_at and flags after it
// must end inside the record.
bool string_fits(QByteArrayView d, qsizetype count_at, bool count16)
{
    const qsizetype flags_at = count_at + (count16 ? 2 : 1);
    if (flags_at >= d.size())
        return false;
    const qsizetype cch = count16 ? u16(d, count_at) : static_cast<quint8>(d[count_at]);
    return flags_at + 1 + cch * char_width(d, flags_at) <= d.size();
}

// The shared-string table with its CONTINUE records: every string's
// characters and trailing run / phonetic data must be present.
bool sst_fits(const std::vector<QByteArrayView>& segs)
{
    if (segs.empty() || segs[0].size() < 8)
        return false;
    const quint32 count = u32(segs[0], 4);
    size_t i = 0;
    qsizetype o = 8;
    auto avail = [&]() { return segs[i].size() - o; };
    auto next_seg = [&]() {
        ++i;
        o = 0;
        return i < segs.size();
    };
    for (quint32 n = 0; n < count; ++n) {
        if (avail() == 0 && !next_seg())
            return false;
        if (avail() < 3)
            return false;
        qsizetype remaining = u16(segs[i], o);
        const quint8 flags = static_cast<quint8>(segs[i][o + 2]);
        o += 3;
        qint64 skip = 0;
        if (flags & 0x08) {
            if (avail() < 2)
                return false;
            skip += 4 * static_cast<qint64>(u16(segs[i], o));
            o += 2;
        }
        if (flags & 0x04) {
            if (avail() < 4)
                return false;
            skip += u32(segs[i], o);
            o += 4;
        }
        int width = (flags & 0x01) ? 2 : 1;
        while (remaining > 0) {
            if (avail() == 0) {
                if (!next_seg() || avail() == 0)
                    return false;
                width = char_width(segs[i], o);  // a continued string restates its width
                ++o;
            }
            const qsizetype take = std::min(remaining, avail() / width);
            if (take == 0)
                return false;
            o += take * width;
            remaining -= take;
        }
        while (skip > 0) {
            if (avail() == 0 && !next_seg())
                return false;
            const qint64 take = std::min<qint64>(skip, avail());
            o += take;
            skip -= take;
        }
    }
    return true;
}

// Whether every entry of the compound file's directory names itself within
// its 64-byte name field and declares no stream longer than the file.
// FreeXL converts a directory name with the length
// the entry declares, reading past its own buffer when that length is too
// big; libgsf, which read the stream before, tolerates such an entry.
bool compound_directory_sane(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const qint64 file_size = f.size();
    const QByteArray header = f.read(512);
    if (header.size() < 512)
        return false;
    const quint16 shift = u16(header, 0x1E);
    if (shift != 9 && shift != 12)
        return false;
    const qint64 sector = qint64{1} << shift;
    const auto le32 = [](QByteArrayView b, qsizetype at) {
        return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16
               | quint32(quint8(b[at + 3])) << 24;
    };
    constexpr quint32 LAST_SECTOR = 0xFFFFFFFAu;  // larger values mark chain ends and free sectors
    const qint64 sectors = (file_size - sector) / sector;  // the header takes the first sector's room
    if (sectors <= 0)
        return false;
    const auto read_sector = [&](quint32 n, QByteArray& out) {
        if (n > LAST_SECTOR || qint64{n} >= sectors || !f.seek((qint64{n} + 1) * sector))
            return false;
        out = f.read(sector);
        return out.size() == sector;
    };
    // The sectors of the allocation table: 109 named in the header, the rest
    // in a chain of DIFAT sectors.
    std::vector<quint32> fat_sectors;
    // A table sector maps sector / 4 sectors: a file needs no more than
    // about sectors / (sector / 4) of them (slack for generous writers).
    const qint64 fat_count = le32(header, 0x2C);
    if (fat_count > 2 * (sectors / (sector / 4)) + 2)
        return false;
    for (int i = 0; i < 109 && qint64(fat_sectors.size()) < fat_count; ++i)
        fat_sectors.push_back(le32(header, 0x4C + 4 * i));
    QByteArray buf;
    quint32 difat = le32(header, 0x44);
    for (qint64 guard = 0; qint64(fat_sectors.size()) < fat_count; ++guard) {
        if (guard > sectors || !read_sector(difat, buf))
            return false;
        for (qint64 i = 0; i + 1 < sector / 4 && qint64(fat_sectors.size()) < fat_count; ++i)
            fat_sectors.push_back(le32(buf, 4 * i));
        difat = le32(buf, sector - 4);
    }
    std::vector<quint32> fat;
    fat.reserve(static_cast<size_t>(fat_count * (sector / 4)));
    for (const quint32 s : fat_sectors) {
        if (!read_sector(s, buf))
            return false;
        for (qint64 i = 0; i < sector / 4; ++i)
            fat.push_back(le32(buf, 4 * i));
    }
    // The directory's chain: 128-byte entries whose name length, in bytes
    // with the closing zero, is at most 64.
    quint32 dir = le32(header, 0x30);
    for (qint64 guard = 0; dir <= LAST_SECTOR; ++guard) {
        if (guard > sectors || !read_sector(dir, buf))
            return false;
        for (qint64 e = 0; e + 128 <= sector; e += 128) {
            if (u16(buf, e + 0x40) > 64)
                return false;
            // A stream (2) or the root's mini stream (5) lies inside the
            // file, so it is never longer than the file. FreeXL allocates
            // the size it declares up front: a few bytes could ask for
            // gigabytes. Version 3 files leave the high half undefined.
            const quint8 type = static_cast<quint8>(buf[e + 0x42]);
            if (type == 2 || type == 5) {
                const qint64 size = shift == 9 ? qint64{le32(buf, e + 0x78)}
                                               : qint64{le32(buf, e + 0x78)} | qint64{le32(buf, e + 0x7C)} << 32;
                if (size < 0 || size > file_size)
                    return false;
            }
        }
        if (dir >= fat.size())
            return false;
        dir = fat[dir];
    }
    return true;
}

bool biff_stream_sane(QByteArrayView stream)
{
    BiffRecord rec;
    BiffCursor first(stream, 0);
    // Every BIFF version starts with a BOF record (xx09).
    if (!first.next(rec) || (rec.type & 0xFF) != 0x09 || rec.data.size() < 2)
        return false;
    const bool biff8 = rec.type == REC_BOF && u16(rec.data, 0) == 0x0600;
    qsizetype pos = 0;
    while (pos + 4 <= stream.size()) {
        const quint16 type = u16(stream, pos);
        const quint16 len = u16(stream, pos + 2);
        if (type == 0 && len == 0)
            break;  // the zero padding at the end of the stream
        if (pos + 4 + len > stream.size())
            return false;
        const QByteArrayView d = stream.sliced(pos + 4, len);
        pos += 4 + len;
        if (!biff8)
            continue;
        switch (type) {
        case REC_BOUNDSHEET:
            if (!string_fits(d, 6, false))
                return false;
            break;
        case REC_FORMAT:
            if (!string_fits(d, 2, true))
                return false;
            break;
        case 0x0031:  // FONT
            if (!string_fits(d, 14, false))
                return false;
            break;
        case 0x0204:  // LABEL
            if (!string_fits(d, 6, true))
                return false;
            break;
        case 0x00FC: {  // SST
            std::vector<QByteArrayView> segs{d};
            qsizetype p = pos;
            while (p + 4 <= stream.size() && u16(stream, p) == REC_CONTINUE) {
                const quint16 clen = u16(stream, p + 2);
                if (p + 4 + clen > stream.size())
                    return false;
                segs.push_back(stream.sliced(p + 4, clen));
                p += 4 + clen;
            }
            if (!sst_fits(segs))
                return false;
            break;
        }
        default:
            break;
        }
    }
    return true;
}

// Saved formula results, booleans and errors of each worksheet, and the
// numbers under a date format, by sheet name. FreeXL turns dates into text
// itself and gets the corners wrong (serial 60 as the 1900-02-29 that never
// was, serial 0 of the 1904 system as 1904-01-02), and keeps no time under a
// date-only format: dates are converted here as in the .xlsx reader.
BiffSheets read_biff_sheets(QByteArrayView stream)
{
    BiffSheets sheets_out;
    std::map<QString, SheetExtras>& out = sheets_out.extras;

    // Workbook globals: BIFF8 only, not encrypted; sheets, date system, formats.
    BiffCursor cur(stream, 0);
    BiffRecord rec;
    if (!cur.next(rec) || rec.type != REC_BOF || rec.data.size() < 4 || u16(rec.data, 0) != 0x0600)
        return sheets_out;
    struct Sheet {
        QString name;
        quint32 pos;
    };
    std::vector<Sheet> sheets;
    bool date1904 = false;
    std::map<int, QString> formats;
    std::vector<int> xf_format;
    while (cur.next(rec) && rec.type != REC_EOF) {
        const QByteArrayView d = rec.data;
        switch (rec.type) {
        case REC_FILEPASS:
            return sheets_out;
        case REC_DATEMODE:
            if (d.size() >= 2)
                date1904 = u16(d, 0) == 1;
            break;
        case REC_BOUNDSHEET:
            // Worksheets only (type 0); charts and macro sheets hold no cells.
            if (d.size() >= 8 && static_cast<quint8>(d[5]) == 0) {
                const qsizetype cch = static_cast<quint8>(d[6]);
                const bool wide = (static_cast<quint8>(d[7]) & 0x01) != 0;
                sheets.push_back({biff_chars(d, 8, cch, wide), u32(d, 0)});
            }
            break;
        case REC_FORMAT:
            if (d.size() >= 5)
                formats[u16(d, 0)] = biff_chars(d, 5, u16(d, 2), (static_cast<quint8>(d[4]) & 0x01) != 0);
            break;
        case REC_XF:
            if (d.size() >= 4)
                xf_format.push_back(u16(d, 2));
            break;
        default:
            break;
        }
    }
    auto is_date_xf = [&](int xf) {
        if (xf < 0 || static_cast<size_t>(xf) >= xf_format.size())
            return false;
        const int id = xf_format[static_cast<size_t>(xf)];
        const auto it = formats.find(id);
        return it != formats.end() ? is_date_format(it->second) : is_date_builtin(id);
    };

    for (const Sheet& sheet : sheets) {
        std::vector<CellKey>& occupied = sheets_out.cells[sheet.name].emplace_back();
        // Names are unique in a sound workbook; the extras keep the first.
        const bool first_of_name = !out.count(sheet.name);
        SheetExtras scratch;
        SheetExtras& cells = first_of_name ? out[sheet.name] : scratch;
        BiffCursor sc(stream, static_cast<qsizetype>(sheet.pos));
        if (!sc.next(rec) || rec.type != REC_BOF)
            continue;
        int depth = 1;  // embedded charts are substreams of their own
        while (depth > 0 && sc.next(rec)) {
            const QByteArrayView d = rec.data;
            if (rec.type == REC_BOF) {
                ++depth;
                continue;
            }
            if (rec.type == REC_EOF) {
                --depth;
                continue;
            }
            // Any record that names a cell, in any BIFF version and at any
            // depth: a position too many costs one lookup, one too few loses
            // a value.
            if (d.size() >= 4) {
                switch (rec.type) {
                case 0x0002: case 0x0003: case 0x0004: case 0x0005: case REC_FORMULA:  // BIFF2 cells
                case REC_NUMBER: case 0x0204: case REC_BOOLERR: case 0x0206: case 0x0406:
                case REC_RK: case 0x00D6: case 0x00FD:
                    occupied.emplace_back(u16(d, 0), u16(d, 2));
                    break;
                case REC_MULRK:
                    for (qsizetype o = 4, col = u16(d, 2); o + 6 <= d.size() - 2; o += 6, ++col)
                        occupied.emplace_back(u16(d, 0), static_cast<int>(col));
                    break;
                default:
                    break;
                }
            }
            if (depth != 1 || d.size() < 8)
                continue;
            const CellKey key{u16(d, 0), u16(d, 2)};
            const int xf = u16(d, 4);
            auto put_date = [&](const CellKey& at, int at_xf, double serial) {
                if (!is_date_xf(at_xf))
                    return;
                if (const std::optional<CellDateTime> dt = serial_to_datetime(serial, date1904))
                    cells[at] = *dt;
            };
            if (rec.type == REC_NUMBER && d.size() >= 14) {
                put_date(key, xf, biff_double(d, 6));
            } else if (rec.type == REC_RK && d.size() >= 10) {
                put_date(key, xf, rk_number(u32(d, 6)));
            } else if (rec.type == REC_MULRK) {
                // row, first column, then six bytes (xf, RK) per cell, then the last column
                int col = key.second;
                for (qsizetype o = 4; o + 6 <= d.size() - 2; o += 6, ++col)
                    put_date({key.first, col}, u16(d, o), rk_number(u32(d, o + 2)));
            } else if (rec.type == REC_BOOLERR) {
                const quint8 v = static_cast<quint8>(d[6]);
                if (static_cast<quint8>(d[7]) == 0)
                    cells[key] = v != 0;
                else
                    cells[key] = biff_error_text(v);
            } else if (rec.type == REC_FORMULA && d.size() >= 14) {
                const QByteArrayView result = d.sliced(6, 8);
                if (u16(result, 6) == 0xFFFF) {
                    switch (static_cast<quint8>(result[0])) {
                    case 0: {  // text, in the STRING record that follows
                        BiffRecord next;
                        while (sc.peek(next) && next.type != REC_STRING && next.type != REC_FORMULA
                               && next.type != REC_EOF && next.type != REC_BOF && next.type != REC_BOOLERR)
                            sc.next(next);
                        if (sc.peek(next) && next.type == REC_STRING) {
                            sc.next(next);
                            const QString text = read_string_record(next, sc);
                            if (!text.isEmpty())
                                cells[key] = text;
                        }
                        break;
                    }
                    case 1:
                        cells[key] = static_cast<quint8>(result[2]) != 0;
                        break;
                    case 2:
                        cells[key] = biff_error_text(static_cast<quint8>(result[2]));
                        break;
                    default:  // 3: the empty text, no value
                        break;
                    }
                } else {
                    const double v = biff_double(result, 0);
                    std::optional<CellDateTime> dt;
                    if (is_date_xf(xf))
                        dt = serial_to_datetime(v, date1904);
                    if (dt)
                        cells[key] = *dt;
                    else
                        cells[key] = v;
                }
            }
        }
        std::sort(occupied.begin(), occupied.end());
        occupied.erase(std::unique(occupied.begin(), occupied.end()), occupied.end());
    }
    return sheets_out;
}

}  // namespace

bool xls_reader_available()
{
    return true;
}

ReadStatus read_xls_cells(const QString& path, const CellVisitor& visit)
{
    BiffSheets biff;
    if (!compound_directory_sane(path))
        return ReadStatus::OpenFailed;
    if (compound_reader_available()) {
        // A file whose workbook stream the compound-file reader cannot find,
        // or whose records do not hold together, is damaged: FreeXL is not
        // trusted with it.
        const std::optional<QByteArray> stream = read_compound_stream(
            path, {QStringLiteral("Workbook"), QStringLiteral("WORKBOOK"), QStringLiteral("Book")}, MAX_XLS_STREAM_BYTES);
        if (!stream || !biff_stream_sane(*stream))
            return ReadStatus::OpenFailed;
        biff = read_biff_sheets(*stream);
    }
    XlsHandle h;
    const QByteArray native = QFile::encodeName(path);
    if (freexl_open(native.constData(), &h.handle_) != FREEXL_OK || !h.handle_)
        return ReadStatus::OpenFailed;
    unsigned int sheet_count = 0;
    if (freexl_get_info(h.handle_, FREEXL_BIFF_SHEET_COUNT, &sheet_count) != FREEXL_OK)
        return ReadStatus::OpenFailed;
    std::map<QString, size_t> name_seen;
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
        static const SheetExtras no_extras;
        const auto found = biff.extras.find(name);
        const SheetExtras& sheet_extras = found != biff.extras.end() ? found->second : no_extras;
        const std::vector<CellKey>* known = nullptr;
        if (const auto it = biff.cells.find(name); it != biff.cells.end()) {
            const size_t nth = name_seen[name]++;
            if (nth < it->second.size())
                known = &it->second[nth];
        }

        auto visit_cell = [&](unsigned int row, unsigned int col) -> std::optional<ReadStatus> {
            FreeXL_CellValue v;
            v.type = FREEXL_CELL_NULL;
            if (row < rows && col < cols
                && freexl_get_cell_value(h.handle_, row, static_cast<unsigned short>(col), &v) != FREEXL_OK)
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
            // FreeXL gives a boolean cell as the number 0 or 1 and skips
            // formula cells: the stream's own record is the better value.
            if (!sheet_extras.empty()) {
                const auto it = sheet_extras.find({static_cast<int>(row), static_cast<int>(col)});
                if (it != sheet_extras.end())
                    value = it->second;
            }
            if (std::holds_alternative<std::monostate>(value))
                return std::nullopt;
            if (!visit(name, static_cast<int>(row), static_cast<int>(col), value))
                return ReadStatus::Done;
            return std::nullopt;
        };

        if (known) {
            // The cells the records name, in row-major order: the same visits
            // as the full grid below, without the empty cells between them.
            for (const auto& [row, col] : *known) {
                if (const auto end = visit_cell(static_cast<unsigned int>(row), static_cast<unsigned int>(col)))
                    return *end;
            }
            continue;
        }
        // The record walk does not know this sheet (no compound-file reader,
        // or a workbook older than BIFF8): every cell of its dimensions.
        for (unsigned int row = 0; row < rows; ++row) {
            for (unsigned int col = 0; col < cols; ++col) {
                if (const auto end = visit_cell(row, col))
                    return *end;
            }
        }
    }
    return ReadStatus::Done;
}

}  // namespace trawlex::office

#else  // no FreeXL

namespace trawlex::office {

bool xls_reader_available()
{
    return false;
}

ReadStatus read_xls_cells(const QString&, const CellVisitor&)
{
    return ReadStatus::OpenFailed;
}

}  // namespace trawlex::office

#endif
