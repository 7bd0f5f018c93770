/*
 * Builds the preview of one stored grep hit. build_preview reads the hit's row through its own
 * read connection, compares the file on disk with the stored size and modification time, and
 * dispatches on the hit's kind. Text, workbook and Word hits prefer the stored text when the
 * file's row holds one, and otherwise read the file itself. Either source is wrapped in a
 * ByteReader that walk_lines consumes in 1 MiB pieces, keeping only a bounded window of lines or
 * cells around the hit. Binary hits are read at their offset and laid out as a hex dump, and a
 * CodecError from any path leaves no lines and the source Nothing.
 */
#include "engine/jobs/hit_preview.h"

// One piece: the kinds of hit share the walk over lines in bounded pieces,
// the file-state check and the reading of the hit's row.

#include <algorithm>
#include <climits>
#include <deque>
#include <stdexcept>

#include <sys/stat.h>

#include <QFile>

#include "engine/jobs/file_reading.h"
#include "engine/jobs/time_stamps.h"
#include "engine/office/office_docs.h"
#include "engine/office/office_readers.h"
#include "engine/search/line_breaks.h"
#include "engine/store/db.h"
#include "engine/store/preview_reads.h"
#include "engine/text/encoding_utils.h"

namespace trawlex {

namespace {

// The size of each read in walk_lines. Only the two held-back bytes carry over between reads, so
// the buffer stays close to this size.
constexpr qint64 CHUNK_BYTES = qint64(1) << 20;
// A file in a wide encoding (UTF-16, UTF-32) is decoded whole, up to this
// size: its breaks are not single bytes.
constexpr qint64 WIDE_FILE_BYTES = qint64(256) << 20;
// The most cells a workbook preview keeps: a very wide sheet has thousands
// of cells in the rows around a hit.
constexpr int MAX_CELLS = 2000;

// The line breaks of a legacy encoding: its ASCII control bytes, which no
// multi-byte sequence of Shift_JIS, EUC or a single-byte code page holds.
int ascii_break_len(const unsigned char* p, const unsigned char* end)
{
    // Returns the break's length in bytes, or 0 when p holds no break. CR followed by LF is one
    // two-byte break, so a CRLF text gains no empty line between its lines: in "a\r\nb" the CR at
    // index 1 gives 2.
    switch (*p) {
    case 0x0D:
        return (p + 1 < end && p[1] == 0x0A) ? 2 : 1;
    case 0x0A: case 0x0B: case 0x0C: case 0x1C: case 0x1D: case 0x1E:
        return 1;
    default:
        return 0;
    }
}

// Finds the first byte in [from, to) that ascii_break_len can accept, or returns to. This lets the
// caller append the whole run before it at once.
qsizetype next_ascii_break(const unsigned char* b, qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i)
        if ((b[i] >= 0x0A && b[i] <= 0x0D) || (b[i] >= 0x1C && b[i] <= 0x1E))
            return i;
    return to;
}

// Cuts a UTF-8 text that was cut after max bytes back to a whole character.
void trim_utf8_tail(QByteArray& bytes)
{
    // Steps back over at most four continuation bytes (10xxxxxx), then drops a multi-byte lead
    // byte (11xxxxxx) found before them. For example, "aé" cut after 2 bytes is 0x61 0xC3: no
    // continuation byte is skipped, 0xC3 is a lead, and the text becomes "a".
    qsizetype n = bytes.size();
    qsizetype back = 0;
    while (n > 0 && back < 4 && (static_cast<unsigned char>(bytes[n - 1]) & 0xC0) == 0x80) {
        --n;
        ++back;
    }
    if (n > 0 && (static_cast<unsigned char>(bytes[n - 1]) & 0xC0) == 0xC0)
        bytes.truncate(n - 1);
}

using LineFn = std::function<bool(qint64 line_no, const QByteArray& bytes, bool cut)>;

// Calls fn with every line of the text `read` gives: its number, its first
// cap(number) bytes and whether it was longer. Stops when fn returns false.
void walk_lines(const ByteReader& read, bool utf8, const std::function<qint64(qint64)>& cap, const LineFn& fn,
                const std::atomic<bool>* cancel)
{
    // buf holds the bytes read but not yet consumed, from pos on. line collects the current line's
    // kept bytes.
    QByteArray buf;
    QByteArray line;
    qint64 line_no = 1;
    // The cap is asked again for each line. A cap of 0 lets a line be counted without keeping any
    // of its bytes.
    qint64 line_cap = cap(1);
    bool cut = false;
    bool open = false;  // bytes seen since the last break
    bool eof = false;
    qsizetype pos = 0;
    // Appends only the room left under line_cap and records the excess in cut. Any nonempty run
    // marks the line open, so a last line with no break after it is still reported.
    auto take = [&](const char* p, qsizetype n) {
        if (n <= 0)
            return;
        open = true;
        const qsizetype room = std::max<qsizetype>(0, line_cap - line.size());
        if (n > room)
            cut = true;
        line.append(p, std::min(n, room));
    };
    // A cut UTF-8 line is trimmed to whole characters before fn sees it. fn's result decides
    // whether the walk goes on.
    auto finish_line = [&]() {
        if (cut && utf8)
            trim_utf8_tail(line);
        return fn(line_no, line, cut);
    };
    while (true) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return;
        // Drops the consumed bytes but keeps the held-back tail at the front, so a break split
        // across two reads is seen whole.
        buf.remove(0, pos);
        pos = 0;
        const qsizetype old = buf.size();
        buf.resize(old + CHUNK_BYTES);
        // A short read is normal, and only 0 means the end. A negative count throws out of the
        // whole walk.
        const qint64 got = read(buf.data() + old, CHUNK_BYTES);
        if (got < 0)
            throw std::runtime_error("read failed");
        buf.resize(old + got);
        eof = got == 0;
        const auto* b = reinterpret_cast<const unsigned char*>(buf.constData());
        const qsizetype n = buf.size();
        // A break can be split between two pieces (CR LF, the three bytes of
        // U+2028): the last two bytes wait for the next piece.
        const qsizetype limit = eof ? n : std::max<qsizetype>(0, n - 2);
        // Each pass takes the run up to the next candidate break. It then either ends the line, or
        // takes a candidate that is no break (len 0) as one byte of text and searches on.
        while (pos < limit) {
            const qsizetype j = utf8 ? next_break_lead(b, pos, limit) : next_ascii_break(b, pos, limit);
            take(buf.constData() + pos, j - pos);
            // No break lies before limit: the run is taken, and the held-back bytes wait for the
            // next read.
            if (j >= limit) {
                pos = limit;
                break;
            }
            // The break is measured against n, not limit, so a break starting just before limit
            // may use the held-back bytes, such as the LF of a CRLF.
            const int len = utf8 ? break_len8(b + j, b + n) : ascii_break_len(b + j, b + n);
            if (len == 0) {
                take(buf.constData() + j, 1);
                pos = j + 1;
                continue;
            }
            if (!finish_line())
                return;
            // The new line starts empty and uncut, with its own cap, after the break's bytes.
            ++line_no;
            line.clear();
            line_cap = cap(line_no);
            cut = false;
            open = false;
            pos = j + len;
        }
        // A text ending in a break gives no empty last line: "a\nb" yields lines "a" and "b",
        // while "a\n" yields only "a". The final line's result from fn no longer matters.
        if (eof) {
            if (open)
                finish_line();
            return;
        }
    }
}

