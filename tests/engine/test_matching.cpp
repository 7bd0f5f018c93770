// The matching rule, pattern search and line splitting.

#include <QtTest>

#include "engine/search/line_searcher.h"
#include "engine/search/matching.h"

using namespace trawlex;

namespace {

QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

QStringList lines_of(const QString& text)
{
    QStringList out;
    for (const LineSpan& span : split_lines(text))
        out << text.mid(span.start, span.length);
    return out;
}

}  // namespace

class TestMatching : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pattern_search_data();
    void pattern_search();
    void short_literal_lines();
    void invalid_pattern();
    void backtracking_patterns_data();
    void backtracking_patterns();
    void plain_rule_data();
    void plain_rule();
    void plain_rule_ascii_lowering();
    void plain_search_lines_beyond_the_fold_data();
    void plain_search_lines_beyond_the_fold();
    void whole_text_search_data();
    void whole_text_search();
    void whole_text_search_generated();
    void split_lines_data();
    void split_lines();
    void match_ranges_data();
    void match_ranges();
};

void TestMatching::pattern_search_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<bool>("found");
    QTest::newRow("a.c abc") << "a.c" << "xabcx" << true;
    QTest::newRow("a.c aXc") << "a.c" << "aXc" << true;
    QTest::newRow("a.c ABC") << "a.c" << "ABC" << false;
    QTest::newRow("^foo at start") << "^foo" << "foo bar" << true;
    QTest::newRow("^foo later") << "^foo" << "bar foo" << false;
    QTest::newRow("dot stops at newline") << "a.b" << "a\nb" << false;
    QTest::newRow("\\w on Japanese") << "^\\w+$" << u8("日本語テキスト") << true;
    QTest::newRow("\\d on full-width digits") << "\\d\\d" << u8("１２") << true;
    QTest::newRow("\\b between kanji and space") << u8("\\b東京\\b") << u8("in 東京 now") << true;
    QTest::newRow("\\s on ideographic space") << "a\\sb" << u8("a\u3000b") << true;
    // Paths are turned down by the literals every match holds before the
    // pattern runs: both literals, either branch, each as written.
    QTest::newRow("literals both held") << "pthread_mutex_\\w+lock" << "/inc/pthread_mutex_timedlock.h" << true;
    QTest::newRow("literals one missing") << "pthread_mutex_\\w+lock" << "/inc/pthread_mutex_t.h" << false;
    QTest::newRow("literals in other case") << "pthread_mutex_\\w+lock" << "/PTHREAD_MUTEX_TIMEDLOCK" << false;
    QTest::newRow("literals, second branch") << "(foo|bar)baz" << "/x/barbaz" << true;
    QTest::newRow("literals, no branch") << "(foo|bar)baz" << "/x/foobax" << false;
    QTest::newRow("literals in Japanese") << u8("東京タワー?") << u8("/資料/東京タワ.txt") << true;
}

void TestMatching::pattern_search()
{
    QFETCH(QString, pattern);
    QFETCH(QString, subject);
    QFETCH(bool, found);
    QCOMPARE(Pattern(pattern).search(subject), found);
    QCOMPARE(cached_pattern(pattern).search(subject), found);
    QCOMPARE(TextMatcher(pattern, true).matches(subject), found);
    QCOMPARE(TextMatcher(pattern, true).decide_utf8(subject.toUtf8()) == MatchVerdict::Match, found);
}

