// Office searches and text extraction. Every public function here catches
// everything: a damaged, hostile or huge file costs its hits, never the job.

#include "engine/office/office_docs.h"

#include <exception>

#include <QByteArrayView>

#include "engine/text/encoding_utils.h"
#include "engine/search/line_breaks.h"
#include "engine/search/matching.h"
#include "engine/office/office_cell.h"
#include "engine/office/office_readers.h"

namespace trawlex {

// The extensions this file handles; each has an entry in all three tables below.
const QStringList OFFICE_EXTS = {
    QStringLiteral("doc"), QStringLiteral("xls"), QStringLiteral("docx"), QStringLiteral("xlsx")};

// The casts pick, from each pair of overloads, the one that returns the whole hit list; the next
// table picks the sink ones.
const std::map<QString, OfficeGrepFn> OFFICE_GREPPERS = {
    {QStringLiteral("xlsx"), static_cast<OfficeGrepFn>(&grep_xlsx)},
    {QStringLiteral("xls"), static_cast<OfficeGrepFn>(&grep_xls)},
    {QStringLiteral("docx"), static_cast<OfficeGrepFn>(&grep_docx)},
    {QStringLiteral("doc"), static_cast<OfficeGrepFn>(&grep_doc)},
};

const std::map<QString, OfficeGrepSinkFn> OFFICE_GREP_SINKS = {
    {QStringLiteral("xlsx"), static_cast<OfficeGrepSinkFn>(&grep_xlsx)},
    {QStringLiteral("xls"), static_cast<OfficeGrepSinkFn>(&grep_xls)},
    {QStringLiteral("docx"), static_cast<OfficeGrepSinkFn>(&grep_docx)},
    {QStringLiteral("doc"), static_cast<OfficeGrepSinkFn>(&grep_doc)},
};

const std::map<QString, OfficeExtractFn> OFFICE_EXTRACTORS = {
    {QStringLiteral("xlsx"), &extract_xlsx_content},
    {QStringLiteral("xls"), &extract_xls_content},
    {QStringLiteral("docx"), &extract_docx_content},
    {QStringLiteral("doc"), &extract_doc_content},
};

// Tried in this order: the plain .doc search encodes the search text in each, while the pattern
// search and extraction decode the whole stream in each.
const QStringList _DOC_TRY_ENCODINGS = {
    QStringLiteral("utf-16-le"), QStringLiteral("cp932"), QStringLiteral("cp1252")};

namespace {

// The matching rule for one call: plain mode lower-cases the search text
// once; pattern mode takes the thread's compiled pattern, so a grep over many
// files (or stored texts) compiles it once.
class OfficeMatcher {
public:
    OfficeMatcher(const QString& search_text, bool use_regex) : use_regex_(use_regex)
    {
        if (use_regex_) {
            try {
                // A PatternError leaves pattern_ null; matches_any then tests the null first and
                // gives false.
                pattern_ = &cached_pattern(search_text);
            } catch (const PatternError&) {
                // matches nothing
            }
        } else {
            // Plain mode has no compile step, so it can always match.
            plain_.emplace(search_text, false);
        }
    }
    bool use_regex() const { return use_regex_; }
    // A pattern that does not compile matches nothing: no need to open the file.
    bool can_match() const { return !use_regex_ || pattern_; }
    // Any text, empty included (the .doc pattern search runs on whole decodings).
    bool matches_any(QStringView text) const
    {
        // plain_ is set exactly when use_regex_ is false, so the dereference has a value.
        return use_regex_ ? (pattern_ && pattern_->search(text)) : plain_->matches(text);
    }

private:
    bool use_regex_;
    // Borrowed from cached_pattern's per-thread cache.
    const Pattern* pattern_ = nullptr;
    std::optional<TextMatcher> plain_;
};

// An empty text never matches, whatever the search text.
bool text_matches(const OfficeMatcher& m, QStringView text)
{
    // So an empty cell or empty line gives no hit, even for a pattern such as a* that matches
    // empty text.
    return !text.isEmpty() && m.matches_any(text);
}

bool can_match(const OfficeMatcher& m)
{
    return m.can_match();
}

// Appends the location text; built in place, because the extraction of a
// large workbook writes one for every cell.
void append_location(QString& out, const QString& sheet, int row, int col)
{
    out += sheet;
    out += QLatin1Char(':');
    // _xls_col_letter gives an empty text for a negative column, and row is widened before adding
    // 1: row -1 with column -1 gives "Sheet1:0".
    if (row < 0) {  // no reader gives one; written as the general rule would
        out += _xls_col_letter(col) + QString::number(static_cast<qint64>(row) + 1);
        return;
    }
    // Filled backwards from the end: 32 holds up to 10 row digits and the at most 7 letters of any
    // int column.
    char16_t buf[32];
    int at = 32;
    // Rows and columns are zero-based: row 0, column 0 is written A1.
    long long r = static_cast<long long>(row) + 1;
    do {
        buf[--at] = static_cast<char16_t>(u'0' + r % 10);
        r /= 10;
    } while (r > 0);
    // Bijective base 26, lowest letter first: column 27 starts n at 28; 27 % 26 gives B and n
    // becomes 1; then 0 gives A, so the text is AB. A negative column gives no letters.
    for (long long n = col >= 0 ? static_cast<long long>(col) + 1 : 0; n > 0;) {
        --n;
        buf[--at] = static_cast<char16_t>(u'A' + n % 26);
        n /= 26;
    }
    out.append(QStringView(buf + at, 32 - at));
}

QString location_text(const QString& sheet, int row, int col)
{
    QString out;
    append_location(out, sheet, row, col);
    return out;
}

OfficeHit presence_hit(const QString& tag)
{
    // A Word hit names only the file kind, in both the tag and the location.
    return OfficeHit{tag, tag, QLatin1Char('[') + tag + QStringLiteral("内に一致]")};
}

using CellReader = office::ReadStatus (*)(const QString&, const office::CellVisitor&);

// Matches the text of each cell that read gives and passes every match to the sink with its
// location; any exception ends the search quietly.
void grep_cells(CellReader read, const QString& tag, const QString& path, const QString& grep_str, bool use_regex,
                const OfficeHitSink& sink)
{
    try {
        const OfficeMatcher m(grep_str, use_regex);
        if (!can_match(m))
            return;
        // A shared string comes back, as the same buffer, in every cell that
        // shows it: it is matched once while it repeats (a huge one costs a
        // lower-cased copy per match).
        QString last;
        bool last_matched = false;
        // A failure part way keeps the hits given before it.
        read(path, [&](const QString& sheet, int row, int col, const CellValue& value) {
            if (sink.stop_requested())
                return false;
            QString text = cell_text(value);
            // last keeps the shared buffer alive, so its address cannot be reused by another
            // string, and a pointer and size match means the same text; isNull forces a real match
            // on the first cell.
            if (text.constData() != last.constData() || text.size() != last.size() || last.isNull()) {
                last_matched = text_matches(m, text);
                last = text;
            }
            if (!last_matched)
                return true;
            // take's answer becomes the visitor's: false from the sink stops the read, as a stop
            // request does.
            return sink.take(OfficeHit{tag, location_text(sheet, row, col), std::move(text)});
        });
    } catch (...) {
    }
}

// The list form of a search: every hit its sink is given.
template <class Search>
OfficeHits collect_hits(Search&& search)
{
    OfficeHits hits;
    try {
        // This sink keeps every hit it is given, so an exception part way still returns the hits
        // pushed before it.
        search(OfficeHitSink{[&hits](OfficeHit&& hit) {
            hits.push_back(std::move(hit));
            return true;
        }, {}});
    } catch (...) {
    }
    return hits;
}

// Builds lines of location, tab and text, with empty cells left out, and gives the text only when
// the whole workbook was read.
std::optional<QString> extract_cells(CellReader read, const QString& path, qint64 max_chars)
{
    try {
        QString out;
        bool first = true;
        bool over = false;
        const office::ReadStatus st =
            read(path, [&](const QString& sheet, int row, int col, const CellValue& value) {
                const QString text = cell_text(value);
                if (text.isEmpty())
                    return true;
                if (!first)
                    out += QLatin1Char('\n');
                first = false;
                append_location(out, sheet, row, col);
                out += QLatin1Char('\t');
                out += text;
                // Over the cap, the read stops and the whole text is dropped: with max_chars 10, a
                // text that reaches 11 characters gives nullopt.
                over = out.size() > max_chars;
                return !over;
            });
        if (st != office::ReadStatus::Done || over)
            return std::nullopt;  // never a partial text
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

// Only the bytes of A-Z are folded: the search is over raw bytes in several
// encodings, where no wider case mapping is meaningful.
void ascii_lower(QByteArray& bytes)
{
    char* p = bytes.data();
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] >= 'A' && p[i] <= 'Z')
            p[i] = static_cast<char>(p[i] + ('a' - 'A'));
    }
}

}  // namespace

