// The literals every match of a pattern must hold: sequences AND, alternations
// OR, optional parts nothing, and a full scan ("FULL") for whatever the parser
// cannot be sure of. Each expectation is checked against the pattern itself:
// every listed literal must occur in a text the pattern matches.

#include <algorithm>

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include "engine/search/line_searcher.h"
#include "engine/search/matching.h"
#include "engine/search/regex_literals.h"

using namespace trawlex;

namespace {

// Returns "FULL" when required_literals gives no result, otherwise the query's printed form; the
// line-feed flag is written through the pointer only when a result exists, so on FULL the caller's
// value is left untouched.
QString describe(const QString& pattern, bool* line_feed = nullptr)
{
    // Judging by the expectations below, the one-argument call keeps only literals of at least
    // three bytes: "abcd*" yields 'abc', while "ab+cd" and "a|bcd" yield ALL.
    const std::optional<regex_literals::Required> r = regex_literals::required_literals(pattern);
    if (!r)
        return QStringLiteral("FULL");
    if (line_feed != nullptr)
        *line_feed = r->may_hold_line_feed;
    return r->query.to_string();
}

// Whether the query holds for a text, as the index would judge it if it
// indexed the text's own substrings.
bool holds(const regex_literals::Query& q, const QString& text)
{
    using Op = regex_literals::Query::Op;
    // All matches any text, Literal needs a substring, And needs every part and Or needs some
    // part; an And with no parts holds and an Or with no parts fails, as all_of and any_of give on
    // empty ranges.
    switch (q.op) {
    case Op::All:
        return true;
    case Op::Literal:
        return text.contains(q.literal);
    case Op::And:
        return std::all_of(q.parts.begin(), q.parts.end(), [&](const auto& p) { return holds(p, text); });
    case Op::Or:
        return std::any_of(q.parts.begin(), q.parts.end(), [&](const auto& p) { return holds(p, text); });
    }
    // Reached only if op holds a value outside the four enumerators handled above.
    return false;
}

}  // namespace

class TestRegexLiterals : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest pairs each slot with the slot of the same name plus "_data", which supplies its rows.
    void query_of_pattern_data();
    void query_of_pattern();
    void query_never_excludes_a_match_data();
    void query_never_excludes_a_match();
    void random_patterns_never_exclude_a_match();
};

