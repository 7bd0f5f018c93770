// Office searches and extractions: the fixture workbooks and documents,
// small packages built here for the reader's corner cases, and the searches
// over stored text.

#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "engine/office/office_cell.h"
#include "engine/office/office_docs.h"
#include "engine/search/matching.h"
#include "test_support.h"

#ifdef TRAWLEX_HAVE_LIBZIP
#include <zip.h>

using namespace trawlex;
using namespace trawlex::testing;
#endif

namespace {

using Parts = std::map<QString, QByteArray>;

// "loc=content" per hit, joined by "|", for compact expectations.
QString hits_text(const OfficeHits& hits, const QString& charset)
{
    QStringList out;
    for (const OfficeHit& h : hits) {
        // A hit whose charset differs from the one the caller expects adds an extra "charset:"
        // entry in front of it, so a wrong charset makes the whole string differ and the
        // comparison fails.
        if (h.charset != charset)
            out << QStringLiteral("charset:") + h.charset;
        // The location comes from line_no: a "Sheet:Cell" reference for workbooks, or the format
        // name itself for Word files, as the expectations below show.
        out << h.line_no + QLatin1Char('=') + h.content;
    }
    // No hits give the empty string, which is how the expectations below say "nothing found".
    return out.join(QLatin1Char('|'));
}

#ifdef TRAWLEX_HAVE_LIBZIP
// Writes a zip package holding the given parts.
void write_zip(const QString& path, const Parts& parts)
{
    int err = 0;
    // ZIP_TRUNCATE empties a file already at the path, so a path reused within one test starts
    // from an empty archive. QVERIFY and QCOMPARE return from this void helper on failure, and the
    // test then reports that failure.
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    QVERIFY(z);
    for (const auto& [name, data] : parts) {
        // libzip frees the copy when the archive is written.
        void* copy = std::malloc(static_cast<size_t>(data.size()) + 1);
        std::memcpy(copy, data.constData(), static_cast<size_t>(data.size()));
        // The final 1 hands the buffer to libzip, which frees it; on success the caller must not
        // free it.
        zip_source_t* src = zip_source_buffer(z, copy, static_cast<zip_uint64_t>(data.size()), 1);
        QVERIFY(src);
        // Parts is a std::map, so names are unique and sorted, and each is added once.
        // ZIP_FL_OVERWRITE only matters if a name were repeated.
        QVERIFY(zip_file_add(z, name.toUtf8().constData(), src, ZIP_FL_OVERWRITE) >= 0);
    }
    // The archive is only written to disk here; a non-zero result means the package on disk cannot
    // be relied on.
    QCOMPARE(zip_close(z), 0);
}

// Prefixes a part body with the UTF-8 XML declaration that every generated part carries.
QByteArray xml(const QByteArray& body)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + body;
}

// Default SpreadsheetML namespace plus the "r" prefix that the workbook's r:id attributes need.
const char* const NS_MAIN = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
// Relationship type prefix; the helpers append "worksheet", "chartsheet", "sharedStrings" or
// "styles" to it.
const char* const REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// A workbook package around the given sheet XML bodies (sheetData content).
Parts workbook_parts(const QList<QPair<QString, QByteArray>>& sheets, const QByteArray& shared,
                     const QByteArray& styles, bool date1904)
{
    Parts p;
    // The package-level relationship that names xl/workbook.xml as the main document; a reader
    // starts from here.
    p[QStringLiteral("_rels/.rels")] = xml(
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    QByteArray wb = QByteArray("<workbook ") + NS_MAIN + ">";
    // The 1904 date system is switched on only through this flag; without it the reader must use
    // the 1900 system.
    if (date1904)
        wb += "<workbookPr date1904=\"1\"/>";
    wb += "<sheets>";
    QByteArray rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    // Relationships listed in reverse, and with an absolute target: the
    // workbook's <sheets> order rules, and targets resolve either way.
    for (qsizetype i = sheets.size() - 1; i >= 0; --i) {
        // Ids and file numbers are 1-based, so sheet i binds to rId(i+1) and
        // xl/worksheets/sheet(i+1).xml.
        const QByteArray n = QByteArray::number(i + 1);
        // Only the first sheet uses a package-absolute target. The others are relative to the xl/
        // folder that holds workbook.xml, so both resolution paths are exercised.
        const QByteArray target = i == 0 ? "/xl/worksheets/sheet1.xml" : "worksheets/sheet" + n + ".xml";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + REL + "worksheet\" Target=\"" + target + "\"/>";
    }
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        // Sheet names go into the attribute unescaped, so a name passed here must not contain
        // quotes, ampersands or angle brackets.
        wb += "<sheet name=\"" + sheets[i].first.toUtf8() + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        // Each caller body is the inside of sheetData, so callers pass only row elements.
        p[QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1)] =
            xml((QByteArray("<worksheet ") + NS_MAIN + "><sheetData>" + sheets[i].second + "</sheetData></worksheet>"));
    }
    // A chart sheet holds no cells and is not listed.
    wb += "<sheet name=\"Chart\" sheetId=\"99\" r:id=\"rId99\"/>";
    // This relationship's type is chartsheet, so a reader that follows types rather than names has
    // to pass it over.
    rels += "<Relationship Id=\"rId99\" Type=\"" + QByteArray(REL) + "chartsheet\" Target=\"chartsheets/sheet1.xml\"/>";
    wb += "</sheets></workbook>";
    // The shared-strings and styles parts are always written and related, even for empty bodies,
    // which then give an sst or styleSheet element with no children.
    rels += "<Relationship Id=\"rIdS\" Type=\"" + QByteArray(REL) + "sharedStrings\" Target=\"sharedStrings.xml\"/>";
    rels += "<Relationship Id=\"rIdT\" Type=\"" + QByteArray(REL) + "styles\" Target=\"styles.xml\"/>";
    rels += "</Relationships>";
    p[QStringLiteral("xl/workbook.xml")] = xml(wb);
    p[QStringLiteral("xl/_rels/workbook.xml.rels")] = xml(rels);
    p[QStringLiteral("xl/sharedStrings.xml")] =
        xml((QByteArray("<sst ") + NS_MAIN + ">" + shared + "</sst>"));
    p[QStringLiteral("xl/styles.xml")] =
        xml((QByteArray("<styleSheet ") + NS_MAIN + ">" + styles + "</styleSheet>"));
    return p;
}
#endif

