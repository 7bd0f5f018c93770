#include "engine/search/line_searcher.h"

// The grep's matching rule over whole UTF-8 texts: plain searches run over
// the whole text, matching ASCII letters in either case, and map matches back
// to their lines;
// patterns run line by line through PCRE2 on the UTF-8 bytes, and over
// UTF-16 (Pattern) where the bytes are not UTF-8.

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cstring>
#include <iterator>
#include <optional>


#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef TRAWLEX_HAVE_PCRE2
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#endif

#include <QRegularExpression>

#include "engine/search/line_breaks.h"
#include "engine/search/matching.h"
#include "engine/search/pattern_limits.h"
#include "engine/search/regex_literals.h"
#include "engine/text/case_fold.h"

namespace trawlex {

namespace {

#ifdef TRAWLEX_HAVE_PCRE2
// The longest literal that every match of the pattern holds, as UTF-8 (a
// literal alone, or one of a sequence); empty when none is known. Two bytes
// are worth looking for: `_H` is rarer in most texts than the lines that a
// pattern has to try without it.
QByteArray longest_required_literal(const QString& pattern)
{
    const std::optional<regex_literals::Required> required = regex_literals::required_literals(pattern, 2);
    if (!required)
        return {};
    using Op = regex_literals::Query::Op;
    QByteArray best;
    const auto consider = [&best](const regex_literals::Query& q) {
        if (q.op != Op::Literal)
            return;
        QByteArray utf8 = q.literal.toUtf8();
        if (utf8.size() > best.size())
            best = std::move(utf8);
    };
    if (required->query.op == Op::And) {
        for (const regex_literals::Query& part : required->query.parts)
            consider(part);
    } else {
        consider(required->query);
    }
    return best;
}

using pattern_limits::kHeapLimitKib;
using pattern_limits::kJitStackBytes;
using pattern_limits::kMatchLimit;
#endif

// Where needle starts in hay, or null.
const void* find_literal(const unsigned char* hay, size_t n, const QByteArray& needle)
{
#if defined(__GLIBC__)
    return memmem(hay, n, needle.constData(), static_cast<size_t>(needle.size()));  // vectorised
#else
    const qsizetype at = QByteArrayView(hay, static_cast<qsizetype>(n)).indexOf(needle);
    return at < 0 ? nullptr : hay + at;
#endif
}

// The lines holding a match, each once, in order. find(from) gives the next
// match at or after from, or -1 (also to stop); len is a match's length.
// Matches may be looked for in a lowered copy of the same length: lines are
// the text's.
template <typename Find>
void push_matching_lines(QByteArrayView text, qsizetype len, Find find, std::vector<LineHit>& out)
{
    const qsizetype n = text.size();
    LineWalk8 walk(reinterpret_cast<const unsigned char*>(text.data()), n);
    qsizetype pos = 0;
    while (pos < n) {
        const qsizetype mp = find(pos);
        if (mp < 0)
            break;
        walk.advance_to(mp);
        const qsizetype e = walk.line_end(mp + len);
        out.push_back({walk.line_no, QByteArray(text.data() + walk.line_start, e - walk.line_start)});
        walk.scan = e;
        pos = e;
    }
}

// True when some byte of the n is not ASCII.
bool any_high_byte(const unsigned char* b, qsizetype n)
{
    qsizetype i = 0;
    unsigned char high = 0;
#ifdef __SSE2__
    __m128i acc = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16)
        acc = _mm_or_si128(acc, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
    if (_mm_movemask_epi8(acc) != 0)
        return true;
#endif
    for (; i < n; ++i)
        high |= b[i];
    return (high & 0x80) != 0;
}

// A-Z to a-z, every other byte to itself: the plain rule's mapping of ASCII
// text.
struct AsciiLowerTable {
    unsigned char map[256] = {};
    constexpr AsciiLowerTable()
    {
        for (int c = 0; c < 256; ++c)
            map[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
};
inline constexpr AsciiLowerTable kAsciiLower;

// Finds a needle without lowering a copy of the text: 16 positions at a
// time are tested for the needle's first and last byte, and only those that
// hold both are compared in full. Folded, the needle is lower-case ASCII and
// the text's A-Z count as a-z (a letter in either case is compared with the
// 0x20 bit set); lowering a copy and searching it with memmem took three
// times as long. Exact, the needle is any bytes, for a pattern's literal.
class NeedleFinder {
public:
    enum class Case { Fold, Exact };
    NeedleFinder(const QByteArray& needle, Case c)
        : needle_(reinterpret_cast<const unsigned char*>(needle.constData())),
          m_(static_cast<qsizetype>(needle.size())), fold_(c == Case::Fold)
    {
    }

    // The first match at or after from, or -1.
    qsizetype find(const unsigned char* hay, qsizetype n, qsizetype from) const
    {
        const qsizetype m = m_;
        qsizetype i = from;
        if (m == 0 || n - i < m)
            return -1;
#ifdef __SSE2__
        const unsigned char first = needle_[0];
        const unsigned char last = needle_[m - 1];
        const __m128i fv = _mm_set1_epi8(static_cast<char>(first));
        const __m128i lv = _mm_set1_epi8(static_cast<char>(last));
        const __m128i fo = _mm_set1_epi8(fold_ && is_letter(first) ? 0x20 : 0);
        const __m128i lo = _mm_set1_epi8(fold_ && is_letter(last) ? 0x20 : 0);
        for (; i + m - 1 + 16 <= n; i += 16) {
            const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i)), fo);
            const __m128i z =
                _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + m - 1)), lo);
            unsigned mask = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, fv), _mm_cmpeq_epi8(z, lv))));
            while (mask != 0) {
                const qsizetype at = i + __builtin_ctz(mask);
                if (equal_at(hay + at))
                    return at;
                mask &= mask - 1;
            }
        }
