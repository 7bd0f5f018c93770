#pragma once
// The workbook XML scanner and QXmlStreamReader, each fed a document in
// chunks of a given size, as one comparable string of tokens: for the
// scanner's tests and its fuzz target.

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include "engine/office/xlsx_xml_scanner.h"

namespace trawlex::testing {

using office::XlsxXmlScanner;

// ---- token streams -------------------------------------------------------------------

// A token stream as one string: "<name a=[v]>", "</name>", text as it comes
// (adjacent text pieces run together, whatever split them). A scan that
// stops early yields a prefix of the full string.
struct Rendering {
    QString text;
    bool ok = false;   // reached the end of the document without an error
    bool cut = false;  // ended by running out of bytes (QXmlStreamReader)
};

inline QString start_text(const QString& name, std::vector<std::pair<QString, QString>> attrs)
{
    std::sort(attrs.begin(), attrs.end());
    QString s = QStringLiteral("\x01<") + name;
    for (const auto& [k, v] : attrs)
        s += QLatin1Char(' ') + k + QStringLiteral("=[") + v + QLatin1Char(']');
    return s + QLatin1Char('>');
}

// QXmlStreamReader fed the way the workbook reader feeds it: a chunk at a
// time, the next one when it runs out.
inline Rendering render_qt(const QByteArray& doc, qsizetype chunk)
{
    Rendering out;
    QXmlStreamReader r;
    qsizetype fed = 0;
    for (;;) {
        const QXmlStreamReader::TokenType t = r.readNext();
        if (r.hasError()) {
            if (r.error() == QXmlStreamReader::PrematureEndOfDocumentError && fed < doc.size()) {
                r.addData(doc.mid(fed, chunk));
                fed += chunk;
                continue;
            }
            out.cut = r.error() == QXmlStreamReader::PrematureEndOfDocumentError;
            return out;
        }
        if (t == QXmlStreamReader::EndDocument) {
            out.ok = true;
            return out;
        }
        if (t == QXmlStreamReader::StartElement) {
            std::vector<std::pair<QString, QString>> attrs;
            for (const QXmlStreamAttribute& a : r.attributes())
                attrs.emplace_back(a.qualifiedName().toString(), a.value().toString());
            out.text += start_text(r.name().toString(), attrs);
        } else if (t == QXmlStreamReader::EndElement) {
            out.text += QStringLiteral("\x01</") + r.name().toString() + QLatin1Char('>');
        } else if (t == QXmlStreamReader::Characters) {
            out.text += r.text();
        }
    }
}

// skip_depth: elements opened at this depth (the root is 1) are passed over,
// with skip_element() when skip is set, else by dropping the tokens inside
// them, which is what skip_element() must amount to.
inline Rendering render_scanner(const QByteArray& doc, qint64 chunk, int skip_depth = 0, bool skip = false)
{
    Rendering out;
    int depth = 0;
    qsizetype at = 0;
    XlsxXmlScanner xml(
        [&](char* buf, qint64 max) {
            const qsizetype n = std::min<qsizetype>(max, doc.size() - at);
            std::memcpy(buf, doc.constData() + at, static_cast<size_t>(n));
            at += n;
            return static_cast<qint64>(n);
        },
        chunk, qint64(1) << 30);
    int hidden = 0;  // the depth of the element whose tokens are dropped
    auto end_text = [&] { return QStringLiteral("\x01</") + XlsxXmlScanner::to_qstring(xml.name()) + QLatin1Char('>'); };
    for (;;) {
        const XlsxXmlScanner::Token tok = xml.next();
        if (tok == XlsxXmlScanner::Token::StartElement) {
            ++depth;
            if (hidden > 0)
                continue;
            if (depth == skip_depth) {
                out.text += start_text(XlsxXmlScanner::to_qstring(xml.name()), {});
                if (!skip) {
                    hidden = depth;
                    continue;
                }
                if (xml.skip_element() != XlsxXmlScanner::Token::EndElement)
                    return out;
                --depth;
                out.text += end_text();
                continue;
            }
        } else if (tok == XlsxXmlScanner::Token::EndElement) {
            --depth;
            if (hidden > 0) {
                if (depth < hidden) {
                    hidden = 0;
                    out.text += end_text();
                }
                continue;
            }
        } else if (tok == XlsxXmlScanner::Token::Characters && hidden > 0) {
            continue;
        }
        switch (tok) {
        case XlsxXmlScanner::Token::StartElement: {
            std::vector<std::pair<QString, QString>> attrs;
            for (const auto& a : xml.attributes()) {
                if (a.qname == "xmlns" || a.qname.substr(0, 6) == "xmlns:")
                    continue;  // QXmlStreamReader lists declarations apart
                std::string v;
                XlsxXmlScanner::decode_attribute(a.value, v);
                attrs.emplace_back(XlsxXmlScanner::to_qstring(a.qname), XlsxXmlScanner::to_qstring(v));
            }
            out.text += start_text(XlsxXmlScanner::to_qstring(xml.name()), attrs);
            break;
        }
        case XlsxXmlScanner::Token::EndElement:
            out.text += QStringLiteral("\x01</") + XlsxXmlScanner::to_qstring(xml.name()) + QLatin1Char('>');
            break;
        case XlsxXmlScanner::Token::Characters: {
            std::string t;
            xml.append_text(t);
            out.text += XlsxXmlScanner::to_qstring(t);
            break;
        }
        case XlsxXmlScanner::Token::EndDocument:
            out.ok = true;
            return out;
        case XlsxXmlScanner::Token::Bail:
            return out;
        }
    }
}

}  // namespace trawlex::testing