// An empty codeset and ASCII are both read as UTF-8. Prefix tests also accept names that extend
// "utf-8" or "utf_8", such as a BOM-marked variant.
bool utf8_codeset(const QString& codeset)
{
    const QString c = codeset.toLower();
    return c.isEmpty() || c.startsWith(QLatin1String("utf-8")) || c.startsWith(QLatin1String("utf_8"))
           || c == QLatin1String("utf8") || c == QLatin1String("ascii");
}

// These encodings have breaks that are not single bytes, so neither byte scanner can split them.
bool wide_codeset(const QString& codeset)
{
    const QString c = codeset.toLower();
    for (const char* w : {"utf-16", "utf_16", "utf16", "utf-32", "utf_32", "utf32"})
        if (c.startsWith(QLatin1String(w)))
            return true;
    return false;
}

// Gone when stat fails or the path is no regular file. Unknown when the hit has no file_id.
// Changed when a stored size, or a stored modification time formatted by local_ts, differs from
// the disk. Each stored value is compared only when present.
PreviewFileState file_state(const PreviewHit& hit)
{
    struct stat st {};
    const QByteArray path = QFile::encodeName(hit.path);
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return PreviewFileState::Gone;
    if (!hit.file_id)
        return PreviewFileState::Unknown;
    if (hit.filesize && *hit.filesize != qint64(st.st_size))
        return PreviewFileState::Changed;
    if (!hit.modified_at.isEmpty() && local_ts(st.st_mtim.tv_sec) != hit.modified_at)
        return PreviewFileState::Changed;
    return PreviewFileState::Same;
}

