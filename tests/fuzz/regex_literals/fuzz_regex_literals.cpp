// The pattern-literal reader against a full scan: never a missed line.
// The input is a pattern, a NUL byte, and a text. Whenever the pattern
// matches a line of the text by the grep's rule, the literals the reader
// says every match holds are in that line, and so are their folded trigrams
// (what the index looks up), and so are the literals of two bytes or more;
// a match that holds a line feed is announced.
// The searches that skip lines by those literals (the line searcher, the
// matcher's UTF-8 path) miss no line a plain per-line scan matches.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include <QRegularExpression>

#include "engine/index/trigram_index.h"
#include "engine/search/line_searcher.h"
#include "engine/search/matching.h"
#include "engine/search/regex_literals.h"

using namespace trawlex;

namespace {

using regex_literals::Query;

bool holds(const Query& q, const QString& text)
{
    switch (q.op) {
    case Query::Op::All:
        return true;
    case Query::Op::Literal:
        return text.contains(q.literal);
    case Query::Op::And:
        for (const Query& p : q.parts) {
            if (!holds(p, text))
                return false;
        }
        return true;
    case Query::Op::Or:
        for (const Query& p : q.parts) {
            if (holds(p, text))
                return true;
        }
        return false;
    }
    return true;
}

// The index's view: each literal's trigrams, when it has a folded form of
// its own length, are among the trigrams of the folded text.
std::set<quint32> folded_trigrams(const QString& text)
{
    const QByteArray f = text.toLower().toUtf8();
    const auto* p = reinterpret_cast<const unsigned char*>(f.constData());
    std::set<quint32> out;
    for (qsizetype i = 0; i + 2 < f.size(); ++i)
        out.insert((quint32{p[i]} << 16) | (quint32{p[i + 1]} << 8) | p[i + 2]);
    return out;
}

bool trigrams_held(const Query& q, const std::set<quint32>& have)
{
    switch (q.op) {
    case Query::Op::All:
        return true;
    case Query::Op::Literal:
        if (const auto needle = trigram::needle_trigrams(q.literal)) {
            for (quint32 t : *needle) {
                if (!have.count(t))
                    return false;
            }
        }
        return true;
    case Query::Op::And:
        for (const Query& p : q.parts) {
            if (!trigrams_held(p, have))
                return false;
        }
        return true;
    case Query::Op::Or:
        for (const Query& p : q.parts) {
            if (trigrams_held(p, have))
                return true;
        }
        return false;
    }
    return true;
}

[[noreturn]] void fail(const char* what, const QString& pattern, const Query& q, const QString& subject)
{
    std::fprintf(stderr, "%s\n pattern: %s\n query:   %s\n subject: %s\n", what, pattern.toUtf8().constData(),
                 q.to_string().toUtf8().constData(), subject.toUtf8().constData());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto* sep = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    if (!sep)
        return 0;
    const QString pattern =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(sep - data));
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(sep + 1),
                                           static_cast<qsizetype>(data + size - sep - 1));

    const std::optional<regex_literals::Required> required = regex_literals::required_literals(pattern);
    std::optional<Pattern> pat;
    try {
        pat.emplace(pattern);
    } catch (const PatternError&) {
        if (required)
            fail("a query for a pattern that does not compile", pattern, required->query, QString());
        return 0;
    }
    const Query all;
    const Query& query = required ? required->query : all;
    // The literals of two bytes or more, which the line searcher looks for.
    const std::optional<regex_literals::Required> required2 = regex_literals::required_literals(pattern, 2);
    if (required2.has_value() != required.has_value())
        fail("the two-byte reader decides otherwise", pattern, query, QString());
    const Query& query2 = required2 ? required2->query : all;

    // Per line, as the grep sees the text.
    const TextMatcher matcher(pattern, true);
    std::vector<LineHit> scan;
    const std::vector<LineSpan> spans = split_lines(text);
    for (size_t i = 0; i < spans.size(); ++i) {
        const QString line = text.mid(spans[i].start, spans[i].length);
        const bool hit = pat->search(line);
        if (hit) {
            scan.push_back(LineHit{static_cast<qint64>(i + 1), line.toUtf8()});
            if (!holds(query, line))
                fail("a matching line without the required literals", pattern, query, line);
            if (!holds(query2, line))
                fail("a matching line without the required two-byte literals", pattern, query2, line);
            if (!trigrams_held(query, folded_trigrams(line)))
                fail("a matching line without the literals' folded trigrams", pattern, query, line);
        }
        if ((matcher.decide_utf8(line.toUtf8()) == MatchVerdict::Match) != hit)
            fail(hit ? "the matcher misses a matching line" : "the matcher takes a line the pattern does not match",
                 pattern, query, line);
    }
    // The line searcher runs PCRE2 itself with higher limits than
    // QRegularExpression's, so it may decide a line the scan gives up on
    // (and then calls a miss): each of its hits must be a real line holding
    // the literals, and it must miss no line the scan matches unless it
    // says some lines went undecided.
    const LineSearcher searcher(pattern, true);
    const std::vector<LineHit> found = searcher.search(text.toUtf8());
    size_t next_scan = 0;
    for (const LineHit& h : found) {
        if (h.line_no < 1 || h.line_no > static_cast<qint64>(spans.size())) {
            fail("the line searcher gives a line the text does not have", pattern, query,
                 QString::number(h.line_no) + QLatin1Char('\n') + text);
        }
        const LineSpan& span = spans[static_cast<size_t>(h.line_no - 1)];
        const QString line = text.mid(span.start, span.length);
        if (h.line != line.toUtf8())
            fail("the line searcher's line differs from the text's", pattern, query, QString::fromUtf8(h.line));
        if (!holds(query, line))
            fail("a line searcher's hit without the required literals", pattern, query, line);
        while (next_scan < scan.size() && scan[next_scan].line_no < h.line_no) {
            if (searcher.undecided_lines() == 0)
                fail("the line searcher misses a matching line", pattern, query, QString::fromUtf8(scan[next_scan].line));
            ++next_scan;
        }
        if (next_scan < scan.size() && scan[next_scan].line_no == h.line_no)
            ++next_scan;
    }
    if (next_scan < scan.size() && searcher.undecided_lines() == 0)
        fail("the line searcher misses a matching line", pattern, query, QString::fromUtf8(scan[next_scan].line));

    // Over the whole text, as a Word document's stored text is searched.
    if (required) {
        QRegularExpressionMatchIterator it = pat->regex().globalMatch(text);
        bool any = false;
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            any = true;
            if (!required->may_hold_line_feed && m.captured().contains(QLatin1Char('\n')))
                fail("a match holds a line feed the reader did not announce", pattern, query, m.captured());
        }
        if (any && !holds(query, text))
            fail("a matching text without the required literals", pattern, query, text);
    }
    return 0;
}
