#include "engine/text/encoding_utils.h"

#include "engine/text/charset_detector.h"
#include "engine/jobs/file_reading.h"
#include "engine/text/jis_codecs.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <unordered_map>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

namespace trawlex {

const QStringList TRY_ENCODINGS = {
    QStringLiteral("utf-8-sig"), QStringLiteral("utf-8"),     QStringLiteral("cp932"),
    QStringLiteral("shift_jis"), QStringLiteral("euc_jp"),    QStringLiteral("iso2022_jp"),
};

namespace {

// ---- UTF-8 -------------------------------------------------------------------
// Our own validator: big trees are mostly UTF-8, and a table-free check with an
// ASCII fast lane is several times faster than a general converter.

// Length of the valid sequence at p, or 0 when it is invalid; then *bad is the
// length of its maximal subpart (the bytes that become one U+FFFD).
inline int utf8_sequence(const uchar* p, const uchar* end, int* bad)
{
    const uchar b = p[0];
    if (b < 0x80)
        return 1;
    int need;
    uchar lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
    } else if (b == 0xE0) {
        need = 2;
        lo = 0xA0;
    } else if (b >= 0xE1 && b <= 0xEC) {
        need = 2;
    } else if (b == 0xED) {
        need = 2;
        hi = 0x9F;  // no surrogates
    } else if (b == 0xEE || b == 0xEF) {
        need = 2;
    } else if (b == 0xF0) {
        need = 3;
        lo = 0x90;
    } else if (b >= 0xF1 && b <= 0xF3) {
        need = 3;
    } else if (b == 0xF4) {
        need = 3;
        hi = 0x8F;  // nothing above U+10FFFF
    } else {
        *bad = 1;
        return 0;
    }
    for (int i = 1; i <= need; ++i) {
        if (p + i >= end) {
            *bad = i;
            return 0;
        }
        const uchar c = p[i];
        if (c < lo || c > hi) {
            *bad = i;
            return 0;
        }
        lo = 0x80;
        hi = 0xBF;
    }
    return need + 1;
}

// Index of the first byte of the first invalid sequence, or n when all is valid.
qsizetype utf8_first_invalid(const uchar* data, qsizetype n, qsizetype from = 0)
{
    const uchar* p = data + from;
    const uchar* end = data + n;
    while (p < end) {
        while (end - p >= 8) {
            quint64 w;
            std::memcpy(&w, p, 8);
            if (w & 0x8080808080808080ULL)
                break;
            p += 8;
        }
        if (p >= end)
            break;
        if (*p < 0x80) {
            ++p;
            continue;
        }
        int bad = 0;
        const int len = utf8_sequence(p, end, &bad);
        if (len == 0)
            return p - data;
        p += len;
    }
    return n;
}

// The bytes with every invalid sequence replaced by EF BF BD (U+FFFD).
QByteArray utf8_repair(const uchar* data, qsizetype n, qsizetype first_bad)
{
    QByteArray out;
    out.reserve(n + 16);
    out.append(reinterpret_cast<const char*>(data), first_bad);
    const uchar* p = data + first_bad;
    const uchar* end = data + n;
    while (p < end) {
        int bad = 0;
        const int len = utf8_sequence(p, end, &bad);
        if (len == 0) {
            out.append("\xEF\xBF\xBD", 3);
            p += bad;
            continue;
        }
        // Copy the valid run up to the next invalid sequence in one piece.
        const qsizetype next = utf8_first_invalid(data, n, (p - data) + len);
        out.append(reinterpret_cast<const char*>(p), data + next - p);
        p = data + next;
    }
    return out;
}

// Valid UTF-8 to text. QString::fromUtf8 would swallow a leading U+FEFF.
QString utf8_to_string(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

inline bool has_utf8_bom(QByteArrayView bytes)
{
    return bytes.size() >= 3 && uchar(bytes[0]) == 0xEF && uchar(bytes[1]) == 0xBB
        && uchar(bytes[2]) == 0xBF;
}

// UTF-8 of the text; lone surrogates make it fail unless `replace` is set.
bool utf16_has_lone_surrogate(const QString& text)
{
    const char16_t* d = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = d[i];
        if (c < 0xD800 || c > 0xDFFF)
            continue;
        if (c <= 0xDBFF && i + 1 < n && d[i + 1] >= 0xDC00 && d[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

// ---- names -------------------------------------------------------------------

enum class Kind { Utf8Sig, Utf8, Icu, Jis };

struct Codec {
    Kind kind = Kind::Icu;
    UConverter* cnv = nullptr;  // owned by the per-thread cache
    jis::Codec jis = jis::Codec::EucJp;
    // UCS-4 in the byte order 3412 or 2143 (0: neither), read through a
    // UTF-32BE converter.
    int order = 0;
    // IBM's PC tables (ICU's code page 932 among them) rotate the controls
    // 1A, 1C and 7F (byte 1A reads as U+001C, 1C as U+007F, 7F as U+001A);
    // text files mean the bytes themselves, as every other table does.
    bool ibm_controls = false;
};

// Undoes the rotation on decoded text.
void unrotate_controls(QString* text)
{
    for (QChar& c : *text) {
        const char16_t u = c.unicode();
        if (u == 0x1C)
            c = QChar(0x1A);
        else if (u == 0x7F)
            c = QChar(0x1C);
        else if (u == 0x1A)
            c = QChar(0x7F);
    }
}

// The text the converter must be given to write the control bytes as they are.
QString rotate_controls(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u == 0x1A)
            c = QChar(0x1C);
        else if (u == 0x1C)
            c = QChar(0x7F);
        else if (u == 0x7F)
            c = QChar(0x1A);
    }
    return out;
}

// Big-endian UCS-4 from the orders 3412 and 2143 and back (each is its own
// inverse). A short last group stays as it is and fails as UTF-32BE.
QByteArray reorder_ucs4(QByteArrayView bytes, int order)
{
    QByteArray out(bytes.data(), bytes.size());
    const qsizetype whole = out.size() / 4 * 4;
    for (qsizetype i = 0; i < whole; i += 4) {
        char* g = out.data() + i;
        if (order == 3412) {
            std::swap(g[0], g[2]);
            std::swap(g[1], g[3]);
        } else {
            std::swap(g[0], g[1]);
            std::swap(g[2], g[3]);
        }
    }
    return out;
}

// The ICU converter behind a name, or empty for a name of our own making.
// Our fixed names are matched exactly as written; anything else is looked up
// in ICU, which knows every name the detector returns.
QByteArray icu_name_for(const QString& name, Kind* kind, jis::Codec* jis_codec, int* order)
{
    *kind = Kind::Icu;
    if (name == QLatin1String("utf-8-sig")) {
        *kind = Kind::Utf8Sig;
        return {};
    }
    if (name == QLatin1String("utf-8") || name == QLatin1String("UTF-8")) {
        *kind = Kind::Utf8;
        return {};
    }
    // Microsoft's code page 932: NEC row 13, NEC-selected and IBM extensions.
    if (name == QLatin1String("cp932"))
        return "ibm-943_P15A-2003";
    // These three follow the JIS tables, not ICU's Microsoft-style mappings.
    if (name == QLatin1String("shift_jis") || name == QLatin1String("euc_jp")
        || name == QLatin1String("iso2022_jp")) {
        *kind = Kind::Jis;
        *jis_codec = name == QLatin1String("shift_jis") ? jis::Codec::ShiftJis
            : name == QLatin1String("euc_jp")           ? jis::Codec::EucJp
                                                        : jis::Codec::Iso2022Jp;
        return {};
    }
    if (name == QLatin1String("utf-16-le"))
        return "UTF-16LE";
    // Two UCS-4 byte orders the detector names and ICU has no converter for.
    if (name == QLatin1String("X-ISO-10646-UCS-4-3412")) {
        *order = 3412;
        return "UTF-32BE";
    }
    if (name == QLatin1String("X-ISO-10646-UCS-4-2143")) {
        *order = 2143;
        return "UTF-32BE";
    }
    if (name == QLatin1String("cp1252"))
        return "windows-1252";
    if (name == QLatin1String("IBM424_rtl") || name == QLatin1String("IBM424_ltr"))
        return "ibm-424";
    if (name == QLatin1String("IBM420_rtl") || name == QLatin1String("IBM420_ltr"))
        return "ibm-420";
    // ICU would open its default converter for an empty name, and its alias
    // table only holds printable ASCII.
    if (name.isEmpty() || name.size() > 80)
        return {};
    for (QChar c : name) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F)
            return {};
    }
    return name.toLatin1();
}

struct ConverterCache {
    struct Entry {
        bool known = false;
        Codec codec;
    };
    struct Hash {
        size_t operator()(const QString& s) const { return qHash(s); }
    };
    // Node-based: a Codec handed out stays put while later names are added.
    std::unordered_map<QString, Entry, Hash> entries;
    ~ConverterCache()
    {
        for (auto& [name, entry] : entries) {
            if (entry.codec.cnv)
                ucnv_close(entry.codec.cnv);
        }
    }
};

// Converters are not thread safe and not free to open: one set per thread.
thread_local ConverterCache t_converters;

// nullptr for a name the lookup does not know.
const Codec* lookup(const QString& name)
{
    auto it = t_converters.entries.find(name);
    if (it != t_converters.entries.end())
        return it->second.known ? &it->second.codec : nullptr;

    ConverterCache::Entry entry;
    Kind kind;
    const QByteArray icu = icu_name_for(name, &kind, &entry.codec.jis, &entry.codec.order);
    entry.codec.kind = kind;
    if (kind == Kind::Utf8Sig || kind == Kind::Utf8 || kind == Kind::Jis) {
        entry.known = true;
    } else if (!icu.isEmpty()) {
        UErrorCode err = U_ZERO_ERROR;
        UConverter* cnv = ucnv_open(icu.constData(), &err);
        if (U_SUCCESS(err) && cnv) {
            err = U_ZERO_ERROR;
            // Strict encoding means the published table only, no best fits.
            ucnv_setFallback(cnv, false);
            entry.known = true;
            entry.codec.cnv = cnv;
            UChar u = 0;
            UChar* target = &u;
            const char sub = 0x1A;
            const char* src = &sub;
            ucnv_toUnicode(cnv, &target, &u + 1, &src, &sub + 1, nullptr, true, &err);
            entry.codec.ibm_controls = U_SUCCESS(err) && target == &u + 1 && u == 0x1C;
            ucnv_reset(cnv);
        } else if (cnv) {
            ucnv_close(cnv);
        }
    }
    // Names come from stored codeset values, a small set; unknown ones are
    // remembered only up to a bound (known ones are bounded by ICU's aliases).
    if (!entry.known && t_converters.entries.size() >= 256)
        return nullptr;
    auto& stored = t_converters.entries.emplace(name, entry).first->second;
    return stored.known ? &stored.codec : nullptr;
}

const Codec& lookup_or_throw(const QString& name)
{
    const Codec* c = lookup(name);
    if (!c)
        throw CodecError("unknown encoding: " + name.toStdString());
    return *c;
}

// ---- ICU decode / encode ---------------------------------------------------------

void U_CALLCONV to_u_replace(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                             UConverterCallbackReason reason, UErrorCode* err)
{
    if (reason > UCNV_IRREGULAR)
        return;
    // ICU's own substitute would give U+001A for some single bytes.
    static const UChar fffd = 0xFFFD;
    *err = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &fffd, 1, 0, err);
}

