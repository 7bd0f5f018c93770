// The fast scanner of large workbook parts against QXmlStreamReader: token by
// token on small documents (well-formed, damaged and merely unusual, cut into
// chunks of every size), and cell by cell on whole workbooks read both ways
// (every value kind, awkward but valid XML, truncated and corrupted sheets,
// sheets larger than one read chunk, the fixtures).

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>

#include "engine/office/office_cell.h"
#include "engine/office/office_docs.h"
#include "engine/office/office_readers.h"
#include "test_support.h"

#ifdef TRAWLEX_HAVE_LIBZIP
#include <zip.h>

#include "engine/office/xlsx_xml_scanner.h"
#include "xml_tokens.h"

using namespace trawlex;
using namespace trawlex::testing;
#endif

#ifdef TRAWLEX_HAVE_LIBZIP
namespace {

using office::XlsxXmlScanner;

// Feed sizes from one byte up to 256 KiB. The one-, two- and three-byte feeds put a feed boundary
// inside every tag, reference and multi-byte character of the small documents, and the largest
// feed hands most of them over whole.
const qint64 CHUNKS[] = {1, 2, 3, 5, 8, 64, 256 * 1024};

// The rule the workbook reader relies on: what the scanner hands out is what
// QXmlStreamReader hands out (fed in the same chunks); when the scanner does
// not reach the end, its tokens are a prefix of QXmlStreamReader's, and when
// it does, QXmlStreamReader reached the end too with the same tokens.
void check_against_qt(const QByteArray& doc, qint64 chunk, bool must_finish)
{
    // The reference rendering and the scanner's rendering, both built from the same bytes fed in
    // pieces of the same size.
    const Rendering q = render_qt(doc, chunk);
    const Rendering s = render_scanner(doc, chunk);
    // Label for every failure message: the chunk size and the first 300 bytes of the document.
    const QByteArray where = "chunk " + QByteArray::number(chunk) + ": " + doc.left(300);
    // The scanner finished, so QXmlStreamReader must have finished as well, and the two token
    // texts must be identical.
    if (s.ok) {
        QVERIFY2(q.ok, where.constData());
        QVERIFY2(s.text == q.text, (where + "\n scanner " + s.text.toUtf8() + "\n qt      " + q.text.toUtf8()).constData());
    } else {
        // The scanner stopped early. That is allowed only when the caller does not require it to
        // finish.
        QVERIFY2(!must_finish, (where + "\n bailed after " + s.text.toUtf8()).constData());
        // Whatever the scanner produced before stopping must begin QXmlStreamReader's text. An
        // empty scanner rendering meets this for any document.
        QVERIFY2(q.text.startsWith(s.text),
                 (where + "\n scanner " + s.text.toUtf8() + "\n qt      " + q.text.toUtf8()).constData());
    }
}

// ---- workbooks ---------------------------------------------------------------------------

using Parts = std::map<QString, QByteArray>;

// Writes a zip at path with one entry per map item, replacing any existing file. The map sorts the
// entries by name. A failing QVERIFY here returns only from this helper, so the calling test goes
// on with the failure recorded.
void write_zip(const QString& path, const Parts& parts)
{
    // libzip reports the reason for an open failure through this.
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    QVERIFY(z);
    for (const auto& [name, data] : parts) {
        // One extra byte keeps the allocation non-zero for an empty part. The copy is handed to
        // libzip, whose last argument of 1 makes the source free it.
        void* copy = std::malloc(static_cast<size_t>(data.size()) + 1);
        std::memcpy(copy, data.constData(), static_cast<size_t>(data.size()));
        zip_source_t* src = zip_source_buffer(z, copy, static_cast<zip_uint64_t>(data.size()), 1);
        QVERIFY(src);
        // With ZIP_FL_OVERWRITE, a second part of the same name replaces the first instead of
        // failing.
        QVERIFY(zip_file_add(z, name.toUtf8().constData(), src, ZIP_FL_OVERWRITE) >= 0);
    }
    // The archive is only written at close, so a non-zero result here means no usable file.
    QCOMPARE(zip_close(z), 0);
}

// Namespace declarations reused on the roots of the workbook, worksheet, styles and shared-strings
// parts. x14ac is declared so the dyDescent attribute in the test rows is valid.
const QByteArray NS = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                      "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\"";
// Prefix of every relationship Type; the relationship kind is appended to it.
const QByteArray REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// A workbook around whole worksheet documents, with the shared strings and
// the styles of every test here.
Parts workbook(const QList<QPair<QString, QByteArray>>& sheets, const QByteArray& shared_doc)
{
    // Part name to bytes, as write_zip expects them.
    Parts p;
    // The package-level relationship that points the readers at xl/workbook.xml.
    p["_rels/.rels"] = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                       "<Relationship Id=\"rId1\" Type=\"" + REL + "officeDocument\" Target=\"xl/workbook.xml\"/>"
                       "</Relationships>";
    // Sheet entries are appended inside sheets, and the matching relationships are appended to
    // rels.
    QByteArray wb = "<workbook " + NS + "><sheets>";
    QByteArray rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    // Sheet i is numbered i+1 everywhere. For example, the second sheet gets sheetId "2",
    // relationship rId2 and the part xl/worksheets/sheet2.xml.
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        wb += "<sheet name=\"" + sheets[i].first.toUtf8() + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + REL + "worksheet\" Target=\"worksheets/sheet" + n
            + ".xml\"/>";
        p[QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1)] = sheets[i].second;
    }
    wb += "</sheets></workbook>";
    // The ids rIdS and rIdT cannot collide with the numbered rIdN ids of the sheets.
    rels += "<Relationship Id=\"rIdS\" Type=\"" + REL + "sharedStrings\" Target=\"sharedStrings.xml\"/>"
            "<Relationship Id=\"rIdT\" Type=\"" + REL + "styles\" Target=\"styles.xml\"/></Relationships>";
    p["xl/workbook.xml"] = wb;
    p["xl/_rels/workbook.xml.rels"] = rels;
    // The shared-strings part is stored exactly as given, so tests can pass a damaged one.
    p["xl/sharedStrings.xml"] = shared_doc;
    // xf 0 General, 1 a date, 2 a time, 3 elapsed hours (a number).
    p["xl/styles.xml"] = "<styleSheet " + NS + "><numFmts count=\"1\"><numFmt numFmtId=\"164\" "
                         "formatCode=\"[h]:mm\"/></numFmts><cellXfs count=\"4\"><xf numFmtId=\"0\"/>"
                         "<xf numFmtId=\"14\"/><xf numFmtId=\"21\"/><xf numFmtId=\"164\"/></cellXfs></styleSheet>";
    return p;
}