void TestRegexLiterals::query_of_pattern_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("line_feed");  // a match may hold a line feed

    struct Case {
        const char* name;
        const char* pattern;
        const char* expected;
        bool line_feed;
    };
    // In the expected column, ALL means a query that holds for every text, so nothing narrows the
    // search, while FULL means required_literals returned no result; line_feed is compared only
    // for non-FULL rows.
    const Case cases[] = {
        // Sequences and repeats.
        {"identifier with \\w+", R"(pthread_mutex_\w+lock)", "AND('pthread_mutex_' 'lock')", false},
        {"plain word", "timedlock", "'timedlock'", false},
        {"star takes its character only", "abc*", "ALL", false},
        {"star after a longer run", "abcd*", "'abc'", false},
        {"zero repeats", "ab{0}c", "ALL", false},
        {"zero to n repeats", "(abc){0,3}xyzw", "'xyzw'", false},
        {"exactly once joins", "xyz{1}w", "'xyzw'", false},
        {"plus keeps one repeat, breaks the run", "ab+cd", "ALL", false},
        {"plus on a group", "(abc)+def", "AND('abc' 'def')", false},
        {"n or more", "(abc){2,}", "'abc'", false},
        {"lazy and possessive", "x*+abc(def)+?ghi", "AND('abc' 'def' 'ghi')", false},
        {"optional group", "(abc)?def", "'def'", false},
        {"optional character", "abcd?ef", "'abc'", false},
        {"empty pattern", "", "ALL", false},
        {"short literals only", R"(\d{4}-\d{2})", "ALL", false},
        // Alternations.
        {"top-level alternation with a short branch", "a|bcd", "ALL", false},
        {"top-level alternation", "abc|def", "OR('abc' 'def')", false},
        {"alternation in a sequence", "foo(bar|baz)qux", "AND('foo' OR('bar' 'baz') 'qux')", false},
        {"empty branch", "x(?:abc|)yz", "ALL", false},
        {"nested groups", "(a(bc(de)))f", "'abcdef'", false},
        {"repeated alternation", "((abc|def)ghi)+", "AND(OR('abc' 'def') 'ghi')", false},
        {"branch reset", "(?|(abc)|(abd))x", "OR('abc' 'abd')", false},
        {"identifier family", R"(pthread_(mutex|cond)_\w+)", "AND('pthread_' OR('mutex' 'cond'))", false},
        {"Japanese", "日本語|テスト", "OR('日本語' 'テスト')", false},
        {"two-byte characters make three bytes", "éé", "'éé'", false},
        // Escapes.
        {"escaped metacharacters", R"(a\.b\(c\\)", R"('a.b(c\')", false},
        {"brackets and braces standing alone", "a]b}c", "'a]b}c'", false},
        {"\\Q..\\E", R"(x\Qa.b\E)", "'xa.b'", false},
        {"\\Q..\\E then a quantifier", R"(\Qabcd\E+xyz)", "AND('abc' 'xyz')", false},
        {"\\Q to the end", R"(ab\Qc*)", "'abc*'", false},
        {"\\x with two digits", R"(\x41BC)", "'ABC'", false},
        {"\\x with one digit", R"(\x9GHI)", "'\tGHI'", false},
        {"\\x in braces", R"(\x{3042}\x{3044})", "'あい'", false},
        {"tab", R"(abc\tdef)", "'abc\tdef'", false},
        {"line feed", R"(abc\ndef)", "AND('abc' 'def')", true},
        {"carriage return", R"(abc\rdef)", "AND('abc' 'def')", false},
        {"line separator", R"(abc\x{2028}def)", "AND('abc' 'def')", false},
        {"\\w \\d", R"(abc\w\ddef)", "AND('abc' 'def')", false},
        {"\\s", R"(abc\s+def)", "AND('abc' 'def')", true},
        {"\\p", R"(\p{Han}+漢字)", "'漢字'", true},
        {"\\N", R"(abc\Ndef)", "AND('abc' 'def')", false},
        {"\\N repeated", R"(abc\N{2}def)", "AND('abc' 'def')", false},
        {"dot", "abc.def", "AND('abc' 'def')", false},
        {"anchors and boundaries", R"(^\bword\b$)", "'word'", false},
        {"\\K", R"(abc\Kdef)", "AND('abc' 'def')", false},
        // Classes.
        {"class", "[abc]def", "'def'", false},
        {"class and a short literal", "[abc]de", "ALL", false},
        {"range", "[a-z]abc", "'abc'", false},
        {"negated class", "[^x]abc", "'abc'", true},
        {"POSIX class", "[[:alpha:]_]abc", "'abc'", false},
        {"POSIX space", "[[:space:]]abc", "'abc'", true},
        {"class holding ]", "[]x]abc", "'abc'", false},
        {"class with an escaped ]", R"([\]x]abc)", "'abc'", false},
        {"class with \\s", R"([\s,]abc)", "'abc'", true},
        {"class from tab", R"([\t-z]abc)", "'abc'", true},
        // Lookarounds and backreferences.
        {"lookahead alone", "(?=abc)", "ALL", false},
        {"lookahead", "(?=abc)def", "'def'", false},
        {"negative lookahead", "(?!abc)def", "'def'", false},
        {"lookbehind", "(?<=abc)def", "'def'", false},
        {"lookbehind with \\s", R"((?<=\s)def)", "'def'", false},
        {"backreference", R"((abc)\1)", "'abc'", true},
        {"named backreference", R"((?<n>abc)\k<n>xyz)", "AND('abc' 'xyz')", true},
        {"Python-style names", "(?P<n>abc)(?P=n)", "'abc'", true},
        {"\\g backreference", R"((abc)\g{1}\g-1)", "'abc'", true},
        // Cannot decide.
        {"inline caseless", "(?i)abc", "FULL", false},
        {"inline caseless later", "abc(?i)def", "FULL", false},
        {"caseless group", "(?i:abc)def", "FULL", false},
        {"extended", "(?x)a b c", "FULL", false},
        {"dot-all", "(?s)abc.def", "FULL", false},
        {"flags inside a lookahead", "(?=(?i)abc)abc", "FULL", false},
        {"verb", "(*UTF)abc", "FULL", false},
        {"skip verb", "abc(*SKIP)def", "FULL", false},
        {"comment", "(?#note)abc", "FULL", false},
        {"recursion", "abc(?R)?", "FULL", false},
        {"subroutine", "(abc)(?1)", "FULL", false},
        {"conditional", "(a)?(?(1)bcd|efg)", "FULL", false},
        {"callout", "abc(?C1)def", "FULL", false},
        {"\\g call", R"((abc)\g<1>)", "FULL", false},
        {"\\c", R"(\cJabc)", "FULL", false},
        {"\\c in a class", R"([\c]]abc)", "FULL", false},
        {"octal", R"(\101bc)", "FULL", false},
        {"\\0", R"(\0abc)", "FULL", false},
        {"\\o", R"(\o{101}bc)", "FULL", false},
        {"\\N{U+..}", R"(\N{U+41}bc)", "FULL", false},
        {"two-digit backreference", R"((a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\10xyz)", "FULL", false},
        {"stray \\E", R"(ab\Ecd)", "FULL", false},
        {"empty \\Q\\E", R"(abc\Q\E+)", "FULL", false},
        {"brace without a count", "ab{,3}cde", "FULL", false},
        {"brace with a word", "a{x}bcd", "FULL", false},
        {"does not compile", "abc(", "FULL", false},
        {"unclosed class", "[abc", "FULL", false},
    };
    // Each case's name becomes the row's tag, which is what QtTest prints when a row fails.
    for (const Case& c : cases)
        QTest::newRow(c.name) << QString::fromUtf8(c.pattern) << QString::fromUtf8(c.expected) << c.line_feed;
}