// Decodes all bytes. Strict: returns false at the first invalid or truncated
// sequence, with *decided = how far into the bytes the failure was settled.
bool icu_decode(UConverter* cnv, QByteArrayView bytes, bool strict, QString* out,
                qsizetype* decided = nullptr)
{
    ucnv_reset(cnv);
    UErrorCode err = U_ZERO_ERROR;
    if (strict)
        ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    else
        ucnv_setToUCallBack(cnv, to_u_replace, nullptr, nullptr, nullptr, &err);

    QString text;
    text.resize(bytes.size() + 16);
    const char* src = bytes.data();
    const char* const src_end = src + bytes.size();
    qsizetype used = 0;
    for (;;) {
        UChar* base = reinterpret_cast<UChar*>(text.data());
        UChar* target = base + used;
        err = U_ZERO_ERROR;
        ucnv_toUnicode(cnv, &target, base + text.size(), &src, src_end, nullptr, true, &err);
        used = target - base;
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            text.resize(text.size() * 2 + 16);
            continue;
        }
        break;
    }
    ucnv_reset(cnv);
    if (U_FAILURE(err)) {
        if (decided)
            *decided = src - bytes.data();
        return false;
    }
    text.resize(used);
    if (out)
        *out = std::move(text);
    return true;
}

QByteArray icu_encode(UConverter* cnv, const QString& text)
{
    ucnv_reset(cnv);
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    QByteArray bytes;
    bytes.resize(text.size() * ucnv_getMaxCharSize(cnv) + 16);
    const UChar* src = reinterpret_cast<const UChar*>(text.utf16());
    const UChar* const src_end = src + text.size();
    qsizetype used = 0;
    for (;;) {
        char* base = bytes.data();
        char* target = base + used;
        err = U_ZERO_ERROR;
        ucnv_fromUnicode(cnv, &target, base + bytes.size(), &src, src_end, nullptr, true, &err);
        used = target - base;
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            bytes.resize(bytes.size() * 2 + 16);
            continue;
        }
        break;
    }
    ucnv_reset(cnv);
    if (U_FAILURE(err))
        throw CodecError("cannot encode character");
    bytes.resize(used);
    return bytes;
}