// The stored text of the hit's file, when it holds one.
std::unique_ptr<StoredTextReader> stored_reader(SQLite::Database& conn, const PreviewHit& hit)
{
    // An empty stored text counts as none, so the file is read instead.
    if (!hit.stored_text || !hit.file_id)
        return nullptr;
    try {
        auto reader = std::make_unique<StoredTextReader>(conn, *hit.file_id);
        if (reader->size() > 0)
            return reader;
    } catch (const std::exception&) {
        // Changed under us: read as a file without a stored text.
    }
    return nullptr;
}

// The offset lives in a shared_ptr so every copy of the std::function advances one position. The
// reader refers to stored, which must outlive it.
ByteReader reader_of(StoredTextReader& stored)
{
    auto offset = std::make_shared<qint64>(0);
    return [&stored, offset](char* buf, qint64 n) {
        const qint64 got = stored.read(buf, n, *offset);
        *offset += got;
        return got;
    };
}

// read_full keeps the file's own position, so no offset is needed here.
ByteReader reader_of(RegularFile& file)
{
    return [&file](char* buf, qint64 n) { return file.read_full(buf, n); };
}

// Hands out the array in order from a shared offset, and gives 0 once the offset reaches its size.
// bytes must outlive the reader.
ByteReader reader_of(const QByteArray& bytes)
{
    auto offset = std::make_shared<qint64>(0);
    return [&bytes, offset](char* buf, qint64 n) {
        const qint64 got = std::min(n, bytes.size() - *offset);
        std::memcpy(buf, bytes.constData() + *offset, size_t(got));
        *offset += got;
        return got;
    };
}

QString from_utf8(QByteArrayView bytes)
{
    return QString::fromUtf8(bytes);
}

// Each line's ranges are computed from its kept, decoded text.
void mark_matches(HitPreview& p, const QString& word, HitKind kind)
{
    for (PreviewLine& line : p.lines)
        line.ranges = hit_match_ranges(line.text, word, kind);
}

// ---- text ----------------------------------------------------------------------