// A minimal OLE2 compound file (version 3, 512-byte sectors) whose root holds
// one stream. Streams of 4096 bytes or more live in ordinary sectors, so the
// data is padded with NULs up to that size.
QByteArray make_compound_file(const QString& stream_name, QByteArray data)
{
    // Example: a 12-byte stream becomes exactly 4096 bytes, which is not below the cutoff at 0x38,
    // so it stays out of the mini stream.
    if (data.size() < 4096)
        data.append(QByteArray(4096 - data.size(), '\0'));
    // Rounds up to whole 512-byte sectors: 4096 bytes give 8 sectors, and 4097 would give 9.
    const quint32 data_sectors = static_cast<quint32>((data.size() + 511) / 512);
    // Little-endian writers into an existing buffer; they never grow it, so every offset must
    // already lie inside.
    auto put32 = [](QByteArray& b, int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto put16 = [](QByteArray& b, int at, quint16 v) {
        b[at] = static_cast<char>(v & 0xFF);
        b[at + 1] = static_cast<char>(v >> 8);
    };
    // Standard compound-file markers: end of a sector chain, an unused sector, and "no sibling or
    // child" in a directory entry.
    const quint32 END = 0xFFFFFFFE, FREE = 0xFFFFFFFF, NOSTREAM = 0xFFFFFFFF;

    QByteArray header(512, '\0');
    const unsigned char sig[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    for (int i = 0; i < 8; ++i)
        header[i] = static_cast<char>(sig[i]);
    put16(header, 0x18, 0x003E);
    // Major version 3, which goes with the 512-byte sectors set at 0x1E.
    put16(header, 0x1A, 0x0003);
    put16(header, 0x1C, 0xFFFE);
    // Sector shift 9 gives 2^9 = 512-byte sectors; the mini sector shift of 6 gives 64 bytes.
    put16(header, 0x1E, 9);
    put16(header, 0x20, 6);
    put32(header, 0x2C, 1);      // one FAT sector
    put32(header, 0x30, 1);      // directory at sector 1
    put32(header, 0x38, 4096);   // mini stream cutoff
    put32(header, 0x3C, END);    // no mini FAT
    put32(header, 0x44, END);    // no DIFAT sectors
    put32(header, 0x4C, 0);      // the FAT is sector 0
    // The header's DIFAT array has 109 slots. Only the first points at a FAT sector, so the rest
    // are marked free.
    for (int i = 1; i < 109; ++i)
        put32(header, 0x4C + 4 * i, FREE);

    // One FAT sector holds 128 entries. Sectors 0 and 1 are the FAT and the directory, so the data
    // may use at most 126 sectors, that is 64,512 bytes.
    QByteArray fat(512, '\0');
    for (int i = 0; i < 128; ++i)
        put32(fat, 4 * i, FREE);
    put32(fat, 0, 0xFFFFFFFD);  // the FAT sector itself
    put32(fat, 4, END);         // the directory
    for (quint32 s = 0; s < data_sectors; ++s)
        put32(fat, static_cast<int>(4 * (2 + s)), s + 1 == data_sectors ? END : 3 + s);

    // The directory sector holds four 128-byte entries: the root, the stream, and two unused ones.
    QByteArray dir(512, '\0');
    // Each entry gets a UTF-16LE name (at most 31 characters fit the 64-byte field) and a byte
    // length that counts the terminating NUL. It also gets a type, a colour byte, no siblings, a
    // child, a start sector and a size.
    auto entry = [&](int index, const QString& name, int type, quint32 child, quint32 start, quint32 size) {
        const int at = index * 128;
        for (qsizetype i = 0; i < name.size(); ++i)
            put16(dir, at + static_cast<int>(2 * i), name[i].unicode());
        // Example: "Root Entry" has 10 characters, so 2 × 11 = 22 bytes; empty entries get length
        // 0.
        put16(dir, at + 0x40, static_cast<quint16>(name.isEmpty() ? 0 : 2 * (name.size() + 1)));
        dir[at + 0x42] = static_cast<char>(type);
        dir[at + 0x43] = 1;
        put32(dir, at + 0x44, NOSTREAM);
        put32(dir, at + 0x48, NOSTREAM);
        put32(dir, at + 0x4C, child);
        put32(dir, at + 0x74, start);
        put32(dir, at + 0x78, size);
    };
    // Type 5 is the root storage. Its child is entry 1, and its start is END because there is no
    // mini stream.
    entry(0, QStringLiteral("Root Entry"), 5, 1, END, 0);
    // Type 2 is a stream starting at file sector 2, right after the directory. Its size is the
    // padded length, so it is never below the 4096 cutoff.
    entry(1, stream_name, 2, NOSTREAM, 2, static_cast<quint32>(data.size()));
    // Type 0 marks the two unused entries that fill the sector.
    entry(2, QString(), 0, NOSTREAM, 0, 0);
    entry(3, QString(), 0, NOSTREAM, 0, 0);

    // Pads the data to a whole number of sectors; already-padded 4096-byte data stays unchanged.
    data.append(QByteArray(static_cast<qsizetype>(data_sectors) * 512 - data.size(), '\0'));
    // The file layout is header, FAT (sector 0), directory (sector 1), then the stream from sector
    // 2.
    return header + fat + dir + data;
}

QByteArray utf16le(const QString& s)
{
    // Returns the string's UTF-16 code units as stored in memory, two bytes per unit, with no
    // terminator.
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

}  // namespace

// Qt Test data-driven slots: each name_data slot fills the rows that the slot of the same name
// fetches, and Qt runs the test slot once per row.
class TestOffice : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void col_letter_data();
    void col_letter();
    void cell_text_conversion_data();
    void cell_text_conversion();
    void tables_data();
    void tables();

    void xlsx_search_data();
    void xlsx_search();
    void xls_search_data();
    void xls_search();
    void workbook_extraction();
    void xls_formula_results();
    void xls_date_systems_data();
    void xls_date_systems();

    void cell_cache_search_data();
    void cell_cache_search();
    void undecided_cells_are_counted();

    void xlsx_value_kinds();
    void xlsx_broken_part_way();
    void hits_one_at_a_time();

    void docx_search_data();
    void docx_search();
    void docx_extraction_and_presence_cache();

    void doc_search_data();
    void doc_search();
    void doc_extraction();

    void damaged_files_data();
    void damaged_files();
};

// ---- conversions and tables ---------------------------------------------------------------

void TestOffice::col_letter_data()
{
    // Indexes are 0-based, and letters follow bijective base 26: 25 is Z, 26 rolls over to AA, 701
    // = 26 × 27 − 1 is ZZ, and 16383 is XFD, the last worksheet column.
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("letters");
    QTest::newRow("0") << 0 << "A";
    QTest::newRow("25") << 25 << "Z";
    QTest::newRow("26") << 26 << "AA";
    QTest::newRow("27") << 27 << "AB";
    QTest::newRow("701") << 701 << "ZZ";
    QTest::newRow("702") << 702 << "AAA";
    QTest::newRow("16383") << 16383 << "XFD";
}

void TestOffice::col_letter()
{
    QFETCH(int, index);
    QFETCH(QString, letters);
    // Compares the converter directly, without any file, so a wrong letter here shows up in every
    // cell location below.
    QCOMPARE(_xls_col_letter(index), letters);
}

void TestOffice::cell_text_conversion_data()
{
    QTest::addColumn<int>("row");  // index into the values below
    QTest::addColumn<QString>("text");
    // Text passes through unchanged, including tabs and newlines inside the value.
    QTest::newRow("text") << 0 << "a\tb\nc";
    QTest::newRow("int") << 1 << "42";
    QTest::newRow("negative int") << 2 << "-7";
    QTest::newRow("zero") << 3 << "0";
    QTest::newRow("fraction") << 4 << "42.5";
    // A whole-valued double keeps ".0", so a double 5.0 and an integer 5 render differently.
    QTest::newRow("whole double") << 5 << "5.0";
    // Large doubles switch to exponent form, while small ones such as 0.0001 stay in plain
    // decimal.
    QTest::newRow("big double") << 6 << "1e+16";
    QTest::newRow("small double") << 7 << "0.0001";
    QTest::newRow("true") << 8 << "True";
    QTest::newRow("false") << 9 << "False";
    QTest::newRow("date-time") << 10 << "2024-05-01 09:03:07";
    // The year is padded to four digits, and the last CellDateTime field (500) appears as
    // six-digit microseconds.
    QTest::newRow("microseconds") << 11 << "0987-12-03 00:00:00.000500";
    QTest::newRow("no value") << 12 << "";
}

void TestOffice::cell_text_conversion()
{
    QFETCH(int, row);
    QFETCH(QString, text);
    // The array order must match the row indexes in cell_text_conversion_data; std::monostate is a
    // cell without a value and renders as the empty string.
    const CellValue values[] = {
        QStringLiteral("a\tb\nc"), 42LL, -7LL, 0LL, 42.5, 5.0, 1e16, 0.0001, true, false,
        CellDateTime{2024, 5, 1, 9, 3, 7, 0}, CellDateTime{987, 12, 3, 0, 0, 0, 500}, std::monostate{},
    };
    QCOMPARE(cell_text(values[row]), text);
}

void TestOffice::tables_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("hit");  // of a search for "世界"
    QTest::newRow("xlsx") << "book.xlsx" << "Sheet1:A1=Hello 世界|Data:AB10=世界のセル";
    QTest::newRow("xls") << "book.xls" << "Sheet1:A1=Hello 世界|Data:AB10=世界のセル";
    QTest::newRow("docx") << "doc.docx" << "docx=[docx内に一致]";
    QTest::newRow("doc") << "doc.doc" << "doc=[doc内に一致]";
}