// ---- strict decode with the extent of a failure ------------------------------------

// Strict decode; on failure *decided tells how many leading bytes settled it
// (the failure stays whatever follows them).
bool strict_ok(const Codec& codec, QByteArrayView bytes, QString* out, qsizetype* decided)
{
    switch (codec.kind) {
    case Kind::Utf8Sig:
    case Kind::Utf8: {
        QByteArrayView body = bytes;
        qsizetype skip = 0;
        if (codec.kind == Kind::Utf8Sig && has_utf8_bom(bytes)) {
            body = bytes.sliced(3);
            skip = 3;
        }
        const qsizetype bad
            = utf8_first_invalid(reinterpret_cast<const uchar*>(body.data()), body.size());
        if (bad < body.size()) {
            // A sequence is judged by at most its four bytes.
            *decided = skip + bad + 4;
            return false;
        }
        if (out)
            *out = utf8_to_string(body);
        return true;
    }
    case Kind::Jis: {
        qsizetype failed_at = 0;
        if (!jis::decode(codec.jis, bytes, true, out, &failed_at)) {
            // No sequence of these codecs is longer than six bytes.
            *decided = failed_at + 8;
            return false;
        }
        return true;
    }
    case Kind::Icu: {
        qsizetype icu_decided = 0;
        const QByteArray reordered = codec.order ? reorder_ucs4(bytes, codec.order) : QByteArray();
        if (codec.order)
            bytes = reordered;
        if (!icu_decode(codec.cnv, bytes, true, out, &icu_decided)) {
            // The converter may have looked a few bytes past the point where it
            // stopped (trail bytes, escape sequences): keep a margin.
            *decided = icu_decided + 8;
            return false;
        }
        if (out && codec.ibm_controls)
            unrotate_controls(out);
        return true;
    }
    }
    return false;
}

}  // namespace

