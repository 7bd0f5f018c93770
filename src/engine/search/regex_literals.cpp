#include "engine/search/regex_literals.h"

// A recursive descent over the pattern's code points, in PCRE2's syntax as the
// grep compiles it (UTF, Unicode properties, no other option). Each piece
// gives what every match of it holds and, when it matches exactly one text,
// that text, so that neighbouring exact pieces join into longer literals.
// Zero-width items (anchors, \b, lookarounds) end a literal: nothing is lost
// that matters, and no reasoning about text around them is needed.

#include <QRegularExpression>

#include "engine/search/line_breaks.h"

namespace trawlex {

namespace regex_literals {

namespace {

struct Undecided {};

Query all()
{
    return Query{};
}

// Shorter than min_bytes UTF-8 bytes (three: no trigram to look up): as
// good as nothing.
Query literal(const QString& text, int min_bytes)
{
    if (text.toUtf8().size() < min_bytes)
        return all();
    Query q;
    q.op = Query::Op::Literal;
    q.literal = text;
    return q;
}

Query combine(Query::Op op, std::vector<Query> parts)
{
    std::vector<Query> flat;
    for (Query& p : parts) {
        if (p.op == Query::Op::All) {
            if (op == Query::Op::Or)
                return all();  // one branch may match anything
            continue;          // AND: adds nothing
        }
        if (p.op == op) {
            for (Query& inner : p.parts)
                flat.push_back(std::move(inner));
        } else {
            flat.push_back(std::move(p));
        }
    }
    if (flat.empty())
        return all();
    if (flat.size() == 1)
        return std::move(flat.front());
    Query q;
    q.op = op;
    q.parts = std::move(flat);
    return q;
}

// What a parsed piece gives.
struct Piece {
    Query query;
    std::optional<QString> exact;  // the piece matches exactly this text
    bool zero_width = false;
};

Piece some_text()
{
    return Piece{};
}

Piece zero_width()
{
    Piece p;
    p.zero_width = true;
    return p;
}

// A sequence: consecutive exact pieces join into one literal.
class Sequence {
public:
    explicit Sequence(int min_bytes) : min_bytes_(min_bytes) {}