void TestRegexLiterals::query_of_pattern()
{
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    QFETCH(bool, line_feed);
    bool lf = false;
    QCOMPARE(describe(pattern, &lf), expected);
    if (expected != QStringLiteral("FULL"))
        QCOMPARE(lf, line_feed);
}

// Texts a pattern matches (checked here): the query must hold for each.
void TestRegexLiterals::query_never_excludes_a_match_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("matching");
    QTest::newRow("identifier") << R"(pthread_mutex_\w+lock)"
                                << QStringList{"int pthread_mutex_timedlock(", "pthread_mutex_ünlock"};
    QTest::newRow("alternation") << "foo(bar|baz)qux" << QStringList{"foobarqux", "xfoobazqux"};
    QTest::newRow("optional") << "(abc)?def" << QStringList{"def", "abcdef"};
    QTest::newRow("quantified escape") << R"(\Qabcd\E+xyz)" << QStringList{"abcdddxyz"};
    QTest::newRow("zero-width") << R"(abc\Kdef|(?<=q)rst)" << QStringList{"abcdef", "qrst"};
    QTest::newRow("line feed") << R"(abc\ndef)" << QStringList{"abc\ndef"};
    QTest::newRow("hex") << R"(\x41BC\x{3042}+)" << QStringList{"ABCああ"};
    QTest::newRow("class") << R"([]x]abc[^\n]{2}end)" << QStringList{"]abcXYend"};
    QTest::newRow("nested") << "((abc|def)ghi)+z" << QStringList{"defghiabcghiz"};
    QTest::newRow("backreference") << R"((?<w>abc)-\k<w>)" << QStringList{"abc-abc"};
}

