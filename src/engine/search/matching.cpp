#include "engine/search/matching.h"

#include "engine/search/line_breaks.h"
#include "engine/search/pattern_limits.h"
#include "engine/search/regex_literals.h"

#include <algorithm>
#include <cstring>

#include <QCoreApplication>
#include <QHash>

#ifdef TRAWLEX_HAVE_PCRE2
#define PCRE2_CODE_UNIT_WIDTH 0
#include <pcre2.h>
#endif

namespace trawlex {

// ---- Pattern -------------------------------------------------------------------

namespace {

thread_local qint64 t_undecided = 0;

#ifdef TRAWLEX_HAVE_PCRE2
// What a thread needs to run any pattern: match data for the first match
// only (a yes or no needs no groups), and the context with the grep's
// limits and its own stack for the compiled code.
struct MatchScratch {
    pcre2_match_data_16* data = nullptr;
    pcre2_match_context_16* context = nullptr;
    pcre2_jit_stack_16* stack = nullptr;

    MatchScratch()
    {
        data = pcre2_match_data_create_16(1, nullptr);
        context = pcre2_match_context_create_16(nullptr);
        if (context != nullptr) {
            pcre2_set_match_limit_16(context, pattern_limits::kMatchLimit);
            pcre2_set_depth_limit_16(context, pattern_limits::kMatchLimit);
            pcre2_set_heap_limit_16(context, pattern_limits::kHeapLimitKib);
            stack = pcre2_jit_stack_create_16(32 * 1024, pattern_limits::kJitStackBytes, nullptr);
            if (stack != nullptr)
                pcre2_jit_stack_assign_16(context, nullptr, stack);
        }
    }
    ~MatchScratch()
    {
        if (stack != nullptr)
            pcre2_jit_stack_free_16(stack);
        if (context != nullptr)
            pcre2_match_context_free_16(context);
        if (data != nullptr)
            pcre2_match_data_free_16(data);
    }
    MatchScratch(const MatchScratch&) = delete;
    MatchScratch& operator=(const MatchScratch&) = delete;
    bool usable() const { return data != nullptr && context != nullptr; }
};
#endif

}  // namespace

Pattern::Pattern(const QString& pattern)
    : re_(pattern, QRegularExpression::UseUnicodePropertiesOption)
{
    if (!re_.isValid())
        throw PatternError(re_.errorString().toStdString());
#ifdef TRAWLEX_HAVE_PCRE2
    // The options QRegularExpression gives it, so both agree on every match.
    int err = 0;
    PCRE2_SIZE off = 0;
    pcre2_code_16* code = pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(pattern.utf16()),
                                           static_cast<PCRE2_SIZE>(pattern.size()), PCRE2_UTF | PCRE2_UCP,
                                           &err, &off, nullptr);
    if (code != nullptr) {
        pcre2_jit_compile_16(code, PCRE2_JIT_COMPLETE);
        code_ = code;
        return;
    }
#endif
    // Compile (and JIT) now, not at the first subject searched.
    re_.optimize();
}

Pattern::~Pattern()
{
#ifdef TRAWLEX_HAVE_PCRE2
    if (code_ != nullptr)
        pcre2_code_free_16(static_cast<pcre2_code_16*>(code_));
#endif
}

MatchVerdict Pattern::decide(QStringView subject) const
{
#ifdef TRAWLEX_HAVE_PCRE2
    if (code_ != nullptr) {
        thread_local MatchScratch scratch;
        if (scratch.usable()) {
            // An empty view may have no data; PCRE2 wants a pointer all the same.
            static const char16_t kEmpty = 0;
            const auto* at = subject.isEmpty() ? &kEmpty : subject.utf16();
            const int rc = pcre2_match_16(static_cast<const pcre2_code_16*>(code_),
                                          reinterpret_cast<PCRE2_SPTR16>(at),
                                          static_cast<PCRE2_SIZE>(subject.size()), 0, 0, scratch.data,
                                          scratch.context);
            if (rc >= 0)
                return MatchVerdict::Match;
            if (rc == PCRE2_ERROR_NOMATCH)
                return MatchVerdict::NoMatch;
            const bool lone_surrogate = rc <= PCRE2_ERROR_UTF16_ERR1 && rc >= PCRE2_ERROR_UTF16_ERR3;
            if (!lone_surrogate)
                return MatchVerdict::Undecided;  // a limit
            // A lone surrogate: decided as QRegularExpression decides it.
        }
    }
#endif
    return re_.match(subject).hasMatch() ? MatchVerdict::Match : MatchVerdict::NoMatch;
}

bool Pattern::search(QStringView subject) const
{
    const MatchVerdict v = decide(subject);
    if (v == MatchVerdict::Undecided)
        ++t_undecided;
    return v == MatchVerdict::Match;
}

qint64 undecided_pattern_searches()
{
    return t_undecided;
}

std::optional<QString> pattern_error(const QString& pattern)
{
    const QRegularExpression re(pattern, QRegularExpression::UseUnicodePropertiesOption);
    if (re.isValid())
        return std::nullopt;
    return QCoreApplication::translate("Pattern", "%1 (位置 %2)").arg(re.errorString()).arg(re.patternErrorOffset());
}

