/*
 * Decodes and encodes EUC-JP, Shift_JIS and ISO-2022-JP through two 94 x 94 cell tables and one
 * reverse table, built on first use from an ICU converter and then patched by OVERRIDES. decode()
 * sizes a Sink and passes the bytes to one of three decoders. Each decoder turns a byte sequence
 * into a cell index, looks the cell up, and either puts the character or reports a failure to the
 * Sink. The Sink then stops (strict) or writes U+FFFD. encode() dispatches to three encoders that
 * look each UTF-16 unit up in the reverse table and append bytes.
 */
#include "engine/text/jis_codecs.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace trawlex {

namespace jis {

namespace {

// ---- tables ------------------------------------------------------------------
// The 94 x 94 cells of JIS X 0208 (rows 1-84) and JIS X 0212 (rows 1-77) come
// from ICU's IBM EUC-JP table (ibm-954), read once per process. Within those
// rows ICU assigns exactly the cells the Unicode consortium's tables assign
// (the rows above 84 and 77 hold IBM and user-defined extensions, dropped
// here), and maps all but five of them the same way. Those five follow the
// consortium (and Python) below.

constexpr int CELLS = 94 * 94;
// Rows past these counts are never filled, so their cells stay NONE and decode as failures.
constexpr int ROWS_0208 = 84;
constexpr int ROWS_0212 = 77;
// A cell holding NONE is unassigned, so U+0000 can never be a table value.
constexpr char16_t NONE = 0;
// Cell indexes reach at most 94 * 94 - 1 = 8835, which is below 0x8000, so this bit never collides
// with an index.
constexpr quint16 IS_0212 = 0x8000;  // in the reverse table: a JIS X 0212 code

// Row and col become the 0-based cell index (row - 1) * 94 + (col - 1), so row 1, col 29 is cell
// 28.
struct Override {
    bool x0212;
    int row, col;  // 1-based, as in the JIS tables
    char16_t unicode;
};
// ICU (like Microsoft) gives U+2014, U+FFE0, U+FFE1, U+FFE2 and U+FF5E.
constexpr Override OVERRIDES[] = {
    {false, 1, 29, 0x2015},  // HORIZONTAL BAR
    {false, 1, 81, 0x00A2},  // CENT SIGN
    {false, 1, 82, 0x00A3},  // POUND SIGN
    {false, 2, 44, 0x00AC},  // NOT SIGN
    {true, 2, 23, 0x007E},   // TILDE (decode only: U+007E encodes as ASCII)
};

// The forward tables hold NONE for cells ICU did not map. The reverse table covers every BMP code
// unit, so jis_code can index it with any char16_t without a range check.
struct Tables {
    std::array<char16_t, CELLS> x0208{};
    std::array<char16_t, CELLS> x0212{};
    // Unicode -> (row - 1) * 94 + (col - 1), plus IS_0212; 0xFFFF for none.
    std::vector<quint16> reverse = std::vector<quint16>(0x10000, 0xFFFF);
};

// Returns the single UTF-16 unit for one EUC-JP sequence, or NONE when ICU reports an error or
// yields zero or several units (a supplementary character would be two).
char16_t icu_cell(UConverter* cnv, const char* bytes, int n)
{
    UChar out[4];
    UChar* target = out;
    const char* src = bytes;
    UErrorCode err = U_ZERO_ERROR;
    // Resetting first keeps state from the previous cell out of this conversion. Flush is true, so
    // the sequence is consumed in one call.
    ucnv_reset(cnv);
    ucnv_toUnicode(cnv, &target, out + 4, &src, bytes + n, nullptr, true, &err);
    if (U_FAILURE(err) || target - out != 1)
        return NONE;
    return out[0];
}

std::unique_ptr<Tables> build_tables()
{
    auto t = std::make_unique<Tables>();
    UErrorCode err = U_ZERO_ERROR;
    // If the converter cannot be opened, every JIS X 0208 and 0212 cell except the overridden ones
    // stays NONE and decodes as a failure.
    UConverter* cnv = ucnv_open("ibm-954_P101-2007", &err);
    if (U_SUCCESS(err) && cnv) {
        // With the STOP callback an unmapped cell makes the conversion fail instead of yielding a
        // substitute, so icu_cell returns NONE for it.
        ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
        for (int r = 0; r < 94; ++r) {
            for (int c = 0; c < 94; ++c) {
                // Cell (r, c), 0-based, is the EUC bytes 0xA1 + r, 0xA1 + c, and JIS X 0212 adds
                // the 0x8F prefix. For example, r = 15, c = 0 gives B0 A1.
                const char two[2] = {char(0xA1 + r), char(0xA1 + c)};
                const char three[3] = {char(0x8F), char(0xA1 + r), char(0xA1 + c)};
                if (r < ROWS_0208)
                    t->x0208[r * 94 + c] = icu_cell(cnv, two, 2);
                if (r < ROWS_0212)
                    t->x0212[r * 94 + c] = icu_cell(cnv, three, 3);
            }
        }
        ucnv_close(cnv);
    }
    // Overrides go in before the reverse table is built, so encoding follows them too. The 0212
    // tilde enters the reverse table under U+007E, but every encoder handles units below 0x80
    // before any lookup.
    for (const Override& o : OVERRIDES)
        (o.x0212 ? t->x0212 : t->x0208)[(o.row - 1) * 94 + (o.col - 1)] = o.unicode;
    // JIS X 0208 first: a character in both sets encodes as its 0208 code.
    for (int i = 0; i < CELLS; ++i) {
        // The 0xFFFF check keeps the lowest cell index when several cells map to the same
        // character.
        if (t->x0208[i] != NONE && t->reverse[t->x0208[i]] == 0xFFFF)
            t->reverse[t->x0208[i]] = quint16(i);
    }
    // Only characters still without a 0208 code get a 0212 code, tagged with IS_0212.
    for (int i = 0; i < CELLS; ++i) {
        if (t->x0212[i] != NONE && t->reverse[t->x0212[i]] == 0xFFFF)
            t->reverse[t->x0212[i]] = quint16(i | IS_0212);
    }
    return t;
}

// The function-local static is initialised once, even when several threads call this together; the
// tables are only read afterwards.
const Tables& tables()
{
    static const std::unique_ptr<Tables> t = build_tables();
    return *t;
}

// ---- decoding ------------------------------------------------------------------

// Collects the text; a failure either stops (strict) or becomes U+FFFD.
class Sink {
public:
    // Each decoder puts at most one character per byte it consumes, so n + 8 normally suffices;
    // put still doubles the buffer if it fills.
    Sink(qsizetype n, bool strict) : strict_(strict) { text_.resize(n + 8); }
    void put(char16_t c)
    {
        // used_ counts the characters written; text_.size() is only capacity until finish trims
        // it.
        if (used_ == text_.size())
            text_.resize(text_.size() * 2 + 8);
        text_.data()[used_++] = QChar(c);
    }
    // Returns true when decoding goes on.
    bool fail(qsizetype at)
    {
        // Strict mode records the offset of the first failing byte and returns false, and every
        // decoder returns at once on that.
        if (strict_) {
            failed_at_ = at;
            return false;
        }
        // Writes one U+FFFD per call, however many bytes the caller then skips.
        put(0xFFFD);
        return true;
    }
    // After a strict failure only the offset is reported and *out is left alone. Otherwise the
    // buffer is trimmed to used_ and moved out. Either pointer may be null.
    bool finish(QString* out, qsizetype* failed_at)
    {
        if (failed_at_ >= 0) {
            if (failed_at)
                *failed_at = failed_at_;
            return false;
        }
        text_.resize(used_);
        if (out)
            *out = std::move(text_);
        return true;
    }

private:
    QString text_;
    qsizetype used_ = 0;
    qsizetype failed_at_ = -1;
    bool strict_;
};

// Checks for 0xA1..0xFE, the 94 byte values that carry a row or column in EUC-JP.
inline bool gl94(uchar b) { return b >= 0xA1 && b <= 0xFE; }

void decode_euc_jp(const uchar* d, qsizetype n, Sink& sink)
{
    const Tables& t = tables();
    qsizetype i = 0;
    while (i < n) {
        const uchar c = d[i];
        if (c < 0x80) {
            sink.put(c);
            ++i;
            continue;
        }
        // The length check comes before the lead byte is validated, so a stray 0x80 or 0xFF as the
        // last byte also counts as truncated.
        const qsizetype need = c == 0x8F ? 3 : 2;
        if (n - i < need) {  // truncated at the end: one replacement for the rest
            sink.fail(i);
            return;
        }
        char16_t u = NONE;
        if (c == 0x8E) {
            // Bytes 0xA1..0xDF become U+FF61..U+FF9F (0xA1 + 0xFEC0 = 0xFF61).
            if (d[i + 1] >= 0xA1 && d[i + 1] <= 0xDF)
                u = char16_t(0xFEC0 + d[i + 1]);
        } else if (c == 0x8F) {
            if (gl94(d[i + 1]) && gl94(d[i + 2]))
                u = t.x0212[(d[i + 1] - 0xA1) * 94 + (d[i + 2] - 0xA1)];
        } else if (gl94(c) && gl94(d[i + 1])) {
            // Example: B0 A1 gives cell (0xB0 - 0xA1) * 94 + 0 = 1410.
            u = t.x0208[(c - 0xA1) * 94 + (d[i + 1] - 0xA1)];
        }
        if (u == NONE) {
            if (!sink.fail(i))
                return;
            // Only the lead byte is skipped, so whatever follows is decoded next: A1 41 gives
            // U+FFFD, then 'A'.
            ++i;
            continue;
        }
        sink.put(u);
        i += need;
    }
}

void decode_shift_jis(const uchar* d, qsizetype n, Sink& sink)
{
    const Tables& t = tables();
    qsizetype i = 0;
    while (i < n) {
        const uchar c = d[i];
        if (c < 0x80) {
            sink.put(c);
            ++i;
            continue;
        }
        if (c >= 0xA1 && c <= 0xDF) {
            // Uses the same half-width mapping as EUC-JP's 0x8E sequences, without the prefix.
            sink.put(char16_t(0xFEC0 + c));
            ++i;
            continue;
        }
        // Lead bytes of rows 1-84; anything else is not Shift_JIS.
        if (!((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEA))) {
            if (!sink.fail(i))
                return;
            ++i;
            continue;
        }
        // This is checked only after the lead passes, so an invalid lead at the end is an ordinary
        // one-byte failure rather than a truncation.
        if (n - i < 2) {
            sink.fail(i);
            return;
        }
        const uchar c2 = d[i + 1];
        char16_t u = NONE;
        // Trail bytes skip 0x7F: 0x40..0x7E give 0..62 and 0x80..0xFC give 63..187. The lower 94
        // select the even row index and the upper 94 the next one.
        if (c2 >= 0x40 && c2 <= 0xFC && c2 != 0x7F) {
            const int trail = c2 < 0x80 ? c2 - 0x40 : c2 - 0x41;  // 0..187
            // Leads from 0xE0 continue where 0x9F stopped: 0xE0 - 0xC1 = 31 follows 0x9F - 0x81 =
            // 30. Example: 88 9F has trail 94, giving row 2 * 7 + 1 = 15, col 0, which is cell
            // 1410 as in EUC-JP.
            const int row = 2 * (c < 0xE0 ? c - 0x81 : c - 0xC1) + (trail < 94 ? 0 : 1);
            const int col = trail < 94 ? trail : trail - 94;
            if (row < ROWS_0208)
                u = t.x0208[row * 94 + col];
        }
        if (u == NONE) {
            if (!sink.fail(i))
                return;
            ++i;
            continue;
        }
        sink.put(u);
        i += 2;
    }
}

constexpr uchar ESC = 0x1B;

enum class Set { Ascii, Roman, Kanji };

struct Escape {
    const char* bytes;
    int len;
    Set set;
    bool g0;  // false: a G1 designation, accepted without effect
};
// The escapes that decode to nothing. ESC & @ announces the 1990 edition and
// counts only before ESC $ B.
constexpr Escape ESCAPES[] = {
    {"\x1b(B", 3, Set::Ascii, true},         {"\x1b(J", 3, Set::Roman, true},
    {"\x1b$@", 3, Set::Kanji, true},         {"\x1b$B", 3, Set::Kanji, true},
    {"\x1b$(@", 4, Set::Kanji, true},        {"\x1b$(B", 4, Set::Kanji, true},
    {"\x1b&@\x1b$B", 6, Set::Kanji, true},   {"\x1b)B", 3, Set::Ascii, false},
    {"\x1b)J", 3, Set::Roman, false},        {"\x1b$)@", 4, Set::Kanji, false},
    {"\x1b$)B", 4, Set::Kanji, false},
};

// These are the second bytes that may begin an escape; any other byte after ESC makes the ESC
// plain text.
inline bool escape_intro(uchar b) { return b == '(' || b == ')' || b == '$' || b == '.' || b == '&'; }
// An escape ends at its first ASCII capital letter or '@'.
inline bool escape_final(uchar b) { return (b >= 'A' && b <= 'Z') || b == '@'; }

// `set` is the G0 set chosen by the last designation, starting as ASCII, and it governs every
// following printable byte until the next designation.
void decode_iso2022_jp(const uchar* d, qsizetype n, Sink& sink)
{
    const Tables& t = tables();
    Set set = Set::Ascii;
    bool pass_through = false;  // after ESC and a byte that starts no escape
    qsizetype i = 0;
    while (i < n) {
        const uchar c = d[i];
        if (pass_through) {
            // Such bytes are kept as ISO-8859-1 up to a final byte.
            sink.put(c);
            ++i;
            if (escape_final(c))
                pass_through = false;
            continue;
        }
        if (c == ESC) {
            // An ESC as the very last byte is a truncation, giving one U+FFFD in replacing mode.
            if (n - i < 2) {
                sink.fail(i);
                return;
            }
            if (!escape_intro(d[i + 1])) {
                // The ESC and the bytes up to a final byte are kept literally rather than
                // replaced.
                sink.put(ESC);
                pass_through = true;
                ++i;
                continue;
            }
            const Escape* found = nullptr;
            bool maybe_longer = false;  // the input ends inside a known escape
            // Each entry is compared over as many bytes as remain. A full match wins; a partial
            // match matters only when nothing matched fully, meaning the input stops inside that
            // escape.
            for (const Escape& e : ESCAPES) {
                const qsizetype have = std::min<qsizetype>(e.len, n - i);
                if (std::memcmp(d + i, e.bytes, size_t(have)) != 0)
                    continue;
                if (have < e.len)
                    maybe_longer = true;
                else
                    found = &e;
            }
            if (found) {
                // G1 designations are consumed but leave `set` unchanged.
                if (found->g0)
                    set = found->set;
                i += found->len;
                continue;
            }
            if (maybe_longer) {
                sink.fail(i);
                return;
            }
            // An unknown escape: skip it up to its final byte.
            qsizetype len = 1;
            for (qsizetype k = i + 1; k < n && k < i + 16; ++k) {
                if (escape_final(d[k])) {
                    len = k - i + 1;
                    break;
                }
            }
            if (!sink.fail(i))
                return;
            i += len;
            continue;
        }
        if (c < 0x20) {  // controls pass in every set; there is no shifting
            sink.put(c);
            ++i;
            continue;
        }
        // Outside pass-through, every byte 0x80..0xFF is an error in any set.
        if (c >= 0x80) {
            if (!sink.fail(i))
                return;
            ++i;
            continue;
        }
        if (set == Set::Ascii) {
            sink.put(c);
            ++i;
        } else if (set == Set::Roman) {
            // JIS X 0201 Roman differs from ASCII only at 0x5C (YEN SIGN) and 0x7E (OVERLINE).
            sink.put(c == 0x5C ? char16_t(0x00A5) : c == 0x7E ? char16_t(0x203E) : char16_t(c));
            ++i;
        } else {
            if (n - i < 2) {
                sink.fail(i);
                return;
            }
            const uchar c2 = d[i + 1];
            char16_t u = NONE;
            // Leads above 0x74 fall outside the 84 rows. Example: 30 21 is cell 1410.
            if (c >= 0x21 && c <= 0x7E && c2 >= 0x21 && c2 <= 0x7E && c - 0x21 < ROWS_0208)
                u = t.x0208[(c - 0x21) * 94 + (c2 - 0x21)];
            if (u == NONE) {
                if (!sink.fail(i))
                    return;
                // A bad pair is skipped whole, which keeps the two-byte alignment of the Kanji
                // run.
                i += 2;
                continue;
            }
            sink.put(u);
            i += 2;
        }
    }
}

// ---- encoding --------------------------------------------------------------------

// The JIS code of a character outside ASCII, or 0xFFFF.
inline quint16 jis_code(char16_t u)
{
    // The first call builds the tables; any UTF-16 unit is a valid index.
    return tables().reverse[u];
}

// Tries in order ASCII, a JIS X 0208 or 0212 code, half-width forms behind 0x8E, then U+00A5 and
// U+203E as the single bytes 0x5C and 0x7E. *out is written only on success, as in the other
// encoders.
bool encode_euc_jp(const QString& text, QByteArray* out)
{
    QByteArray b;
    b.reserve(text.size() * 2);
    for (QChar qc : text) {
        const char16_t u = qc.unicode();
        if (u < 0x80) {
            b.append(char(u));
            continue;
        }
        const quint16 code = jis_code(u);
        if (code != 0xFFFF) {
            // Example: code 1410 gives B0 A1; a 0212 code is written as 0x8F followed by the two
            // bytes of its cell.
            const int cell = code & ~IS_0212;
            if (code & IS_0212)
                b.append(char(0x8F));
            b.append(char(0xA1 + cell / 94));
            b.append(char(0xA1 + cell % 94));
        } else if (u >= 0xFF61 && u <= 0xFF9F) {
            b.append(char(0x8E));
            b.append(char(u - 0xFEC0));
        } else if (u == 0x00A5) {
            b.append(char(0x5C));
        } else if (u == 0x203E) {
            b.append(char(0x7E));
        } else {
            return false;  // JIS has no such character (surrogates included)
        }
    }
    *out = std::move(b);
    return true;
}

// Shift_JIS has no JIS X 0212 codes, so characters that EUC-JP writes with 0x8F fail here.
bool encode_shift_jis(const QString& text, QByteArray* out)
{
    QByteArray b;
    b.reserve(text.size() * 2);
    for (QChar qc : text) {
        const char16_t u = qc.unicode();
        if (u < 0x80) {
            b.append(char(u));
        } else if (u == 0x00A5) {
            b.append(char(0x5C));
        } else if (u == 0x203E) {
            b.append(char(0x7E));
        } else if (u >= 0xFF61 && u <= 0xFF9F) {
            b.append(char(u - 0xFEC0));
        } else {
            const quint16 code = jis_code(u);
            if (code == 0xFFFF || (code & IS_0212))
                return false;
            // This inverts decode_shift_jis: two rows share a lead byte. Example: code 1410 is row
            // 15, col 0, so lead 7 becomes 0x88 and trail 94 becomes 94 + 0x41 = 0x9F.
            const int row = code / 94, col = code % 94;
            const int lead = row / 2;
            const int trail = (row & 1) ? col + 94 : col;
            // Leads from 31 jump over 0xA0..0xDF to 0xE0, and trails from 63 skip 0x7F, mirroring
            // the decoder.
            b.append(char(lead < 31 ? lead + 0x81 : lead + 0xC1));
            b.append(char(trail < 63 ? trail + 0x40 : trail + 0x41));
        }
    }
    *out = std::move(b);
    return true;
}

// Emits a designation only when the needed set changes and always ends in ASCII; empty text gives
// empty output. Example: 'a', the character at cell 1410, then 'b' gives a ESC $ B 30 21 ESC ( B
// b.
bool encode_iso2022_jp(const QString& text, QByteArray* out)
{
    QByteArray b;
    b.reserve(text.size() * 3);
    Set set = Set::Ascii;
    auto switch_to = [&](Set want) {
        if (set == want)
            return;
        b.append(want == Set::Ascii ? "\x1b(B" : want == Set::Roman ? "\x1b(J" : "\x1b$B", 3);
        set = want;
    };
    for (QChar qc : text) {
        const char16_t u = qc.unicode();
        if (u < 0x80) {
            switch_to(Set::Ascii);
            b.append(char(u));
            continue;
        }
        const quint16 code = jis_code(u);
        if (code != 0xFFFF && !(code & IS_0212)) {
            switch_to(Set::Kanji);
            b.append(char(0x21 + code / 94));
            b.append(char(0x21 + code % 94));
        } else if (u == 0x00A5 || u == 0x203E) {
            switch_to(Set::Roman);
            b.append(char(u == 0x00A5 ? 0x5C : 0x7E));
        } else {
            return false;
        }
    }
    switch_to(Set::Ascii);
    *out = std::move(b);
    return true;
}

}  // namespace

bool decode(Codec codec, QByteArrayView bytes, bool strict, QString* out, qsizetype* failed_at)
{
    Sink sink(bytes.size(), strict);
    const uchar* d = reinterpret_cast<const uchar*>(bytes.data());
    switch (codec) {
    case Codec::EucJp:
        decode_euc_jp(d, bytes.size(), sink);
        break;
    case Codec::ShiftJis:
        decode_shift_jis(d, bytes.size(), sink);
        break;
    case Codec::Iso2022Jp:
        decode_iso2022_jp(d, bytes.size(), sink);
        break;
    }
    return sink.finish(out, failed_at);
}

// Returns false for a Codec value outside the three enumerators.
bool encode(Codec codec, const QString& text, QByteArray* out)
{
    switch (codec) {
    case Codec::EucJp:
        return encode_euc_jp(text, out);
    case Codec::ShiftJis:
        return encode_shift_jis(text, out);
    case Codec::Iso2022Jp:
        return encode_iso2022_jp(text, out);
    }
    return false;
}

}  // namespace jis

}  // namespace trawlex
