// OLE2 compound files through libgsf: the "WordDocument" stream of a .doc
// (its text is not parsed; see the .doc search), and the "Workbook" stream
// of a .xls for what FreeXL leaves out.

#include "engine/office/office_readers.h"

#ifdef TRAWLEX_HAVE_GSF

#include <mutex>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <QFile>
#include <QLoggingCategory>

namespace trawlex::office {

namespace {

// Damaged files are expected input here: what libgsf says about them goes to
// a debug channel (QT_LOGGING_RULES="trawlex.office.debug=true" shows it),
// not to standard error, so that the command line's output stays clean.
Q_LOGGING_CATEGORY(lc_gsf, "trawlex.office", QtInfoMsg)

void gsf_message(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer)
{
    qCDebug(lc_gsf, "%s: %s", domain ? domain : "libgsf", message ? message : "");
}

void ensure_gsf()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        // Its streams log under these domains; gsf_infile_child_by_name()
        // warns under none (GLib's default domain, which nothing else in this
        // program logs to).
        for (const char* domain : {static_cast<const char*>(nullptr), "libgsf", "libgsf:msole",
                                   "libgsf:zip", "libgsf:open_pkg", "libgsf:tar"})
            g_log_set_handler(domain, GLogLevelFlags(G_LOG_LEVEL_MASK & ~G_LOG_LEVEL_ERROR),
                              gsf_message, nullptr);
    });
}

// Drops one GObject reference when it goes out of scope.
template <typename T>
class GRef {
public:
    explicit GRef(T* p = nullptr) : p_(p) {}
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
    ~GRef()
    {
        if (p_)
            g_object_unref(p_);
    }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_;
};

}  // namespace

bool compound_reader_available()
{
    return true;
}

bool doc_reader_available()
{
    return true;
}

std::optional<QByteArray> read_compound_stream(const QString& path, const QStringList& names, qint64 max_bytes)
{
    ensure_gsf();
    const QByteArray native = QFile::encodeName(path);
    GError* err = nullptr;
    GRef<GsfInput> input(gsf_input_stdio_new(native.constData(), &err));
    g_clear_error(&err);
    if (!input)
        return std::nullopt;
    GRef<GsfInfile> ole(gsf_infile_msole_new(input.get(), &err));
    g_clear_error(&err);
    if (!ole)
        return std::nullopt;  // not a compound file (RTF, HTML, plain text...)
    GsfInput* found = nullptr;
    for (const QString& name : names) {
        found = gsf_infile_child_by_name(ole.get(), name.toUtf8().constData());
        if (found)
            break;
    }
    GRef<GsfInput> stream(found);
    if (!stream)
        return std::nullopt;
    const gsf_off_t size = gsf_input_size(stream.get());
    if (size < 0 || size > max_bytes)
        return std::nullopt;
    QByteArray data(static_cast<qsizetype>(size), Qt::Uninitialized);
    constexpr gsf_off_t CHUNK = 1 << 20;
    gsf_off_t done = 0;
    while (done < size) {
        const gsf_off_t n = std::min(CHUNK, size - done);
        auto* dst = reinterpret_cast<guint8*>(data.data() + done);
        if (!gsf_input_read(stream.get(), static_cast<size_t>(n), dst))
            return std::nullopt;
        done += n;
    }
    return data;
}

std::optional<QByteArray> read_word_document_stream(const QString& path)
{
    return read_compound_stream(path, {QStringLiteral("WordDocument")}, MAX_DOC_STREAM_BYTES);
}

}  // namespace trawlex::office

#else  // no libgsf

namespace trawlex::office {

bool compound_reader_available()
{
    return false;
}

std::optional<QByteArray> read_compound_stream(const QString&, const QStringList&, qint64)
{
    return std::nullopt;
}

bool doc_reader_available()
{
    return false;
}

std::optional<QByteArray> read_word_document_stream(const QString&)
{
    return std::nullopt;
}

}  // namespace trawlex::office

#endif
