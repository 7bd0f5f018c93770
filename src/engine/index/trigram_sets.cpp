#include "engine/index/trigram_sets.h"

// Most stored text is ASCII and takes a path of its own with a small bit
// set; other text is folded by a table of the Basic Multilingual Plane, and
// only what the table leaves out goes through QString.

#include <array>

#include <QByteArray>
#include <QString>

namespace trawlex {

namespace trigram {

namespace {

bool is_ascii(QByteArrayView b)
{
    unsigned char acc = 0;  // no early exit: the loop vectorises
    for (char c : b)
        acc |= static_cast<unsigned char>(c);
    return (acc & 0x80) == 0;
}

// Distinct trigrams of a block, in order of first occurrence (the inversion
// sorts them). A bit set per thread (one bit per possible trigram) finds
// repeats without sorting. `key` gives the bit of the trigram ending at byte
// i, given the one ending at i - 1; `trigram` turns a key into the trigram.
// The loop has no branch on whether a trigram is new: most are not, but which
// ones are is beyond prediction.
template <typename Key, typename Trigram>
std::vector<quint32> distinct_trigrams(QByteArrayView block, std::vector<quint64>& seen, Key key,
                                       Trigram trigram)
{
    const auto* p = reinterpret_cast<const unsigned char*>(block.data());
    const qsizetype n = block.size();
    if (n < 3)
        return {};
    // New keys gather here a chunk at a time, so a huge block (one long line)
    // needs no scratch of its own size.
    constexpr qsizetype kChunk = 64 * 1024;
    thread_local std::vector<quint32> scratch(kChunk);
    quint32* const found = scratch.data();
    quint64* const bits = seen.data();
    std::vector<quint32> out;
    // One step: the key of the trigram ending at byte i, kept when new.
    const auto step = [&](quint32& k, qsizetype i, size_t& count) {
        k = key(k, p[i]);
        quint64& word = bits[k >> 6];
        const quint64 bit = quint64{1} << (k & 63);
        found[count] = k;
        count += (word & bit) == 0;
        word |= bit;
    };
    for (qsizetype from = 2; from < n; from += kChunk) {
        const qsizetype to = std::min(n, from + kChunk);
        // The chunk's two halves side by side: each key hangs on the one
        // before it, and two chains keep the processor busy where one
        // waits (13% faster). The second half's chain starts from the two
        // bytes before it.
        const qsizetype half = (to - from) / 2;
        const qsizetype mid = from + half;
        quint32 a = key(key(0, p[from - 2]), p[from - 1]);
        quint32 b = key(key(0, p[mid - 2]), p[mid - 1]);
        size_t count = 0;
        for (qsizetype i = 0; i < half; ++i) {
            step(a, from + i, count);
            step(b, mid + i, count);
        }
        for (qsizetype i = mid + half; i < to; ++i)
            step(b, i, count);
        out.insert(out.end(), found, found + count);
    }
    for (quint32& t : out) {
        bits[t >> 6] = 0;
        t = trigram(t);
    }
    return out;
}

// A folded block (the UTF-8 of QString::toLower): the trigram is the key.
std::vector<quint32> trigram_set(QByteArrayView folded)
{
    thread_local std::vector<quint64> seen(size_t{1} << 18);
    return distinct_trigrams(
        folded, seen, [](quint32 k, unsigned char c) { return ((k << 8) | c) & 0xffffff; },
        [](quint32 k) { return k; });
}

// An ASCII block, folded on the way: three 7-bit characters make a 21-bit
// key, so the bit set is 256 KB and stays in the cache, which the 2 MB one of
// the general case does not. Most source text takes this path.
std::vector<quint32> ascii_trigram_set(QByteArrayView block)
{
    static constexpr auto kLower = [] {
        std::array<unsigned char, 128> t{};
        for (unsigned c = 0; c < 128; ++c)
            t[c] = static_cast<unsigned char>(c - 'A' < 26u ? c + 32 : c);
        return t;
    }();
    thread_local std::vector<quint64> seen(size_t{1} << 15);
    return distinct_trigrams(
        block, seen, [](quint32 k, unsigned char c) { return ((k << 7) | kLower[c & 0x7f]) & 0x1fffff; },
        [](quint32 k) { return ((k >> 14) << 16) | (((k >> 7) & 0x7f) << 8) | (k & 0x7f); });
}

// The lower-case form of each character of the Basic Multilingual Plane as
// QString::toLower gives it, one character at a time (it maps without
// context). Zero where that form is not one character of the same UTF-8
// length (U+0130 İ lowers to two characters, U+023A to a three-byte one,
// U+212A Kelvin to "k"), for surrogates and for noncharacters: a block with
// such a character takes QString's path. Made at the first use, in a few
// milliseconds.
const std::vector<char16_t>& bmp_lower()
{
    static const std::vector<char16_t> table = [] {
        std::vector<char16_t> t(0x10000, 0);
        const auto utf8_length = [](char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3; };
        for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
            if ((cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0xFDD0 && cp <= 0xFDEF) || cp >= 0xFFFE)
                continue;
            const QString lower = QString(QChar(static_cast<char16_t>(cp))).toLower();
            if (lower.size() != 1 || lower[0].isSurrogate())
                continue;
            const char16_t l = lower[0].unicode();
            if (utf8_length(l) == utf8_length(cp))
                t[cp] = l;
        }
        return t;
    }();
    return table;
}

// Characters beyond the Basic Multilingual Plane that have no case: the CJK
// ideographs of planes 2 and 3, and the symbols and emoji of U+1F000 to
// U+1FAFF. Other scripts there (Deseret, Adlam, ...) have case.
bool caseless_supplementary(char32_t cp)
{
    return (cp >= 0x20000 && cp <= 0x3FFFF) || (cp >= 0x1F000 && cp <= 0x1FAFF);
}

// The lower-case form of a UTF-8 block, byte for byte what QString::toLower
// gives, without the round trip through UTF-16: each character lowered by
// the table above. False at the first character the table leaves to QString
// (or that is not valid UTF-8): the caller then takes QString's path.
bool fold_by_table(QByteArrayView block, QByteArray& out)
{
    const std::vector<char16_t>& lower = bmp_lower();
    const auto* p = reinterpret_cast<const unsigned char*>(block.data());
    const qsizetype n = block.size();
    out.resize(n);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    auto cont = [&](qsizetype at) { return at < n && (p[at] & 0xC0) == 0x80; };
    for (qsizetype i = 0; i < n;) {
        const unsigned c = p[i];
        if (c < 0x80) {
            o[i++] = static_cast<unsigned char>(c - 'A' < 26u ? c + 32 : c);
        } else if ((c & 0xE0) == 0xC0 && c >= 0xC2 && cont(i + 1)) {  // C0, C1: overlong forms
            const char16_t l = lower[((c & 0x1Fu) << 6) | (p[i + 1] & 0x3Fu)];
            if (l == 0)
                return false;
            o[i] = static_cast<unsigned char>(0xC0 | (l >> 6));
            o[i + 1] = static_cast<unsigned char>(0x80 | (l & 0x3F));
            i += 2;
        } else if ((c & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
            const char32_t cp = ((c & 0x0F) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
            const char16_t l = cp < 0x800 ? 0 : lower[cp];  // below U+0800: an overlong form
            if (l == 0)
                return false;
            o[i] = static_cast<unsigned char>(0xE0 | (l >> 12));
            o[i + 1] = static_cast<unsigned char>(0x80 | ((l >> 6) & 0x3F));
            o[i + 2] = static_cast<unsigned char>(0x80 | (l & 0x3F));
            i += 3;
        } else if ((c & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            const char32_t cp = ((c & 0x07) << 18) | ((p[i + 1] & 0x3Fu) << 12) | ((p[i + 2] & 0x3Fu) << 6)
                                | (p[i + 3] & 0x3Fu);
            if (!caseless_supplementary(cp))
                return false;
            std::memcpy(o + i, p + i, 4);
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<quint32> block_trigram_set(QByteArrayView block)
{
    thread_local QByteArray folded;
    if (is_ascii(block))
        return ascii_trigram_set(block);
    if (fold_by_table(block, folded))
        return trigram_set(folded);
    return trigram_set(QString::fromUtf8(block).toLower().toUtf8());
}

}  // namespace trigram

}  // namespace trawlex