// Wraps rows in a complete worksheet. The declaration ends in CRLF, and a dimension element sits
// before sheetData and pageMargins after it, so a reader must pass over content on both sides of
// the rows.
QByteArray sheet_doc(const QByteArray& sheet_data)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<worksheet " + NS
        + "><dimension ref=\"A1\"/><sheetData>" + sheet_data + "</sheetData><pageMargins left=\"0.7\"/></worksheet>";
}

// Six items with indexes 0 to 5. Item 1 reads "rich text & more" because the phonetic rPh run is
// left out. Item 2 reads "cr\rlf_x0041_" because _x000D_ becomes CR and _x005F_ escapes the
// underscore. In item 3 the raw CRLF becomes "\n" while the references keep "\r\n".
const QByteArray SHARED_DOC =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst " + NS + " count=\"6\" uniqueCount=\"6\">"
    "<si><t>plain</t></si>"
    "<si><r><t>rich </t></r><r><rPr><b/><sz val=\"11\"/></rPr><t xml:space=\"preserve\">text &amp; more</t></r>"
    "<rPh sb=\"0\" eb=\"1\"><t>ふりがな</t></rPh><phoneticPr fontId=\"1\"/></si>"
    "<si><t>cr_x000D_lf_x005F_x0041_</t></si>"
    "<si><t>two\r\nlines&#13;&#10;&#x3042;</t></si>"
    "<si><t/></si>"
    "<si><t><![CDATA[<cdata> & ]]></t></si>"
    "</sst>";

// One visited cell: sheet, position, value kind and text.
struct Visit {
    // One entry per visited cell, "sheet!row!col!kind!text", where kind is the value's index(). In
    // the expectations below, 1 marks text, 2 numbers, 4 booleans and 5 dates; rows and columns
    // count from 0.
    QStringList cells;
    // Stays OpenFailed until the read function returns its own status.
    office::ReadStatus status = office::ReadStatus::OpenFailed;
};

// Runs one of the two read routes on path, collecting every cell. A negative stop_after never
// stops. Otherwise the visitor returns false once stop_after cells are held: with 3, the third
// cell makes the size 3, and 3 < 3 is false.
Visit visit_with(office::ReadStatus (*read)(const QString&, const office::CellVisitor&), const QString& path,
                 qsizetype stop_after = -1)
{
    Visit v;
    v.status = read(path, [&](const QString& sheet, int row, int col, const CellValue& value) {
        v.cells << QStringLiteral("%1!%2!%3!%4!%5").arg(sheet).arg(row).arg(col).arg(value.index()).arg(cell_text(value));
        return stop_after < 0 || v.cells.size() < stop_after;
    });
    return v;
}

// Reads the workbook both ways and requires the same cells and outcome.
Visit compare_routes(const QString& path, const QByteArray& what)
{
    // read_xlsx_cells is the scanner route and read_xlsx_cells_qxml is the QXmlStreamReader route.
    const Visit fast = visit_with(&office::read_xlsx_cells, path);
    const Visit slow = visit_with(&office::read_xlsx_cells_qxml, path);
    // The cell lists are compared in order, so a route that visits the same cells in another order
    // fails too.
    if (fast.cells != slow.cells || fast.status != slow.status) {
        const QByteArray msg = what + "\n fast " + QByteArray::number(int(fast.status)) + " "
            + fast.cells.join(QLatin1Char('|')).toUtf8().left(2000) + "\n slow " + QByteArray::number(int(slow.status))
            + " " + slow.cells.join(QLatin1Char('|')).toUtf8().left(2000);
        // qFail records the failure but does not leave the function, so the caller still gets the
        // scanner route's result for its own checks. Each list is cut to 2000 bytes in the
        // message.
        QTest::qFail(msg.constData(), __FILE__, __LINE__);
    }
    return fast;
}

// Sheet data with every value kind and the awkward forms real writers (and
// hand edits) produce.
const QByteArray KINDS_DATA =
    "<row r=\"1\" spans=\"1:9\" x14ac:dyDescent=\"0.25\">"
    "<c r=\"A1\" t=\"s\"><v>1</v></c>"
    "<c s='0' t='s' r='B1'><v>0</v></c>"                                // attributes in another order, single quotes
    "<c r=\"C1\" t=\"inlineStr\"><is><t>inline &lt;&gt;&amp;&quot;&apos; &#x41;&#66;&#x1F600;</t></is></c>"
    "<c r=\"D1\" t=\"inlineStr\"><is><r><t>run1</t></r><r><rPr><i/></rPr><t>run2</t></r>"
    "<rPh><t>よみ</t></rPh></is></c>"
    "<c r=\"E1\" t=\"str\"><f>A1&amp;\"x\"</f><v>formula text</v></c>"
    "<c r=\"F1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
    "<c r=\"G1\" t=\"b\"><v>1</v></c>"
    "<c r=\"H1\" t=\"b\"><v> true </v></c>"
    "<c r=\"I1\"><f>SUM()</f></c>"                                       // no saved result
    "<c r=\"J1\" t=\"d\"><v>2024-05-01T09:03:07.5</v></c>"
    "<c r=\"K1\" t=\"n\"><v>-0</v></c>"
    "<c r=\"L1\" t=\"s\"><v>2</v></c>"
    "<c r=\"M1\" t=\"s\"><v>3</v></c>"
    "<c r=\"N1\" t=\"s\"><v>4</v></c>"
    "<c r=\"O1\" t=\"s\"><v>5</v></c>"
    "<c r=\"P1\" t=\"s\"><v>99</v></c>"                                   // no such shared string
    "<c r=\"Q1\" t=\"s\"><v> 1 </v></c>"
    "</row>\r\n"
    "<row r=\"2\">"
    "<c r=\"A2\" s=\"1\"><v>45413</v></c>"
    "<c r=\"B2\" s=\"2\"><v>0.5</v></c>"
    "<c r=\"C2\" s=\"1\"><v>45413.0000057870</v></c>"
    "<c r=\"D2\" s=\"3\"><v>1.5</v></c>"
    "<c r=\"E2\" s=\"1\"><v>-1</v></c>"
    "<c r=\"F2\" s=\"1\"><v>99999999</v></c>"
    "<c r=\"G2\"><v>1.5E-7</v></c>"
    "<c r=\"H2\"><v>1E+16</v></c>"
    "<c r=\"I2\"><v>123456789012345678</v></c>"
    "<c r=\"J2\"><v>1234567890123456789</v></c>"
    "<c r=\"K2\"><v>99999999999999999999</v></c>"
    "<c r=\"L2\"><v> 42 </v></c>"
    "<c r=\"M2\"><v>+7</v></c>"
    "<c r=\"N2\"><v>.5</v></c>"
    "<c r=\"O2\"><v>5.</v></c>"
    "<c r=\"P2\"><v>1e400</v></c>"
    "<c r=\"Q2\"><v>2e-310</v></c>"
    "<c r=\"R2\"><v>inf</v></c>"
    "<c r=\"S2\"><v>not a number</v></c>"
    "<c r=\"T2\"><v></v></c>"
    "<c r=\"U2\" s=\"x\"><v>3</v></c>"
    "<c r=\"V2\" s=\"99\"><v>3</v></c>"
    "<c r=\"W2\"><v>0.1</v></c>"
    "<c r=\"X2\"><v>-2.5e-3</v></c>"
    "<c r=\"Y2\" s=\" 1\"><v>45413</v></c>"
    "</row>"
    // No r attributes: positions are counted; a self-closing cell has no value.
    "<row><c t=\"s\"><v>0</v></c><c/><c><v>7</v></c><c r=\"\"><v>8</v></c></row>"
    "<row r=\"9\" ><c r=\"c9\"  t = \"s\" ><v >0</v ></c ><c r=\"AB9\"><v>1<!-- c --><?pi x?>2</v></c>"
    "<c r=\"AC9\"><v><![CDATA[3]]></v></c><c r=\"AD9\" t=\"str\"><v>a&#13;b\r\nc\rd</v></c>"
    "<c r=\"AE9\" t=\"str\"><v>&#xFEFF;bom</v></c><c r=\"AF9\" t=\"str\"><v>\xEF\xBB\xBF" "bom2</v></c>"
    "<c r=\"AG9\" t=\"str\"><v>tab&#9;in</v></c><c r=\"AH9\" t=\"&#115;\"><v>0</v></c>"
    "<c r=\"AI9\" t=\"s&#9;\"><v>0</v></c><c r=\"AJ9\" t=\"inlineStr\"><v>v instead</v></c>"
    "<c r=\"AK9\"><is><t>is without type</t></is></c><c r=\"XFD9\"><v>9</v></c><c r=\"ZZZZZ9\"><v>10</v></c>"
    "<c r=\"A0\"><v>11</v></c><c r=\"A123456789\"><v>12</v></c><c r=\"B&#57;\"><v>13</v></c></row>"
    "<row r=\"bad\"><c><v>14</v></c></row>"
    "<row r=\"00010\"><c><v>15</v></c></row>";

}  // namespace
#endif