#endif
        for (; i + m <= n; ++i) {
            if (equal_at(hay + i))
                return i;
        }
        return -1;
    }

private:
    static bool is_letter(unsigned char c) { return c >= 'a' && c <= 'z'; }
    bool equal_at(const unsigned char* p) const
    {
        if (!fold_)
            return std::memcmp(p, needle_, static_cast<size_t>(m_)) == 0;
        for (qsizetype k = 0; k < m_; ++k) {
            if (kAsciiLower.map[p[k]] != needle_[k])
                return false;
        }
        return true;
    }

    const unsigned char* needle_;
    qsizetype m_;
    bool fold_;
};

// Non-ASCII characters whose lower-case form holds ASCII letters: KELVIN
// SIGN (to k) and LATIN CAPITAL LETTER I WITH DOT ABOVE (to i + U+0307).
// The lines holding them are decided by the exact rule.
constexpr const char* kAsciiLowering[] = {"\xE2\x84\xAA", "\xC4\xB0"};

// Where the text holds those characters, in order. By memchr for each
// sequence's first byte, which scans several times faster than memmem with
// so short a needle.
std::vector<qsizetype> unicode_route_positions(QByteArrayView text)
{
    std::vector<qsizetype> at;
    const char* const end = text.data() + text.size();
    for (const char* seq : kAsciiLowering) {
        const size_t len = std::strlen(seq);
        for (const char* p = text.data();
             (p = static_cast<const char*>(std::memchr(p, seq[0], static_cast<size_t>(end - p)))) != nullptr; ++p) {
            if (static_cast<size_t>(end - p) >= len && std::memcmp(p, seq, len) == 0)
                at.push_back(p - text.data());
        }
    }
    std::sort(at.begin(), at.end());
    return at;
}

}  // namespace