void TestOffice::tables()
{
    // Each Office extension reaches the search and the extraction of its own
    // format (another format's reader finds nothing in the file); without its
    // reader, that format gives no hits and no text.
    QFETCH(QString, fixture);
    QFETCH(QString, hit);
    // The data tag doubles as the format key, so each row name must be an entry of OFFICE_EXTS and
    // of both lookup maps.
    const QString ext = QString::fromLatin1(QTest::currentDataTag());
    QVERIFY(OFFICE_EXTS.contains(ext));
    const QString path = fixture_path(QStringLiteral("office/") + fixture);
    const bool available = ext == QStringLiteral("xlsx")   ? have_xlsx_reader()
                           : ext == QStringLiteral("xls")  ? have_xls_reader()
                           : ext == QStringLiteral("docx") ? have_docx_reader()
                                                           : have_doc_reader();
    // The third argument chooses regex matching; false means a plain substring search.
    const OfficeHits hits = OFFICE_GREPPERS.at(ext)(path, QStringLiteral("世界"), false);
    const std::optional<QString> text = OFFICE_EXTRACTORS.at(ext)(path);
    if (available) {
        // Workbook hits are one per matching cell in sheet order, while Word formats give one
        // record per file with a fixed marker text.
        QCOMPARE(hits_text(hits, ext), hit);
        QVERIFY(text && text->contains(QStringLiteral("世界")));
    } else {
        QVERIFY(hits.empty());
        QVERIFY(!text);
    }
}

// ---- workbooks --------------------------------------------------------------------------

void TestOffice::xlsx_search_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("regex");
    QTest::addColumn<QString>("expected");
    // Plain searches ignore case: "hello" finds "Hello 世界".
    QTest::newRow("text, case") << "hello" << false << "Sheet1:A1=Hello 世界";
    QTest::newRow("japanese, two sheets") << "世界" << false << "Sheet1:A1=Hello 世界|Data:AB10=世界のセル";
    QTest::newRow("whole number") << "^5$" << true << "Sheet1:B1=5";
    QTest::newRow("fraction") << "5.5" << false << "Sheet1:C1=5.5";
    QTest::newRow("zero is a value") << "^0$" << true << "Sheet1:D1=0";
    // Hits follow document order, row by row and cell by cell. In .xlsx the double 1e16 renders as
    // the integer digits, unlike the 1e+16 that .xls gives.
    QTest::newRow("any 0, document order") << "0" << false
        << "Sheet1:D1=0|Sheet1:B2=10|Sheet1:C2=2024-05-01 09:03:07|Sheet1:B3=10000000000000000|Sheet1:C3=0.0001";
    QTest::newRow("boolean") << "true" << false << "Sheet1:E1=True";
    QTest::newRow("two-line cell") << "bar" << false << "Sheet1:A2=foo\nbar";
    QTest::newRow("formula result") << "^10$" << true << "Sheet1:B2=10";
    // Only a formula's saved result is searched, never its formula text.
    QTest::newRow("formula text never") << "b1*2" << false << "";
    QTest::newRow("date-time") << "09:03:07" << false << "Sheet1:C2=2024-05-01 09:03:07";
    QTest::newRow("tab in cell") << "tab\there" << false << "Sheet1:D2=tab\there";
    QTest::newRow("negative") << "-7" << false << "Sheet1:D3=-7";
    // An invalid regex yields no hits rather than an error.
    QTest::newRow("bad pattern") << "[" << true << "";
    QTest::newRow("no match") << "zzz" << false << "";
}

void TestOffice::xlsx_search()
{
    QFETCH(QString, search);
    QFETCH(bool, regex);
    QFETCH(QString, expected);
    const OfficeHits hits = grep_xlsx(fixture_path("office/book.xlsx"), search, regex);
    // Without the reader the search still runs and returns nothing, so every row passes with an
    // empty result.
    if (!have_xlsx_reader())
        QVERIFY(hits.empty());
    else
        QCOMPARE(hits_text(hits, "xlsx"), expected);
}

void TestOffice::xls_search_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("regex");
    QTest::addColumn<QString>("expected");
    QTest::newRow("text, case") << "HELLO" << false << "Sheet1:A1=Hello 世界";
    QTest::newRow("japanese, two sheets") << "世界" << false << "Sheet1:A1=Hello 世界|Data:AB10=世界のセル";
    QTest::newRow("whole number") << "^5$" << true << "Sheet1:B1=5";
    QTest::newRow("zero is a value") << "^0$" << true << "Sheet1:D1=0";
    QTest::newRow("two-line cell") << "bar" << false << "Sheet1:A2=foo\nbar";
    QTest::newRow("date-time") << "2024" << false << "Sheet1:C2=2024-05-01 09:03:07";
    // The alternation matches both double forms that .xls produces: exponent form for large values
    // and plain decimals for small ones.
    QTest::newRow("double forms") << "e\\+16|0001" << true << "Sheet1:B3=1e+16|Sheet1:C3=0.0001";
    QTest::newRow("negative") << "-7" << false << "Sheet1:D3=-7";
}

void TestOffice::xls_search()
{
    QFETCH(QString, search);
    QFETCH(bool, regex);
    QFETCH(QString, expected);
    const OfficeHits hits = grep_xls(fixture_path("office/book.xls"), search, regex);
    if (!have_xls_reader())
        QVERIFY(hits.empty());
    else
        QCOMPARE(hits_text(hits, "xls"), expected);
}

void TestOffice::workbook_extraction()
{
    const std::optional<QString> xlsx = extract_xlsx_content(fixture_path("office/book.xlsx"));
    if (have_xlsx_reader()) {
        QVERIFY(xlsx);
        // Extraction writes "location TAB value" per cell, joined by LF with no trailing LF; a
        // value's own newline, as in A2, stays inside it.
        QCOMPARE(*xlsx, QStringLiteral("Sheet1:A1\tHello 世界\nSheet1:B1\t5\nSheet1:C1\t5.5\nSheet1:D1\t0\n"
                                       "Sheet1:E1\tTrue\nSheet1:A2\tfoo\nbar\nSheet1:B2\t10\n"
                                       "Sheet1:C2\t2024-05-01 09:03:07\nSheet1:D2\ttab\there\n"
                                       "Sheet1:B3\t10000000000000000\nSheet1:C3\t0.0001\nSheet1:D3\t-7\n"
                                       "Data:AB10\t世界のセル"));
    } else {
        QVERIFY(!xlsx);
    }
    // The formula cells E1 (TRUE()) and B2 (=B1*2) come from the compound-file
    // pass, as saved; FreeXL alone skips them.
    const std::optional<QString> xls = extract_xls_content(fixture_path("office/book.xls"));
    if (have_xls_reader()) {
        QVERIFY(xls);
        // The E1 and B2 lines come from the compound-file pass, which is guarded by
        // have_doc_reader. B2 is a double result there, hence 10.0 rather than the 10 of the
        // .xlsx.
        const QString e1 = have_doc_reader() ? QStringLiteral("Sheet1:E1\tTrue\n") : QString();
        const QString b2 = have_doc_reader() ? QStringLiteral("Sheet1:B2\t10.0\n") : QString();
        QCOMPARE(*xls, QStringLiteral("Sheet1:A1\tHello 世界\nSheet1:B1\t5\nSheet1:C1\t5.5\nSheet1:D1\t0\n") + e1
                           + QStringLiteral("Sheet1:A2\tfoo\nbar\n") + b2
                           + QStringLiteral("Sheet1:C2\t2024-05-01 09:03:07\nSheet1:D2\ttab\there\n"
                                            "Sheet1:B3\t1e+16\nSheet1:C3\t0.0001\nSheet1:D3\t-7\nData:AB10\t世界のセル"));
    } else {
        QVERIFY(!xls);
    }
}

