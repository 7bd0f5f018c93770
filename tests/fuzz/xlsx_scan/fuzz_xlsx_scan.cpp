// The fast workbook XML scanner against QXmlStreamReader on the same bytes.
// The first input byte picks a read chunk size and where the document goes;
// the rest is the document. Two rules, as the workbook reader relies on them:
//  - token by token: when the scanner reaches the end, QXmlStreamReader does
//    too with the same tokens; when it bails, what it handed out before is a
//    prefix of what QXmlStreamReader hands out;
//  - cell by cell: the document as a worksheet (or as the shared strings) of
//    a workbook reads to the same cells and outcome both ways.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include <QXmlStreamReader>

#include "engine/office/office_cell.h"
#include "engine/office/office_readers.h"
#include "engine/office/xlsx_xml_scanner.h"
#include "fuzz_file.h"
#include "xml_tokens.h"

#include <zip.h>

using namespace trawlex;
using namespace trawlex::testing;

using office::XlsxXmlScanner;

namespace {

[[noreturn]] void mismatch(const char* what, const QByteArray& fast, const QByteArray& slow)
{
    std::fprintf(stderr, "%s\n scanner/fast: %s\n qt/slow:      %s\n", what, fast.left(4000).constData(),
                 slow.left(4000).constData());
    std::abort();
}

void compare_tokens(const QByteArray& doc, qint64 chunk)
{
    const Rendering q = render_qt(doc, chunk);
    const Rendering s = render_scanner(doc, chunk);
    if (s.ok && (!q.ok || s.text != q.text))
        mismatch(q.ok ? "the scanner's tokens differ" : "the scanner finished where QXmlStreamReader failed",
                 s.text.toUtf8(), q.text.toUtf8());
    // A document cut right after a start tag: QXmlStreamReader, fed piece by
    // piece, may hold that tag back while it waits for more bytes.
    const QString extra = s.text.mid(q.text.size());
    const bool held_back = q.cut && s.text.startsWith(q.text) && extra.startsWith(QLatin1Char('\x01'))
                           && extra.lastIndexOf(QLatin1Char('\x01')) == 0 && extra.at(1) == QLatin1Char('<');
    if (!s.ok && !q.text.startsWith(s.text) && !held_back)
        mismatch("the scanner handed out tokens QXmlStreamReader does not", s.text.toUtf8(), q.text.toUtf8());
}

// ---- workbooks ---------------------------------------------------------------------------

using Parts = std::map<QByteArray, QByteArray>;

void write_zip(const QString& path, const Parts& parts)
{
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        std::abort();
    for (const auto& [name, data] : parts) {
        zip_source_t* src = zip_source_buffer(z, data.constData(), static_cast<zip_uint64_t>(data.size()), 0);
        const zip_int64_t index = src ? zip_file_add(z, name.constData(), src, ZIP_FL_OVERWRITE) : -1;
        // Stored, not deflated: the readers see the same bytes, and the
        // compressor's set-up would cost more than both reads.
        if (index < 0 || zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0)
            std::abort();
    }
    if (zip_close(z) != 0)
        std::abort();
}

const QByteArray NS = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
const QByteArray REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

Parts workbook(const QByteArray& sheet_doc, const QByteArray& shared_doc)
{
    Parts p;
    p["_rels/.rels"] = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                       "<Relationship Id=\"rId1\" Type=\"" + REL + "officeDocument\" Target=\"xl/workbook.xml\"/>"
                       "</Relationships>";
    p["xl/workbook.xml"] = "<workbook " + NS + "><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>"
                           "</sheets></workbook>";
    p["xl/_rels/workbook.xml.rels"] =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" + REL + "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rIdS\" Type=\"" + REL + "sharedStrings\" Target=\"sharedStrings.xml\"/>"
        "<Relationship Id=\"rIdT\" Type=\"" + REL + "styles\" Target=\"styles.xml\"/></Relationships>";
    p["xl/worksheets/sheet1.xml"] = sheet_doc;
    p["xl/sharedStrings.xml"] = shared_doc;
    // xf 0 General, 1 a date, 2 a time, 3 elapsed hours (a number).
    p["xl/styles.xml"] = "<styleSheet " + NS + "><numFmts count=\"1\"><numFmt numFmtId=\"164\" "
                         "formatCode=\"[h]:mm\"/></numFmts><cellXfs count=\"4\"><xf numFmtId=\"0\"/>"
                         "<xf numFmtId=\"14\"/><xf numFmtId=\"21\"/><xf numFmtId=\"164\"/></cellXfs></styleSheet>";
    return p;
}

const QByteArray SHEET = "<worksheet " + NS + "><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
                         "<c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>2</v></c></row></sheetData>"
                         "</worksheet>";
const QByteArray SHARED = "<sst " + NS + "><si><t>one</t></si><si><r><t>two</t></r></si><si><t>three</t></si>"
                          "</sst>";

struct Visit {
    QStringList cells;
    office::ReadStatus status = office::ReadStatus::OpenFailed;
};

Visit visit_with(office::ReadStatus (*read)(const QString&, const office::CellVisitor&), const QString& path)
{
    Visit v;
    v.status = read(path, [&](const QString& sheet, int row, int col, const CellValue& value) {
        v.cells << QStringLiteral("%1!%2!%3!%4!%5").arg(sheet).arg(row).arg(col).arg(value.index()).arg(cell_text(value));
        return true;
    });
    return v;
}

void compare_cells(const QByteArray& doc, bool as_shared_strings)
{
    const QString& path = fuzz::input_file("xlsx");
    write_zip(path, as_shared_strings ? workbook(SHEET, doc) : workbook(doc, SHARED));
    const Visit fast = visit_with(&office::read_xlsx_cells, path);
    const Visit slow = visit_with(&office::read_xlsx_cells_qxml, path);
    if (fast.cells != slow.cells || fast.status != slow.status)
        mismatch("the workbook reads to other cells",
                 QByteArray::number(int(fast.status)) + " " + fast.cells.join(QLatin1Char('|')).toUtf8(),
                 QByteArray::number(int(slow.status)) + " " + slow.cells.join(QLatin1Char('|')).toUtf8());
    // Part of the sheet, as a preview reads it, passing rows over by their
    // markup alone: only cells of that sheet from that row on.
    if (!as_shared_strings) {
        const int first = int(doc.size() % 4);
        office::read_xlsx_rows(path, {QStringLiteral("S"), first}, [&](const QString& sheet, int row, int, const CellValue&) {
            if (sheet != QLatin1String("S") || row < first)
                mismatch("a part of the sheet holds a cell from outside it", sheet.toUtf8() + "!" + QByteArray::number(row),
                         QByteArray::number(first));
            return true;
        });
    }
}

const qint64 CHUNKS[] = {1, 2, 3, 5, 8, 13, 64, 256 * 1024};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray doc(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    compare_tokens(doc, CHUNKS[data[0] % std::size(CHUNKS)]);
    compare_cells(doc, (data[0] & 0x80) != 0);
    return 0;
}
