#pragma once
// Text codecs by name and encoding detection.

#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace trawlex {

// ---- codecs ----------------------------------------------------------------

// Unknown codec name, or a strict decode/encode that met an invalid sequence.
class CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

bool codec_known(const QString& name);
// Fails (CodecError) on any byte sequence the encoding does not define.
QString decode_strict(QByteArrayView bytes, const QString& name);
// Each undecodable sequence becomes U+FFFD; no line-break conversion.
// "utf-8-sig" drops one leading BOM. Throws CodecError only for an unknown name.
QString decode_replace(QByteArrayView bytes, const QString& name);
// Same as decode_replace, but the result as UTF-8 bytes (no QString round trip).
QByteArray decode_replace_to_utf8(QByteArrayView bytes, const QString& name);
// The same for bytes held in a QByteArray: valid UTF-8 without a BOM comes back
// as the same (shared) buffer, without a copy.
QByteArray decode_replace_to_utf8_shared(const QByteArray& bytes, const QString& name);
template <typename T,
          std::enable_if_t<std::is_same_v<std::remove_cvref_t<T>, QByteArray>, int> = 0>
QByteArray decode_replace_to_utf8(T&& bytes, const QString& name)
{
    return decode_replace_to_utf8_shared(bytes, name);
}
// Fails (CodecError) on a character the encoding cannot represent.
QByteArray encode_strict(const QString& text, const QString& name);
QByteArray encode_utf8(const QString& text);

// ---- detection ---------------------------------------------------------------

extern const QStringList TRY_ENCODINGS;
constexpr qint64 DETECT_SAMPLE_BYTES = 262144;

// An encoding name, or std::nullopt for "not text".
std::optional<QString> _guess_encoding_from_bytes(QByteArrayView sample);
// Detection's first step: "utf-16" for a sample that opens with a UTF-16
// byte-order mark and decodes as UTF-16 without NUL characters.
std::optional<QString> utf16_bom_encoding(QByteArrayView sample);
std::optional<QString> detect_encoding(const QString& path);

}  // namespace trawlex