namespace {

QByteArray le16(int v)
{
    // Little-endian 16-bit encoder; only the low 16 bits of v are kept.
    QByteArray b(2, '\0');
    b[0] = static_cast<char>(v & 0xFF);
    b[1] = static_cast<char>((v >> 8) & 0xFF);
    return b;
}

QByteArray le32(quint32 v)
{
    // Little-endian 32-bit value built from two 16-bit halves, low half first.
    return le16(static_cast<int>(v & 0xFFFF)) + le16(static_cast<int>(v >> 16));
}

QByteArray record(int type, const QByteArray& data)
{
    // A BIFF record is a type, a 16-bit length and the data; bodies over 65,535 bytes would not
    // fit the length field.
    return le16(type) + le16(static_cast<int>(data.size())) + data;
}

QByteArray bof(int dt)
{
    // BIFF8 BOF record; dt 0x0005 opens the workbook globals and 0x0010 a worksheet, as the two
    // builders below use it.
    return record(0x0809, le16(0x0600) + le16(dt) + le16(0x0DBB) + le16(0x07CC) + le32(0) + le32(0x0006));
}

QByteArray formula(int row, int col, int xf, const QByteArray& result)
{
    // FORMULA record: row and column (0-based), XF index, the 8-byte saved result, then zeroed
    // flags and an empty parsed formula.
    return record(0x0006, le16(row) + le16(col) + le16(xf) + result + le16(0) + le32(0) + le16(0));
}

QByteArray special_result(int kind, int value)
{
    // Non-numeric results end in 0xFFFF. The first byte gives the kind: 0 text in a following
    // STRING record, 1 boolean, 2 error, 3 empty text. The third byte holds the boolean or error
    // value.
    return QByteArray(1, static_cast<char>(kind)) + QByteArray(1, '\0') + QByteArray(1, static_cast<char>(value))
        + QByteArray(3, '\0') + le16(0xFFFF);
}

QByteArray number_result(double v)
{
    quint64 bits = 0;
    std::memcpy(&bits, &v, sizeof v);
    // The double's IEEE bits, split into two little-endian 32-bit halves, low half first.
    return le32(static_cast<quint32>(bits)) + le32(static_cast<quint32>(bits >> 32));
}

// A BIFF8 workbook of one sheet whose cells are formula results and
// booleans only: what FreeXL leaves out.
QByteArray formula_workbook()
{
    // XF bodies: font 0, then the number format index (0 General, 164 the custom date format),
    // then zeroed fields.
    QByteArray xf_general = le16(0) + le16(0) + QByteArray(16, '\0');
    QByteArray xf_date = le16(0) + le16(164) + QByteArray(16, '\0');
    // The globals are BOF, code page 1200, the 1900 date system (DATEMODE 0), and custom format
    // 164 with an 8-bit, 10-character code.
    QByteArray globals = bof(0x0005) + record(0x0042, le16(1200)) + record(0x0022, le16(0))
        + record(0x041E, le16(164) + le16(10) + QByteArray(1, '\0') + "yyyy-mm-dd");
    // The sixteen General XFs take indexes 0 to 15, so the date XF appended next is index 16; the
    // cells below use 15 for plain values and 16 for dates.
    for (int i = 0; i < 16; ++i)
        globals += record(0x00E0, xf_general);
    globals += record(0x00E0, xf_date);  // xf 16
    // The option byte of 0 written after the length marks the name as 8-bit characters, so the
    // single byte F6 has to read as ö.
    const QByteArray name = "F\xF6rmeln";  // Latin-1 sheet name
    // The whole BOUNDSHEET record: 4 header bytes, then the 4-byte position, 2 option bytes, 1
    // length byte, 1 flag byte and the name. For the 7-byte name that is 19 bytes.
    const int boundsheet_size = 4 + 4 + 2 + 2 + static_cast<int>(name.size());
    // The sheet's BOF follows the BOUNDSHEET and the 4-byte EOF record, and the stream starts at
    // offset 0, so this is the sheet's absolute offset.
    const int sheet_pos = static_cast<int>(globals.size()) + boundsheet_size + 4;  // + EOF
    globals += record(0x0085, le32(static_cast<quint32>(sheet_pos)) + QByteArray(2, '\0')
                                  + QByteArray(1, static_cast<char>(name.size())) + QByteArray(1, '\0') + name);
    globals += record(0x000A, QByteArray());

    // A2: a text result split over STRING and CONTINUE, the rest in UTF-16.
    QByteArray sheet = bof(0x0010) + record(0x0200, le32(0) + le32(3) + le16(0) + le16(4) + le16(0));
    sheet += formula(0, 0, 15, special_result(2, 0x07));                 // A1 #DIV/0!
    sheet += formula(0, 1, 16, number_result(45413.5));                  // B1 date
    sheet += formula(0, 2, 15, number_result(42.0));                     // C1 42.0
    // BOOLERR at D1 with value 1 and a flag of 0, meaning a boolean rather than an error.
    sheet += record(0x0205, le16(0) + le16(3) + le16(15) + QByteArray("\x01\x00", 2));  // D1 TRUE
    sheet += formula(1, 0, 15, special_result(0, 0));                    // A2 text
    // STRING declares 9 characters but carries only the first 6 as 8-bit; the other 3 follow in
    // the CONTINUE records.
    sheet += record(0x0207, le16(9) + QByteArray(1, '\0') + "hello ");
    // Each CONTINUE begins with a flag byte of 1, so its characters are UTF-16LE. This one holds 1
    // character and the next holds 2, completing the 9.
    sheet += record(0x003C, QByteArray(1, '\x01') + QByteArray("\x16\x4e", 2));
    sheet += record(0x003C, QByteArray(1, '\x01') + QByteArray("\x4c\x75", 2) + QByteArray("!\0", 2));
    // An empty text result produces no cell at all, so B2 is absent from the expected text.
    sheet += formula(1, 1, 15, special_result(3, 0));                    // B2 empty text: no value
    sheet += formula(2, 3, 15, special_result(1, 0));                    // D3 FALSE
    sheet += record(0x000A, QByteArray());
    return globals + sheet;
}

// A BIFF8 workbook of one sheet "Dates" in the given date system, holding
// each serial under a date format twice: as a number cell in row 1 (read by
// FreeXL) and as a saved formula result in row 2 (read from the stream).
QByteArray date_workbook(bool date1904, const QList<double>& serials)
{
    // The DATEMODE value picks the system: 1 for 1904, 0 for 1900.
    QByteArray globals = bof(0x0005) + record(0x0042, le16(1200)) + record(0x0022, le16(date1904 ? 1 : 0))
        + record(0x041E, le16(164) + le16(10) + QByteArray(1, '\0') + "yyyy-mm-dd");
    for (int i = 0; i < 16; ++i)
        globals += record(0x00E0, le16(0) + le16(0) + QByteArray(16, '\0'));
    globals += record(0x00E0, le16(0) + le16(164) + QByteArray(16, '\0'));  // xf 16
    const QByteArray name = "Dates";
    const int boundsheet_size = 4 + 4 + 2 + 2 + static_cast<int>(name.size());
    const int sheet_pos = static_cast<int>(globals.size()) + boundsheet_size + 4;  // + EOF
    globals += record(0x0085, le32(static_cast<quint32>(sheet_pos)) + QByteArray(2, '\0')
                                  + QByteArray(1, static_cast<char>(name.size())) + QByteArray(1, '\0') + name);
    globals += record(0x000A, QByteArray());

    const int cols = static_cast<int>(serials.size());
    // DIMENSIONS covers rows 0 to 1 and one column per serial.
    QByteArray sheet = bof(0x0010) + record(0x0200, le32(0) + le32(2) + le16(0) + le16(cols) + le16(0));
    for (int c = 0; c < cols; ++c)
        sheet += record(0x0203, le16(0) + le16(c) + le16(16) + number_result(serials[c]));  // NUMBER
    for (int c = 0; c < cols; ++c)
        sheet += formula(1, c, 16, number_result(serials[c]));
    sheet += record(0x000A, QByteArray());
    return globals + sheet;
}

}  // namespace

void TestOffice::xls_date_systems_data()
{
    QTest::addColumn<bool>("date1904");
    QTest::addColumn<QList<double>>("serials");
    QTest::addColumn<QStringList>("dates");
    // 1900: serial 60 is the 1900-02-29 that never was; it reads as the day before.
    QTest::newRow("1900") << false << QList<double>{59, 60, 61, 45413.5}
                          << QStringList{"1900-02-28 00:00:00", "1900-02-28 00:00:00", "1900-03-01 00:00:00",
                                         "2024-05-01 12:00:00"};
    // 1904: serial 0 is 1904-01-01, and 1904 was a leap year.
    QTest::newRow("1904") << true << QList<double>{0, 59, 60, 43951.75}
                          << QStringList{"1904-01-01 00:00:00", "1904-02-29 00:00:00", "1904-03-01 00:00:00",
                                         "2024-05-01 18:00:00"};
}

void TestOffice::xls_date_systems()
{
    QFETCH(bool, date1904);
    QFETCH(QList<double>, serials);
    QFETCH(QStringList, dates);
    ScopedWorkDir dir;
    const QString path = dir.file("dates.xls");
    // The builder's stream is wrapped as the compound file's "Workbook" stream.
    write_bytes(path, make_compound_file("Workbook", date_workbook(date1904, serials)));
    const std::optional<QString> text = extract_xls_content(path);
    if (!have_xls_reader()) {
        QVERIFY(!text);
        return;
    }
    QVERIFY(text);
    if (!have_doc_reader())
        QSKIP("dates are read from the workbook stream with the compound-file reader");
    QStringList expected;
    // Row 1 (NUMBER cells) comes first, then row 2 (formula results), each going across the
    // columns.
    for (int row = 1; row <= 2; ++row)
        for (int c = 0; c < dates.size(); ++c)
            expected << QStringLiteral("Dates:%1%2\t%3").arg(_xls_col_letter(c)).arg(row).arg(dates[c]);
    // value_or turns an absent text into "null", so a failure shows as a mismatch instead of a bad
    // dereference.
    QCOMPARE(text.value_or(QStringLiteral("null")), expected.join(QLatin1Char('\n')));
}

