// .docx reader: the main document part of the package, streamed through
// QXmlStreamReader.
//
// What counts as text:
//   - body paragraphs: w:p in w:body (also inside body-level content controls
//     w:sdt and w:customXml, which wrap ordinary paragraphs such as a table of
//     contents); a paragraph's text is its w:t runs joined, w:tab and w:ptab
//     give TAB, w:br and w:cr give LF (a page or column break too, so that the
//     words on either side stay apart), w:noBreakHyphen gives "-";
//   - table cells: each w:tc once (a merged cell is one cell), its paragraphs
//     joined by LF; a table nested in a cell adds its own cells' texts, in
//     order, as further lines of the enclosing cell, so its words are found
//     with the cell that shows them;
//   - left out: headers, footers, footnotes and comments (other parts),
//     deleted text (w:delText), field codes (w:instrText), and text boxes
//     (w:txbxContent, and the w:pict fallback that repeats them).

#include "engine/office/office_readers.h"

#ifdef TRAWLEX_HAVE_LIBZIP

#include <vector>

namespace trawlex::office {

namespace {

enum class Frame {
    Outside,    // before w:body, or some element that holds no body text
    Body,       // w:body, or a transparent wrapper at body level
    Table,
    Row,
    Cell,
    Para,
    Run,
    Text,       // w:t inside a run
    Skip,       // everything inside is ignored
};

}  // namespace

bool docx_reader_available()
{
    return true;
}

ReadStatus read_docx_texts(const QString& path, const DocxVisitor& visit)
{
    ZipPackage pkg;
    if (!pkg.open(path))
        return ReadStatus::OpenFailed;
    const QString main = pkg.main_part(QStringLiteral("word/document.xml"));
    const qint64 idx = pkg.locate(main);
    if (idx < 0)
        return ReadStatus::OpenFailed;

    XmlPart xml(pkg, idx);
    QXmlStreamReader& r = xml.xml();
    std::vector<Frame> stack;
    stack.reserve(64);
    QString para;                       // text of the paragraph being read
    std::vector<QStringList> cells;     // lines of each open cell, innermost last
    int open_paras = 0;
    bool started = false;

    auto top = [&]() { return stack.empty() ? Frame::Outside : stack.back(); };

    while (xml.next()) {
        if (r.isStartElement()) {
            const QStringView name = r.name();
            if (!started) {
                // Another kind of package (a .xlsx named .docx) is no document.
                if (name != QLatin1String("document"))
                    return ReadStatus::OpenFailed;
                started = true;
            }
            const Frame parent = top();
            Frame f = Frame::Outside;
            switch (parent) {
            case Frame::Skip:
            case Frame::Text:
                f = Frame::Skip;
                break;
            case Frame::Outside:
                f = name == QLatin1String("body") ? Frame::Body : Frame::Outside;
                break;
            case Frame::Body:
            case Frame::Cell:
                if (name == QLatin1String("p"))
                    f = Frame::Para;
                else if (name == QLatin1String("tbl"))
                    f = Frame::Table;
                else if (name == QLatin1String("sdt") || name == QLatin1String("sdtContent")
                         || name == QLatin1String("customXml"))
                    f = parent;  // transparent wrapper
                else
                    f = Frame::Skip;
                break;
            case Frame::Table:
                if (name == QLatin1String("tr"))
                    f = Frame::Row;
                else if (name == QLatin1String("sdt") || name == QLatin1String("sdtContent")
                         || name == QLatin1String("customXml"))
                    f = Frame::Table;
                else
                    f = Frame::Skip;
                break;
            case Frame::Row:
                if (name == QLatin1String("tc"))
                    f = Frame::Cell;
                else if (name == QLatin1String("sdt") || name == QLatin1String("sdtContent")
                         || name == QLatin1String("customXml"))
                    f = Frame::Row;
                else
                    f = Frame::Skip;
                break;
            case Frame::Para:
            case Frame::Run:
                if (name == QLatin1String("r")) {
                    f = Frame::Run;
                } else if (parent == Frame::Run) {
                    if (name == QLatin1String("t")) {
                        f = Frame::Text;
                    } else {
                        if (name == QLatin1String("tab") || name == QLatin1String("ptab"))
                            para += QLatin1Char('\t');
                        else if (name == QLatin1String("br") || name == QLatin1String("cr"))
                            para += QLatin1Char('\n');
                        else if (name == QLatin1String("noBreakHyphen"))
                            para += QLatin1Char('-');
                        f = Frame::Skip;
                    }
                } else if (name == QLatin1String("pPr") || name == QLatin1String("del")
                           || name == QLatin1String("moveFrom") || name == QLatin1String("txbxContent")
                           || name == QLatin1String("Fallback")) {
                    // Fallback repeats its Choice for older readers.
                    f = Frame::Skip;
                } else {
                    // Hyperlinks, inserted text, smart tags, simple fields and
                    // the like wrap ordinary runs.
                    f = Frame::Para;
                }
                break;
            }
            if (f == Frame::Para && parent != Frame::Para && parent != Frame::Run) {
                ++open_paras;
                para.clear();
            } else if (f == Frame::Cell && parent == Frame::Row) {
                cells.emplace_back();
            }
            stack.push_back(f);
        } else if (r.isEndElement()) {
            if (stack.empty())
                continue;
            const Frame f = stack.back();
            stack.pop_back();
            const Frame parent = top();
            if (f == Frame::Para && parent != Frame::Para && parent != Frame::Run) {
                --open_paras;
                if (!cells.empty()) {
                    cells.back().append(para);
                } else if (!visit(DocxPart::Paragraph, para)) {
                    return ReadStatus::Done;
                }
                para.clear();
            } else if (f == Frame::Cell && parent == Frame::Row && !cells.empty()) {
                const QString text = cells.back().join(QLatin1Char('\n'));
                cells.pop_back();
                if (!cells.empty()) {
                    cells.back().append(text);  // a nested table's cell
                } else if (!visit(DocxPart::TableCell, text)) {
                    return ReadStatus::Done;
                }
            }
        } else if (r.isCharacters() && top() == Frame::Text && open_paras > 0) {
            para += r.text();
        }
    }
    if (xml.failed() || !started)
        return started ? ReadStatus::Failed : ReadStatus::OpenFailed;
    return ReadStatus::Done;
}

}  // namespace trawlex::office

#else  // no libzip

namespace trawlex::office {

bool docx_reader_available()
{
    return false;
}

ReadStatus read_docx_texts(const QString&, const DocxVisitor&)
{
    return ReadStatus::OpenFailed;
}

}  // namespace trawlex::office

#endif