// These only report whether each reader can be used; the searches and extractors check the same
// again.
bool have_xlsx_reader()
{
    return office::xlsx_reader_available();
}

bool have_xls_reader()
{
    return office::xls_reader_available();
}

bool have_docx_reader()
{
    return office::docx_reader_available();
}

bool have_doc_reader()
{
    return office::doc_reader_available();
}

QString _xls_col_letter(int index)
{
    // Same bijective base 26 as append_location, built by prepending: 0 gives A, 25 gives Z, 26
    // gives AA.
    if (index < 0)
        return QString();
    QString out;
    long long n = static_cast<long long>(index) + 1;
    while (n > 0) {
        --n;
        out.prepend(QChar(static_cast<char16_t>(u'A' + n % 26)));
        n /= 26;
    }
    return out;
}

bool _office_text_match(const std::optional<QString>& text, const QString& grep_str, bool use_regex)
{
    try {
        // An absent or empty text never matches, and any exception counts as no match.
        if (!text || text->isEmpty())
            return false;
        const OfficeMatcher m(grep_str, use_regex);
        return text_matches(m, *text);
    } catch (...) {
        return false;
    }
}

// Searches a text in the form extract_cells writes (location, tab, cell text on each line), giving
// hits as a search of the file would.
void _grep_cell_cache(const std::optional<QString>& stored, const QString& grep_str, bool use_regex,
                      const QString& tag, const OfficeHitSink& sink)
{
    try {
        // An absent or empty stored text gives no hits and needs no matcher.
        if (!stored || stored->isEmpty())
            return;
        const OfficeMatcher m(grep_str, use_regex);
        if (!can_match(m))
            return;
        const QStringView all(*stored);
        bool stopped = false;
        // Line by line, without a list of every line first: a stored text of
        // millions of cells needs no memory of its size beside it.
        for_each_line16(all, [&](qint64, qsizetype start, qsizetype length) {
            // stop_requested is asked until it first says yes; after that, stopped alone
            // short-circuits.
            if (stopped || (stopped = sink.stop_requested()))
                return;  // the lines left are only walked over
            const QStringView line = all.mid(start, length);
            const qsizetype tab = line.indexOf(QLatin1Char('\t'));
            // Lines with no tab are skipped; the first tab ends the location, so a cell text may
            // itself hold tabs.
            if (tab < 0)
                return;
            const QStringView text = line.mid(tab + 1);
            if (text_matches(m, text))
                stopped = !sink.take(OfficeHit{tag, line.left(tab).toString(), text.toString()});
        });
    } catch (...) {
    }
}