void TestOffice::xls_formula_results()
{
    ScopedWorkDir dir;
    const QString path = dir.file("formulas.xls");
    write_bytes(path, make_compound_file("Workbook", formula_workbook()));
    const std::optional<QString> text = extract_xls_content(path);
    if (!have_xls_reader()) {
        QVERIFY(!text);
        return;
    }
    QVERIFY(text);
    if (!have_doc_reader())
        QSKIP("formula results need the compound-file reader");
    QCOMPARE(*text, QStringLiteral("F\u00f6rmeln:A1\t#DIV/0!\nF\u00f6rmeln:B1\t2024-05-01 12:00:00\nF\u00f6rmeln:C1\t42.0\n"
                                   "F\u00f6rmeln:D1\tTrue\nF\u00f6rmeln:A2\thello 世界!\nF\u00f6rmeln:D3\tFalse"));
    // The search sees the whole formula text, including characters split between the STRING and
    // CONTINUE records.
    QCOMPARE(hits_text(grep_xls(path, "界!", false), "xls"), QStringLiteral("F\u00f6rmeln:A2=hello 世界!"));

    // A cell far beyond the sheet's dimensions (a damaged file: BIFF8 has 256
    // columns) is read after the others, without visiting the billions of
    // empty cells in between.
    QByteArray far = formula_workbook();
    // The last 4 bytes are the sheet's EOF record, so the far cell lands inside the sheet, after
    // the other cells and before EOF.
    far.insert(far.size() - 4, formula(65535, 65535, 15, number_result(7.0)));
    write_bytes(path, make_compound_file("Workbook", far));
    const std::optional<QString> far_text = extract_xls_content(path);
    QVERIFY(far_text);
    // The earlier cells are unchanged and come first, with the far cell appended as one final
    // line.
    QVERIFY2(far_text->startsWith(*text + QLatin1Char('\n')), qPrintable(*far_text));
    // Row 65535, 0-based, shows as 65536, and the double result keeps its ".0".
    QVERIFY2(far_text->endsWith(QStringLiteral("65536\t7.0")), qPrintable(*far_text));

    // A sheet name longer than its record: a damaged workbook, not read.
    QByteArray broken = formula_workbook();
    // The first occurrence is the name inside BOUNDSHEET, preceded by its length byte and then the
    // 8-bit flag byte.
    const qsizetype name_at = broken.indexOf("F\xF6rmeln");
    QVERIFY(name_at > 2);
    // Sets the length byte to 200, far more than the record holds.
    broken[name_at - 2] = static_cast<char>(200);
    write_bytes(path, make_compound_file("Workbook", broken));
    // A damaged workbook gives neither text nor hits, not a partial read.
    QVERIFY(!extract_xls_content(path));
    QVERIFY(grep_xls(path, "e", false).empty());
}

void TestOffice::cell_cache_search_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("regex");
    QTest::addColumn<QString>("expected");
    // Stored cell text uses the extraction's layout: a location, a TAB and a value per cell, with
    // continuation lines for multi-line values.
    const QString book = QStringLiteral("Sheet1:A1\tHello 世界\nSheet1:A2\tfoo\nbar\nSheet1:D2\ttab\there\n"
                                        "Sheet1:D1\t0\nData:AB10\t世界のセル");
    // The hit's content is the matching line's value only, not the whole multi-line cell.
    QTest::newRow("first line of a cell") << book << "foo" << false << "Sheet1:A2=foo";
    // Lines without a TAB belong to the previous cell and are not searched.
    QTest::newRow("later line of a cell") << book << "bar" << false << "";
    // Only the first TAB separates location from value; later TABs stay in the value.
    QTest::newRow("split at first tab") << book << "here" << false << "Sheet1:D2=tab\there";
    // The location part is never matched, so "sheet1" finds nothing.
    QTest::newRow("location is not searched") << book << "sheet1" << false << "";
    QTest::newRow("case") << book << "HELLO" << false << "Sheet1:A1=Hello 世界";
    QTest::newRow("zero") << book << "^0$" << true << "Sheet1:D1=0";
    // ^ anchors at the start of each cell's value, not at the start of the stored text.
    QTest::newRow("anchor per line") << book << "^世界" << true << "Data:AB10=世界のセル";
    QTest::newRow("bad pattern") << book << "(" << true << "";
    // A later line of a cell that holds a TAB reads as a cell of its own.
    QTest::newRow("tab in a later line") << "S:A1\tx\ny\tzed" << "zed" << false << "y=zed";
    // CR, U+2028 and CRLF all end a line, like LF. A3's value "three" has no "o", so it is the
    // only cell left out.
    QTest::newRow("other line breaks") << "S:A1\tone\rS:A2\ttwo\u2028S:A3\tthree\r\nS:A4\tfour"
                                       << "o" << false << "S:A1=one|S:A2=two|S:A4=four";
    QTest::newRow("empty") << "" << "a" << false << "";
}

void TestOffice::cell_cache_search()
{
    QFETCH(QString, stored);
    QFETCH(QString, search);
    QFETCH(bool, regex);
    QFETCH(QString, expected);
    QCOMPARE(hits_text(_grep_cell_cache(stored, search, regex, "xls"), "xls"), expected);
    // No stored text (nullopt) always gives no hits.
    QVERIFY(_grep_cell_cache(std::nullopt, search, regex, "xls").empty());
}

// A cell the pattern cannot decide within its limits is no hit, and is
// counted for the job to report; the cells after it are still searched.
void TestOffice::undecided_cells_are_counted()
{
    // Sixty a's followed by "c": with "(a|a)+b" every way of splitting the run is tried before
    // failing, which exceeds the search's limits.
    const QString slow = QString(60, QLatin1Char('a')) + QStringLiteral("c ab");
    const QString pattern = QStringLiteral("(a|a)+b");
    // The counter is process-wide, so the test compares the change, not the absolute value.
    qint64 before = undecided_pattern_searches();
    QCOMPARE(hits_text(_grep_cell_cache(QStringLiteral("S:A1\t") + slow + QStringLiteral("\nS:A2\tab"), pattern,
                                        true, "xls"),
                       "xls"),
             QStringLiteral("S:A2=ab"));
    QCOMPARE(undecided_pattern_searches() - before, qint64{1});
#ifdef TRAWLEX_HAVE_LIBZIP
    ScopedWorkDir dir;
    const QString path = dir.file("slow.xlsx");
    // The same slow text in A1 and a plain "ab" in B1 show that the .xlsx search also goes on past
    // an undecided cell.
    write_zip(path, workbook_parts({{"S", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + slow.toUtf8()
                                              + "</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>ab</t></is></c></row>"}},
                                   "", "", false));
    before = undecided_pattern_searches();
    QCOMPARE(hits_text(grep_xlsx(path, pattern, true), "xlsx"), QStringLiteral("S:B1=ab"));
    QCOMPARE(undecided_pattern_searches() - before, qint64{1});
#endif
}