struct LineSearcher::Impl {
    bool use_regex = false;
    bool never_matches = false;  // bad pattern, or a needle holding a line break
    QString needle;              // lower-cased search text (plain mode)
    QByteArray needle_ascii;     // the same, when it is pure ASCII
    QByteArray needle_utf8;      // the same as UTF-8, when it is not
    std::optional<Pattern> pattern;
#ifdef TRAWLEX_HAVE_PCRE2
    // The same pattern compiled by PCRE2 for UTF-8 subjects, with the options
    // QRegularExpression gives it (UTF, and Unicode properties): lines are
    // matched in place, without decoding the text or allocating per line.
    pcre2_code* code = nullptr;
    pcre2_match_data* match_data = nullptr;
    // A byte that every match holds (PCRE2's required or first code unit),
    // or -1. Only lines holding it can match, so the text is searched for it
    // and just those lines are matched. Set only for patterns without "(?"
    // or "(*", which cannot turn on caseless matching or look around.
    int req_byte = -1;
    // A literal that every match holds (the longest one the pattern's text
    // requires, regex_literals), or empty: searched for instead of req_byte,
    // it passes far fewer lines to the pattern. Set under req_byte's terms.
    QByteArray req_literal;
    // The empty pattern, run once over a text to have PCRE2 check its UTF-8,
    // so that its lines are matched without checking each again.
    pcre2_code* utf_check = nullptr;
    pcre2_match_data* check_data = nullptr;
    // Limits above PCRE2's defaults, so that a pattern that backtracks a
    // lot, such as (a|a)+b, still decides lines of a few dozen characters;
    // they bound the cost of one line (about a second at worst).
    pcre2_match_context* context = nullptr;
    pcre2_jit_stack* jit_stack = nullptr;
#endif
    // Lines that met a limit nonetheless: neither hits nor known misses.
    mutable qint64 undecided = 0;
    // Asked between lines of a pattern search, where one line can take long.
    const std::atomic<bool>* stop = nullptr;
    bool stopped() const { return stop != nullptr && stop->load(std::memory_order_relaxed); }

    ~Impl()
    {
#ifdef TRAWLEX_HAVE_PCRE2
        if (context != nullptr)
            pcre2_match_context_free(context);
        if (jit_stack != nullptr)
            pcre2_jit_stack_free(jit_stack);
        if (check_data != nullptr)
            pcre2_match_data_free(check_data);
        if (utf_check != nullptr)
            pcre2_code_free(utf_check);
        if (match_data != nullptr)
            pcre2_match_data_free(match_data);
        if (code != nullptr)
            pcre2_code_free(code);
#endif
    }
    bool match_line(const char* line, qsizetype len, bool& ok, uint32_t options = 0) const;
    bool utf8_valid(QByteArrayView text) const;

    void plain_bytes(QByteArrayView text, std::vector<LineHit>& out) const;
    void plain_folded(QByteArrayView text, std::vector<LineHit>& out) const;
    void plain_utf16(QByteArrayView text, std::vector<LineHit>& out) const;
    void pattern_utf16(QByteArrayView text, std::vector<LineHit>& out) const;
    bool pattern_utf8(QByteArrayView text, std::vector<LineHit>& out) const;
    void plain_ascii_lines(QByteArrayView text, std::vector<LineHit>& out) const;
    void add_exact_lines(QByteArrayView text, const std::vector<qsizetype>& at, size_t first,
                         std::vector<LineHit>& out) const;
};

