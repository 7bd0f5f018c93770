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

// A compiled user pattern: case-sensitive search anywhere in the subject,
// Unicode properties for \w \d \s \b, no other option.
class Pattern {
public:
    explicit Pattern(const QString& pattern);  // throws PatternError
    bool search(QStringView subject) const;
    const QRegularExpression& regex() const { return re_; }
private:
    QRegularExpression re_;
};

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
    bool matches(QStringView text) const;
    // The same for UTF-8 text, without a QString when text and needle are ASCII.
    bool matches_utf8(QByteArrayView text) const;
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