// Each row must give a real query, neither FULL nor ALL, so that the check really filters; the
// regex uses Unicode properties, which is why \w covers the 'ü' in "pthread_mutex_ünlock".
void TestRegexLiterals::query_never_excludes_a_match()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, matching);
    const auto r = regex_literals::required_literals(pattern);
    QVERIFY(r.has_value());
    QVERIFY(r->query.op != regex_literals::Query::Op::All);
    const QRegularExpression re(pattern, QRegularExpression::UseUnicodePropertiesOption);
    for (const QString& text : matching) {
        // Confirms each listed text really matches, so a wrong row fails instead of passing
        // without testing anything.
        QVERIFY2(re.match(text).hasMatch(), qPrintable(text));
        // The failure message carries the query's printed form next to the text it wrongly turned
        // down.
        QVERIFY2(holds(r->query, text), qPrintable(text + " / " + r->query.to_string()));
    }
}

namespace {

// Random patterns over a small alphabet, so that they often match random texts.
class PatternMaker {
public:
    // A fixed seed makes the same sequence of patterns come out on every run.
    explicit PatternMaker(quint32 seed) : rng_(seed) {}
    // There is always one branch; each further draw adds a branch with odds of one in four, so
    // most patterns have no '|' at this level.
    QString alternation(int depth)
    {
        QStringList branches{sequence(depth)};
        while (pick(4) == 0)
            branches << sequence(depth);
        return branches.join(QLatin1Char('|'));
    }

private:
    // Returns a uniform value from 0 to n-1.
    int pick(int n) { return static_cast<int>(rng_.bounded(n)); }
    QString sequence(int depth)
    {
        QString out;
        // One to five atoms, each followed by a quantifier that may be empty.
        for (int n = 1 + pick(5); n > 0; --n)
            out += atom(depth) + quantifier();
        return out;
    }
    QString quantifier()
    {
        // The four empty entries leave an atom unquantified in 4 of 13 draws; the rest mix greedy,
        // lazy, possessive and braced forms, including zero-width repeats like "{0,2}".
        static const char* const q[] = {"", "", "", "", "?", "*", "+", "{0,2}", "{1}", "{2,}", "{2}", "+?", "*+"};
        return QString::fromLatin1(q[pick(std::size(q))]);
    }
    QString atom(int depth)
    {
        // Plain letters appear twice so that patterns often match the short texts built from the
        // same alphabet; the escapes, classes, anchors and line-break atoms exercise the parser's
        // harder paths.
        static const char* const simple[] = {"a", "b", "c", "a", "b", "c", "あ", "\\x61", "\\x{3042}", "\\n",
                                             "[ab]", "[^a]", ".", "\\w", "\\s", "\\S", "\\Qab\\E", "\\.", "\\b",
                                             "\\1", "\\K", "^", "$", "[[:alpha:]]", "\\R", "\\X", "\\p{L}",
                                             "\\x{2028}", "\\r", "[\\t-z]", "\\N", "\\h"};
        // Below depth 2, k ranges over 0..9, so groups, captures and lookaheads each come up one
        // time in ten, a lookbehind one in ten, and simple atoms six in ten; from depth 3 down k
        // is forced to 9, which ends the recursion.
        const int k = depth > 2 ? 9 : pick(10);  // deep down, simple atoms only
        switch (k) {
        case 0:
            return QString::fromUtf8("(?:") + alternation(depth + 1) + QLatin1Char(')');
        case 1:
            return QLatin1Char('(') + alternation(depth + 1) + QLatin1Char(')');
        case 2:
            // The lookahead is positive or negative with even odds.
            return (pick(2) ? QStringLiteral("(?=") : QStringLiteral("(?!")) + alternation(depth + 1) + QLatin1Char(')');
        case 3:
            // A fixed one-character lookbehind; PCRE2 needs lookbehinds of bounded length, so a
            // random body here could fail to compile.
            return QStringLiteral("(?<=a)");
        default:
            return QString::fromUtf8(simple[pick(std::size(simple))]);
        }
    }
    QRandomGenerator rng_;
};

}  // namespace