void text_preview(SQLite::Database& conn, const PreviewHit& hit, HitPreview& p, const std::atomic<bool>* cancel)
{
    // A text hit's location is its line number. A location that is not a number gives an empty
    // preview.
    bool ok = false;
    const qint64 line_no = hit.location.toLongLong(&ok);
    if (!ok)
        return;
    // The stored text is UTF-8, so it is split on every break of line_breaks.h and decoded as
    // UTF-8.
    if (auto stored = stored_reader(conn, hit)) {
        p.source = PreviewSource::StoredText;
        p.lines = preview_text_lines(reader_of(*stored), line_no, PREVIEW_CONTEXT, true, from_utf8, cancel);
    } else {
        // The charset stands in when no codeset was stored.
        const QString codeset = hit.codeset.isEmpty() ? hit.charset : hit.codeset;
        RegularFile file(hit.path);
        if (!file.ok())
            return;
        p.source = PreviewSource::File;
        // A wide text is read whole up to WIDE_FILE_BYTES and converted to UTF-8 with replacement
        // characters, then walked as UTF-8.
        if (wide_codeset(codeset)) {
            QByteArray raw;
            // When read_to fails, the preview keeps source File with no lines.
            if (!file.read_to(raw, WIDE_FILE_BYTES))
                return;
            const QByteArray text = decode_replace_to_utf8(raw, codeset);
            p.lines = preview_text_lines(reader_of(text), line_no, PREVIEW_CONTEXT, true, from_utf8, cancel);
        } else if (utf8_codeset(codeset)) {
            // utf-8-sig's mark is no character of the first line.
            p.lines = preview_text_lines(
                reader_of(file), line_no, PREVIEW_CONTEXT, true,
                [&codeset](QByteArrayView b) { return decode_replace(b, codeset.isEmpty() ? QStringLiteral("utf-8") : codeset); },
                cancel);
        } else {
            // Legacy encodings are split on ASCII breaks only, and each kept line is decoded by
            // the codeset.
            p.lines = preview_text_lines(reader_of(file), line_no, PREVIEW_CONTEXT, false,
                                         [&codeset](QByteArrayView b) { return decode_replace(b, codeset); }, cancel);
        }
    }
    // The hit line is found by its label. If the text now ends before that line, hit_line stays
    // -1.
    for (size_t i = 0; i < p.lines.size(); ++i)
        if (p.lines[i].label == hit.location)
            p.hit_line = int(i);
    mark_matches(p, hit.word, HitKind::Text);
}

// ---- binary ---------------------------------------------------------------------

void binary_preview(const PreviewHit& hit, HitPreview& p)
{
    // A binary hit's location is its byte offset in the file.
    bool ok = false;
    const qint64 offset = hit.location.toLongLong(&ok);
    QFile file;
    if (!ok || !readable_regular_file(hit.path, file))
        return;
    p.source = PreviewSource::File;
    const QByteArray needle = hit.word.toUtf8();
    // The start is rounded down to a multiple of 16 so that rows align with offsets. For offset
    // 1000 and a 3-byte word, start is 744/16*16 = 736 and 264+3+256 = 523 bytes are read, which
    // makes 33 rows.
    const qint64 start = std::max<qint64>(0, offset - PREVIEW_BINARY_BYTES) / 16 * 16;
    if (!file.seek(start))
        return;
    const QByteArray bytes = file.read(offset - start + needle.size() + PREVIEW_BINARY_BYTES);
    // Where the word's bytes lie in what was read.
    std::vector<bool> in_match(size_t(bytes.size()), false);
    if (!needle.isEmpty())
        for (qsizetype at = bytes.indexOf(needle); at >= 0; at = bytes.indexOf(needle, at + 1))
            std::fill(in_match.begin() + at, in_match.begin() + at + needle.size(), true);
    // Each row shows an 8-digit hex offset label, three characters per byte, then " |" and the
    // printable ASCII with '.' for the rest. A short last row is padded so its text column lines
    // up.
    for (qsizetype row = 0; row < bytes.size(); row += 16) {
        PreviewLine line;
        line.label = QStringLiteral("%1").arg(start + row, 8, 16, QLatin1Char('0'));
        QString hex, text;
        const qsizetype n = std::min<qsizetype>(16, bytes.size() - row);
        for (qsizetype k = 0; k < 16; ++k) {
            if (k < n) {
                const auto c = static_cast<unsigned char>(bytes[row + k]);
                hex += QStringLiteral("%1 ").arg(c, 2, 16, QLatin1Char('0'));
                text += (c >= 0x20 && c < 0x7F) ? QChar(c) : QChar(u'.');
            } else {
                hex += QStringLiteral("   ");
            }
        }
        line.text = hex + QStringLiteral(" |") + text + QLatin1Char('|');
        // The hex part is always 48 characters, so the text column starts at 50.
        const qsizetype text_at = hex.size() + 2;
        for (qsizetype k = 0; k < n;) {
            if (!in_match[size_t(row + k)]) {
                ++k;
                continue;
            }
            qsizetype e = k;
            while (e < n && in_match[size_t(row + e)])
                ++e;
            // The hex range ends before the space after the run's last byte. A run k=2 to e=5
            // gives [6, 14) in hex and [52, 55) in the text column.
            line.ranges.push_back({k * 3, e * 3 - 1});
            line.ranges.push_back({text_at + k, text_at + e});
            k = e;
        }
        // Hex and text ranges were pushed in turns; sorting puts them in text order.
        std::sort(line.ranges.begin(), line.ranges.end(),
                  [](const MatchRange& a, const MatchRange& b) { return a.start < b.start; });
        if (offset >= start + row && offset < start + row + 16)
            p.hit_line = int(p.lines.size());
        p.lines.push_back(std::move(line));
    }
}

