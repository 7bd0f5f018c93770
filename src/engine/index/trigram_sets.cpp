#include "engine/index/trigram_sets.h"

// Most stored text is ASCII and takes a path of its own with a small bit
// set; other text is folded by a table of the Basic Multilingual Plane
// (case_fold.h), and only what the table leaves out goes through QString.

#include <array>

#include <QByteArray>
#include <QString>

#include "engine/text/case_fold.h"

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
