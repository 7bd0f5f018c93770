#pragma once
// The matching rule shared by the grep job and the Office searches, the
// pattern search, and line splitting.

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringView>

namespace trawlex {

class PatternError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What one search of a subject found: a match, none, or neither within the
// pattern engine's limits (a pattern that backtracks without end).
enum class MatchVerdict { NoMatch, Match, Undecided };

// A compiled user pattern: case-sensitive search anywhere in the subject,
// Unicode properties for \w \d \s \b, no other option. Searches run through
// PCRE2 with the grep's limits where it is there, so that a subject the
// limits stop is told apart from a miss; QRegularExpression (the same PCRE2,
// with lower limits that it does not report) serves where it is not.
class Pattern {
public:
    explicit Pattern(const QString& pattern);  // throws PatternError
    ~Pattern();
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;
    MatchVerdict decide(QStringView subject) const;
    // decide() as a yes or no; an undecided subject is no, and is counted
    // in this thread's undecided_pattern_searches().
    bool search(QStringView subject) const;
    const QRegularExpression& regex() const { return re_; }
private:
    QRegularExpression re_;
    void* code_ = nullptr;  // the PCRE2 16-bit code, or null
};

// How many of this thread's Pattern::search calls could not decide their
// subject, since the thread started: a job takes the difference around its
// work to say how many cells, paths or lines it may have missed.
qint64 undecided_pattern_searches();

// Why a pattern does not compile ("missing closing parenthesis (位置 3)"), or
// std::nullopt when it does. Such a pattern matches nothing; the command line
// and the window say so with this text.
std::optional<QString> pattern_error(const QString& pattern);

// Compiled once per (thread, pattern text) and reused; throws PatternError.
const Pattern& cached_pattern(const QString& pattern);

struct LineSpan {
    qsizetype start;
    qsizetype length;  // without the break
};

// Plain mode: lower-cased search text occurs in the lower-cased subject
// (full Unicode lower-case mapping). Pattern mode: Pattern::search; a pattern
// that does not compile matches nothing.
struct LiteralQuery;

class TextMatcher {
public:
    TextMatcher(const QString& search_text, bool use_regex);
    // Whether text matches; a pattern may leave it undecided within its
    // limits (the plain rule always decides).
    MatchVerdict decide(QStringView text) const;
    // The same for UTF-8 text, without a QString when text and needle are ASCII.
    MatchVerdict decide_utf8(QByteArrayView text) const;
    // decide() as a yes or no, an undecided text counting as no.
    bool matches(QStringView text) const { return decide(text) == MatchVerdict::Match; }
    bool use_regex() const { return use_regex_; }
    bool pattern_ok() const { return static_cast<bool>(pattern_); }
    const QString& lowered_needle() const { return needle_; }
    const QRegularExpression* regex() const;
private:
    bool use_regex_;
    bool needle_ascii_ = true;
    QString needle_;
    QByteArray needle_latin1_;  // the needle as bytes when it is ASCII
    std::shared_ptr<Pattern> pattern_;
    // The literals every match of the pattern holds: a path without them is
    // turned down without running the pattern. Null when there are none.
    std::shared_ptr<const LiteralQuery> literals_;
};

// Where the rule of TextMatcher matches in text, for showing the matches:
// [start, end) ranges over text's UTF-16 units, in order and apart. Plain
// mode: every occurrence of the lower-cased search text in the lower-cased
// text, each covering exactly the original characters whose lower-case forms
// it touches (İ lower-cases to two characters, ẞ to ß); pattern mode: every
// non-empty match. None for a pattern that does not compile.
struct MatchRange {
    qsizetype start;
    qsizetype end;

    bool operator==(const MatchRange&) const = default;
};
std::vector<MatchRange> match_ranges(QStringView text, const QString& search_text, bool use_regex);

// The lines of a text under the rule of text/line_breaks.h.
std::vector<LineSpan> split_lines(QStringView text);

}  // namespace trawlex