// Each slot with a _data partner runs once per row added by that data function.
class TestXlsxScan : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Valid documents only; the scanner must finish every one of them.
    void tokens_match_qt_data();
    void tokens_match_qt();
    // Documents the scanner must refuse, whether damaged or valid.
    void scanner_leaves_doubtful_input_data();
    void scanner_leaves_doubtful_input();
    void every_cut_and_corruption();
    void long_texts_in_pieces();
    void cell_kinds_both_ways();
    void prefixed_and_unusual_sheets();
    void damaged_sheets_both_ways();
    void sheets_over_several_chunks();
    void fixtures_both_ways();
    void date_texts();
};

// Each row is valid XML with constructs a byte-level scanner could misread; QXmlStreamReader's
// reading of them is the expected result.
void TestXlsxScan::tokens_match_qt_data()
{
    QTest::addColumn<QByteArray>("doc");
    QTest::newRow("plain") << QByteArray("<a><b c=\"1\">x</b></a>");
    // A UTF-8 byte order mark, then a declaration using single quotes and every pseudo-attribute.
    QTest::newRow("declaration and bom") << QByteArray("\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8' standalone='no' ?>\n<a/>");
    QTest::newRow("declaration without encoding") << QByteArray("<?xml version=\"1.0\"?><a>1</a>\n");
    QTest::newRow("entities") << QByteArray("<a b='&lt;&amp;&gt;&quot;&apos;&#65;&#x42;'>&lt;&amp;&gt;&quot;&apos;&#0067;&#x1f600;</a>");
    QTest::newRow("line ends") << QByteArray("<a b='x\r\ny\rz\tw\n'>1\r\n2\r3\n4&#13;&#10;</a>");
    // "]]" and "]>" inside CDATA do not end it, a CRLF inside CDATA counts as a line end, and an
    // empty CDATA section yields no text.
    QTest::newRow("cdata") << QByteArray("<a>x<![CDATA[<y> & ]] ]>\r\n]]>z<![CDATA[]]></a>");
    // Comments and processing instructions before and after the root, an empty comment, and a
    // single dash inside a comment.
    QTest::newRow("comments and pis") << QByteArray("<!-- before --><?pi data?><a><!----><!-- - -->x<?p?>y</a><!-- after -->\n<?q?>");
    // The prefix x is rebound inside e, so x:f there resolves to a different namespace than x:a.
    QTest::newRow("prefixes") << QByteArray("<x:a xmlns:x='u' xmlns:y='v' y:b='1' c='2'><x:c y:d='3'/><e xmlns:x='w'><x:f/></e></x:a>");
    QTest::newRow("default namespace") << QByteArray("<a xmlns='u'><b xmlns=''/></a>");
    QTest::newRow("xml prefix") << QByteArray("<a xml:space='preserve' xml:lang='ja'> x </a>");
    QTest::newRow("spaces in tags") << QByteArray("<a\n\tb = '1'\r\n c\t=\"2\" ></a \n>");
    QTest::newRow("quotes inside values") << QByteArray("<a b=\"'\" c='\"' d='>'/>");
    QTest::newRow("names") << QByteArray("<_a.b-c1 d.e-f_='1'><A/></_a.b-c1>");
    QTest::newRow("utf-8") << QByteArray("<a b='値'>世界 \xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF</a>");
    QTest::newRow("brackets in text") << QByteArray("<a>]] ]>x]y]]</a>");
    QTest::newRow("trailing white space") << QByteArray("<a/> \r\n\t ");
    QTest::newRow("deep") << QByteArray("<a><b><c><d><e>x</e></d></c></b></a>");
    // "/>" and "</row>" appear inside attribute values, a comment, CDATA and a PI, and an x:row
    // sits in another namespace. A scanner that finds the end of a row by searching bytes would
    // cut the row short here.
    QTest::newRow("markup that looks like an end") << QByteArray(
        "<a><row r='1'><c x='/>' y=\"&lt;/row>\">1</c><!-- </row> --><![CDATA[</row>]]><?p </row>?><c/><row/></row>"
        "<row r='2'/><x:row xmlns:x='u'><x:c>2</x:c></x:row><b>t</b><!-- end --></a><?q?>");
}

