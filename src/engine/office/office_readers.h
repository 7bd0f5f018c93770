#pragma once
// The small reader interfaces that the Office searches and extractions use.
// Each reader is compiled against its library when the build found it and
// otherwise reports itself absent; nothing here throws except std::bad_alloc,
// which the public functions of office_docs catch.

#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include "engine/office/office_cell.h"

#ifdef TRAWLEX_HAVE_LIBZIP
struct zip;
struct zip_file;
#endif

namespace trawlex {

namespace office {

// How a visit over a file ended.
enum class ReadStatus {
    Done,        // every part was visited (or the visitor asked to stop)
    OpenFailed,  // the file could not be opened as this format; nothing visited
    Failed,      // the file broke part way; what was visited before stands
};

// One workbook cell with a value. row and col count from 0.
// Return false from the visitor to stop the visit (status stays Done).
using CellVisitor = std::function<bool(const QString& sheet, int row, int col, const CellValue& value)>;

// Spreadsheet number formats: whether a format id of the built-in table, or
// a format code, shows a date or time (elapsed-time codes such as [h]:mm do
// not: they show durations, which stay numbers).
bool is_date_builtin(int id);
bool is_date_format(const QString& code);
// A serial day number in the 1900 or 1904 date system as a date-time, or
// nullopt when it is no date (negative, past 9999).
std::optional<CellDateTime> serial_to_datetime(double serial, bool date1904);

// .xlsx through libzip and a streaming XML reader.
bool xlsx_reader_available();
ReadStatus read_xlsx_cells(const QString& path, const CellVisitor& visit);
// The same through QXmlStreamReader alone: the reference that the fast
// scanner of the large parts is tested against.
ReadStatus read_xlsx_cells_qxml(const QString& path, const CellVisitor& visit);
// Part of one sheet, as a preview wants it: the cells of that sheet from
// first_row (from 0) on. The cells above are passed over without making
// their values, and other sheets are not read at all.
struct SheetRows {
    QString sheet;
    int first_row = 0;
};
ReadStatus read_xlsx_rows(const QString& path, const SheetRows& from, const CellVisitor& visit);

// .xls through FreeXL.
bool xls_reader_available();
ReadStatus read_xls_cells(const QString& path, const CellVisitor& visit);

// .docx: body paragraphs and table cells, each with its text, in document
// order (a paragraph is reported when it ends, a table's cells as they end).
enum class DocxPart { Paragraph, TableCell };
using DocxVisitor = std::function<bool(DocxPart part, const QString& text)>;
bool docx_reader_available();
ReadStatus read_docx_texts(const QString& path, const DocxVisitor& visit);

// A stream of an OLE2 compound file's root, the first of the names found,
// read whole; nullopt when the file is not a compound file, has none of the
// streams, the stream is larger than max_bytes, or it cannot be read.
bool compound_reader_available();
std::optional<QByteArray> read_compound_stream(const QString& path, const QStringList& names, qint64 max_bytes);

// .doc: the whole "WordDocument" stream of an OLE2 compound file; nullopt when
// the file is not a compound file, has no such stream, or cannot be read.
bool doc_reader_available();
std::optional<QByteArray> read_word_document_stream(const QString& path);

// Shared by the zip readers: the most bytes read from one zip entry. Larger
// entries are treated as a damaged (or hostile) file.
constexpr qint64 MAX_ENTRY_BYTES = qint64(1) << 30;
// The bytes read from a zip entry at a time by either XML reader.
constexpr qint64 XML_CHUNK_BYTES = 256 * 1024;
// The most bytes read from a "WordDocument" stream.
constexpr qint64 MAX_DOC_STREAM_BYTES = qint64(256) << 20;
// The most bytes read from a .xls "Workbook" stream for formula results.
constexpr qint64 MAX_XLS_STREAM_BYTES = qint64(512) << 20;

#ifdef TRAWLEX_HAVE_LIBZIP
// Shared by the .xlsx and .docx readers: an Office Open XML package read with
// libzip, and one of its XML parts fed to QXmlStreamReader in chunks.
struct OpcRelationship {
    QString id;
    QString type;    // full relationship type URI
    QString target;  // resolved part name, without a leading "/"
};

class ZipPackage {
public:
    ZipPackage() = default;
    ZipPackage(const ZipPackage&) = delete;
    ZipPackage& operator=(const ZipPackage&) = delete;
    ~ZipPackage();

    bool open(const QString& path);  // false: not a readable zip archive
    // Entry index of a part name (exact, then ignoring case), or -1.
    qint64 locate(const QString& part) const;
    // The relationships of a part (".rels" beside it); empty when it has none.
    // nullopt when the relationship part exists but cannot be read.
    std::optional<std::vector<OpcRelationship>> relationships(const QString& part) const;
    // The main document part named by the package relationships, or fallback.
    QString main_part(const QString& fallback) const;

    ::zip* handle() const { return zip_; }

private:
    ::zip* zip_ = nullptr;
};

// Resolves a relationship target against the part that holds it.
QString resolve_part_name(const QString& source_part, const QString& target);

class XmlPart {
public:
    XmlPart(const ZipPackage& package, qint64 index);
    XmlPart(const XmlPart&) = delete;
    XmlPart& operator=(const XmlPart&) = delete;
    ~XmlPart();

    // Advances to the next token; false at the end of the document or on a
    // failure (then failed() tells which).
    bool next();
    bool failed() const { return failed_; }
    QXmlStreamReader& xml() { return xml_; }

private:
    bool feed();

    ::zip_file* file_ = nullptr;
    QXmlStreamReader xml_;
    QByteArray buffer_;
    qint64 total_ = 0;
    bool eof_ = false;
    bool failed_ = false;
};
#endif

}  // namespace office

}  // namespace trawlex