void TestOffice::xlsx_value_kinds()
{
#ifndef TRAWLEX_HAVE_LIBZIP
    QSKIP("no .xlsx reader in this build");
#else
    ScopedWorkDir dir;
    // Shared strings 0, 1 and 2. Rich runs join into "rich text" while the rPh phonetic run is
    // dropped. _x000D_ decodes to CR, and _x005F_ escapes the underscore, so _x005F_x0041_ stays
    // as the literal text "_x0041_".
    const QByteArray shared =
        "<si><t>plain</t></si>"
        "<si><r><t>rich </t></r><r><rPr><b/></rPr><t>text</t></r><rPh sb=\"0\" eb=\"1\"><t>ふりがな</t></rPh></si>"
        "<si><t>cr_x000D_lf_x005F_x0041_</t></si>";
    // xf 0 General, 1 built-in date (14), 2 built-in time (21), 3 custom date
    // with quoted text, 4 elapsed hours, 5 colour and a quoted "d" only.
    const QByteArray styles =
        "<numFmts count=\"3\"><numFmt numFmtId=\"164\" formatCode=\"[$-411]ggge&quot;年&quot;m&quot;月&quot;d&quot;日&quot;\"/>"
        "<numFmt numFmtId=\"165\" formatCode=\"[h]:mm:ss\"/>"
        "<numFmt numFmtId=\"166\" formatCode=\"[Red]0.00&quot;d&quot;\"/></numFmts>"
        "<cellXfs count=\"6\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"21\"/>"
        "<xf numFmtId=\"164\"/><xf numFmtId=\"165\"/><xf numFmtId=\"166\"/></cellXfs>";
    // Each cell exercises one value kind, and the expected extraction below shows how each
    // renders.
    const QByteArray sheet1 =
        "<row r=\"1\">"
        "<c r=\"A1\" t=\"s\"><v>1</v></c>"
        "<c r=\"B1\" t=\"inlineStr\"><is><t>inline</t></is></c>"
        "<c r=\"C1\" t=\"str\"><f>A1&amp;\"x\"</f><v>formula text</v></c>"
        "<c r=\"D1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
        "<c r=\"E1\" t=\"b\"><v>0</v></c>"
        "<c r=\"F1\" t=\"s\"><v>2</v></c>"
        "<c r=\"G1\"><f>SUM()</f></c>"                  // no saved result: no value
        "<c r=\"H1\" s=\"0\"><v>1.5E-7</v></c>"
        "</row>"
        "<row r=\"2\">"
        "<c r=\"A2\" s=\"1\"><v>45413</v></c>"
        "<c r=\"B2\" s=\"2\"><v>0.5</v></c>"
        "<c r=\"C2\" s=\"1\"><v>59</v></c>"
        "<c r=\"D2\" s=\"1\"><v>61</v></c>"
        "<c r=\"E2\" s=\"3\"><v>45413.25</v></c>"
        "<c r=\"F2\" s=\"4\"><v>1.5</v></c>"
        "<c r=\"G2\" s=\"5\"><v>2</v></c>"
        "<c r=\"H2\" s=\"1\"><v>45413.0000057870</v></c>"
        "<c r=\"I2\" s=\"1\"><v>60</v></c>"  // the 1900-02-29 that never was
        "</row>"
        // No r attributes: positions are counted.
        "<row><c t=\"s\"><v>0</v></c><c><v>7</v></c></row>"
        "<row r=\"9\"><c r=\"C9\" t=\"d\"><v>2020-02-29T23:59:58.25</v></c></row>";
    const QByteArray sheet2 = "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>0</v></c></row>";

    const QString path1900 = dir.file("kinds.xlsx");
    write_zip(path1900, workbook_parts({{"Kinds", sheet1}, {"表2", sheet2}}, shared, styles, false));
    const std::optional<QString> text = extract_xlsx_content(path1900);
    QVERIFY(text);
    // The serial 0 and 0.5 dates show that 1900 serial 0 renders as 1899-12-31. Elapsed [h] and
    // the quoted "d" stay plain numbers, while the locale-tagged custom format with quoted text is
    // a date. 0.000005787 of a day × 86400 ≈ 0.5 seconds, hence H2's .500000.
    QCOMPARE(*text, QStringLiteral(
        "Kinds:A1\trich text\nKinds:B1\tinline\nKinds:C1\tformula text\nKinds:D1\t#DIV/0!\n"
        "Kinds:E1\tFalse\nKinds:F1\tcr\rlf_x0041_\nKinds:H1\t1.5e-07\n"
        "Kinds:A2\t2024-05-01 00:00:00\nKinds:B2\t1899-12-31 12:00:00\nKinds:C2\t1900-02-28 00:00:00\n"
        "Kinds:D2\t1900-03-01 00:00:00\nKinds:E2\t2024-05-01 06:00:00\nKinds:F2\t1.5\nKinds:G2\t2\n"
        "Kinds:H2\t2024-05-01 00:00:00.500000\nKinds:I2\t1900-02-28 00:00:00\n"
        "Kinds:A3\tplain\nKinds:B3\t7\n"
        "Kinds:C9\t2020-02-29 23:59:58.250000\n"
        "表2:A1\t1899-12-31 00:00:00"));
    // The phonetic reading is not part of the text.
    QVERIFY(grep_xlsx(path1900, "ふりがな", false).empty());
    // Error values are searchable text and match without regard to case.
    QCOMPARE(hits_text(grep_xlsx(path1900, "#div", false), "xlsx"), QStringLiteral("Kinds:D1=#DIV/0!"));

    const QString path1904 = dir.file("mac.xlsx");
    // With date1904 set, serial 0 is 1904-01-01 and 43951.75 lands on the same moment as 45413.75
    // in the 1900 system.
    write_zip(path1904, workbook_parts({{"Mac", "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>0</v></c>"
                                                "<c r=\"B1\" s=\"1\"><v>43951.75</v></c></row>"}},
                                       "", styles, true));
    QCOMPARE(extract_xlsx_content(path1904).value_or("null"),
             QStringLiteral("Mac:A1\t1904-01-01 00:00:00\nMac:B1\t2024-05-01 18:00:00"));

    // A workbook without any value gives the empty text, not null.
    const QString empty = dir.file("empty.xlsx");
    write_zip(empty, workbook_parts({{"E", ""}}, "", "", false));
    // An empty workbook yields an empty QString, which must stay distinct from nullopt, the value
    // for an unreadable file.
    QCOMPARE(extract_xlsx_content(empty), std::optional<QString>(QString()));
#endif
}

void TestOffice::xlsx_broken_part_way()
{
#ifndef TRAWLEX_HAVE_LIBZIP
    QSKIP("no .xlsx reader in this build");
#else
    ScopedWorkDir dir;
    const QString path = dir.file("broken.xlsx");
    // The second sheet breaks off after one cell.
    Parts parts = workbook_parts({{"One", "<row r=\"1\"><c r=\"A1\"><v>11</v></c></row>"},
                                  {"Two", "<row r=\"1\"><c r=\"B1\"><v>12</v></c></row>"}},
                                 "", "", false);
    QByteArray& two = parts[QStringLiteral("xl/worksheets/sheet2.xml")];
    // Cuts sheet 2 before its first "</row>", adds a second row, and ends with an unclosed row and
    // a truncated closing tag, so the XML breaks after A2.
    two = two.left(two.indexOf("</row>")) + "<row r=\"2\"><c r=\"A2\"><v>13</v></c></row><row></sheetDat";
    write_zip(path, parts);
    // The search keeps every hit read before the XML breaks, across both sheets.
    QCOMPARE(hits_text(grep_xlsx(path, "1", false), "xlsx"), QStringLiteral("One:A1=11|Two:B1=12|Two:A2=13"));
    // Extraction, by contrast, gives nothing at all for the broken package.
    QVERIFY(!extract_xlsx_content(path));
#endif
}