// ---- codecs ------------------------------------------------------------------------

bool codec_known(const QString& name)
{
    return lookup(name) != nullptr;
}

QString decode_strict(QByteArrayView bytes, const QString& name)
{
    const Codec& codec = lookup_or_throw(name);
    QString out;
    qsizetype decided = 0;
    if (!strict_ok(codec, bytes, &out, &decided))
        throw CodecError("cannot decode bytes as " + name.toStdString());
    return out;
}

QString decode_replace(QByteArrayView bytes, const QString& name)
{
    const Codec& codec = lookup_or_throw(name);
    switch (codec.kind) {
    case Kind::Utf8Sig:
    case Kind::Utf8: {
        QByteArrayView body = bytes;
        if (codec.kind == Kind::Utf8Sig && has_utf8_bom(bytes))
            body = bytes.sliced(3);
        const uchar* d = reinterpret_cast<const uchar*>(body.data());
        const qsizetype bad = utf8_first_invalid(d, body.size());
        if (bad == body.size())
            return utf8_to_string(body);
        return utf8_to_string(utf8_repair(d, body.size(), bad));
    }
    case Kind::Jis: {
        QString out;
        jis::decode(codec.jis, bytes, false, &out);
        return out;
    }
    case Kind::Icu: {
        QString out;
        if (codec.order)
            icu_decode(codec.cnv, reorder_ucs4(bytes, codec.order), false, &out);
        else
            icu_decode(codec.cnv, bytes, false, &out);
        if (codec.ibm_controls)
            unrotate_controls(&out);
        return out;
    }
    }
    return {};
}