// A pattern whose only literal is two bytes long: the line searcher looks
// for those bytes over the whole text and tries the pattern on the lines
// that hold them. It must find exactly the lines a per-line scan finds, at
// every offset within its 16-byte blocks, after multi-byte characters and
// whatever the line breaks.
void TestMatching::short_literal_lines()
{
    const QString pattern = QStringLiteral("[A-Z_]+_H\\b");
    const QStringList pieces{QStringLiteral("FOO_H"), QStringLiteral("foo_H"), QStringLiteral("_HX"),
                             QStringLiteral("__H"), QStringLiteral("A_H "), QStringLiteral("_h"),
                             u8("日本_H"), u8("日本A_H"), QStringLiteral("x"), QStringLiteral("A_"),
                             QStringLiteral("H")};
    const QStringList breaks{QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\r"),
                             u8("\u2028")};
    QString text;
    for (int i = 0; i < 600; ++i) {
        text += QString(i % 23, u' ') + pieces[i % pieces.size()] + pieces[(i / 7) % pieces.size()];
        text += breaks[(i / 3) % breaks.size()];
    }
    const Pattern pat(pattern);
    std::vector<qint64> expected;
    const QStringList lines = lines_of(text);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (pat.search(lines[i]))
            expected.push_back(i + 1);
    }
    QVERIFY(expected.size() > 100 && expected.size() < static_cast<size_t>(lines.size()) / 2);
    std::vector<qint64> found;
    for (const LineHit& h : LineSearcher(pattern, true).search(text.toUtf8())) {
        found.push_back(h.line_no);
        QCOMPARE(QString::fromUtf8(h.line), lines[h.line_no - 1]);
    }
    QCOMPARE(found, expected);
}

void TestMatching::invalid_pattern()
{
    QVERIFY_THROWS_EXCEPTION(PatternError, Pattern(QStringLiteral("[")));
    try {
        cached_pattern(QStringLiteral("(a"));
        QFAIL("no error");
    } catch (const PatternError& e) {
        QVERIFY(std::string(e.what()).find("missing") != std::string::npos);
    }
    // The failure is remembered, not forgotten after the first call.
    QVERIFY_THROWS_EXCEPTION(PatternError, cached_pattern(QStringLiteral("(a")));
    QCOMPARE(&cached_pattern(QStringLiteral("a+")), &cached_pattern(QStringLiteral("a+")));

    const TextMatcher bad(QStringLiteral("["), true);
    QVERIFY(!bad.pattern_ok());
    QVERIFY(bad.regex() == nullptr);
    QVERIFY(!bad.matches(u"["));
    QVERIFY(LineSearcher(QStringLiteral("["), true).search("[\n[").empty());
}

// Patterns that backtrack exponentially: a line is a hit, a miss, or
// counted as undecided, never a miss by a limit in silence.
void TestMatching::backtracking_patterns_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("hit");
    QTest::addColumn<bool>("undecided");
    const QString a24 = QString(24, QLatin1Char('a')) + QStringLiteral("c ab");
    const QString a60 = QString(60, QLatin1Char('a')) + QStringLiteral("c ab");
    QTest::newRow("(a|a)+b, 24 a") << "(a|a)+b" << a24 << true << false;
    QTest::newRow("(a+)+b, 24 a") << "(a+)+b" << a24 << true << false;
    QTest::newRow("(a|aa)+b, 24 a") << "(a|aa)+b" << a24 << true << false;
    QTest::newRow("(a|a)+b, 60 a") << "(a|a)+b" << a60 << false << true;
    QTest::newRow("(a|a)+x, 60 a") << "(a|a)+x" << a60 << false << false;  // no x: no search
}