// The searches hand their hits over one at a time, in the list's order, and
// stop when the sink refuses a hit or asks them to stop between cells.
void TestOffice::hits_one_at_a_time()
{
    constexpr int CELLS = 1200;
    QByteArray sheet;
    QString stored;
    // Every value is a multiple of 10, so every one of the 1200 cells matches "0". The stored text
    // mirrors the same cells in the cell-cache layout.
    for (int r = 1; r <= CELLS; ++r) {
        sheet += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"B" + QByteArray::number(r) + "\"><v>"
                 + QByteArray::number(r * 10) + "</v></c></row>";
        stored += QStringLiteral("S:B%1\t%2\n").arg(r).arg(r * 10);
    }
    ScopedWorkDir dir;
    const QString path = dir.file("many.xlsx");
#ifdef TRAWLEX_HAVE_LIBZIP
    write_zip(path, workbook_parts({{"S", sheet}}, "", "", false));
#endif
    using Search = std::function<void(const OfficeHitSink&)>;
    // The same checks run against the .xlsx search and the stored-text search through one callable
    // type.
    const std::vector<std::pair<const char*, Search>> searches = {
        {"xlsx file", [&](const OfficeHitSink& sink) { grep_xlsx(path, "0", false, sink); }},
        {"stored cell text", [&](const OfficeHitSink& sink) { _grep_cell_cache(stored, "0", false, "xlsx", sink); }},
    };
    for (const auto& [name, search] : searches) {
        if (QByteArray(name) == "xlsx file" && !have_xlsx_reader())
            continue;
        OfficeHits all;
        int asked = 0;
        const auto count_asks = [&] {
            ++asked;
            return false;
        };
        // The sink takes each hit by value and returns true to ask for more; its second callable
        // is the stop check.
        search(OfficeHitSink{[&](OfficeHit&& h) {
            all.push_back(std::move(h));
            return true;
        }, count_asks});
        QCOMPARE(int(all.size()), CELLS);
        // The stop check runs once before each cell, 1200 times in all.
        QCOMPARE(asked, CELLS);  // before each cell
        const OfficeHits listed = QByteArray(name) == "xlsx file" ? grep_xlsx(path, "0", false)
                                                                  : _grep_cell_cache(stored, "0", false, "xlsx");
        // Hits handed one at a time equal the returned list in content and order.
        QCOMPARE(hits_text(all, "xlsx"), hits_text(listed, "xlsx"));
        QCOMPARE(all.back().line_no + '=' + all.back().content, QStringLiteral("S:B1200=12000"));

        // A refused hit ends the search at once.
        int taken = 0;
        asked = 0;
        // The hit callback returns false on the third hit, and the search stops at once, having
        // asked before exactly three cells.
        search(OfficeHitSink{[&](OfficeHit&&) { return ++taken < 3; }, count_asks});
        QCOMPARE(taken, 3);
        QCOMPARE(asked, 3);

        // A stop request before cell 701 ends it there.
        taken = 0;
        asked = 0;
        // The stop check answers true on its 701st call, before cell 701, after 700 hits were
        // taken.
        search(OfficeHitSink{[&](OfficeHit&&) { return ++taken > 0; }, [&] { return ++asked > 700; }});
        QVERIFY2(taken == 700 && asked == 701, name);
    }

#ifdef TRAWLEX_HAVE_LIBZIP
    // Cells that repeat a shared string, in turn with others and with numbers.
    const QString repeats = dir.file("repeats.xlsx");
    // Shared strings 0 ("seven") and 1 ("six") are reused by several cells and mixed with a number
    // cell. Each repeat must still give its own hit in its own position.
    write_zip(repeats, workbook_parts({{"R", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>0</v></c>"
                                              "<c r=\"C1\" t=\"s\"><v>1</v></c><c r=\"D1\" t=\"s\"><v>0</v></c>"
                                              "<c r=\"E1\"><v>7</v></c><c r=\"F1\" t=\"s\"><v>1</v></c>"
                                              "<c r=\"G1\" t=\"s\"><v>1</v></c></row>"}},
                                      "<si><t>seven</t></si><si><t>six</t></si>", "", false));
    QCOMPARE(hits_text(grep_xlsx(repeats, "seven", false), "xlsx"), QStringLiteral("R:A1=seven|R:B1=seven|R:D1=seven"));
    QCOMPARE(hits_text(grep_xlsx(repeats, "^s", true), "xlsx"),
             QStringLiteral("R:A1=seven|R:B1=seven|R:C1=six|R:D1=seven|R:F1=six|R:G1=six"));
    // The class matches the x of "six" and the number 7, so shared and numeric cells interleave in
    // order.
    QCOMPARE(hits_text(grep_xlsx(repeats, "[7x]", true), "xlsx"), QStringLiteral("R:C1=six|R:E1=7|R:F1=six|R:G1=six"));
#endif

    // A Word search asks before each paragraph too.
    if (have_docx_reader()) {
        OfficeHits found;
        const auto take = [&](OfficeHit&& h) {
            found.push_back(std::move(h));
            return true;
        };
        // A stop check that always answers true ends the search before the first paragraph, so
        // nothing is found.
        grep_docx(fixture_path("office/doc.docx"), "cellonly", false, OfficeHitSink{take, [] { return true; }});
        QVERIFY(found.empty());
        // An empty stop function means no stop checks, so the search runs to the end and reports
        // the file once.
        grep_docx(fixture_path("office/doc.docx"), "cellonly", false, OfficeHitSink{take, {}});
        QCOMPARE(hits_text(found, "docx"), QStringLiteral("docx=[docx内に一致]"));
    }
}

// ---- Word documents ---------------------------------------------------------------------

void TestOffice::docx_search_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("regex");
    QTest::addColumn<bool>("found");
    QTest::newRow("paragraph, case") << "hello" << false << true;
    QTest::newRow("anchor per paragraph") << "^abc" << true << true;
    QTest::newRow("end anchor per cell") << "foo$" << true << true;
    QTest::newRow("table cell") << "cellonly" << false << true;
    // Header text is not searched.
    QTest::newRow("header only") << "HEADERONLY" << false << false;
    // Paragraphs are matched one at a time, so a pattern spanning two body paragraphs finds
    // nothing.
    QTest::newRow("across paragraphs") << "Hello.\nabc" << false << false;
    QTest::newRow("bad pattern") << "(" << true << false;
}

void TestOffice::docx_search()
{
    QFETCH(QString, search);
    QFETCH(bool, regex);
    QFETCH(bool, found);
    const OfficeHits hits = grep_docx(fixture_path("office/doc.docx"), search, regex);
    if (!have_docx_reader() || !found) {
        QVERIFY(hits.empty());
        return;
    }
    // A Word file gives at most one hit, a record for the whole file whose location and charset
    // are both "docx".
    QCOMPARE(hits.size(), size_t(1));
    QCOMPARE(hits[0].charset, QStringLiteral("docx"));
    QCOMPARE(hits[0].line_no, QStringLiteral("docx"));
    QCOMPARE(hits[0].content, QStringLiteral("[docx内に一致]"));
}

void TestOffice::docx_extraction_and_presence_cache()
{
    const std::optional<QString> text = extract_docx_content(fixture_path("office/doc.docx"));
    if (!have_docx_reader()) {
        QVERIFY(!text);
        return;
    }
    QVERIFY(text);
    // Paragraphs are joined by LF, and table cell text follows the body paragraphs.
    QCOMPARE(*text, QStringLiteral("First paragraph Hello.\nabc starts the second paragraph, 世界.\ncell foo\nCELLONLY"));
    // The stored text is one text: ^ anchors at its start only.
    QVERIFY(_grep_presence_cache(text, "^abc", true, "docx").empty());
    const OfficeHits hits = _grep_presence_cache(text, "ABC", false, "docx");
    QCOMPARE(hits_text(hits, "docx"), QStringLiteral("docx=[docx内に一致]"));
    // The last argument names the record, so the same text can report as "doc".
    QCOMPARE(hits_text(_grep_presence_cache(text, "世界", false, "doc"), "doc"), QStringLiteral("doc=[doc内に一致]"));
    // Both no stored text and empty stored text give no hits.
    QVERIFY(_grep_presence_cache(std::nullopt, "a", false, "docx").empty());
    QVERIFY(_grep_presence_cache(QString(), "a", false, "docx").empty());

#ifdef TRAWLEX_HAVE_LIBZIP
    // Runs, tabs, breaks, hyperlinks and nested tables; text boxes, deleted
    // text and field codes stay out; three matching paragraphs give one record.
    ScopedWorkDir dir;
    const QString path = dir.file("parts.docx");
    const QByteArray body =
        "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>"
        "<w:r><w:t>one</w:t><w:tab/><w:t>two</w:t><w:br/><w:t>three</w:t></w:r>"
        "<w:hyperlink><w:r><w:t xml:space=\"preserve\"> link</w:t></w:r></w:hyperlink>"
        "<w:del><w:r><w:delText>gone</w:delText></w:r></w:del>"
        "<w:r><w:instrText>PAGE</w:instrText></w:r>"
        "<w:r><w:drawing><wps:txbx><w:txbxContent><w:p><w:r><w:t>boxed</w:t></w:r></w:p>"
        "</w:txbxContent></wps:txbx></w:drawing></w:r></w:p>"
        "<w:sdt><w:sdtContent><w:p><w:r><w:t>in control</w:t></w:r></w:p></w:sdtContent></w:sdt>"
        "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>outer</w:t></w:r></w:p>"
        "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>inner</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
        "<w:p/></w:tc><w:tc><w:p/></w:tc></w:tr></w:tbl>"
        "<w:p><w:r><w:t>repeat</w:t></w:r></w:p><w:p><w:r><w:t>repeat</w:t></w:r></w:p>";
    write_zip(path, {{"word/document.xml",
                      xml("<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                          "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><w:body>"
                          + body + "</w:body></w:document>")}});
    // A tab element becomes TAB and a br becomes LF, and a hyperlink's runs join the paragraph.
    // Content controls count as paragraphs, and table text comes after all body paragraphs.
    QCOMPARE(extract_docx_content(path).value_or("null"),
             QStringLiteral("one\ttwo\nthree link\nin control\nrepeat\nrepeat\nouter\ninner\n"));
    // Several matching paragraphs still give a single record per file.
    QCOMPARE(grep_docx(path, "repeat", false).size(), size_t(1));
    QVERIFY(grep_docx(path, "boxed", false).empty());
    QVERIFY(grep_docx(path, "gone", false).empty());
    // Text spanning the outer and nested table paragraphs matches in one search, unlike the body
    // paragraphs in the docx_search rows.
    QCOMPARE(grep_docx(path, "outer\ninner", false).size(), size_t(1));
#endif
}