// The list form: every hit of the sink form, collected.
OfficeHits _grep_cell_cache(const std::optional<QString>& stored, const QString& grep_str, bool use_regex,
                            const QString& tag)
{
    return collect_hits([&](const OfficeHitSink& sink) { _grep_cell_cache(stored, grep_str, use_regex, tag, sink); });
}

void _grep_presence_cache(const std::optional<QString>& stored, const QString& grep_str, bool use_regex,
                          const QString& tag, const OfficeHitSink& sink)
{
    try {
        // One presence hit when the stored text matches anywhere, none otherwise.
        if (_office_text_match(stored, grep_str, use_regex))
            sink.take(presence_hit(tag));
    } catch (...) {
    }
}

OfficeHits _grep_presence_cache(const std::optional<QString>& stored, const QString& grep_str, bool use_regex,
                                const QString& tag)
{
    return collect_hits(
        [&](const OfficeHitSink& sink) { _grep_presence_cache(stored, grep_str, use_regex, tag, sink); });
}

void grep_xlsx(const QString& path, const QString& grep_str, bool use_regex, const OfficeHitSink& sink)
{
    // Without the reader library no hits are given.
    if (office::xlsx_reader_available())
        grep_cells(&office::read_xlsx_cells, QStringLiteral("xlsx"), path, grep_str, use_regex, sink);
}