// Whatever a random pattern matches in a random text, the text holds its
// query (and the path matcher, which checks the query first, agrees); and a match holds no line feed unless the query says it may.
void TestRegexLiterals::random_patterns_never_exclude_a_match()
{
    // Both generators are seeded with fixed values, so every run checks the same patterns and
    // texts and a failing pair can be reproduced.
    PatternMaker make(20261216);
    QRandomGenerator rng(7);
    // Besides the letters, the alphabet holds space, tab, line feed, carriage return and U+2028,
    // so line splitting, \s, \N and \R meet both newline and non-newline breaks.
    const QString alphabet = QString::fromUtf8("abcあ \n\r\t\u2028");
    int matched = 0;
    for (int i = 0; i < 3000; ++i) {
        const QString pattern = make.alternation(0);
        const QRegularExpression re(pattern, QRegularExpression::UseUnicodePropertiesOption);
        const auto r = regex_literals::required_literals(pattern);
        // A pattern that QRegularExpression rejects must also come back as FULL, and nothing more
        // is checked for it.
        if (!re.isValid()) {
            QVERIFY2(!r, qPrintable(pattern));
            continue;
        }
        QVERIFY2(r.has_value(), qPrintable(pattern));  // nothing here is beyond the parser
        // The path matcher turns texts down by the same query first.
        const TextMatcher matcher(pattern, true);
        const LineSearcher searcher(pattern, true);
        // Forty random texts per pattern, each zero to fifteen characters long.
        for (int t = 0; t < 40; ++t) {
            QString text;
            for (int n = static_cast<int>(rng.bounded(16)); n > 0; --n)
                text += alphabet[static_cast<qsizetype>(rng.bounded(static_cast<int>(alphabet.size())))];
            const QRegularExpressionMatch m = re.match(text);
            // The verdict must agree with the regex in both directions: a match may never be
            // turned down by the query, and a non-match may never be reported as a match.
            QVERIFY2((matcher.decide_utf8(text.toUtf8()) == MatchVerdict::Match) == m.hasMatch(), qPrintable(pattern + " / " + text));
            // The line search passes only lines holding the longest required
            // literal to the pattern: it finds the lines the pattern matches.
            qsizetype matching_lines = 0;
            // Each line is matched on its own, cut out with mid, so anchors and dots see only that
            // line; the count must equal the number of lines the searcher returns.
            for (const LineSpan& line : split_lines(text))
                matching_lines += re.match(text.mid(line.start, line.length)).hasMatch() ? 1 : 0;
            QVERIFY2(static_cast<qsizetype>(searcher.search(text.toUtf8()).size()) == matching_lines,
                     qPrintable(pattern + " / " + text));
            // The checks that follow apply only to texts the pattern matches, since a query may
            // hold for non-matching texts too.
            if (!m.hasMatch())
                continue;
            ++matched;
            // The core property: a text the pattern matches must satisfy the default query.
            QVERIFY2(holds(r->query, text), qPrintable(pattern + " / " + text + " / " + r->query.to_string()));
            // Two-byte literals too, which the line search looks for.
            const auto r2 = regex_literals::required_literals(pattern, 2);
            QVERIFY2(r2 && holds(r2->query, text), qPrintable(pattern + " / " + text));
            // The flag is checked in one direction only: false promises the whole match has no
            // line feed, while true may be set even when no match ever holds one.
            if (!r->may_hold_line_feed)
                QVERIFY2(!m.captured(0).contains(QLatin1Char('\n')), qPrintable(pattern + " / " + text));
        }
    }
    QVERIFY(matched > 10000);
}

// Builds main without a GUI application; the moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestRegexLiterals)
#include "test_regex_literals.moc"
