#pragma once
// Searches and text extraction of Excel and Word files. No function here throws.

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

namespace trawlex {

struct OfficeHit {
    QString charset;
    QString line_no;
    QString content;
};
using OfficeHits = std::vector<OfficeHit>;

using OfficeGrepFn = OfficeHits (*)(const QString& path, const QString& grep_str, bool use_regex);

// Takes the hits of one search one at a time, as they are found, so that a
// file with millions of matching cells costs the memory of one hit, not of
// all of them. Neither function may throw: the searches catch everything.
struct OfficeHitSink {
    // Takes one hit; false stops the search there.
    std::function<bool(OfficeHit&& hit)> take;
    // Asked before each cell, stored line or paragraph when set (a .doc
    // stream is searched in one piece): true stops the search, so that a
    // cancelled grep also leaves a huge file without hits.
    std::function<bool()> stop;

    bool stop_requested() const { return stop && stop(); }
};
using OfficeGrepSinkFn = void (*)(const QString& path, const QString& grep_str, bool use_regex,
                                  const OfficeHitSink& sink);
using OfficeExtractFn = std::optional<QString> (*)(const QString& path);

extern const QStringList OFFICE_EXTS;                          // doc, xls, docx, xlsx
extern const std::map<QString, OfficeGrepFn> OFFICE_GREPPERS;     // all four keys, always
extern const std::map<QString, OfficeGrepSinkFn> OFFICE_GREP_SINKS;  // the same, hit by hit
extern const std::map<QString, OfficeExtractFn> OFFICE_EXTRACTORS;
extern const QStringList _DOC_TRY_ENCODINGS;                   // utf-16-le, cp932, cp1252

OfficeHits grep_xlsx(const QString& path, const QString& grep_str, bool use_regex);
OfficeHits grep_xls(const QString& path, const QString& grep_str, bool use_regex);
OfficeHits grep_docx(const QString& path, const QString& grep_str, bool use_regex);
OfficeHits grep_doc(const QString& path, const QString& grep_str, bool use_regex);

// The same searches handing each hit to sink, in the same order, with the
// same records; a failure part way ends the search after the hits given.
void grep_xlsx(const QString& path, const QString& grep_str, bool use_regex, const OfficeHitSink& sink);
void grep_xls(const QString& path, const QString& grep_str, bool use_regex, const OfficeHitSink& sink);
void grep_docx(const QString& path, const QString& grep_str, bool use_regex, const OfficeHitSink& sink);
void grep_doc(const QString& path, const QString& grep_str, bool use_regex, const OfficeHitSink& sink);

// The longest text an extraction gives, in UTF-16 code units: as UTF-8 at
// most 900,000,000 bytes, within what one FileList row can hold. An archive
// that expands past it (millions of cells, a huge shared string) stops being
// read there, and its extraction gives null, as for a file over the import
// limit, instead of holding gigabytes of text first.
constexpr qint64 OFFICE_TEXT_CAP_CHARS = 300'000'000;

std::optional<QString> extract_xlsx_content(const QString& path);
std::optional<QString> extract_xls_content(const QString& path);
std::optional<QString> extract_docx_content(const QString& path);
std::optional<QString> extract_doc_content(const QString& path);

// The extraction of the given extension with a cap of max_chars (the
// extractors above pass OFFICE_TEXT_CAP_CHARS); null for an unknown extension.
std::optional<QString> _extract_capped(const QString& ext, const QString& path, qint64 max_chars);

OfficeHits _grep_cell_cache(const std::optional<QString>& stored, const QString& grep_str,
                            bool use_regex, const QString& tag);
OfficeHits _grep_presence_cache(const std::optional<QString>& stored, const QString& grep_str,
                                bool use_regex, const QString& tag);
void _grep_cell_cache(const std::optional<QString>& stored, const QString& grep_str, bool use_regex,
                      const QString& tag, const OfficeHitSink& sink);
void _grep_presence_cache(const std::optional<QString>& stored, const QString& grep_str, bool use_regex,
                          const QString& tag, const OfficeHitSink& sink);
bool _office_text_match(const std::optional<QString>& text, const QString& grep_str, bool use_regex);
QString _xls_col_letter(int index);

// Which readers this build has.
bool have_xlsx_reader();
bool have_xls_reader();
bool have_docx_reader();
bool have_doc_reader();

}  // namespace trawlex