// ---- workbooks -----------------------------------------------------------------

struct CellAddress {
    // The sheet name and the cell address, as split from a hit location.
    QString sheet;
    qint64 row = 0;  // from 1
    QString address;
};

// Splits at the last colon and reads the row from the digits after the leading letters.
// "Sheet1:B12" gives sheet "Sheet1", address "B12" and row 12. No colon, or no number after the
// letters, gives nullopt.
std::optional<CellAddress> parse_location(const QString& location)
{
    const qsizetype colon = location.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    CellAddress a;
    a.sheet = location.left(colon);
    a.address = location.mid(colon + 1);
    qsizetype i = 0;
    while (i < a.address.size() && a.address[i].isLetter())
        ++i;
    bool ok = false;
    a.row = a.address.mid(i).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return a;
}

void workbook_preview(SQLite::Database& conn, const PreviewHit& hit, HitPreview& p, const std::atomic<bool>* cancel)
{
    const std::optional<CellAddress> at = parse_location(hit.location);
    if (!at)
        return;
    // Keeps PREVIEW_CONTEXT/2 rows on each side, clamped at row 1: a hit in row 5 shows rows 1 to
    // 15.
    const qint64 first = std::max<qint64>(1, at->row - PREVIEW_CONTEXT / 2);
    const qint64 last = at->row + PREVIEW_CONTEXT / 2;
    bool seen_sheet = false;
    // Takes one cell; false when the cells wanted are behind.
    auto cell = [&](const QString& sheet, qint64 row, const QString& address, const QString& text) {
        if (sheet != at->sheet)
            return !seen_sheet;
        seen_sheet = true;
        if (row > last)
            return false;
        if (row < first)
            return true;
        if (address == at->address)
            p.hit_line = int(p.lines.size());
        p.lines.push_back({address, text, false, {}});
        // Stops at MAX_CELLS kept cells, unless the hit cell has not been reached yet.
        return int(p.lines.size()) < MAX_CELLS || p.hit_line < 0;
    };
    if (auto stored = stored_reader(conn, hit)) {
        p.source = PreviewSource::StoredText;
        // Each stored line has the form "sheet:address<TAB>text". The prefix picks the wanted
        // sheet's lines.
        const QByteArray prefix = (at->sheet + QLatin1Char(':')).toUtf8();
        walk_lines(reader_of(*stored), true, [](qint64) { return PREVIEW_LINE_BYTES; },
                   [&](qint64, const QByteArray& bytes, bool) {
                       // A line with no tab holds no cell and is skipped.
                       const qsizetype tab = bytes.indexOf('\t');
                       if (tab < 0)
                           return true;
                       if (!bytes.startsWith(prefix))
                           return !seen_sheet;
                       // The row read from the bytes: a workbook has millions
                       // of cells before the hit, and no text is made for them.
                       qsizetype i = prefix.size();
                       // The row is parsed from the raw bytes and stops growing at 2^40, so row*10
                       // cannot overflow.
                       while (i < tab && bytes[i] >= 'A' && bytes[i] <= 'Z')
                           ++i;
                       qint64 row = 0;
                       for (; i < tab && bytes[i] >= '0' && bytes[i] <= '9' && row < (qint64(1) << 40); ++i)
                           row = row * 10 + (bytes[i] - '0');
                       // Any line starting with the prefix counts as the wanted sheet, whatever
                       // row it gives.
                       seen_sheet = true;
                       if (row < first)
                           return true;
                       if (row > last)
                           return false;
                       // Only lines inside the window are decoded and parsed in full.
                       const QString location = QString::fromUtf8(bytes.constData(), tab);
                       const std::optional<CellAddress> a = parse_location(location);
                       if (!a)
                           return true;
                       return cell(a->sheet, a->row, a->address, QString::fromUtf8(bytes.mid(tab + 1)));
                   },
                   cancel);
    } else {
        // The charset decides between the two readers.
        const bool xlsx = hit.charset == QLatin1String("xlsx");
        if (!is_regular_file(hit.path))
            return;
        p.source = PreviewSource::File;
        // The visitor receives zero-based rows and columns. Cells are numbered from 1 here.
        const office::CellVisitor visit = [&](const QString& sheet, int row, int col, const CellValue& value) {
            if (cancel && cancel->load(std::memory_order_relaxed))
                return false;
            // No text is made for the many cells before the ones shown.
            if (qint64(row) + 1 < first && sheet == at->sheet) {
                seen_sheet = true;
                return true;
            }
            const QString address = _xls_col_letter(col) + QString::number(qint64(row) + 1);
            return cell(sheet, qint64(row) + 1, address, cell_text(value));
        };
        // read_xlsx_rows is given the sheet and the window's zero-based first row, clamped to int.
        // The xls reader passes every cell to the visitor.
        if (xlsx)
            office::read_xlsx_rows(hit.path, {at->sheet, int(std::min<qint64>(first - 1, INT_MAX))}, visit);
        else
            office::read_xls_cells(hit.path, visit);
    }
    mark_matches(p, hit.word, HitKind::Office);
}