void TestMatching::backtracking_patterns()
{
    QFETCH(QString, pattern);
    QFETCH(QString, line);
    QFETCH(bool, hit);
    QFETCH(bool, undecided);
    // The same verdicts on UTF-8 bytes and, for a text that is not UTF-8
    // (a byte 0xFF in its first line), on its decoding.
    for (const char* first : {"x", "x\xff"}) {
        const LineSearcher searcher(pattern, true);
        const std::vector<LineHit> hits = searcher.search(QByteArray(first) + "\n" + line.toUtf8() + "\nab");
        // The last line is found either way: an undecided line does not stop the text.
        QCOMPARE(hits.empty() ? 0 : hits.back().line_no, pattern.endsWith(QLatin1Char('b')) ? 3 : 0);
        QCOMPARE(hits.size(), size_t(hit ? 2 : (pattern.endsWith(QLatin1Char('b')) ? 1 : 0)));
        QCOMPARE(searcher.undecided_lines(), undecided ? 1 : 0);
    }
    // A cell or a path: the pattern alone, its verdict counted when undecided.
    const Pattern compiled(pattern);
    const qint64 before = undecided_pattern_searches();
    QCOMPARE(compiled.decide(line), hit ? MatchVerdict::Match : undecided ? MatchVerdict::Undecided : MatchVerdict::NoMatch);
    QCOMPARE(compiled.search(line), hit);
    QCOMPARE(undecided_pattern_searches() - before, undecided ? 1 : 0);

    // A stop asked for ends the search before the next line.
    std::atomic<bool> stop{true};
    LineSearcher stopped(pattern, true);
    stopped.set_stop_flag(&stop);
    QVERIFY(stopped.search((line + QStringLiteral("\nab")).toUtf8()).empty());
    QCOMPARE(stopped.undecided_lines(), 0);
}

void TestMatching::plain_rule_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("found");
    QTest::newRow("ascii any case") << "HeLLo" << "say hello!" << true;
    QTest::newRow("absent") << "abc" << "ab c" << false;
    QTest::newRow("japanese") << u8("東京") << u8("東京都") << true;
    QTest::newRow("accented") << u8("é") << u8("ÉCOLE") << true;
    // Lower-case mapping, not case folding.
    QTest::newRow("sharp s vs SS") << u8("ß") << "STRASSE" << false;
    QTest::newRow("SS vs sharp s") << "ss" << u8("straße") << false;
    QTest::newRow("capital sharp s") << u8("ß") << u8("STRAẞE") << true;
    QTest::newRow("kelvin in text") << "k" << u8("5 \u212A") << true;
    QTest::newRow("kelvin in needle, ascii text") << u8("\u212A") << "5 k" << true;
    QTest::newRow("dotted I grows") << u8("i\u0307") << u8("İSTANBUL") << true;
    QTest::newRow("dotted I to plain i") << "istanbul" << u8("İSTANBUL") << false;
    QTest::newRow("non-ascii needle, ascii text") << u8("é") << "e" << false;
    QTest::newRow("empty needle") << "" << "x" << true;
    // Short texts are scanned for the needle's first byte: false starts,
    // a hit at the very end, a needle as long as the text or longer.
    QTest::newRow("false starts") << "aab" << "aaaAaAB" << true;
    QTest::newRow("false starts, absent") << "aab" << "aaaaaa" << false;
    QTest::newRow("hit at the end") << "xyz" << "/usr/include/abc.xyz" << true;
    QTest::newRow("as long as the text") << "abc.h" << "ABC.H" << true;
    QTest::newRow("longer than the text") << "abc.hh" << "abc.h" << false;
    QTest::newRow("long text") << "needle" << QString(300, u'n') + "NEEDLE" << true;
}

void TestMatching::plain_rule()
{
    QFETCH(QString, needle);
    QFETCH(QString, text);
    QFETCH(bool, found);
    const TextMatcher m(needle, false);
    QCOMPARE(m.matches(text), found);
    // the UTF-8 entry gives the same answer
    QCOMPARE(m.decide_utf8(text.toUtf8()), found ? MatchVerdict::Match : MatchVerdict::NoMatch);
}

void TestMatching::plain_rule_ascii_lowering()
{
    // ASCII texts are lowered four characters at a step and the rest one by
    // one (the path matching and the Office cell search go through here).
    // Every ASCII character in every place of a six-character text, that is
    // in each lane of a step and in the tail, searched for as itself and as
    // its case partner (or the character 0x20 away), against the full mapping.
    QStringList wrong;
    for (char16_t c = 1; c < 0x80; ++c) {
        for (qsizetype at = 0; at < 6; ++at) {
            QString text(6, QLatin1Char('#'));
            text[at] = QChar(c);
            for (const char16_t n : {c, char16_t(c ^ 0x20)}) {
                const QString needle(QChar{n});
                const bool expected = text.toLower().contains(needle.toLower());
                if (TextMatcher(needle, false).matches(text) != expected)
                    wrong << QStringLiteral("0x%1 at %2, needle 0x%3")
                                 .arg(int(c), 2, 16, QLatin1Char('0'))
                                 .arg(at)
                                 .arg(int(n), 2, 16, QLatin1Char('0'));
            }
        }
    }
    QCOMPARE(wrong, QStringList());
}

