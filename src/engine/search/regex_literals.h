#pragma once
// The literals that every match of a user pattern must hold, read from the
// pattern's text: a sequence gives AND, an alternation OR, a part that may be
// absent (?, *, {0,n}) or that the parser only knows as "some text" (a class,
// \w, ., a backreference) gives nothing. The trigram index uses the query to
// choose the texts worth searching, so every answer here errs towards
// "anything may match": a construct this parser does not fully understand
// (inline flags, verbs, recursion, conditionals, comments, \c, octal
// escapes, ...) makes the whole pattern undecidable.

#include <optional>
#include <vector>

#include <QString>

namespace trawlex {

namespace regex_literals {

struct Query {
    enum class Op { All, Literal, And, Or };
    Op op = Op::All;
    // Op::Literal: at least min_bytes UTF-8 bytes (three unless asked
    // otherwise), no line break character.
    QString literal;
    // Op::And, Op::Or: two or more parts, none of them All.
    std::vector<Query> parts;

    // ALL, 'abc', AND('abc' 'def'), OR('abc' AND('de1' 'fgh')): for tests.
    QString to_string() const;
};

struct Required {
    Query query;
    // Some match may hold a line feed (\s, a negated class, a backreference,
    // ...). A per-line search never sees one; a search over a whole stored
    // text (Word documents) can.
    bool may_hold_line_feed = false;
};

// The query of a pattern as the grep compiles it (case-sensitive, Unicode
// properties); nothing when the pattern does not compile or holds something
// the parser cannot decide for. Literals shorter than min_bytes count as
// nothing: three for the trigram index, fewer for a search that only needs
// a byte sequence to look for.
std::optional<Required> required_literals(const QString& pattern, int min_bytes = 3);

}  // namespace regex_literals

}  // namespace trawlex