// For each feed size, the scanner must give exactly the reference tokens.
void TestXlsxScan::tokens_match_qt()
{
#ifndef TRAWLEX_HAVE_LIBZIP
    // Without libzip, neither the scanner nor the workbook reader is compiled.
    QSKIP("no .xlsx reader in this build");
#else
    QFETCH(QByteArray, doc);
    // must_finish is true, so an early stop by the scanner fails the test.
    for (const qint64 chunk : CHUNKS) {
        check_against_qt(doc, chunk, true);
        // Passing over elements, at every depth, leaves the same stream.
        for (int depth = 1; depth <= 3; ++depth) {
            // The two renderings differ only in their last argument. For depths 1 to 3 they must
            // both finish and produce the same text.
            const Rendering dropped = render_scanner(doc, chunk, depth, false);
            const Rendering skipped = render_scanner(doc, chunk, depth, true);
            QVERIFY(dropped.ok);
            QCOMPARE(skipped.ok, dropped.ok);
            QCOMPARE(skipped.text, dropped.text);
        }
    }
#endif
}

// The first group of rows is damaged; the rows after the existing comment are valid but outside
// what the scanner accepts.
void TestXlsxScan::scanner_leaves_doubtful_input_data()
{
    // Damaged documents, and valid ones this scanner leaves to
    // QXmlStreamReader; either way it must stop without handing out anything
    // QXmlStreamReader would not.
    QTest::addColumn<QByteArray>("doc");
    // The input ends inside an open element, so neither reader can reach the end.
    QTest::newRow("truncated") << QByteArray("<a><b>1</b><b>2");
    QTest::newRow("no root") << QByteArray("  ");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("mismatched end") << QByteArray("<a><b>1</c></a>");
    // A second root element is not allowed after the first one closes.
    QTest::newRow("second root") << QByteArray("<a/><b/>");
    QTest::newRow("text after root") << QByteArray("<a/>x");
    QTest::newRow("text before root") << QByteArray("x<a/>");
    QTest::newRow("undeclared entity") << QByteArray("<a>1&foo;2</a>");
    QTest::newRow("entity without semicolon") << QByteArray("<a>1&amp 2</a>");
    QTest::newRow("upper-case entity") << QByteArray("<a>&AMP;</a>");
    QTest::newRow("char ref to NUL") << QByteArray("<a>&#0;</a>");
    QTest::newRow("char ref to control") << QByteArray("<a b='&#1;'/>");
    QTest::newRow("char ref to surrogate") << QByteArray("<a>&#xD800;</a>");
    QTest::newRow("char ref to FFFE") << QByteArray("<a>&#xFFFE;</a>");
    QTest::newRow("char ref too large") << QByteArray("<a>&#x110000;</a>");
    // XML allows only a lower-case x in a hexadecimal character reference.
    QTest::newRow("char ref with X") << QByteArray("<a>&#X41;</a>");
    QTest::newRow("char ref empty") << QByteArray("<a>&#;</a>");
    QTest::newRow("raw control") << QByteArray("<a>1</a><!--\x01-->");
    QTest::newRow("raw control in text") << QByteArray("<a><b>1</b>\x1F</a>");
    QTest::newRow("raw FFFF") << QByteArray("<a><b>1</b>\xEF\xBF\xBF</a>");
    QTest::newRow("bad utf-8") << QByteArray("<a><b>1</b>\xFF</a>");
    QTest::newRow("overlong utf-8") << QByteArray("<a><b>1</b>\xC0\x80</a>");
    QTest::newRow("utf-8 surrogate") << QByteArray("<a><b>1</b>\xED\xA0\x80</a>");
    // The last character's UTF-8 sequence is cut after its second byte.
    QTest::newRow("utf-8 cut at end") << QByteArray("<a><b>1</b></a>\xE3\x81");
    QTest::newRow("utf-8 beyond U+10FFFF") << QByteArray("<a>\xF4\x90\x80\x80</a>");
    QTest::newRow("lone continuation") << QByteArray("<a>\x80</a>");
    QTest::newRow("cdata end in text") << QByteArray("<a><b>1</b>x]]>y</a>");
    QTest::newRow("lt in attribute") << QByteArray("<a b='<'/>");
    QTest::newRow("unquoted attribute") << QByteArray("<a b=1/>");
    // XML requires white space between attributes.
    QTest::newRow("attributes without space") << QByteArray("<a b='1'c='2'/>");
    QTest::newRow("duplicate attribute") << QByteArray("<a b='1' b='2'/>");
    // Both prefixes resolve to u, so the two attributes share one expanded name.
    QTest::newRow("same attribute by two prefixes") << QByteArray("<a xmlns:x='u' xmlns:y='u' x:b='1' y:b='2'/>");
    QTest::newRow("undeclared element prefix") << QByteArray("<a><x:b/></a>");
    QTest::newRow("undeclared attribute prefix") << QByteArray("<a x:b='1'/>");
    QTest::newRow("prefix out of scope") << QByteArray("<a><b xmlns:x='u'/><x:c/></a>");
    QTest::newRow("empty prefix binding") << QByteArray("<a xmlns:x=''/>");
    QTest::newRow("xmlns prefix binding") << QByteArray("<a xmlns:xmlns='u'/>");
    QTest::newRow("two colons") << QByteArray("<a:b:c/>");
    QTest::newRow("space after slash") << QByteArray("<a/ >");
    QTest::newRow("space after lt") << QByteArray("< a/>");
    QTest::newRow("junk in end tag") << QByteArray("<a>x</a b>");
    QTest::newRow("double dash in comment") << QByteArray("<a><!-- x -- y --></a>");
    QTest::newRow("comment ending in dash") << QByteArray("<a><!-- x ---></a>");
    // A single leading space makes the declaration a misplaced processing instruction.
    QTest::newRow("declaration not at start") << QByteArray(" <?xml version='1.0'?><a/>");
    QTest::newRow("declaration inside") << QByteArray("<a><?xml version='1.0'?></a>");
    QTest::newRow("version 1.1") << QByteArray("<?xml version='1.1'?><a/>");
    QTest::newRow("cdata outside root") << QByteArray("<![CDATA[x]]><a/>");
    QTest::newRow("non-ascii name") << QByteArray("<a><名前/></a>");
    // Valid, but left to QXmlStreamReader.
    QTest::newRow("other encoding") << QByteArray("<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>");
    QTest::newRow("doctype") << QByteArray("<!DOCTYPE a [<!ENTITY e 'zz'>]><a>&e;</a>");
    // The explicit length 10 keeps the bytes after the first NUL; the char* constructor alone
    // would stop at that NUL.
    QTest::newRow("utf-16") << QByteArray("\xFF\xFE<\0a\0/\0>\0", 10);
    // Only one byte order mark may precede the document.
    QTest::newRow("two boms") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF<a/>");
}

// Each document must meet the prefix rule, and the scanner must not finish on any of them, not
// even the valid ones.
void TestXlsxScan::scanner_leaves_doubtful_input()
{
#ifndef TRAWLEX_HAVE_LIBZIP
    QSKIP("no .xlsx reader in this build");
#else
    QFETCH(QByteArray, doc);
    for (const qint64 chunk : CHUNKS) {
        // Here an early stop is expected; only the prefix rule applies.
        check_against_qt(doc, chunk, false);
        QVERIFY(!render_scanner(doc, chunk).ok);
    }
#endif
}

