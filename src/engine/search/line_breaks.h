#pragma once
// The line-break rule of every search, in one place: lines end at LF, CR LF,
// CR, VT, FF, FS, GS, RS, NEL, U+2028 and U+2029. A break at the very end
// starts no further line; an empty text has no lines. The same rule over
// UTF-16 text and over UTF-8 bytes (for searches that never decode).

#include <QByteArrayView>
#include <QStringView>
#include <QtGlobal>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace trawlex {

// Bytes that can begin a line break in UTF-8 text.
struct BreakLeadTable {
    bool lead[256] = {};
    constexpr BreakLeadTable()
    {
        for (unsigned char c : {0x0A, 0x0B, 0x0C, 0x0D, 0x1C, 0x1D, 0x1E, 0xC2, 0xE2})
            lead[c] = true;
    }
};
inline constexpr BreakLeadTable kBreakLead;

// Length in bytes of the line break at p (0 when there is none).
inline int break_len8(const unsigned char* p, const unsigned char* end)
{
    if (!kBreakLead.lead[*p])
        return 0;
    switch (*p) {
    case 0x0D:
        return (p + 1 < end && p[1] == 0x0A) ? 2 : 1;
    case 0xC2:  // NEL
        return (p + 1 < end && p[1] == 0x85) ? 2 : 0;
    case 0xE2:  // LINE / PARAGRAPH SEPARATOR
        return (p + 2 < end && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) ? 3 : 0;
    default:
        return 1;
    }
}

#ifdef __SSE2__
// Bit k set when byte k of c can begin a line break: 0x0A-0x0D, 0x1C-0x1E,
// and the lead bytes 0xC2 (NEL) and 0xE2 (LS, PS).
inline unsigned break_lead_mask(__m128i c)
{
    const __m128i ctl1 = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8(0x09)), _mm_cmplt_epi8(c, _mm_set1_epi8(0x0E)));
    const __m128i ctl2 = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8(0x1B)), _mm_cmplt_epi8(c, _mm_set1_epi8(0x1F)));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(ctl1, ctl2), _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(static_cast<char>(0xC2))),
                                                            _mm_cmpeq_epi8(c, _mm_set1_epi8(static_cast<char>(0xE2)))));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

// Position of the first byte in [from, to) that can begin a line break, or to.
inline qsizetype next_break_lead(const unsigned char* b, qsizetype from, qsizetype to)
{
    qsizetype i = from;
#ifdef __SSE2__
    for (; i + 16 <= to; i += 16) {
        const unsigned mask = break_lead_mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
        if (mask != 0)
            return i + __builtin_ctz(mask);
    }
#endif
    for (; i < to; ++i) {
        if (kBreakLead.lead[b[i]])
            return i;
    }
    return to;
}

// The line breaks: LF, CR LF, CR, VT, FF, FS, GS, RS, NEL, U+2028, U+2029.
inline bool is_break16(char16_t c)
{
    switch (c) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x1C: case 0x1D: case 0x1E:
    case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

inline int break_len16(const char16_t* p, const char16_t* end)
{
    if (!is_break16(*p))
        return 0;
    return (*p == 0x0D && p + 1 < end && p[1] == 0x0A) ? 2 : 1;
}

// Calls f(line_no, start, length) for each line of a UTF-16 text.
template <class F>
void for_each_line16(QStringView t, F&& f)
{
    const auto* b = reinterpret_cast<const char16_t*>(t.utf16());
    const char16_t* e = b + t.size();
    const char16_t* s = b;
    const char16_t* p = b;
    qint64 no = 1;
    while (p < e) {
        const int bl = break_len16(p, e);
        if (bl == 0) {
            ++p;
            continue;
        }
        f(no++, s - b, p - s);
        p += bl;
        s = p;
    }
    if (s < e)
        f(no, s - b, e - s);
}

// The same over UTF-8 bytes.
template <class F>
void for_each_line8(QByteArrayView t, F&& f)
{
    const auto* b = reinterpret_cast<const unsigned char*>(t.data());
    const unsigned char* e = b + t.size();
    const unsigned char* s = b;
    const unsigned char* p = b;
    qint64 no = 1;
    while (p < e) {
        if (!kBreakLead.lead[*p]) {
            ++p;
            continue;
        }
        const int bl = break_len8(p, e);
        if (bl == 0) {
            ++p;
            continue;
        }
        f(no++, s - b, p - s);
        p += bl;
        s = p;
    }
    if (s < e)
        f(no, s - b, e - s);
}

// A walk over UTF-8 text that jumps from match to match: advance_to(p)
// counts the breaks before p, so that line_no and line_start name the line
// that holds p (positions are never walked twice).
struct LineWalk8 {
    const unsigned char* b;
    const unsigned char* end;
    qint64 line_no = 1;
    qsizetype line_start = 0;
    qsizetype scan = 0;  // breaks before here are counted

    LineWalk8(const unsigned char* text, qsizetype n) : b(text), end(text + n) {}

    void advance_to(qsizetype p)
    {
        while (scan < p) {
#ifdef __SSE2__
            // Blocks of 16 bytes whose only break leads are LFs (most text)
            // are counted at once rather than stopped at line by line.
            if (p - scan >= 16) {
                const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + scan));
                unsigned lf =
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, _mm_set1_epi8(0x0A))));
                if (break_lead_mask(c) == lf) {
                    if (lf != 0)
                        line_start = scan + 32 - __builtin_clz(lf);
                    for (; lf != 0; lf &= lf - 1)  // rarely more than one
                        ++line_no;
                    scan += 16;
                    continue;
                }
            }
#endif
            scan = next_break_lead(b, scan, p);
            if (scan >= p)
                break;
            const int bl = break_len8(b + scan, end);
            if (bl == 0) {
                ++scan;
            } else {
                ++line_no;
                scan += bl;
                line_start = scan;
            }
        }
    }

    // Where the line holding position from ends (its break, or the text's end).
    qsizetype line_end(qsizetype from) const
    {
        const qsizetype n = end - b;
        qsizetype e = from;
        for (;;) {
            e = next_break_lead(b, e, n);
            if (e >= n || break_len8(b + e, end) != 0)
                return e;
            ++e;
        }
    }
};

}  // namespace trawlex