// ---- Word files ------------------------------------------------------------------

void word_preview(SQLite::Database& conn, const PreviewHit& hit, HitPreview& p, const std::atomic<bool>* cancel)
{
    // Keeps the last PREVIEW_CONTEXT paragraphs before the first paragraph that matches the word,
    // then that paragraph and PREVIEW_CONTEXT more. A match in paragraph 30 shows 10 to 50. The
    // hit's location is not used.
    std::deque<PreviewLine> before;
    int after = -1;  // lines still wanted after the match; -1 before it
    auto paragraph = [&](qint64 number, const QString& text, bool cut) {
        PreviewLine line{QString::number(number), text, cut, {}};
        if (after < 0) {
            if (hit_match_ranges(text, hit.word, HitKind::Text).empty()) {
                before.push_back(std::move(line));
                if (int(before.size()) > PREVIEW_CONTEXT)
                    before.pop_front();
                return true;
            }
            p.lines.assign(std::make_move_iterator(before.begin()), std::make_move_iterator(before.end()));
            p.hit_line = int(p.lines.size());
            p.lines.push_back(std::move(line));
            after = PREVIEW_CONTEXT;
            return after > 0;
        }
        p.lines.push_back(std::move(line));
        return --after > 0;
    };
    // Paragraphs are walked as lines, each capped at PREVIEW_LINE_BYTES.
    const auto cap = [](qint64) { return PREVIEW_LINE_BYTES; };
    if (auto stored = stored_reader(conn, hit)) {
        p.source = PreviewSource::StoredText;
        walk_lines(reader_of(*stored), true, cap,
                   [&](qint64 n, const QByteArray& bytes, bool cut) { return paragraph(n, QString::fromUtf8(bytes), cut); },
                   cancel);
    } else {
        // The extractor is chosen by charset. A missing extractor, a non-regular file or a failed
        // extraction gives an empty preview.
        const auto extract = OFFICE_EXTRACTORS.find(hit.charset);
        if (extract == OFFICE_EXTRACTORS.end() || !is_regular_file(hit.path))
            return;
        p.source = PreviewSource::File;
        const std::optional<QString> text = extract->second(hit.path);
        if (!text)
            return;
        const QByteArray bytes = text->toUtf8();
        walk_lines(reader_of(bytes), true, cap,
                   [&](qint64 n, const QByteArray& b, bool cut) { return paragraph(n, QString::fromUtf8(b), cut); },
                   cancel);
    }
    mark_matches(p, hit.word, HitKind::Text);
}

}  // namespace

