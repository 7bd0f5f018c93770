// The Office Open XML package (a zip archive) shared by the .xlsx and .docx
// readers: its parts by name, their relationships, and one XML part read in
// chunks through QXmlStreamReader, never held whole in memory.

#include "engine/office/office_readers.h"

#ifdef TRAWLEX_HAVE_LIBZIP

#include <QFile>
#include <QUrl>

#include <zip.h>

#include "engine/text/text_rules.h"

namespace trawlex::office {

// ---- package ------------------------------------------------------------------

ZipPackage::~ZipPackage()
{
    // zip_discard closes the archive without writing anything back.
    if (zip_)
        zip_discard(zip_);  // read-only: nothing to write back
}

bool ZipPackage::open(const QString& path)
{
    // QFile::encodeName turns the path into the local 8-bit file-name encoding that zip_open
    // expects. The libzip error code in err is dropped; callers learn only success or failure from
    // the handle.
    const QByteArray native = QFile::encodeName(path);
    int err = 0;
    zip_ = zip_open(native.constData(), ZIP_RDONLY, &err);
    return zip_ != nullptr;
}

qint64 ZipPackage::locate(const QString& part) const
{
    // Returns -1 with no archive open or for an empty name, the same as a part that is not found.
    if (!zip_ || part.isEmpty())
        return -1;
    const QByteArray name = part.toUtf8();
    zip_int64_t idx = zip_name_locate(zip_, name.constData(), 0);
    // The exact lookup runs first, so an entry whose name matches exactly wins over one that
    // differs only in case.
    if (idx < 0)  // part names are case-insensitive in the packaging rules
        idx = zip_name_locate(zip_, name.constData(), ZIP_FL_NOCASE);
    return idx;
}

QString resolve_part_name(const QString& source_part, const QString& target)
{
    // The target is percent-decoded first. A leading '/' marks a name from the package root, and
    // the slash is dropped because zip entry names carry none. Otherwise the target is joined to
    // the source part's directory: "xl/workbook.xml" with "worksheets/sheet1.xml" gives
    // "xl/worksheets/sheet1.xml". The joined name then goes through without_dot_segments.
    QString t = QUrl::fromPercentEncoding(target.trimmed().toUtf8());
    QString joined;
    if (t.startsWith(QLatin1Char('/'))) {
        joined = t.mid(1);
    } else {
        const qsizetype slash = source_part.lastIndexOf(QLatin1Char('/'));
        joined = (slash >= 0 ? source_part.left(slash + 1) : QString()) + t;
    }
    return without_dot_segments(joined, QLatin1Char('/'));
}

std::optional<std::vector<OpcRelationship>> ZipPackage::relationships(const QString& part) const
{
    // The relationships of "xl/workbook.xml" live in "xl/_rels/workbook.xml.rels". An empty part
    // name gives the package's own "_rels/.rels".
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    const QString dir = slash >= 0 ? part.left(slash + 1) : QString();
    const QString name = slash >= 0 ? part.mid(slash + 1) : part;
    const QString rels_name = dir + QLatin1String("_rels/") + name + QLatin1String(".rels");
    std::vector<OpcRelationship> rels;
    const qint64 idx = locate(rels_name);
    // A part with no relationships part gets an empty list, which is not a failure.
    if (idx < 0)
        return rels;
    XmlPart xml(*this, idx);
    while (xml.next()) {
        QXmlStreamReader& r = xml.xml();
        if (!r.isStartElement() || r.name() != QLatin1String("Relationship"))
            continue;
        const QXmlStreamAttributes a = r.attributes();
        // External targets are skipped because they name no part inside the package.
        if (a.value(QLatin1String("TargetMode")) == QLatin1String("External"))
            continue;
        OpcRelationship rel;
        rel.id = a.value(QLatin1String("Id")).toString();
        rel.type = a.value(QLatin1String("Type")).toString();
        rel.target = resolve_part_name(part, a.value(QLatin1String("Target")).toString());
        rels.push_back(std::move(rel));
    }
    // A parse failure yields nullopt and discards any relationships already collected.
    if (xml.failed())
        return std::nullopt;
    return rels;
}

QString ZipPackage::main_part(const QString& fallback) const
{
    const auto rels = relationships(QString());  // "_rels/.rels"
    if (rels) {
        for (const OpcRelationship& r : *rels) {
            // The first officeDocument relationship whose target exists in the archive is taken.
            // An unreadable or empty relationship list falls through to the fallback.
            if (r.type.endsWith(QLatin1String("/officeDocument")) && locate(r.target) >= 0)
                return r.target;
        }
    }
    return fallback;
}

// ---- one XML part -------------------------------------------------------------------

XmlPart::XmlPart(const ZipPackage& package, qint64 index)
{
    // No archive handle, or a negative index as locate returns for a missing part, leaves file_
    // null and the part failed.
    if (package.handle() && index >= 0)
        file_ = zip_fopen_index(package.handle(), static_cast<zip_uint64_t>(index), 0);
    if (!file_)
        failed_ = true;  // also an encrypted or unsupported entry
}

XmlPart::~XmlPart()
{
    if (file_)
        zip_fclose(file_);
}

bool XmlPart::feed()
{
    constexpr qsizetype CHUNK = XML_CHUNK_BYTES;
    buffer_.resize(CHUNK);
    const zip_int64_t n = zip_fread(file_, buffer_.data(), static_cast<zip_uint64_t>(CHUNK));
    if (n < 0)
        return false;  // damaged data or bad checksum
    // The end of the data is not an error here: eof_ lets next() treat a later premature end as
    // real damage.
    if (n == 0) {
        eof_ = true;
        return true;
    }
    // total_ counts every byte read so far, and the part fails once it passes MAX_ENTRY_BYTES.
    total_ += n;
    if (total_ > MAX_ENTRY_BYTES)
        return false;  // an implausibly large part: treat as damaged
    xml_.addData(QByteArray(buffer_.constData(), static_cast<qsizetype>(n)));
    return true;
}

bool XmlPart::next()
{
    if (failed_)
        return false;
    for (;;) {
        const QXmlStreamReader::TokenType tok = xml_.readNext();
        if (xml_.hasError()) {
            // QXmlStreamReader reports a premature end whenever its input runs out. While the
            // entry has bytes left, more is fed and readNext resumes. Once eof_ is set, the same
            // error means the XML is cut short.
            if (xml_.error() == QXmlStreamReader::PrematureEndOfDocumentError && !eof_) {
                if (!feed()) {
                    failed_ = true;
                    return false;
                }
                continue;
            }
            failed_ = true;
            return false;
        }
        // The document's end returns false without setting failed_, so failed() tells a clean end
        // from an error.
        if (tok == QXmlStreamReader::EndDocument)
            return false;
        return true;
    }
}

}  // namespace trawlex::office

#endif