LineSearcher::LineSearcher(const QString& grep_str, bool use_regex) : d_(std::make_unique<Impl>())
{
    d_->use_regex = use_regex;
    if (use_regex) {
        try {
            d_->pattern.emplace(grep_str);
        } catch (const std::exception&) {
            d_->never_matches = true;
            return;
        }
#ifdef TRAWLEX_HAVE_PCRE2
        // \C (one code unit) would differ between UTF-8 and UTF-16; such
        // patterns stay on the UTF-16 route.
        const QByteArray pat = grep_str.toUtf8();
        int err = 0;
        PCRE2_SIZE off = 0;
        d_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pat.constData()),
                                 static_cast<PCRE2_SIZE>(pat.size()),
                                 PCRE2_UTF | PCRE2_UCP | PCRE2_NEVER_BACKSLASH_C, &err, &off, nullptr);
        if (d_->code != nullptr) {
            pcre2_jit_compile(d_->code, PCRE2_JIT_COMPLETE);
            d_->match_data = pcre2_match_data_create_from_pattern(d_->code, nullptr);
            d_->context = pcre2_match_context_create(nullptr);
            if (d_->context != nullptr) {
                pcre2_set_match_limit(d_->context, kMatchLimit);
                pcre2_set_depth_limit(d_->context, kMatchLimit);
                pcre2_set_heap_limit(d_->context, kHeapLimitKib);
                d_->jit_stack = pcre2_jit_stack_create(32 * 1024, kJitStackBytes, nullptr);
                if (d_->jit_stack != nullptr)
                    pcre2_jit_stack_assign(d_->context, nullptr, d_->jit_stack);
            }
            if (d_->match_data == nullptr || d_->context == nullptr) {
                pcre2_code_free(d_->code);
                d_->code = nullptr;
            }
        }
        if (d_->code != nullptr && !grep_str.contains(QLatin1String("(?"))
            && !grep_str.contains(QLatin1String("(*"))) {
            uint32_t type = 0;
            uint32_t unit = 0;
            if (pcre2_pattern_info(d_->code, PCRE2_INFO_LASTCODETYPE, &type) == 0 && type == 1
                && pcre2_pattern_info(d_->code, PCRE2_INFO_LASTCODEUNIT, &unit) == 0 && unit < 256)
                d_->req_byte = static_cast<int>(unit);
            else if (pcre2_pattern_info(d_->code, PCRE2_INFO_FIRSTCODETYPE, &type) == 0 && type == 1
                     && pcre2_pattern_info(d_->code, PCRE2_INFO_FIRSTCODEUNIT, &unit) == 0
                     && unit < 256)
                d_->req_byte = static_cast<int>(unit);
            // PCRE2 merges a letter that branches start (or end) with in
            // both cases into one unit matched in either case, which a search
            // for the byte itself would miss: only other bytes are used.
            if (d_->req_byte >= 0 && std::isalpha(d_->req_byte) != 0)
                d_->req_byte = -1;
            d_->req_literal = longest_required_literal(grep_str);
        }
        if (d_->code != nullptr) {
            d_->utf_check = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(""), 0, PCRE2_UTF, &err, &off, nullptr);
            if (d_->utf_check != nullptr)
                d_->check_data = pcre2_match_data_create(1, nullptr);
            if (d_->check_data == nullptr) {
                d_->req_byte = -1;
                d_->req_literal.clear();
            }
        }
#endif
        return;
    }
    d_->needle = grep_str.toLower();
    bool ascii = true;
    for (QChar c : d_->needle) {
        if (is_break16(c.unicode()))
            d_->never_matches = true;  // no single line can hold it
        if (c.unicode() >= 0x80)
            ascii = false;
    }
    if (ascii)
        d_->needle_ascii = d_->needle.toLatin1();
    else
        d_->needle_utf8 = d_->needle.toUtf8();
}

LineSearcher::~LineSearcher() = default;

qint64 LineSearcher::undecided_lines() const
{
    return d_->undecided;
}

void LineSearcher::set_stop_flag(const std::atomic<bool>* stop)
{
    d_->stop = stop;
}

std::vector<LineHit> LineSearcher::search(QByteArrayView utf8) const
{
    std::vector<LineHit> out;
    const Impl& d = *d_;
    if (d.never_matches || utf8.isEmpty())
        return out;
    if (d.use_regex) {
        const qint64 undecided_before = d.undecided;
        if (!d.pattern_utf8(utf8, out)) {
            out.clear();
            d.undecided = undecided_before;  // the text is searched again
            d.pattern_utf16(utf8, out);
        }
    } else if (d.needle.isEmpty()) {
        // Every line holds the empty text.
        const QString t = QString::fromUtf8(utf8);
        for_each_line16(t, [&](qint64 no, qsizetype s, qsizetype len) {
            out.push_back({no, QStringView(t).mid(s, len).toUtf8()});
        });
    } else if (!d.needle_ascii.isEmpty()) {
        d.plain_bytes(utf8, out);
    } else {
        d.plain_folded(utf8, out);
    }
    return out;
}