void grep_xls(const QString& path, const QString& grep_str, bool use_regex, const OfficeHitSink& sink)
{
    if (office::xls_reader_available())
        grep_cells(&office::read_xls_cells, QStringLiteral("xls"), path, grep_str, use_regex, sink);
}

namespace {

// The Word searches: presence only, so they stop at the first match.
bool docx_contains(const QString& path, const QString& grep_str, bool use_regex, const OfficeHitSink& sink)
{
    if (!office::docx_reader_available())
        return false;
    const OfficeMatcher m(grep_str, use_regex);
    if (!can_match(m))
        return false;
    bool found = false;
    // Stops at the first paragraph or cell that matches.
    office::read_docx_texts(path, [&](office::DocxPart, const QString& text) {
        if (sink.stop_requested())
            return false;
        // found is overwritten for each text, but the walk stops once it is true; a stop request
        // leaves it as it was.
        found = text_matches(m, text);
        return !found;
    });
    return found;
}

// Unlike docx_contains, it cannot stop for the sink: the stream is read whole before any match.
bool doc_contains(const QString& path, const QString& grep_str, bool use_regex)
{
    if (!office::doc_reader_available())
        return false;
    const OfficeMatcher m(grep_str, use_regex);
    if (!can_match(m))
        return false;
    std::optional<QByteArray> stream = office::read_word_document_stream(path);
    if (!stream)
        return false;
    // Patterns need text: the stream is decoded whole in each encoding in turn, and any decoding
    // that matches is enough.
    if (use_regex) {
        for (const QString& enc : _DOC_TRY_ENCODINGS) {
            if (m.matches_any(decode_replace(*stream, enc)))
                return true;
        }
        return false;
    }
    // The plain search stays in bytes: the stream and each encoded needle get the same A-Z
    // folding, so ABC also finds abc.
    ascii_lower(*stream);
    for (const QString& enc : _DOC_TRY_ENCODINGS) {
        QByteArray needle;
        try {
            needle = encode_strict(grep_str, enc);
        } catch (const CodecError&) {
            continue;  // a character this encoding lacks
        }
        ascii_lower(needle);
        // An empty needle is skipped, so an empty search text finds nothing.
        if (!needle.isEmpty() && QByteArrayView(*stream).indexOf(QByteArrayView(needle)) >= 0)
            return true;
    }
    return false;
}

}  // namespace

void grep_docx(const QString& path, const QString& grep_str, bool use_regex, const OfficeHitSink& sink)
{
    try {
        // At most one hit per file, as docx_contains stops at the first match.
        if (docx_contains(path, grep_str, use_regex, sink))
            sink.take(presence_hit(QStringLiteral("docx")));
    } catch (...) {
    }
}

void grep_doc(const QString& path, const QString& grep_str, bool use_regex, const OfficeHitSink& sink)
{
    try {
        if (doc_contains(path, grep_str, use_regex))
            sink.take(presence_hit(QStringLiteral("doc")));
    } catch (...) {
    }
}

// The list forms of the four searches wrap the sink forms in collect_hits.
OfficeHits grep_xlsx(const QString& path, const QString& grep_str, bool use_regex)
{
    return collect_hits([&](const OfficeHitSink& sink) { grep_xlsx(path, grep_str, use_regex, sink); });
}