namespace {

struct CachedPattern {
    std::shared_ptr<Pattern> pattern;  // heap object: references stay valid
    std::string error;                  // set when the text does not compile
};

}  // namespace

const Pattern& cached_pattern(const QString& pattern)
{
    // Per thread: a compiled expression is used by one thread at a time. A
    // failure is remembered too, so a bad pattern is not recompiled per cell.
    thread_local QHash<QString, CachedPattern> cache;
    auto it = cache.constFind(pattern);
    if (it == cache.constEnd()) {
        CachedPattern entry;
        try {
            entry.pattern = std::make_shared<Pattern>(pattern);
        } catch (const PatternError& e) {
            entry.error = e.what();
        }
        it = cache.insert(pattern, std::move(entry));
    }
    if (!it->pattern)
        throw PatternError(it->error);
    return *it->pattern;
}

// ---- TextMatcher -------------------------------------------------------------------

namespace {

bool all_ascii(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// Lower-cases an all-ASCII text into buf as one byte per character (resized to
// fit). Returns false as soon as a non-ASCII character shows up: then only the
// full mapping will do.
bool ascii_lower(QStringView text, QByteArray& buf)
{
    const qsizetype n = text.size();
    buf.resize(n);
    const char16_t* src = text.utf16();
    char* dst = buf.data();
    qsizetype i = 0;
    // Four characters per step: check for non-ASCII, add 0x20 to the lanes
    // holding A..Z (each lane is below 0x80, so no carry crosses lanes), then
    // narrow the four 16-bit lanes to bytes.
    for (; i + 4 <= n; i += 4) {
        quint64 w;
        std::memcpy(&w, src + i, 8);
        if (w & 0xFF80FF80FF80FF80ULL)
            return false;
        const quint64 at_least_a = w + 0x003F003F003F003FULL;  // lane >= 0x80 iff c >= 'A'
        const quint64 above_z = w + 0x0025002500250025ULL;     // lane >= 0x80 iff c > 'Z'
        w += (at_least_a & ~above_z & 0x0080008000800080ULL) >> 2;
        const quint32 bytes = quint32((w & 0xFF) | ((w >> 8) & 0xFF00) | ((w >> 16) & 0xFF0000)
                                      | ((w >> 24) & 0xFF000000));
        std::memcpy(dst + i, &bytes, 4);
    }
    for (; i < n; ++i) {
        const char16_t c = src[i];
        if (c >= 0x80)
            return false;
        dst[i] = char((c >= u'A' && c <= u'Z') ? c + 0x20 : c);
    }
    return true;
}

// Position of needle in hay[from, n), or -1.
qsizetype find_bytes(const char* hay, qsizetype n, const QByteArray& needle, qsizetype from)
{
    const qsizetype m = needle.size();
    if (from > n - m)
        return -1;
    // A short text (a path, a line) is scanned for the needle's first byte:
    // memmem prepares a table on every call, which cost a grep more than
    // the search itself when it matched every path of a FileList.
    if (n - from < 256 && m > 0) {
        const char* p = hay + from;
        const char* const last = hay + (n - m);
        const char first = needle[0];
        while (p <= last && (p = static_cast<const char*>(std::memchr(p, first, static_cast<size_t>(last - p + 1)))) != nullptr) {
            if (std::memcmp(p + 1, needle.constData() + 1, static_cast<size_t>(m - 1)) == 0)
                return p - hay;
            ++p;
        }
        return -1;
    }
#if defined(__GLIBC__)
    // glibc's memmem is a vectorised two-way search.
    const void* hit = memmem(hay + from, static_cast<size_t>(n - from), needle.constData(),
                             static_cast<size_t>(needle.size()));
    return hit ? static_cast<const char*>(hit) - hay : -1;
#else
    return QByteArrayView(hay, n).indexOf(needle, from);
#endif
}

}  // namespace

// The literals of a pattern (regex_literals) as UTF-8, each looked for as it
// is written: the pattern is case-sensitive.
struct LiteralQuery {
    bool all_of = true;        // with parts: AND, else OR
    QByteArray literal;        // without parts
    std::vector<LiteralQuery> parts;

    static std::shared_ptr<const LiteralQuery> of(const regex_literals::Query& q)
    {
        if (q.op == regex_literals::Query::Op::All)
            return nullptr;
        return std::make_shared<const LiteralQuery>(convert(q));
    }