// ASCII needle: every match in the lower-cased text is made of ASCII
// characters of the original (UTF-8 never uses bytes below 0x80 inside a
// multi-byte character), so lower-casing A-Z alone and searching the bytes
// gives exactly the lines that the full mapping gives, unless the text holds
// a character whose lower-case form is ASCII.
void LineSearcher::Impl::plain_bytes(QByteArrayView text, std::vector<LineHit>& out) const
{
    const qsizetype n = text.size();
    const auto* base = reinterpret_cast<const unsigned char*>(text.data());
    const std::vector<qsizetype> special = any_high_byte(base, n) ? unicode_route_positions(text)
                                                                 : std::vector<qsizetype>();
    const size_t first = out.size();
    plain_ascii_lines(text, out);
    // The bytes decide every line but those holding such a character: their
    // hits are right, but they may miss one there.
    if (!special.empty())
        add_exact_lines(text, special, first, out);
}

// Lines that hold the characters at `at` (in order), decided again by the
// exact rule, each on its own, and added to the hits from `first` on, in
// line order. For a search that folded every other character itself: its
// hits are right, and only these lines may hold a hit it missed. Lowering
// maps each character alone and no hit spans a line break, so a line alone
// gives the answer the whole text would, and a 75 MB list with one Kelvin
// sign is not all lowered as UTF-16.
void LineSearcher::Impl::add_exact_lines(QByteArrayView text, const std::vector<qsizetype>& at, size_t first,
                                         std::vector<LineHit>& out) const
{
    const auto* base = reinterpret_cast<const unsigned char*>(text.data());
    std::vector<LineHit> more;
    LineWalk8 walk(base, text.size());
    size_t known = first;
    qint64 last_line = 0;
    for (const qsizetype p : at) {
        walk.advance_to(p);
        if (walk.line_no == last_line)
            continue;
        last_line = walk.line_no;
        while (known < out.size() && out[known].line_no < walk.line_no)
            ++known;
        if (known < out.size() && out[known].line_no == walk.line_no)
            continue;  // already a hit
        const qsizetype e = walk.line_end(p);
        const QByteArrayView line(text.data() + walk.line_start, e - walk.line_start);
        if (QString::fromUtf8(line).toLower().contains(needle))
            more.push_back({walk.line_no, line.toByteArray()});
    }
    if (more.empty())
        return;
    std::vector<LineHit> merged;
    merged.reserve(out.size() - first + more.size());
    std::merge(std::make_move_iterator(out.begin() + static_cast<std::ptrdiff_t>(first)),
               std::make_move_iterator(out.end()), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()), std::back_inserter(merged),
               [](const LineHit& a, const LineHit& b) { return a.line_no < b.line_no; });
    out.resize(first);
    std::move(merged.begin(), merged.end(), std::back_inserter(out));
}

// The lines holding the ASCII needle with A-Z taken as a-z.
void LineSearcher::Impl::plain_ascii_lines(QByteArrayView text, std::vector<LineHit>& out) const
{
    const qsizetype n = text.size();
    const auto* base = reinterpret_cast<const unsigned char*>(text.data());
    const NeedleFinder finder(needle_ascii, NeedleFinder::Case::Fold);
    push_matching_lines(
        text, needle_ascii.size(), [&](qsizetype from) { return finder.find(base, n, from); }, out);
}

