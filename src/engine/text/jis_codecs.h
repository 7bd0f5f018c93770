#pragma once
// The three fixed Japanese codecs "euc_jp", "shift_jis" and "iso2022_jp".
// They decode and encode as Python's codecs of the same names do (JIS X 0208
// and JIS X 0212 as the Unicode consortium maps them), which differs from the
// Microsoft-style mappings of ICU's converters of those names.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace trawlex {

namespace jis {

enum class Codec { EucJp, ShiftJis, Iso2022Jp };

// Decodes all bytes. Strict: returns false at the first sequence the codec
// does not define (or a truncated one at the end), with *failed_at set to
// its first byte. Replacing: each undecodable sequence becomes one U+FFFD and
// the result is always true.
bool decode(Codec codec, QByteArrayView bytes, bool strict, QString* out,
            qsizetype* failed_at = nullptr);

// Strict encode: false at the first character the codec cannot represent.
bool encode(Codec codec, const QString& text, QByteArray* out);

}  // namespace jis

}  // namespace trawlex