// Texts whose few lines hold a character that the fast searches do not
// lower themselves (KELVIN SIGN and I WITH DOT ABOVE lower to ASCII, U+023A
// to a longer character, Deseret has case beyond the Basic Multilingual
// Plane): the line searcher decides those lines by the exact rule and the
// rest by the bytes (an ASCII needle) or by the table fold (any other). Its
// lines must be exactly those the exact rule finds line by line, in order,
// each once.
void TestMatching::plain_search_lines_beyond_the_fold_data()
{
    QTest::addColumn<QString>("needle");
    // Some hit's line holds it: a hit that only the exact rule can find
    // (the pieces hold the needle in no other form), or none.
    QTest::addColumn<QString>("only_exact");
    QTest::newRow("ascii") << QStringLiteral("sK") << u8("xxS\u212A");
    QTest::newRow("japanese") << u8("日本") << QString();
    QTest::newRow("accented") << u8("É") << QString();
    QTest::newRow("longer lower-case form") << u8("\u2C65b") << u8("\u023AB");
    QTest::newRow("deseret") << u8("\U00010428") << u8("\U00010400");
}

void TestMatching::plain_search_lines_beyond_the_fold()
{
    QFETCH(QString, needle);
    QFETCH(QString, only_exact);
    const QStringList pieces{QStringLiteral("sk"), QStringLiteral("SK"), u8("S\u212A"), u8("s\u212Ax"),
                             u8("\u0130SK"), QStringLiteral("xx"), u8("日本"), QStringLiteral("s k"),
                             u8("\u212A"), u8("\u023AB"), u8("\U00010400"), u8("école"), u8("ÉCOLE日本")};
    const QStringList breaks{QStringLiteral("\n"), QStringLiteral("\r\n"), u8("\u2028")};
    QString text;
    for (int i = 0; i < 400; ++i)
        text += pieces[(i * 7) % pieces.size()] + pieces[i % 5] + breaks[i % breaks.size()];
    std::vector<qint64> expected;
    const QStringList lines = lines_of(text);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].toLower().contains(needle.toLower()))
            expected.push_back(i + 1);
    }
    std::vector<qint64> found;
    for (const LineHit& h : LineSearcher(needle, false).search(text.toUtf8())) {
        found.push_back(h.line_no);
        QCOMPARE(QString::fromUtf8(h.line), lines[h.line_no - 1]);
    }
    QCOMPARE(found, expected);
    QVERIFY(expected.size() > 20);
    if (!only_exact.isEmpty())
        QVERIFY(std::any_of(expected.begin(), expected.end(),
                            [&](qint64 no) { return lines[no - 1].contains(only_exact); }));
}

void TestMatching::whole_text_search_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("use_regex");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<qsizetype>>("expected");
    QTest::newRow("ascii") << "ab" << false << "xAB\nno\r\nab ab\n" << QList<qsizetype>{0, 2};
    QTest::newRow("spans a break") << "a\nb" << false << "a\nb\nab" << QList<qsizetype>{};
    QTest::newRow("overlap after a spanning hit") << "aa" << false << "a\naa" << QList<qsizetype>{1};
    QTest::newRow("non-ascii") << u8("é") << false << u8("É\nx\u2028é") << QList<qsizetype>{0, 2};
    QTest::newRow("length changes") << u8("x") << false << u8("İ\nİx\nx") << QList<qsizetype>{1, 2};
    QTest::newRow("pattern per line") << "^foo" << true << "foo\nbar foo\nfoo" << QList<qsizetype>{0, 2};
    // Branches that start with one letter in two cases: a first byte that
    // PCRE2 takes in either case must not pass over the other case's lines.
    QTest::newRow("pattern first letter in two cases") << "abc|Ae?" << true << "x\nfdadbebabc?dc\nA" << QList<qsizetype>{1, 2};
    QTest::newRow("pattern last letter in two cases") << "xc|yC" << true << "yC\nxc\nno" << QList<qsizetype>{0, 1};
    QTest::newRow("empty lines") << "" << false << "a\n\nb" << QList<qsizetype>{0, 1, 2};
}