// Every prefix of one document, and every single-byte replacement, insertion and deletion in it,
// checked at three feed sizes. Each resulting input must satisfy the prefix rule.
void TestXlsxScan::every_cut_and_corruption()
{
#ifndef TRAWLEX_HAVE_LIBZIP
    QSKIP("no .xlsx reader in this build");
#else
    // A byte order mark, a declaration, CRLFs, prefixed and unprefixed elements, references, CJK
    // text, CDATA, a comment, a PI and a self-closing cell, so that damage lands in each kind of
    // construct.
    const QByteArray doc =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<x:ws xmlns:x=\"u\" xmlns:r='v'>"
        "<x:row r=\"1\" r:id='a&amp;b'><x:c r=\"A1\" t=\"s\"><x:v>1&#x41;&lt;</x:v></x:c>"
        "<c r='B1'><is><t>世界<![CDATA[<&>]]></t></is></c><!-- note --><?pi d?>"
        "<c r=\"C1\"/></x:row>\r\n</x:ws>\n";
    // Markup characters, a plain letter, CR, a control byte, 0xFF (never valid in UTF-8), and 0xE4
    // (a lead byte that needs two continuation bytes).
    const char replacements[] = {'<', '>', '&', '"', '\'', '/', '!', '?', ';', '-', ']', ' ', 'x', '\r', '\x01', '\xFF', '\xE4'};
    for (const qint64 chunk : {qint64(1), qint64(7), qint64(4096)}) {
        // Cut 0 gives the empty document; the whole document is covered by the other checks.
        for (qsizetype cut = 0; cut < doc.size(); ++cut)
            check_against_qt(doc.left(cut), chunk, false);
        for (qsizetype at = 0; at < doc.size(); ++at) {
            for (const char r : replacements) {
                QByteArray bad = doc;
                // Replacement first; then the same byte is inserted again at the same place. For
                // example, "<a>" with '&' at position 1 is checked as "<&>" and then as "<&&>".
                bad[at] = r;
                check_against_qt(bad, chunk, false);
                bad.insert(at, r);
                check_against_qt(bad, chunk, false);
            }
            QByteArray gone = doc;
            // remove() changes gone in place and returns it, so the document passed is one byte
            // shorter.
            check_against_qt(gone.remove(at, 1), chunk, false);
        }
    }
#endif
}

// About 3 MiB of text inside one element. The text is far longer than any feed, so it must be
// handed out in pieces.
void TestXlsxScan::long_texts_in_pieces()
{
#ifndef TRAWLEX_HAVE_LIBZIP
    QSKIP("no .xlsx reader in this build");
#else
    // Texts longer than the scanner keeps whole, with references, CRs, "]"
    // and multi-byte characters wherever a piece might end.
    QByteArray unit = "abc&amp;\xE4\xB8\x96&#x4E16;]\r\n]]x\r";
    QByteArray body;
    while (body.size() < 3 * 1024 * 1024)
        body += unit;
    for (const qint64 chunk : {qint64(1000), qint64(256 * 1024)}) {
        // The valid form, which must finish; the next two forms add damage after the long text.
        check_against_qt("<a>" + body + "</a>", chunk, true);
        // "]]>" is not allowed in character data, so this fails only after more than 3 MiB of good
        // text.
        check_against_qt("<a>" + body + "]]></a>", chunk, false);
        // An undeclared entity at the end, with the same kind of long prefix before it.
        check_against_qt("<a>" + body + "&bad;</a>", chunk, false);
    }
#endif
}

// Reads one workbook through both routes, then checks selected cells, the text extraction and the
// search against fixed values.
void TestXlsxScan::cell_kinds_both_ways()
{
#ifndef TRAWLEX_HAVE_LIBZIP
    QSKIP("no .xlsx reader in this build");
#else
    // The workbook is written inside this directory.
    ScopedWorkDir dir;
    const QString path = dir.file("kinds.xlsx");
    // The second sheet has a non-ASCII name, which must come through both routes unchanged.
    write_zip(path, workbook({{"Kinds", sheet_doc(KINDS_DATA)}, {"表2", sheet_doc("<row><c><v>1</v></c></row>")}},
                             SHARED_DOC));
    const Visit v = compare_routes(path, "kinds");
    // The first two checks show both routes agree and finished; the fixed values that follow pin
    // the actual results.
    QCOMPARE(v.status, office::ReadStatus::Done);
    // A few cells spelled out, so that both routes cannot be wrong together.
    const QStringList expected = {
        "Kinds!0!0!1!rich text & more",
        "Kinds!0!1!1!plain",
        "Kinds!0!2!1!inline <>&\"' AB\U0001F600",
        "Kinds!0!3!1!run1run2",
        "Kinds!0!4!1!formula text",
        "Kinds!0!5!1!#DIV/0!",
        "Kinds!0!6!4!True",
        "Kinds!0!7!4!True",
        "Kinds!0!9!5!2024-05-01 09:03:07.500000",
        "Kinds!0!10!2!0",
        "Kinds!0!11!1!cr\rlf_x0041_",
        "Kinds!0!12!1!two\nlines\r\n\u3042",
        "Kinds!0!14!1!<cdata> & ",
        "Kinds!0!16!1!rich text & more",
        "Kinds!1!0!5!2024-05-01 00:00:00",
    };
    // Each expectation is only required to be present, not at a given position.
    for (qsizetype i = 0; i < expected.size(); ++i)
        QVERIFY2(v.cells.contains(expected[i]), qPrintable(expected[i] + "\n" + v.cells.join('\n')));
    // The rows without r follow rows 1 and 2, so this row is counted as index 2. Its first cell is
    // shared item 0.
    QVERIFY(v.cells.contains("Kinds!2!0!1!plain"));      // counted positions
    // The self-closing <c/> takes column 1 without a value, so <v>7</v> lands in column 2.
    QVERIFY(v.cells.contains("Kinds!2!2!2!7"));
    // AB is column 27 counting from A as 0. The comment and the PI split the text, which joins
    // back to 12.
    QVERIFY(v.cells.contains("Kinds!8!27!2!12"));        // comment and PI inside <v>
    // AF9 (column 31) holds raw BOM bytes inside the text, which are kept as U+FEFF.
    QVERIFY(v.cells.contains("Kinds!8!31!1!\ufeffbom2"));
    QVERIFY(v.cells.contains("表2!0!0!2!1"));
    // The lower-case column in "c9" still reads as column 2.
    QVERIFY(v.cells.contains("Kinds!8!2!1!plain"));      // "c9" is column C

    // The public searches and the extraction give what the reference route gives.
    const std::optional<QString> text = extract_xlsx_content(path);
    // The extraction succeeded; its text is compared with lines built from the reference route.
    QVERIFY(text);
    // One line per non-empty cell, "sheet:COLROW<tab>text", with the row made one-based and the
    // lines joined by '\n'.
    QStringList lines;
    office::read_xlsx_cells_qxml(path, [&](const QString& sheet, int row, int col, const CellValue& value) {
        const QString t = cell_text(value);
        if (!t.isEmpty())
            lines << sheet + ':' + _xls_col_letter(col) + QString::number(row + 1) + '\t' + t;
        return true;
    });
    QCOMPARE(*text, lines.join('\n'));
    // "RICH" is expected to match the lower-case "rich" in A1 and Q1, since Q1's " 1 " also reads
    // as shared item 1. That makes Q1 the second hit.
    const OfficeHits hits = grep_xlsx(path, "RICH", false);
    QCOMPARE(hits.size(), size_t(2));
    QCOMPARE(hits[1].line_no, QStringLiteral("Kinds:Q1"));

    // A visitor that stops is not called again.
    QCOMPARE(visit_with(&office::read_xlsx_cells, path, 3).cells.size(), 3);
#endif
}