QByteArray decode_replace_to_utf8(QByteArrayView bytes, const QString& name)
{
    const Codec& codec = lookup_or_throw(name);
    if (codec.kind == Kind::Utf8Sig || codec.kind == Kind::Utf8) {
        QByteArrayView body = bytes;
        if (codec.kind == Kind::Utf8Sig && has_utf8_bom(bytes))
            body = bytes.sliced(3);
        const uchar* d = reinterpret_cast<const uchar*>(body.data());
        const qsizetype bad = utf8_first_invalid(d, body.size());
        if (bad == body.size())
            return body.toByteArray();
        return utf8_repair(d, body.size(), bad);
    }
    return decode_replace(bytes, name).toUtf8();
}

QByteArray decode_replace_to_utf8_shared(const QByteArray& bytes, const QString& name)
{
    const Codec& codec = lookup_or_throw(name);
    if (codec.kind == Kind::Utf8 || (codec.kind == Kind::Utf8Sig && !has_utf8_bom(bytes))) {
        const uchar* d = reinterpret_cast<const uchar*>(bytes.constData());
        const qsizetype bad = utf8_first_invalid(d, bytes.size());
        if (bad == bytes.size())
            return bytes;
        return utf8_repair(d, bytes.size(), bad);
    }
    return decode_replace_to_utf8(QByteArrayView(bytes), name);
}

QByteArray encode_strict(const QString& text, const QString& name)
{
    const Codec& codec = lookup_or_throw(name);
    switch (codec.kind) {
    case Kind::Utf8Sig:
    case Kind::Utf8:
        if (utf16_has_lone_surrogate(text))
            throw CodecError("cannot encode a lone surrogate as " + name.toStdString());
        return text.toUtf8();
    case Kind::Jis: {
        QByteArray bytes;
        if (!jis::encode(codec.jis, text, &bytes))
            throw CodecError("cannot encode character as " + name.toStdString());
        return bytes;
    }
    case Kind::Icu:
        if (codec.order)
            return reorder_ucs4(icu_encode(codec.cnv, text), codec.order);
        if (codec.ibm_controls)
            return icu_encode(codec.cnv, rotate_controls(text));
        return icu_encode(codec.cnv, text);
    }
    return {};
}

QByteArray encode_utf8(const QString& text)
{
    return text.toUtf8();
}

// ---- detection ----------------------------------------------------------------------