std::vector<PreviewLine> preview_text_lines(const ByteReader& read, qint64 line_no, int context, bool utf8,
                                            const std::function<QString(QByteArrayView)>& decode,
                                            const std::atomic<bool>* cancel)
{
    const qint64 first = std::max<qint64>(1, line_no - context);
    const qint64 last = line_no + context;
    std::vector<PreviewLine> lines;
    walk_lines(
        read, utf8,
        [&](qint64 n) {
            if (n < first)
                return qint64(0);  // walked over, not kept
            return n == line_no ? PREVIEW_HIT_LINE_BYTES : PREVIEW_LINE_BYTES;
        },
        [&](qint64 n, const QByteArray& bytes, bool cut) {
            if (n >= first)
                lines.push_back({QString::number(n), decode(bytes), cut, {}});
            // Returning false at last stops the walk, so nothing after the window is read.
            return n < last;
        },
        cancel);
    return lines;
}

HitPreview build_preview(const QString& db_path, qint64 hit_id, const std::atomic<bool>* cancel)
{
    HitPreview p;
    // The exec raises SQLite's memory-map limit on this connection to 1 GiB.
    std::unique_ptr<SQLite::Database> conn = open_read_conn(db_path);
    // A stored text is read page by page: mapped, a page costs a copy
    // instead of a read call (a 100 MB text is 25,000 pages).
    conn->exec("PRAGMA mmap_size = 1073741824");
    const std::optional<PreviewHit> hit = read_preview_hit(*conn, hit_id);
    if (!hit)
        return p;
    p.path = hit->path;
    p.location = hit->location;
    // The kind comes from the location's form and the charset.
    p.kind = hit_kind(hit->location, hit->charset);
    // The file state is taken even when the preview is read from the stored text.
    p.file_state = file_state(*hit);
    try {
        switch (p.kind) {
        case HitKind::Path:
            break;
        case HitKind::Binary:
            binary_preview(*hit, p);
            break;
        case HitKind::Text:
            text_preview(*conn, *hit, p, cancel);
            break;
        case HitKind::Office:
            // xlsx and xls hits show cells, and every other Office kind shows paragraphs.
            if (hit->charset == QLatin1String("xlsx") || hit->charset == QLatin1String("xls"))
                workbook_preview(*conn, *hit, p, cancel);
            else
                word_preview(*conn, *hit, p, cancel);
            break;
        }
    } catch (const CodecError&) {
        p.source = PreviewSource::Nothing;
        p.lines.clear();
        p.hit_line = -1;
    }
    return p;
}

}  // namespace trawlex