void TestOffice::doc_search_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("regex");
    QTest::addColumn<bool>("found");
    const QByteArray upper16 = utf16le("xx HELLO world");
    const QByteArray upper8 = "xx HELLO world";
    // The same two letters as UTF-16LE and then as single bytes, each surrounded by dashes.
    const QByteArray umlaut = utf16le("\u00e4b") + QByteArray("--\xe4" "b--");
    const QByteArray japanese = utf16le("本文は日本語") + QByteArray("\x93\xfa\x96\x7b");  // 日本 in cp932
    QTest::newRow("utf-16, folded") << upper16 << "Hello" << false << true;
    QTest::newRow("single bytes, folded") << upper8 << "hello" << false << true;
    // Case folding covers ASCII only, so Ä does not find ä in the file search.
    QTest::newRow("only ASCII folds") << umlaut << "\u00c4B" << false << false;
    QTest::newRow("same case non-ASCII") << umlaut << "\u00e4B" << false << true;
    QTest::newRow("japanese utf-16") << japanese << "日本語" << false << true;
    QTest::newRow("japanese cp932") << QByteArray("\x93\xfa\x96\x7b") << "日本" << false << true;
    QTest::newRow("missing") << upper16 << "hellx" << false << false;
    QTest::newRow("pattern, utf-16") << upper16 << "H.LLO w" << true << true;
    // Regex searches are not case-folded, unlike plain ones.
    QTest::newRow("pattern is case-sensitive") << upper16 << "hello" << true << false;
    // ^ anchors at the start of a decoding, and the cp932 bytes begin the stream.
    QTest::newRow("pattern, cp932") << QByteArray("\x93\xfa\x96\x7b") << "^日本" << true << true;
    QTest::newRow("bad pattern") << upper16 << "[" << true << false;
}

void TestOffice::doc_search()
{
    QFETCH(QByteArray, stream);
    QFETCH(QString, search);
    QFETCH(bool, regex);
    QFETCH(bool, found);
    ScopedWorkDir dir;
    const QString path = dir.file("crafted.doc");
    // Wraps the bytes as the "WordDocument" stream, padded with NULs up to 4096 bytes.
    write_bytes(path, make_compound_file("WordDocument", stream));
    const OfficeHits hits = grep_doc(path, search, regex);
    // A hit is one fixed record per file; without the reader or without a match, no hits come
    // back.
    if (have_doc_reader() && found)
        QCOMPARE(hits_text(hits, "doc"), QStringLiteral("doc=[doc内に一致]"));
    else
        QVERIFY(hits.empty());
}

void TestOffice::doc_extraction()
{
    ScopedWorkDir dir;
    const QString path = dir.file("umlaut.doc");
    write_bytes(path, make_compound_file("WordDocument", utf16le("\u00e4b") + QByteArray("--\xe4" "b--")));
    const QString other = dir.file("other.doc");
    // A compound file whose only stream is named "Book" rather than "WordDocument".
    write_bytes(other, make_compound_file("Book", "\xe4" "b"));
    const std::optional<QString> text = extract_doc_content(path);
    if (!have_doc_reader()) {
        QVERIFY(!text);
        QVERIFY(grep_doc(fixture_path("office/doc.doc"), "hello", false).empty());
        return;
    }
    QVERIFY(text);
    // Three decodings, joined by LF; the stream's NULs stay.
    QVERIFY(text->startsWith(QStringLiteral("\u00e4b\u2d2d\u62e4\u2d2d")));
    // Exactly two LFs, one between each pair of decodings, since the stream itself holds no LF.
    QCOMPARE(text->count(QLatin1Char('\n')), 2);
    // The single-byte decoding keeps the UTF-16 part's NUL bytes as characters, followed by the
    // dashed text and the padding NULs.
    QVERIFY(text->contains(QString::fromUtf16(u"\n\u00e4\0b\0--\u00e4b--\0\0", 13)));
    QVERIFY(text->contains(QChar(0xFFFD)));  // E4 00 is no cp932 sequence
    // The stored text folds all letters: ÄB finds äb there, unlike the file search.
    QCOMPARE(_grep_presence_cache(text, "\u00c4B", false, "doc").size(), size_t(1));
    QVERIFY(grep_doc(path, "\u00c4B", false).empty());
    // No "WordDocument" stream: no hits, no text.
    QVERIFY(!extract_doc_content(other));
    QVERIFY(grep_doc(other, "b", false).empty());

    const std::optional<QString> fixture = extract_doc_content(fixture_path("office/doc.doc"));
    QVERIFY(fixture);
    QVERIFY(fixture->contains(QStringLiteral("First paragraph Hello.")));
    // Plain file searches fold ASCII case, so "CELL FOO" finds the fixture's table text.
    QCOMPARE(grep_doc(fixture_path("office/doc.doc"), "CELL FOO", false).size(), size_t(1));
    QCOMPARE(grep_doc(fixture_path("office/doc.doc"), "paragraph, 世界", false).size(), size_t(1));
}

// ---- files the readers cannot read ---------------------------------------------------------

void TestOffice::damaged_files_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("path");
    // Each row gives a file the named reader cannot read: another format under the extension, a
    // truncated package, or a path with no file.
    QTest::newRow("rtf named .doc") << "doc" << fixture_path("office/rtf_named.doc");
    QTest::newRow("html named .xls") << "xls" << fixture_path("office/html_named.xls");
    QTest::newRow("truncated .xlsx") << "xlsx" << fixture_path("office/truncated.xlsx");
    QTest::newRow("docx named .xlsx") << "xlsx" << fixture_path("office/doc.docx");
    QTest::newRow("xlsx named .docx") << "docx" << fixture_path("office/book.xlsx");
    QTest::newRow("ole2 named .xlsx") << "xlsx" << fixture_path("office/book.xls");
    QTest::newRow("xls named .doc") << "doc" << fixture_path("office/book.xls");
    QTest::newRow("doc named .xls") << "xls" << fixture_path("office/doc.doc");
    QTest::newRow("missing .docx") << "docx" << fixture_path("office/no_such_file.docx");
    QTest::newRow("missing .xls") << "xls" << fixture_path("office/no_such_file.xls");
    // A directory entry whose name length overruns its field: FreeXL would
    // read past its own buffer converting it (seen by the sanitizers).
    QTest::newRow("directory name too long .xls") << "xls" << fixture_path("office/damaged_directory_name.xls");
    // The root entry declares a 2 GB stream in a 6 KB file: FreeXL would
    // allocate it before reading a byte.
    QTest::newRow("stream longer than the file .xls") << "xls" << fixture_path("office/stream_longer_than_file.xls");
}

void TestOffice::damaged_files()
{
    QFETCH(QString, ext);
    QFETCH(QString, path);
    // None of these searches may find anything, including the single letter "e", which would match
    // nearly any readable text.
    for (const QString& search : {QStringLiteral("e"), QStringLiteral("0"), QStringLiteral("Hello")})
        QVERIFY(OFFICE_GREPPERS.at(ext)(path, search, false).empty());
    // The regex "." would match any character, so this checks that no text at all was read.
    QVERIFY(OFFICE_GREPPERS.at(ext)(path, ".", true).empty());
    // Extraction must give nullopt, not an empty or partial text.
    QVERIFY(!OFFICE_EXTRACTORS.at(ext)(path));
}

// Runs the test class under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestOffice)
#include "test_office.moc"