// Sheets that are valid but written unusually. Each one is read through both routes as the only
// sheet "S", and three are then pinned to fixed values.
void TestXlsxScan::prefixed_and_unusual_sheets()
{
#ifndef TRAWLEX_HAVE_LIBZIP
    QSKIP("no .xlsx reader in this build");
#else
    ScopedWorkDir dir;
    // The SpreadsheetML main namespace, bound here to the prefix x instead of the default
    // namespace.
    const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    // Sheet name to document; each name also becomes the file name.
    const QList<QPair<QByteArray, QByteArray>> sheets = {
        {"prefixed", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><x:worksheet xmlns:x=\"" + main + "\" "
                     "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" mc:Ignorable=\"x14ac\" "
                     "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\">"
                     "<x:sheetData><x:row r=\"1\" x14ac:dyDescent=\"0.25\"><x:c r=\"A1\" t=\"s\"><x:v>0</x:v></x:c>"
                     "<x:c r=\"B1\" t=\"inlineStr\"><x:is><x:r><x:t>in</x:t></x:r><x:r><x:t>line</x:t></x:r>"
                     "<x:rPh><x:t>no</x:t></x:rPh></x:is></x:c><x:c r=\"C1\" x:t=\"s\"><x:v>5</x:v></x:c>"
                     "</x:row></x:sheetData></x:worksheet>"},
        {"no declaration", "<worksheet " + NS + "><sheetData><row><c><v>1</v></c></row></sheetData></worksheet>"},
        {"pretty", "<?xml version='1.0' encoding='UTF-8'?>\n<worksheet " + NS + ">\n  <sheetData>\n    <row r='1'>\n"
                   "      <c r='A1'>\n        <v>1</v>\n      </c>\n      <c r='B1' t='inlineStr'>\n"
                   "        <is>\n          <t xml:space='preserve'>  spaced  </t>\n        </is>\n      </c>\n"
                   "    </row>\n  </sheetData>\n</worksheet>\n"},
        {"no sheetData", "<worksheet " + NS + "><sheetViews/></worksheet>"},
        {"junk after sheetData", sheet_doc("<row><c><v>1</v></c></row>").replace("</worksheet>", "</worksheet><x")},
        {"latin-1", "<?xml version='1.0' encoding='ISO-8859-1'?><worksheet " + NS
                        + "><sheetData><row><c t='inlineStr'><is><t>caf\xE9</t></is></c></row></sheetData></worksheet>"},
        {"doctype", "<!DOCTYPE worksheet [<!ENTITY e 'entity text'>]><worksheet " + NS
                        + "><sheetData><row><c t='inlineStr'><is><t>&e;</t></is></c></row></sheetData></worksheet>"},
        {"utf-16", QByteArray("\xFF\xFE") + [&] {
             // The worksheet as a QString; its 16-bit code units become the bytes after the FF FE
             // mark.
             const QString s = QString::fromUtf8("<worksheet " + NS + "><sheetData><row><c t='str'><v>十六</v></c>"
                                                  "</row></sheetData></worksheet>");
             // Two bytes per code unit.
             return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
         }()},
        {"nested sheetData", "<worksheet " + NS + "><ext><sheetData><row><c><v>2</v></c></row></sheetData></ext>"
                             "</worksheet>"},
    };
    // Every document must read the same both ways; reaching Done is not required here.
    for (const auto& [name, doc] : sheets) {
        const QString path = dir.file(QString::fromLatin1(name) + ".xlsx");
        write_zip(path, workbook({{"S", doc}}, SHARED_DOC));
        const Visit v = compare_routes(path, name);
        // Only the sheet with no sheetData may yield no cells.
        if (name != "no sheetData")
            QVERIFY2(!v.cells.isEmpty(), name.constData());
    }
    // x:t is a prefixed attribute, not the t attribute, so C1's 5 is read as a number (kind 2).
    // B1's phonetic run "no" is left out of the inline text.
    const QString path = dir.file("prefixed.xlsx");
    QCOMPARE(visit_with(&office::read_xlsx_cells, path).cells,
             QStringList({"S!0!0!1!plain", "S!0!1!1!inline", "S!0!2!2!5"}));
    // White space around a number is ignored, while xml:space='preserve' keeps "  spaced  " as
    // written.
    QCOMPARE(visit_with(&office::read_xlsx_cells, dir.file("pretty.xlsx")).cells,
             QStringList({"S!0!0!2!1", "S!0!1!1!  spaced  "}));
    // The internal entity must be expanded to its replacement text.
    QCOMPARE(visit_with(&office::read_xlsx_cells, dir.file("doctype.xlsx")).cells,
             QStringList({"S!0!0!1!entity text"}));
#endif
}