    bool held_by(QByteArrayView text) const
    {
        if (parts.empty())
            return find_bytes(text.data(), text.size(), literal, 0) >= 0;
        for (const LiteralQuery& p : parts) {
            if (p.held_by(text) != all_of)
                return !all_of;
        }
        return all_of;
    }

private:
    static LiteralQuery convert(const regex_literals::Query& q)
    {
        LiteralQuery out;
        if (q.op == regex_literals::Query::Op::Literal) {
            out.literal = q.literal.toUtf8();
            return out;
        }
        out.all_of = q.op == regex_literals::Query::Op::And;
        for (const regex_literals::Query& p : q.parts)
            out.parts.push_back(convert(p));
        return out;
    }
};

TextMatcher::TextMatcher(const QString& search_text, bool use_regex)
    : use_regex_(use_regex)
{
    if (use_regex_) {
        try {
            pattern_ = std::make_shared<Pattern>(search_text);
            if (const std::optional<regex_literals::Required> required =
                    regex_literals::required_literals(search_text))
                literals_ = LiteralQuery::of(required->query);
        } catch (const PatternError&) {
            // matches nothing
        }
    } else {
        needle_ = search_text.toLower();
        needle_ascii_ = all_ascii(needle_);
        if (needle_ascii_)
            needle_latin1_ = needle_.toLatin1();
    }
}

const QRegularExpression* TextMatcher::regex() const
{
    return pattern_ ? &pattern_->regex() : nullptr;
}

namespace {

MatchVerdict verdict(bool found)
{
    return found ? MatchVerdict::Match : MatchVerdict::NoMatch;
}

}  // namespace

MatchVerdict TextMatcher::decide(QStringView text) const
{
    if (use_regex_)
        return pattern_ ? pattern_->decide(text) : MatchVerdict::NoMatch;
    if (needle_.isEmpty())
        return MatchVerdict::Match;
    // ASCII text lower-cases to ASCII, where a non-ASCII needle cannot occur; the
    // needle is already lowered, so this gives the full mapping's answer.
    thread_local QByteArray buf;
    QByteArray big;
    QByteArray& lowered = text.size() <= 65536 ? buf : big;
    if (ascii_lower(text, lowered))
        return verdict(needle_ascii_ && find_bytes(lowered.constData(), text.size(), needle_latin1_, 0) >= 0);
    return verdict(text.toString().toLower().contains(needle_));
}

MatchVerdict TextMatcher::decide_utf8(QByteArrayView text) const
{
    if (use_regex_ && literals_ && !literals_->held_by(text))
        return MatchVerdict::NoMatch;
    if (!use_regex_ && !needle_.isEmpty()) {
        // ASCII bytes lower-case byte by byte; anything else takes the
        // QString path, which holds the full mapping.
        thread_local QByteArray buf;
        const qsizetype n = text.size();
        buf.resize(n);
        char* dst = buf.data();
        unsigned char high = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            high |= c;
            dst[i] = static_cast<char>(static_cast<unsigned>(c - 'A') < 26u ? c + 32 : c);
        }
        if ((high & 0x80) == 0)
            return verdict(needle_ascii_ && find_bytes(buf.constData(), n, needle_latin1_, 0) >= 0);
    }
    return decide(QString::fromUtf8(text));
}

// ---- line splitting ----------------------------------------------------------------

std::vector<LineSpan> split_lines(QStringView text)
{
    std::vector<LineSpan> lines;
    for_each_line16(text, [&](qint64, qsizetype start, qsizetype length) {
        lines.push_back(LineSpan{start, length});
    });
    return lines;
}

std::vector<MatchRange> match_ranges(QStringView text, const QString& search_text, bool use_regex)
{
    std::vector<MatchRange> out;
    if (use_regex) {
        try {
            const Pattern& pattern = cached_pattern(search_text);
            QRegularExpressionMatchIterator it = pattern.regex().globalMatch(text);
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                if (m.capturedLength() > 0)
                    out.push_back({m.capturedStart(), m.capturedEnd()});
            }
        } catch (const PatternError&) {
        }
        return out;
    }
    const QString needle = search_text.toLower();
    if (needle.isEmpty())
        return out;
    // The text lower-cased one character at a time (the same as the whole at
    // once: Qt's mapping has no context rules), with the original character
    // each lowered unit came from.
    QString lowered;
    lowered.reserve(text.size());
    std::vector<qsizetype> origin;
    origin.reserve(static_cast<size_t>(text.size()));
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype width = (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
        const QChar c = text[i];
        if (width == 1 && c.unicode() < 0x80) {
            lowered += c.toLower();
            origin.push_back(i);
        } else {
            const QString low = text.mid(i, width).toString().toLower();
            lowered += low;
            origin.insert(origin.end(), static_cast<size_t>(low.size()), i);
        }
        i += width;
    }
    const auto end_of = [&](qsizetype lowered_pos) {
        const qsizetype o = origin[static_cast<size_t>(lowered_pos)];
        return o + ((text[o].isHighSurrogate() && o + 1 < text.size() && text[o + 1].isLowSurrogate()) ? 2 : 1);
    };
    for (qsizetype from = 0;;) {
        const qsizetype at = lowered.indexOf(needle, from);
        if (at < 0)
            break;
        const qsizetype last = at + needle.size() - 1;
        const MatchRange r{origin[static_cast<size_t>(at)], end_of(last)};
        // Two occurrences inside one character's lower-case form show as one.
        if (!out.empty() && r.start < out.back().end)
            out.back().end = std::max(out.back().end, r.end);
        else
            out.push_back(r);
        from = at + needle.size();
    }
    return out;
}

}  // namespace trawlex