// A sample that opens with a UTF-16 byte-order mark and decodes strictly as
// UTF-16 (allowing a cut of up to 3 bytes at its end, inside a character) is
// UTF-16 text, although its ASCII characters hold NUL bytes. ICU's "utf-16"
// follows the mark to either byte order. A NUL character in the text (UTF-32
// opens with the same two bytes) still means not text.
std::optional<QString> utf16_bom_encoding(QByteArrayView sample)
{
    if (sample.size() < 2)
        return std::nullopt;
    const uchar b0 = uchar(sample[0]);
    const uchar b1 = uchar(sample[1]);
    if (!((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)))
        return std::nullopt;
    const QString name = QStringLiteral("utf-16");
    for (qsizetype trim = 0; trim <= 3 && sample.size() - trim >= 2; ++trim) {
        try {
            const QString text = decode_strict(sample.first(sample.size() - trim), name);
            if (text.contains(QChar(0)))
                return std::nullopt;
            return name;
        } catch (const CodecError&) {
        }
    }
    return std::nullopt;
}

namespace {

// Whether the sample holds ESC $ @, ESC $ B or ESC ( J. Found from its ESC
// bytes with memchr: QByteArrayView::contains hashes every byte for a needle
// this short, and three such passes over each sample took a fifth of a
// FileList build's CPU time.
bool has_jis_escape(QByteArrayView sample)
{
    const char* p = sample.data();
    const char* const end = p + sample.size();
    while (end - p >= 3) {
        const void* esc = std::memchr(p, 0x1b, static_cast<size_t>(end - p - 2));
        if (esc == nullptr)
            return false;
        p = static_cast<const char*>(esc);
        if ((p[1] == '$' && (p[2] == '@' || p[2] == 'B')) || (p[1] == '(' && p[2] == 'J'))
            return true;
        ++p;
    }
    return false;
}

}  // namespace

std::optional<QString> _guess_encoding_from_bytes(QByteArrayView sample)
{
    try {
        if (std::optional<QString> utf16 = utf16_bom_encoding(sample))
            return utf16;
        if (!sample.isEmpty() && std::memchr(sample.data(), 0, static_cast<size_t>(sample.size())))
            return std::nullopt;
        const qsizetype n = sample.size();
        // Whether the sample decodes strictly, also when it ends inside a
        // character (the sample's cut can fall anywhere).
        const auto decodes = [&](const QString& name) {
            const Codec* codec = lookup(name);
            if (!codec)
                return false;
            for (qsizetype trim = 0; trim <= 3; ++trim) {
                const qsizetype len = std::max<qsizetype>(0, n - trim);
                qsizetype decided = 0;
                if (strict_ok(*codec, sample.first(len), nullptr, &decided))
                    return true;
                // A failure settled by bytes that every shorter trim still
                // holds cannot be rescued by trimming: skip the futile retries.
                if (decided <= n - 3)
                    return false;
            }
            return false;
        };
        // ISO-2022-JP is 7-bit, so "utf-8-sig" would accept it and its
        // Japanese would be stored as escape sequences that no search text
        // finds. Its escapes into JIS X 0208 or JIS X 0201 Roman name it.
        if (has_jis_escape(sample) && decodes(QStringLiteral("iso2022_jp")))
            return QStringLiteral("iso2022_jp");
        for (const QString& name : TRY_ENCODINGS)
            if (decodes(name))
                return name;
        return statistical_guess(sample);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QString> detect_encoding(const QString& path)
{
    try {
        QFile file;
        if (!readable_regular_file(path, file))
            return std::nullopt;
        QByteArray sample;
        sample.resize(DETECT_SAMPLE_BYTES);
        qint64 got = 0;
        while (got < DETECT_SAMPLE_BYTES) {
            const qint64 r = file.read(sample.data() + got, DETECT_SAMPLE_BYTES - got);
            if (r < 0)
                return std::nullopt;
            if (r == 0)
                break;
            got += r;
        }
        sample.truncate(got);
        return _guess_encoding_from_bytes(sample);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace trawlex