// Every prefix of one sheet, and one replaced byte at every position, each read both ways. The
// routes must agree on the cells and on the status.
void TestXlsxScan::damaged_sheets_both_ways()
{
#ifndef TRAWLEX_HAVE_LIBZIP
    QSKIP("no .xlsx reader in this build");
#else
    ScopedWorkDir dir;
    // Shared and inline strings, a date, a boolean, a formula string and an exponent number, so
    // damage reaches each kind of value.
    const QByteArray doc = sheet_doc(
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c><c r=\"B1\" t=\"inlineStr\"><is><r><t>a&amp;b</t></r>"
        "<rPh><t>x</t></rPh></is></c><c r=\"C1\" s=\"1\"><v>45413.5</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"b\"><v>0</v></c><c r=\"B2\" t=\"str\"><f>x</f><v>&#x3042;</v></c>"
        "<c r=\"C2\"><v>-1.25E+3</v></c></row>");
    // Cut and replaced workbooks go to separate files.
    const QString path = dir.file("damaged.xlsx");
    const QString second = dir.file("second.xlsx");
    // Chosen by position modulo 7. For example, position 9 gets replacements[2], a double quote.
    const char replacements[] = {'<', '&', '"', '/', '\x02', '\xFF', 'Z'};
    qsizetype failed = 0;
    // at runs up to doc.size() inclusive, so the last cut is the whole sheet.
    for (qsizetype at = 0; at <= doc.size(); ++at) {
        // Cut off, and one byte replaced; the damaged sheet comes second, so
        // that the first sheet's cells stand before the failure.
        write_zip(path, workbook({{"One", sheet_doc("<row><c><v>1</v></c></row>")}, {"Cut", doc.left(at)}}, SHARED_DOC));
        // Counts the cuts that end in Failed, as opposed to Done.
        if (compare_routes(path, "cut at " + QByteArray::number(at)).status == office::ReadStatus::Failed)
            ++failed;
        // At doc.size() there is no byte left to replace.
        if (at < doc.size()) {
            QByteArray bad = doc;
            bad[at] = replacements[at % sizeof(replacements)];
            write_zip(second, workbook({{"One", sheet_doc("<row><c><v>1</v></c></row>")}, {"Bad", bad}}, SHARED_DOC));
            compare_routes(second, "byte " + QByteArray::number(at));
        }
    }
    // Every cut before the end of the sheet data leaves the workbook damaged.
    QVERIFY(failed >= doc.indexOf("</sheetData>"));

    // A damaged shared-strings part makes the workbook unreadable both ways.
    write_zip(path, workbook({{"S", doc}}, SHARED_DOC.left(SHARED_DOC.size() / 2)));
    // Half the shared-strings part: the workbook cannot be opened at all, before any cell is
    // visited.
    QCOMPARE(compare_routes(path, "shared strings cut").status, office::ReadStatus::OpenFailed);
    QByteArray shared_bad = SHARED_DOC;
    // A 0xFF byte inside the first shared item makes the part invalid UTF-8.
    shared_bad.replace("plain", "pl\xFF" "in");
    write_zip(path, workbook({{"S", doc}}, shared_bad));
    QCOMPARE(compare_routes(path, "shared strings bad utf-8").status, office::ReadStatus::OpenFailed);
#endif
}

// A generated sheet of about 1.5 MB, read whole, read from a given row, damaged in a later part,
// and cut. Then a text too long for the scanner, and a long shared-strings part.
void TestXlsxScan::sheets_over_several_chunks()
{
#ifndef TRAWLEX_HAVE_LIBZIP
    QSKIP("no .xlsx reader in this build");
#else
    ScopedWorkDir dir;
    // About 1.5 MB of rows: numbers in every form a writer uses, and the
    // awkward constructs at every offset so that some straddle a chunk end.
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> frac(-1e6, 1e6);
    // Scales the A value by 10 raised to ±300, giving magnitudes from tiny to about 1e306 without
    // overflowing.
    std::uniform_int_distribution<int> expo(-300, 300);
    QByteArray data;
    int n = 0;
    // Rows are added until the data reaches 1.5 MiB; n ends as the row count, and r values run
    // from 1 to n.
    while (data.size() < 1500 * 1024) {
        ++n;
        const double d = frac(rng);
        const double e = d * std::pow(10.0, expo(rng));
        QByteArray row = "<row r=\"" + QByteArray::number(n) + "\">";
        // Seventeen significant digits, the form a writer uses so a double reads back exactly.
        row += "<c r=\"A" + QByteArray::number(n) + "\"><v>" + QByteArray::number(d, 'g', 17) + "</v></c>";
        row += "<c r=\"B" + QByteArray::number(n) + "\"><v>" + QByteArray::number(e, 'g', 17) + "</v></c>";
        // Fixed notation with 0 to 6 decimals, depending on n.
        row += "<c r=\"C" + QByteArray::number(n) + "\"><v>" + QByteArray::number(d, 'f', n % 7) + "</v></c>";
        // Style 1 is a date, so this column reads as dates.
        row += "<c r=\"D" + QByteArray::number(n) + "\" s=\"1\"><v>" + QByteArray::number(std::abs(d) / 10, 'g', 15)
            + "</v></c>";
        // Shifting by n%64 varies the integer from full 64-bit width down to one bit; subtracting
        // 2^40 makes the small ones negative.
        row += "<c r=\"E" + QByteArray::number(n) + "\"><v>" + QByteArray::number(qint64(rng() >> (n % 64)) - (1LL << 40))
            + "</v></c>";
        // The sixth cell cycles through inline text, a counted shared string followed by a
        // comment, a formula string, a boolean followed by an empty cell, and an error.
        switch (n % 5) {
        case 0:
            row += "<c r=\"F" + QByteArray::number(n) + "\" t=\"inlineStr\"><is><t>in &amp; &#x3042;<![CDATA[<c>]]></t>"
                   "</is></c>";
            break;
        case 1:
            // No r here, so the position is counted and lands in column 5. n%7 can be 6, an index
            // past the six shared items.
            row += "<c t=\"s\"><v>" + QByteArray::number(n % 7) + "</v></c><!-- comment -->";
            break;
        case 2:
            row += "<c r=\"F" + QByteArray::number(n) + "\" t=\"str\"><v>line\r\nend 世界</v></c>";
            break;
        case 3:
            row += "<c r='F" + QByteArray::number(n) + "' t='b'><v>1</v></c><c/>";
            break;
        default:
            row += "<c r=\"F" + QByteArray::number(n) + "\" t=\"e\"><v>#N/A</v></c>";
            break;
        }
        data += row + "</row>";
    }
    const QByteArray doc = sheet_doc(data);
    const QString path = dir.file("large.xlsx");
    write_zip(path, workbook({{"Big", doc}, {"After", sheet_doc("<row r=\"3\"><c><v>1</v></c></row>")}}, SHARED_DOC));
    const Visit v = compare_routes(path, "large");
    QCOMPARE(v.status, office::ReadStatus::Done);
    // Each row has six cells with values; the bound leaves room for up to n/5 of them not being
    // visited.
    QVERIFY(v.cells.size() > 6 * n - n / 5);

    // Part of one sheet, as a preview reads it: the same cells from that row
    // on, whatever the rows passed over held, and nothing of the other sheet.
    for (const int first : {0, 1, n / 2, n - 1, n + 5}) {
        Visit part;
        // The preview read takes a sheet name and a zero-based first row.
        part.status = office::read_xlsx_rows(path, {QStringLiteral("Big"), first}, [&](const QString& sheet, int row, int col, const CellValue& value) {
            part.cells << QStringLiteral("%1!%2!%3!%4!%5").arg(sheet).arg(row).arg(col).arg(value.index()).arg(cell_text(value));
            return true;
        });
        QStringList want;
        // The expected cells come from the full read: sheet Big only, with the row field (the
        // second '!' section) at least first.
        for (const QString& c : v.cells) {
            if (c.startsWith(QLatin1String("Big!")) && c.section(QLatin1Char('!'), 1, 1).toInt() >= first)
                want << c;
        }
        // Reading past the last row still ends as Done, with no cells.
        QCOMPARE(part.status, office::ReadStatus::Done);
        QCOMPARE(part.cells, want);
    }

    // Damage in a later chunk: the cells before that chunk, then the failure;
    // and a cut mid-sheet.
    for (const QByteArray& damage : {QByteArray("\xFF"), QByteArray("\x01"), QByteArray("&nope;"), QByteArray("</x>")}) {
        QByteArray bad = doc;
        bad.insert(bad.indexOf("</row>", 700 * 1024), damage);
        write_zip(path, workbook({{"Big", bad}}, SHARED_DOC));
        const Visit b = compare_routes(path, "damage " + damage.toHex());
        QCOMPARE(b.status, office::ReadStatus::Failed);
        // The rows before the damage must still come out through both routes.
        QVERIFY(b.cells.size() > 1000);
    }
    // Half the sheet, cut mid-row: both routes must fail.
    write_zip(path, workbook({{"Big", doc.left(doc.size() / 2)}}, SHARED_DOC));
    QCOMPARE(compare_routes(path, "cut").status, office::ReadStatus::Failed);

    // A text larger than the scanner holds is left to QXmlStreamReader, in
    // the middle of the sheet.
    const QByteArray huge(9 * 1024 * 1024, 'h');
    // A 9 MiB inline string between two numeric cells. The cells after it must still be read.
    write_zip(path, workbook({{"Huge", sheet_doc("<row><c><v>1</v></c><c t=\"inlineStr\"><is><t>" + huge
                                                 + "</t></is></c><c><v>2</v></c></row>")}},
                             SHARED_DOC));
    const Visit h = compare_routes(path, "huge text");
    // The numbers before and after the long text must both arrive, with the text as the middle
    // cell.
    QCOMPARE(h.cells.size(), 3);
    // The text must arrive whole, with no piece lost or repeated.
    QCOMPARE(h.cells[1], QStringLiteral("Huge!0!1!1!") + QString::fromLatin1(huge));

    // A shared-strings part of many items over several chunks.
    QByteArray shared = "<sst " + NS + ">";
    // Cells referring to every 97th item, in order.
    QByteArray refs;
    // Each item has two runs, the second a three-byte UTF-8 character.
    for (int i = 0; i < 40000; ++i) {
        shared += "<si><r><t>item " + QByteArray::number(i) + " &amp; </t></r><r><t>\xE9\x87\x8D</t></r></si>";
        // The references are 0, 97, 194, 291 and so on, so item 291 is the fourth reference and
        // lands in column 3.
        if (i % 97 == 0)
            refs += "<c t=\"s\"><v>" + QByteArray::number(i) + "</v></c>";
    }
    write_zip(path, workbook({{"Refs", sheet_doc("<row>" + refs + "</row>")}}, shared + "</sst>"));
    // Columns are counted because the refs have no r attribute. The two runs join to "item 291 &
    // 重".
    QVERIFY(compare_routes(path, "shared strings").cells.contains("Refs!0!3!1!item 291 & 重"));
#endif
}