OfficeHits grep_xls(const QString& path, const QString& grep_str, bool use_regex)
{
    return collect_hits([&](const OfficeHitSink& sink) { grep_xls(path, grep_str, use_regex, sink); });
}

OfficeHits grep_docx(const QString& path, const QString& grep_str, bool use_regex)
{
    return collect_hits([&](const OfficeHitSink& sink) { grep_docx(path, grep_str, use_regex, sink); });
}

OfficeHits grep_doc(const QString& path, const QString& grep_str, bool use_regex)
{
    return collect_hits([&](const OfficeHitSink& sink) { grep_doc(path, grep_str, use_regex, sink); });
}

namespace {

std::optional<QString> extract_docx_capped(const QString& path, qint64 max_chars)
{
    try {
        if (!office::docx_reader_available())
            return std::nullopt;
        QStringList paragraphs;
        QStringList cells;
        qint64 total = 0;
        bool over = false;
        const office::ReadStatus st = office::read_docx_texts(path, [&](office::DocxPart part, const QString& text) {
            if (!text.isEmpty()) {
                (part == office::DocxPart::Paragraph ? paragraphs : cells).append(text);
                // Each text counts one more for the line break that join adds; the last text's
                // extra is why the test allows max_chars + 1. With max_chars 5, ab and cd total 6
                // and join to 5 characters.
                total += text.size() + 1;
            }
            over = total > max_chars + 1;
            return !over;
        });
        if (st != office::ReadStatus::Done || over)
            return std::nullopt;
        // All paragraphs come before all table cells in the result, whatever their order in the
        // file.
        paragraphs += cells;
        return paragraphs.join(QLatin1Char('\n'));
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QString> extract_doc_capped(const QString& path, qint64 max_chars)
{
    try {
        if (!office::doc_reader_available())
            return std::nullopt;
        const std::optional<QByteArray> stream = office::read_word_document_stream(path);
        // Checked before decoding, so no oversized decoding is made.
        if (!stream || stream->size() > max_chars)
            return std::nullopt;  // each decoding alone is nearly as long
        QStringList parts;
        qint64 total = 0;
        for (const QString& enc : _DOC_TRY_ENCODINGS) {
            parts.append(decode_replace(*stream, enc));
            total += parts.last().size() + 1;
            // The same +1 allowance as for .docx: the three decodings join to total - 1
            // characters.
            if (total > max_chars + 1)
                return std::nullopt;
        }
        return parts.join(QLatin1Char('\n'));
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<QString> _extract_capped(const QString& ext, const QString& path, qint64 max_chars)
{
    // An unknown extension and a missing reader both give nullopt, as a failed read does.
    if (ext == QLatin1String("xlsx"))
        return office::xlsx_reader_available() ? extract_cells(&office::read_xlsx_cells, path, max_chars)
                                               : std::nullopt;
    if (ext == QLatin1String("xls"))
        return office::xls_reader_available() ? extract_cells(&office::read_xls_cells, path, max_chars)
                                              : std::nullopt;
    if (ext == QLatin1String("docx"))
        return extract_docx_capped(path, max_chars);
    if (ext == QLatin1String("doc"))
        return extract_doc_capped(path, max_chars);
    return std::nullopt;
}

std::optional<QString> extract_xlsx_content(const QString& path)
{
    // Each extractor is _extract_capped with the shared cap OFFICE_TEXT_CAP_CHARS.
    return _extract_capped(QStringLiteral("xlsx"), path, OFFICE_TEXT_CAP_CHARS);
}

std::optional<QString> extract_xls_content(const QString& path)
{
    return _extract_capped(QStringLiteral("xls"), path, OFFICE_TEXT_CAP_CHARS);
}

std::optional<QString> extract_docx_content(const QString& path)
{
    return _extract_capped(QStringLiteral("docx"), path, OFFICE_TEXT_CAP_CHARS);
}

std::optional<QString> extract_doc_content(const QString& path)
{
    return _extract_capped(QStringLiteral("doc"), path, OFFICE_TEXT_CAP_CHARS);
}

}  // namespace trawlex