    void add(Piece p)
    {
        if (p.exact) {
            run_ += *p.exact;
            exact_ += *p.exact;
            return;
        }
        flush();
        parts_.push_back(std::move(p.query));
        all_exact_ = false;
    }
    Piece finish()
    {
        flush();
        Piece out;
        out.query = combine(Query::Op::And, std::move(parts_));
        if (all_exact_)
            out.exact = exact_;
        return out;
    }

private:
    void flush()
    {
        if (!run_.isEmpty())
            parts_.push_back(literal(run_, min_bytes_));
        run_.clear();
    }
    const int min_bytes_;
    QString run_;
    QString exact_;
    bool all_exact_ = true;
    std::vector<Query> parts_;
};

bool is_ascii_alnum(char32_t c)
{
    return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

bool is_digit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

int hex_value(char32_t c)
{
    if (c >= U'0' && c <= U'9')
        return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f')
        return static_cast<int>(c - U'a' + 10);
    if (c >= U'A' && c <= U'F')
        return static_cast<int>(c - U'A' + 10);
    return -1;
}

// Whether "." (and \N) can match a line feed: that depends on the newline
// convention PCRE2 was built with, so ask the engine the grep uses.
bool dot_matches_line_feed()
{
    static const bool yes = QRegularExpression(QStringLiteral("."), QRegularExpression::UseUnicodePropertiesOption)
                                .match(QStringLiteral("\n"))
                                .hasMatch();
    return yes;
}

// POSIX class names whose members are never a line feed.
bool posix_without_line_feed(const QString& name)
{
    static const char* const names[] = {"alpha", "alnum", "digit", "upper", "lower", "word",
                                        "xdigit", "punct", "graph", "print", "blank"};
    for (const char* n : names) {
        if (name == QLatin1String(n))
            return true;
    }
    return false;
}

class Parser {
public:
    Parser(const QString& pattern, int min_bytes) : min_bytes_(min_bytes)
    {
        for (uint c : pattern.toUcs4())
            p_.push_back(static_cast<char32_t>(c));
    }

    Required run()
    {
        Piece top = alternation(0);
        if (pos_ != p_.size())
            throw Undecided{};  // an unmatched ")": the pattern would not compile
        return Required{std::move(top.query), line_feed_};
    }

private:
    bool at_end() const { return pos_ >= p_.size(); }
    char32_t peek(size_t ahead = 0) const { return pos_ + ahead < p_.size() ? p_[pos_ + ahead] : 0; }
    bool has(size_t ahead) const { return pos_ + ahead < p_.size(); }
    char32_t take()
    {
        if (at_end())
            throw Undecided{};
        return p_[pos_++];
    }
    void expect(char32_t c)
    {
        if (take() != c)
            throw Undecided{};
    }
    // Skips past the next `close`; undecided when there is none.
    void skip_past(char32_t close)
    {
        while (take() != close) {
        }
    }

    Piece alternation(int depth)
    {
        if (depth > 250)  // deeper than PCRE2 nests anyway
            throw Undecided{};
        std::vector<Piece> branches;
        branches.push_back(sequence(depth));
        while (!at_end() && peek() == U'|') {
            ++pos_;
            branches.push_back(sequence(depth));
        }
        if (branches.size() == 1)
            return std::move(branches.front());
        std::vector<Query> qs;
        for (Piece& b : branches)
            qs.push_back(std::move(b.query));
        Piece out;
        out.query = combine(Query::Op::Or, std::move(qs));
        return out;
    }

    Piece sequence(int depth)
    {
        Sequence seq(min_bytes_);
        while (!at_end() && peek() != U'|' && peek() != U')') {
            const char32_t c = peek();
            if (c == U'\\' && peek(1) == U'Q') {
                // \Q...\E: literal characters; a quantifier after \E takes
                // the last one alone.
                pos_ += 2;
                std::vector<char32_t> chars;
                while (!at_end() && !(peek() == U'\\' && peek(1) == U'E'))
                    chars.push_back(take());
                if (!at_end())
                    pos_ += 2;
                if (chars.empty())
                    throw Undecided{};  // what would a quantifier after it take?
                for (size_t i = 0; i + 1 < chars.size(); ++i)
                    seq.add(character(chars[i]));
                seq.add(quantified(character(chars.back())));
                continue;
            }
            seq.add(quantified(atom(depth)));
        }
        return seq.finish();
    }

    // One item, without its quantifier.
    Piece atom(int depth)
    {
        const char32_t c = take();
        switch (c) {
        case U'(':
            return group(depth);
        case U'[':
            char_class();
            return some_text();
        case U'.':
            if (dot_matches_line_feed())
                line_feed_ = true;
            return some_text();
        case U'^':
        case U'$':
            return zero_width();
        case U'\\':
            return escape();
        case U'*':
        case U'+':
        case U'?':
        case U'{':  // nothing to repeat: a literal "{" in some versions only
            throw Undecided{};
        default:
            return character(c);
        }
    }

    // A literal character. Line breaks end the literal: no line of a per-line
    // search holds one, and a whole-text search must not lose the text
    // around one. U+FFFD stands for undecodable bytes too: left out.
    Piece character(char32_t c)
    {
        if (c == U'\n')
            line_feed_ = true;
        if ((c <= 0xFFFF && is_break16(static_cast<char16_t>(c))) || c == 0xFFFD)
            return some_text();
        Piece p;
        const char32_t one[1] = {c};
        p.exact = QString::fromUcs4(one, 1);
        p.query = literal(*p.exact, min_bytes_);
        return p;
    }

    // A quantifier after the piece, if any.
    Piece quantified(Piece piece)
    {
        if (at_end())
            return piece;
        long min = 0;
        long max = -1;  // no upper bound
        switch (peek()) {
        case U'*':
            ++pos_;
            break;
        case U'+':
            ++pos_;
            min = 1;
            break;
        case U'?':
            ++pos_;
            max = 1;
            break;
        case U'{':
            if (!counted(min, max))
                throw Undecided{};  // a literal "{" or a newer syntax: not worth guessing
            break;
        default:
            return piece;
        }
        // Lazy or possessive: the same texts can match.
        if (!at_end() && (peek() == U'?' || peek() == U'+'))
            ++pos_;
        if (!at_end() && (peek() == U'*' || peek() == U'+' || peek() == U'?' || peek() == U'{'))
            throw Undecided{};
        if (piece.zero_width)
            return piece;
        if (min == 0)
            return some_text();  // may be absent
        if (min == 1 && max == 1)
            return piece;
        Piece out;  // one repeat's literals, but no text beside it is known
        out.query = std::move(piece.query);
        return out;
    }

    // {n}, {n,}, {n,m} with plain digits; false (nothing consumed) otherwise.
    bool counted(long& min, long& max)
    {
        size_t i = pos_ + 1;
        auto number = [&](long& v) {
            const size_t start = i;
            v = 0;
            while (i < p_.size() && is_digit(p_[i]) && i - start < 6)
                v = v * 10 + static_cast<long>(p_[i++] - U'0');
            return i > start && (i >= p_.size() || !is_digit(p_[i]));
        };
        if (!number(min))
            return false;
        if (i < p_.size() && p_[i] == U'}') {
            max = min;
        } else if (i < p_.size() && p_[i] == U',') {
            ++i;
            if (i < p_.size() && p_[i] == U'}') {
                max = -1;
            } else if (!number(max) || i >= p_.size() || p_[i] != U'}') {
                return false;
            }
        } else {
            return false;
        }
        pos_ = i + 1;
        return true;
    }

    // After "(".
    Piece group(int depth)
    {
        if (peek() == U'*')
            throw Undecided{};  // verbs, alpha assertions
        if (peek() != U'?')
            return group_body(depth);
        ++pos_;
        const char32_t k = take();
        switch (k) {
        case U':':
        case U'|':
        case U'>':
            return group_body(depth);
        case U'=':
        case U'!':
            return lookaround(depth);
        case U'\'':
            skip_past(U'\'');
            return group_body(depth);
        case U'<':
            if (peek() == U'=' || peek() == U'!') {
                ++pos_;
                return lookaround(depth);
            }
            if (peek() == U'*')
                throw Undecided{};
            skip_past(U'>');
            return group_body(depth);
        case U'P':
            if (peek() == U'<') {
                skip_past(U'>');
                return group_body(depth);
            }
            if (peek() == U'=') {  // (?P=name): a backreference
                skip_past(U')');
                line_feed_ = true;
                return some_text();
            }
            throw Undecided{};
        default:
            // Inline flags, comments, recursion, conditionals, callouts, ...
            throw Undecided{};
        }
    }

    Piece group_body(int depth)
    {
        Piece inner = alternation(depth + 1);
        expect(U')');
        inner.zero_width = false;
        return inner;
    }

    // Its contents must hold around the match, not in it: they give nothing,
    // and their line feeds are not the match's.
    Piece lookaround(int depth)
    {
        const bool lf = line_feed_;
        alternation(depth + 1);
        expect(U')');
        line_feed_ = lf;
        return zero_width();
    }

    // After "[": finds the end of the class and whether it may match a line feed.
    void char_class()
    {
        bool safe = true;  // no line feed among its members
        if (peek() == U'^') {
            ++pos_;
            safe = false;
        }
        bool first = true;
        while (true) {
            const char32_t c = take();
            if (c == U']' && !first)
                break;
            first = false;
            if (c == U'[' && (peek() == U':' || peek() == U'.' || peek() == U'=')) {
                const char32_t kind = take();
                QString name;
                while (peek() != kind) {
                    const char32_t n = take();
                    if (!((n >= U'a' && n <= U'z') || n == U'^'))
                        throw Undecided{};
                    name += QChar(static_cast<char16_t>(n));
                }
                ++pos_;
                expect(U']');
                if (kind != U':' || !posix_without_line_feed(name))
                    safe = false;
                continue;
            }
            if (c == U'\\') {
                const char32_t e = take();
                // \c takes the next character, "]" too; \Q..\E may hold one.
                if (e == U'c' || e == U'Q' || e == U'E')
                    throw Undecided{};
                // \w \d \h, and escaped punctuation or non-ASCII characters,
                // stand for characters from the space up. Anything else
                // (\t as the start of a range, \x.., \p{..}, \s) may be or
                // reach a line feed. Braced arguments hold no "]".
                if (!(e == U'w' || e == U'd' || e == U'h' || (!is_ascii_alnum(e) && e >= 0x20)))
                    safe = false;
                continue;
            }
            // A character below the space, as itself or a range's end.
            if (c < 0x20)
                safe = false;
        }
        if (!safe)
            line_feed_ = true;
    }

    // After "\".
    Piece escape()
    {
        const char32_t e = take();
        if (!is_ascii_alnum(e))
            return character(e);  // an escaped character stands for itself
        switch (e) {
        case U'a':
            return character(0x07);
        case U'e':
            return character(0x1B);
        case U'f':
            return character(0x0C);
        case U'n':
            return character(0x0A);
        case U'r':
            return character(0x0D);
        case U't':
            return character(0x09);
        case U'x':
            return character(hex_escape());
        case U'w':
        case U'd':
        case U'S':
        case U'h':
        case U'V':
            return some_text();
        case U'W':
        case U'D':
        case U's':
        case U'H':
        case U'v':
        case U'R':
        case U'X':
            line_feed_ = true;
            return some_text();
        case U'N':
            if (peek() == U'{' && peek(1) == U'U')
                throw Undecided{};  // \N{U+...}: a character by number
            if (dot_matches_line_feed())
                line_feed_ = true;
            return some_text();
        case U'p':
        case U'P':
            if (peek() == U'{')
                skip_past(U'}');
            else
                take();
            line_feed_ = true;
            return some_text();
        case U'b':
        case U'B':
        case U'A':
        case U'z':
        case U'Z':
        case U'G':
        case U'K':
            return zero_width();
        case U'g':
            // \g{n}, \g{-n}, \g{name}, \gn, \g-n: backreferences. \g<..> and
            // \g'..' call a group: not followed here.
            if (peek() == U'{') {
                skip_past(U'}');
            } else {
                if (peek() == U'-')
                    ++pos_;
                if (!is_digit(peek()))
                    throw Undecided{};
                while (is_digit(peek()))
                    ++pos_;
            }
            line_feed_ = true;
            return some_text();
        case U'k':
            if (peek() == U'<') {
                skip_past(U'>');
            } else if (peek() == U'\'') {
                ++pos_;
                skip_past(U'\'');
            } else if (peek() == U'{') {
                skip_past(U'}');
            } else {
                throw Undecided{};
            }
            line_feed_ = true;
            return some_text();
        default:
            // \1 .. \9 alone: backreferences. \0, \10 and up (octal or a
            // backreference, by the group count), \o, \c, \C, \E, letters
            // PCRE2 rejects: undecided.
            if (e >= U'1' && e <= U'9' && !is_digit(peek())) {
                line_feed_ = true;
                return some_text();
            }
            throw Undecided{};
        }
    }

    // After "\x": {hex} or up to two hex digits (none is NUL).
    char32_t hex_escape()
    {
        char32_t v = 0;
        if (peek() == U'{') {
            ++pos_;
            int n = 0;
            while (peek() != U'}') {
                const int h = hex_value(take());
                if (h < 0 || ++n > 6)
                    throw Undecided{};
                v = v * 16 + static_cast<char32_t>(h);
            }
            ++pos_;
            if (n == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
                throw Undecided{};
            return v;
        }
        for (int n = 0; n < 2 && hex_value(peek()) >= 0; ++n)
            v = v * 16 + static_cast<char32_t>(hex_value(take()));
        return v;
    }

    std::vector<char32_t> p_;
    const int min_bytes_;
    size_t pos_ = 0;
    bool line_feed_ = false;
};

}  // namespace

QString Query::to_string() const
{
    switch (op) {
    case Op::All:
        return QStringLiteral("ALL");
    case Op::Literal:
        return QLatin1Char('\'') + literal + QLatin1Char('\'');
    case Op::And:
    case Op::Or: {
        QStringList inner;
        for (const Query& p : parts)
            inner << p.to_string();
        return (op == Op::And ? QStringLiteral("AND(") : QStringLiteral("OR(")) + inner.join(QLatin1Char(' '))
               + QLatin1Char(')');
    }
    }
    return QString();
}

std::optional<Required> required_literals(const QString& pattern, int min_bytes)
{
    if (!QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption).isValid())
        return std::nullopt;
    try {
        return Parser(pattern, min_bytes).run();
    } catch (const Undecided&) {
        return std::nullopt;
    }
}

}  // namespace regex_literals

}  // namespace trawlex
