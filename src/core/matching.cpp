#include "core/matching.h"

#include <QHash>

// ---- Pattern -------------------------------------------------------------------

Pattern::Pattern(const QString& pattern)
    : re_(pattern, QRegularExpression::UseUnicodePropertiesOption)
{
    if (!re_.isValid())
        throw PatternError(re_.errorString().toStdString());
    // Compile (and JIT) now, not at the first line searched.
    re_.optimize();
}

bool Pattern::search(QStringView subject) const
{
    return re_.match(subject).hasMatch();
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

// Lower-cases an all-ASCII text into buf (resized to fit). Returns false as soon
// as a non-ASCII character shows up: then only the full mapping will do.
bool ascii_lower(QStringView text, QString& buf)
{
    const qsizetype n = text.size();
    buf.resize(n);
    const char16_t* src = text.utf16();
    char16_t* dst = reinterpret_cast<char16_t*>(buf.data());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = src[i];
        if (c >= 0x80)
            return false;
        dst[i] = (c >= u'A' && c <= u'Z') ? char16_t(c + 0x20) : c;
    }
    return true;
}

}  // namespace

TextMatcher::TextMatcher(const QString& search_text, bool use_regex)
    : use_regex_(use_regex)
{
    if (use_regex_) {
        try {
            pattern_ = std::make_shared<Pattern>(search_text);
        } catch (const PatternError&) {
            // matches nothing
        }
    } else {
        needle_ = search_text.toLower();
        needle_ascii_ = all_ascii(needle_);
    }
}

const QRegularExpression* TextMatcher::regex() const
{
    return pattern_ ? &pattern_->regex() : nullptr;
}

bool TextMatcher::matches(QStringView text) const
{
    if (use_regex_)
        return pattern_ && pattern_->search(text);
    if (needle_.isEmpty())
        return true;
    // ASCII text lower-cases to ASCII, where a non-ASCII needle cannot occur; the
    // needle is already lowered, so this gives the full mapping's answer.
    if (text.size() <= 65536) {
        thread_local QString buf;
        if (ascii_lower(text, buf))
            return needle_ascii_ && QStringView(buf.constData(), text.size()).contains(needle_);
    } else {
        QString buf;
        if (ascii_lower(text, buf))
            return needle_ascii_ && QStringView(buf).contains(needle_);
    }
    return text.toString().toLower().contains(needle_);
}

std::vector<qsizetype> TextMatcher::matching_lines(QStringView text,
                                                   const std::vector<LineSpan>& lines) const
{
    std::vector<qsizetype> out;
    const auto per_line = [&] {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (matches(text.sliced(lines[i].start, lines[i].length)))
                out.push_back(static_cast<qsizetype>(i));
        }
    };
    if (use_regex_ || needle_.isEmpty()) {
        // A pattern is searched line by line: ^ and $ mean the line's ends.
        if (!use_regex_ || pattern_)
            per_line();
        return out;
    }

    QString lowered;
    if (ascii_lower(text, lowered)) {
        if (!needle_ascii_)
            return out;
    } else {
        lowered = text.toString().toLower();
        // Lower-casing is per character; it keeps positions unless a character
        // grows (U+0130 becomes two). Then lower each line on its own.
        if (lowered.size() != text.size()) {
            per_line();
            return out;
        }
    }

    // Every occurrence inside a line is an occurrence in the whole text; one
    // that spans a break belongs to no line. The first hit in a line settles it.
    const QStringView hay(lowered);
    const qsizetype m = needle_.size();
    qsizetype pos = 0;
    size_t li = 0;
    while (li < lines.size()) {
        const qsizetype p = hay.indexOf(needle_, pos);
        if (p < 0)
            break;
        while (li < lines.size() && lines[li].start + lines[li].length < p + m)
            ++li;
        if (li == lines.size())
            break;
        if (lines[li].start <= p) {
            out.push_back(static_cast<qsizetype>(li));
            ++li;
            if (li == lines.size())
                break;
            pos = lines[li].start;
        } else {
            pos = p + 1;
        }
    }
    return out;
}

// ---- line splitting ----------------------------------------------------------------

std::vector<LineSpan> split_lines(QStringView text)
{
    // LF, VT, FF, CR, FS, GS, RS
    constexpr quint32 low_breaks = (1u << 0x0A) | (1u << 0x0B) | (1u << 0x0C) | (1u << 0x0D)
        | (1u << 0x1C) | (1u << 0x1D) | (1u << 0x1E);
    std::vector<LineSpan> lines;
    const char16_t* d = text.utf16();
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = d[i];
        const bool brk = c < 0x20 ? ((low_breaks >> c) & 1u) != 0
                                  : (c == 0x85 || c == 0x2028 || c == 0x2029);
        if (!brk)
            continue;
        lines.push_back(LineSpan{start, i - start});
        if (c == u'\r' && i + 1 < n && d[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.push_back(LineSpan{start, n - start});
    return lines;
}