void TestMatching::whole_text_search()
{
    QFETCH(QString, needle);
    QFETCH(bool, use_regex);
    QFETCH(QString, text);
    QFETCH(QList<qsizetype>, expected);
    const TextMatcher m(needle, use_regex);
    const std::vector<LineSpan> spans = ::split_lines(text);
    // The grep's whole-text search finds exactly these lines...
    QList<qsizetype> got;
    for (const LineHit& h : LineSearcher(needle, use_regex).search(text.toUtf8())) {
        got << qsizetype(h.line_no - 1);
        QCOMPARE(QString::fromUtf8(h.line),
                 text.mid(spans[size_t(h.line_no - 1)].start, spans[size_t(h.line_no - 1)].length));
    }
    QCOMPARE(got, expected);
    // ...which are the lines the per-line rule gives.
    QList<qsizetype> per_line;
    for (size_t i = 0; i < spans.size(); ++i) {
        if (m.matches(QStringView(text).sliced(spans[i].start, spans[i].length)))
            per_line << qsizetype(i);
    }
    QCOMPARE(per_line, expected);
}

// Generated texts against the per-line rule: matches, false starts and line
// breaks of every kind fall at every offset of the search's 16-byte steps,
// letters in both cases.
void TestMatching::whole_text_search_generated()
{
    // Plain needles, then patterns: with a literal of three bytes or more,
    // with a required byte only, and with neither (every line matched).
    const QList<std::pair<QString, bool>> needles = {
        {"a", false}, {"ab", false}, {"aba", false}, {"x.h", false}, {"a-b0", false}, {"include", false},
        {"abcdefghijklmnopqrs", false}, {"incl?ude", true}, {"[A-Z]+\\.h\\b", true}, {"-", true},
        {"^[ab]+$", true}, {"B\\b", true}, {"^$", true}};
    const QStringList pieces = {"a", "A", "b", "B", "x", "X", ".", "h", "H", "-", "0", "@", "`", "include",
                                "INCLUDE", "incl", "abcdefghijklmnopqrs", "\n", "\n", "\r\n", "\r", "\x0b", "\x1e",
                                u8("\u0085"), u8("\u2028"), u8("\u00e9"), " "};
    quint32 seed = 20261217;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return qsizetype((seed >> 16) & 0x7fff);
    };
    QStringList wrong;
    for (int round = 0; round < 600; ++round) {
        QString text;
        const qsizetype count = next() % 70;
        for (qsizetype k = 0; k < count; ++k)
            text += pieces[next() % pieces.size()];
        const std::vector<LineSpan> spans = ::split_lines(text);
        for (const auto& [needle, use_regex] : needles) {
            const TextMatcher m(needle, use_regex);
            QStringList expected;
            for (const LineSpan& span : spans) {
                const QString line = text.mid(span.start, span.length);
                if (m.matches(line))
                    expected << QStringLiteral("%1:%2").arg(&span - spans.data() + 1).arg(line);
            }
            QStringList got;
            for (const LineHit& h : LineSearcher(needle, use_regex).search(text.toUtf8()))
                got << QStringLiteral("%1:%2").arg(h.line_no).arg(QString::fromUtf8(h.line));
            if (got != expected)
                wrong << QStringLiteral("needle %1 in %2").arg(needle, text.toUtf8().toPercentEncoding());
        }
    }
    QCOMPARE(wrong, QStringList());
}