// Workbooks kept on disk, read both ways. Only book.xlsx opens, with 13 cells; the other three
// must fail to open under both routes.
void TestXlsxScan::fixtures_both_ways()
{
#ifndef TRAWLEX_HAVE_LIBZIP
    QSKIP("no .xlsx reader in this build");
#else
    // fixture_path resolves the name to a file among the test fixtures.
    const Visit book = compare_routes(fixture_path("office/book.xlsx"), "book.xlsx");
    QCOMPARE(book.status, office::ReadStatus::Done);
    QCOMPARE(book.cells.size(), 13);
    QCOMPARE(compare_routes(fixture_path("office/truncated.xlsx"), "truncated.xlsx").status,
             office::ReadStatus::OpenFailed);
    // A word-processing package, not a workbook, cannot be opened as one.
    QCOMPARE(compare_routes(fixture_path("office/doc.docx"), "doc.docx").status, office::ReadStatus::OpenFailed);
    // book.xls is not a zip package, so neither route can open it.
    QCOMPARE(compare_routes(fixture_path("office/book.xls"), "book.xls").status, office::ReadStatus::OpenFailed);
#endif
}

// Runs in every build, since it needs no zip support. The expected text is built with the stated
// rule, including out-of-range fields.
void TestXlsxScan::date_texts()
{
    // The date text is formatted in place; the rule it keeps: each field
    // QString::number(v).rightJustified(width, '0'), microseconds only when
    // not zero.
    const QList<CellDateTime> dates = {
        {2024, 5, 1, 9, 3, 7, 0},        {1899, 12, 31, 0, 0, 0, 0},       {1, 1, 1, 0, 0, 0, 5},
        {9999, 12, 31, 23, 59, 59, 999999}, {2020, 2, 29, 23, 59, 58, 250000}, {1900, 1, 1, 0, 0, 0, -400000},
        {1900, 1, 1, 0, 0, 0, -5},       {12345, 10, 10, 10, 10, 10, 10},  {-1, -2, -3, -4, -5, -6, -7},
    };
    // Includes year 1, year 12345, negative microseconds and all-negative fields.
    for (const CellDateTime& d : dates) {
        // rightJustified pads on the left and never truncates. So 12345 at width 4 stays "12345",
        // and -5 at width 6 becomes "0000-5".
        auto f = [](int v, int w) { return QString::number(v).rightJustified(w, QLatin1Char('0')); };
        QString expected = f(d.year, 4) + '-' + f(d.month, 2) + '-' + f(d.day, 2) + ' ' + f(d.hour, 2) + ':'
            + f(d.minute, 2) + ':' + f(d.second, 2);
        // The fraction is left out only when it is exactly zero, so negative microseconds still
        // produce one.
        if (d.microsecond != 0)
            expected += '.' + f(d.microsecond, 6);
        QCOMPARE(cell_text(d), expected);
    }
    // Two results spelled out in full, so the rule and cell_text cannot be wrong together.
    QCOMPARE(cell_text(CellDateTime{2024, 5, 1, 9, 3, 7, 0}), QStringLiteral("2024-05-01 09:03:07"));
    // A negative microsecond value, padded on the left: "0000-5".
    QCOMPARE(cell_text(CellDateTime{1900, 1, 1, 0, 0, 0, -5}), QStringLiteral("1900-01-01 00:00:00.0000-5"));
}

// Runs the test object without creating a GUI application.
QTEST_GUILESS_MAIN(TestXlsxScan)
#include "test_xlsx_scan.moc"