// A needle beyond ASCII (Japanese words): the text lowered by the table of
// case_fold, which keeps every character's length, so that a match's
// position in the lowered text is its position in the text; searched there
// for the needle's bytes. The lines of the few characters the table leaves
// as they are are decided by the exact rule; a text that is not UTF-8 takes
// QString's route. That route lowered the whole text as UTF-16: this is
// several times faster on long texts.
void LineSearcher::Impl::plain_folded(QByteArrayView text, std::vector<LineHit>& out) const
{
    const qsizetype n = text.size();
    const auto* base = reinterpret_cast<const unsigned char*>(text.data());
    // Lowered ASCII stays ASCII: it cannot hold this needle.
    if (!any_high_byte(base, n))
        return;
    thread_local QByteArray folded;
    std::vector<qsizetype> left;
    if (!fold_by_table(text, folded, &left)) {
        plain_utf16(text, out);
        return;
    }
    const size_t first = out.size();
    const auto* f = reinterpret_cast<const unsigned char*>(folded.constData());
    push_matching_lines(
        text, needle_utf8.size(),
        [&](qsizetype from) -> qsizetype {
            if (stopped())
                return -1;
            const void* m = find_literal(f + from, static_cast<size_t>(n - from), needle_utf8);
            return m == nullptr ? -1 : static_cast<const unsigned char*>(m) - f;
        },
        out);
    if (folded.size() > (qsizetype(16) << 20))
        folded = QByteArray();  // a huge text's room is not kept
    if (!left.empty() && !stopped())
        add_exact_lines(text, left, first, out);
}

void LineSearcher::Impl::plain_utf16(QByteArrayView text, std::vector<LineHit>& out) const
{
    const QString t = QString::fromUtf8(text);
    const QString lt = t.toLower();
    if (lt.size() != t.size()) {
        // Some character grew when lower-cased: positions no longer line
        // up, so lower-case line by line.
        for_each_line16(t, [&](qint64 no, qsizetype s, qsizetype len) {
            const QStringView line = QStringView(t).mid(s, len);
            if (line.toString().toLower().contains(needle))
                out.push_back({no, line.toUtf8()});
        });
        return;
    }
    const auto* b = reinterpret_cast<const char16_t*>(t.utf16());
    const char16_t* e = b + t.size();
    const qsizetype n = t.size();
    qint64 line_no = 1;
    qsizetype line_start = 0;
    qsizetype scan = 0;
    qsizetype pos = 0;
    while (pos < n) {
        const qsizetype mp = QStringView(lt).indexOf(needle, pos);
        if (mp < 0)
            break;
        while (scan < mp) {
            const int bl = break_len16(b + scan, e);
            if (bl == 0) {
                ++scan;
            } else {
                ++line_no;
                scan += bl;
                line_start = scan;
            }
        }
        qsizetype end = mp + needle.size();
        while (end < n && break_len16(b + end, e) == 0)
            ++end;
        out.push_back({line_no, QStringView(t).mid(line_start, end - line_start).toUtf8()});
        scan = end;
        pos = end;
    }
}

void LineSearcher::Impl::pattern_utf16(QByteArrayView text, std::vector<LineHit>& out) const
{
    const QString t = QString::fromUtf8(text);
    for_each_line16(t, [&](qint64 no, qsizetype s, qsizetype len) {
        if (stopped())
            return;
        const QStringView line = QStringView(t).mid(s, len);
        const MatchVerdict v = pattern->decide(line);
        if (v == MatchVerdict::Match)
            out.push_back({no, line.toUtf8()});
        else if (v == MatchVerdict::Undecided)
            ++undecided;
    });
}

#ifdef TRAWLEX_HAVE_PCRE2
// One line through PCRE2; ok turns false on bytes that are not UTF-8.
bool LineSearcher::Impl::match_line(const char* line, qsizetype len, bool& ok, uint32_t options) const
{
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(line), static_cast<PCRE2_SIZE>(len),
                               0, options, match_data, context);
    if (rc >= 0)
        return true;
    if (rc == PCRE2_ERROR_NOMATCH)
        return false;
    if (rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF8_ERR21) {
        ok = false;
        return false;
    }
    // A limit: the line is counted as undecided.
    ++undecided;
    return false;
}

// Whether PCRE2 takes the whole text as UTF-8. Line breaks are whole
// characters, so this holds exactly when it holds for every line.
bool LineSearcher::Impl::utf8_valid(QByteArrayView text) const
{
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    const qsizetype n = text.size();
    qsizetype i = 0;
    unsigned char high = 0;
#ifdef __SSE2__
    __m128i acc = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16)
        acc = _mm_or_si128(acc, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
    if (_mm_movemask_epi8(acc) != 0)
        high = 0x80;
#endif
    for (; i < n; ++i)
        high |= b[i];
    if ((high & 0x80) == 0)
        return true;  // ASCII
    return pcre2_match(utf_check, reinterpret_cast<PCRE2_SPTR>(text.data()),
                       static_cast<PCRE2_SIZE>(n), 0, 0, check_data, nullptr) >= 0;
}
#endif

