#pragma once
// The matching rule shared by the grep job and the Office searches, the
// pattern search, and line splitting.

#include <memory>
#include <stdexcept>
#include <vector>

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringView>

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

// Compiled once per (thread, pattern text) and reused; throws PatternError.
const Pattern& cached_pattern(const QString& pattern);

struct LineSpan {
    qsizetype start;
    qsizetype length;  // without the break
};

// Plain mode: lower-cased search text occurs in the lower-cased subject
// (full Unicode lower-case mapping). Pattern mode: Pattern::search; a pattern
// that does not compile matches nothing.
class TextMatcher {
public:
    TextMatcher(const QString& search_text, bool use_regex);
    bool matches(QStringView text) const;
    bool use_regex() const { return use_regex_; }
    bool pattern_ok() const { return static_cast<bool>(pattern_); }
    const QString& lowered_needle() const { return needle_; }
    const QRegularExpression* regex() const;
    // Indexes into `lines` (split_lines(text), or any ascending disjoint spans
    // of it) of the lines that match,
    // ascending: exactly the lines for which matches(line) holds, found in plain
    // mode by one search over the whole text instead of line by line.
    std::vector<qsizetype> matching_lines(QStringView text, const std::vector<LineSpan>& lines) const;
private:
    bool use_regex_;
    bool needle_ascii_ = true;
    QString needle_;
    QByteArray needle_latin1_;  // the needle as bytes when it is ASCII
    std::shared_ptr<Pattern> pattern_;
};

// Line boundaries: LF, CR LF, CR, VT, FF, FS, GS, RS, NEL, U+2028, U+2029.
// A break at the very end starts no further line; an empty text has no lines.
std::vector<LineSpan> split_lines(QStringView text);