void TestMatching::split_lines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("one line") << "a" << QStringList{"a"};
    QTest::newRow("trailing LF") << "a\n" << QStringList{"a"};
    QTest::newRow("only LF") << "\n" << QStringList{""};
    QTest::newRow("CR LF is one break") << "a\r\nb\r\n" << QStringList{"a", "b"};
    QTest::newRow("LF CR is two") << "a\n\rb" << QStringList{"a", "", "b"};
    QTest::newRow("CR CR") << "a\r\rb" << QStringList{"a", "", "b"};
    QTest::newRow("control breaks") << "a\x0b" "b\x0c" "c\x1c" "d\x1d" "e\x1e" "f"
                                    << QStringList{"a", "b", "c", "d", "e", "f"};
    QTest::newRow("unicode breaks") << u8("a\u0085b\u2028c\u2029d") << QStringList{"a", "b", "c", "d"};
    QTest::newRow("not breaks") << "a\tb\x1f" "c\x0e" << QStringList{"a\tb\x1f" "c\x0e"};
}

void TestMatching::split_lines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(lines_of(text), lines);
}

void TestMatching::match_ranges_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("regex");
    QTest::addColumn<QString>("ranges");  // "start-end" pairs, or "" for none
    QTest::newRow("plain, every case") << "Foo foo FOO" << "foo" << false << "0-3 4-7 8-11";
    QTest::newRow("plain, non-ASCII needle") << QString::fromUtf8("売上と売上高") << QString::fromUtf8("売上") << false << "0-2 3-5";
    QTest::newRow("plain, not found") << "abc" << "abd" << false << "";
    // İ lower-cases to i and a combining dot: the hit covers the one İ, and
    // what follows keeps its place.
    QTest::newRow("plain, longer lower case") << QString::fromUtf8("xİstanbul") << QString::fromUtf8("İSTANBUL") << false << "1-9";
    QTest::newRow("plain, inside a longer lower case") << QString::fromUtf8("xİs") << "i" << false << "1-2";
    QTest::newRow("plain, after a longer lower case") << QString::fromUtf8("İİ ab") << "ab" << false << "3-5";
    QTest::newRow("plain, capital sharp s") << QString::fromUtf8("STRAẞE") << QString::fromUtf8("straße") << false << "0-6";
    QTest::newRow("plain, final sigma as any sigma") << QString::fromUtf8("ΟΔΟΣ") << QString::fromUtf8("οσ") << false << "2-4";
    QTest::newRow("plain, outside the BMP") << QString::fromUtf8("a\U00010400b") << QString::fromUtf8("\U00010428") << false << "1-3";
    QTest::newRow("plain, far into a long line") << QString(3000, QLatin1Char('x')) + "key" << "KEY" << false << "3000-3003";
    QTest::newRow("plain, no overlap") << "aaaa" << "aa" << false << "0-2 2-4";
    QTest::newRow("pattern, every match") << "a1b22c333" << "\\d+" << true << "1-2 3-5 6-9";
    QTest::newRow("pattern, case-sensitive") << "Foo foo" << "foo" << true << "4-7";
    QTest::newRow("pattern, empty matches skipped") << "ab" << "x*" << true << "";
    QTest::newRow("pattern that does not compile") << "a(b" << "(b" << true << "";
}

void TestMatching::match_ranges()
{
    QFETCH(QString, text);
    QFETCH(QString, search);
    QFETCH(bool, regex);
    QFETCH(QString, ranges);
    QStringList got;
    for (const MatchRange& r : trawlex::match_ranges(text, search, regex))
        got << QStringLiteral("%1-%2").arg(r.start).arg(r.end);
    QCOMPARE(got.join(' '), ranges);
    // A line with a range is one the grep takes; in plain mode, the other
    // way too (a pattern may take a line by an empty match, which shows none).
    if (!got.isEmpty() || !regex)
        QCOMPARE(!got.isEmpty(), TextMatcher(search, regex).matches(text));
}

QTEST_GUILESS_MAIN(TestMatching)
#include "test_matching.moc"