// False when the fast route cannot serve this text (no PCRE2, or bytes that
// are not UTF-8, which the UTF-16 route reads with replacement characters).
bool LineSearcher::Impl::pattern_utf8(QByteArrayView text, std::vector<LineHit>& out) const
{
#ifdef TRAWLEX_HAVE_PCRE2
    if (code == nullptr)
        return false;
    bool ok = true;
    const char* base = text.data();
    // A text that is not UTF-8 goes the UTF-16 route; lines of one that is
    // are matched without PCRE2 checking their UTF-8 again (the check was
    // most of the time of a line).
    const bool checked = check_data != nullptr;
    if (checked && !utf8_valid(text))
        return false;
    if (checked && (req_byte >= 0 || !req_literal.isEmpty())) {
        // Only the lines that hold the required literal (or byte), found by
        // memmem (memchr) over the whole text; lines are numbered as
        // for_each_line8 numbers them. A literal holds no line break, so the
        // line it starts in holds all of it.
        const auto* b = reinterpret_cast<const unsigned char*>(base);
        const qsizetype n = text.size();
        const unsigned char* end = b + n;
        LineWalk8 walk(b, n);
        // Short literals by their first and last bytes; a long one by
        // memmem, which stays linear where many positions hold both.
        const std::optional<NeedleFinder> finder =
            req_literal.size() >= 2 && req_literal.size() <= 16
                ? std::optional<NeedleFinder>(std::in_place, req_literal, NeedleFinder::Case::Exact)
                : std::nullopt;
        qsizetype pos = 0;
        while (pos < n && !stopped()) {
            qsizetype mp = -1;
            if (finder) {
                mp = finder->find(b, n, pos);
            } else {
                const void* m = req_literal.isEmpty()
                                    ? std::memchr(b + pos, req_byte, static_cast<size_t>(n - pos))
                                    : find_literal(b + pos, static_cast<size_t>(n - pos), req_literal);
                if (m != nullptr)
                    mp = static_cast<const unsigned char*>(m) - b;
            }
            if (mp < 0)
                break;
            walk.advance_to(mp);
            if (walk.line_start > mp || break_len8(b + mp, end) != 0) {
                pos = std::max(walk.scan, mp + 1);  // the byte belongs to a line break
                continue;
            }
            const qsizetype e = walk.line_end(mp);
            const qsizetype ls = walk.line_start;
            if (match_line(base + ls, e - ls, ok, PCRE2_NO_UTF_CHECK))
                out.push_back({walk.line_no, QByteArray(base + ls, e - ls)});
            if (!ok)
                return false;
            walk.scan = e;
            pos = e;
        }
        return true;
    }
    if (checked) {
        // Every line; numbered as for_each_line8 numbers them.
        const auto* b = reinterpret_cast<const unsigned char*>(base);
        const qsizetype n = text.size();
        const LineWalk8 walk(b, n);
        qint64 no = 1;
        for (qsizetype s = 0; s < n && !stopped(); ++no) {
            const qsizetype e = walk.line_end(s);
            if (match_line(base + s, e - s, ok, PCRE2_NO_UTF_CHECK))
                out.push_back({no, QByteArray(base + s, e - s)});
            if (e >= n)
                break;
            s = e + break_len8(b + e, b + n);
        }
        return ok;
    }
    for_each_line8(text, [&](qint64 no, qsizetype s, qsizetype len) {
        if (ok && !stopped() && match_line(base + s, len, ok))
            out.push_back({no, QByteArray(base + s, len)});
    });
    return ok;
#else
    Q_UNUSED(text);
    Q_UNUSED(out);
    return false;
#endif
}

}  // namespace trawlex
