// Grep run: generations, hit kinds and columns, batches, cancel, read
// failures, stored text, and the whole-text line search against the per-line rule.

#include <optional>
#include <random>
#include <thread>

#include <QFile>
#include <sys/stat.h>
#include <QtTest>

#include "engine/store/db.h"
#include "engine/search/matching.h"
#include "engine/jobs/grep_worker.h"
#include "engine/search/line_searcher.h"
#include "test_support.h"

using namespace trawlex;
using namespace trawlex::testing;

namespace {

// Collects everything one run emits, filled by the lambdas in run_grep; `order` keeps the signal
// names so a test can check that progress comes first, then grep_done, then finished.
struct GrepOutcome {
    QStringList progress;  // "percent|text"
    QStringList finished;
    QStringList errors;
    QStringList order;  // signal names in emission order
    // One grep_done emission. `parent` is an invalid QVariant for a root search and holds the
    // parent generation's grep id for a narrowing search.
    struct Done {
        int root_id = 0, grep_id = 0;
        QVariant parent;
        QString word;
    };
    std::vector<Done> done;
};

// Default parameters come from cached_grep. Tests then change single fields such as use_filepath,
// use_content, use_cached or hit_text_cap.
GrepParams params(const QString& word, bool regex = false)
{
    return cached_grep(word, regex, false);
}

// Narrow mode with a root and grep id searches only the files that hit in that generation. The
// result is a new generation under the same root, as generation_numbers traces.
GrepParams narrow(const QString& word, long long root, long long grep)
{
    GrepParams p = params(word);
    p.target_mode = QStringLiteral("narrow");
    p.target_root_id = root;
    p.target_grep_id = grep;
    return p;
}

// run() executes on the calling thread, so every connected lambda has fired before this returns;
// that is why capturing `out` and `w` by reference is fine. `on_progress` runs inside the progress
// handler, after the entry is recorded, so a test can cancel or count rows mid-run.
GrepOutcome run_grep(const GrepParams& p,
                     const std::function<void(GrepWorker&, int, const QString&)>& on_progress = {})
{
    GrepOutcome out;
    GrepWorker w(p);
    auto* s = w.signals.get();
    QObject::connect(s, &WorkerSignals::progress, [&](int pct, const QString& t) {
        out.progress << QStringLiteral("%1|%2").arg(pct).arg(t);
        out.order << "progress";
        if (on_progress)
            on_progress(w, pct, t);
    });
    QObject::connect(s, &WorkerSignals::finished, [&](const QString& t) {
        out.finished << t;
        out.order << "finished";
    });
    QObject::connect(s, &WorkerSignals::error, [&](const QString& t) {
        out.errors << t;
        out.order << "error";
    });
    QObject::connect(s, &GrepWorkerSignals::grep_done,
                     [&](int r, int g, const QVariant& parent, const QString& word) {
                         out.done.push_back({r, g, parent, word});
                         out.order << "grep_done";
                     });
    w.run();
    return out;
}

// Inserts a FileList row directly and returns its FileID. With `content` left as nullopt the
// content column is NULL, so the worker has no stored text and must read the file itself. The
// filename is the last path segment, and the extension defaults to the lower-cased text after the
// last dot, e.g. "ABC/blob.bin" gives "bin".
long long add_file(const QString& path, const QString& codeset,
                   const std::optional<QByteArray>& content = std::nullopt,
                   const QString& extension = QString())
{
    auto conn = get_conn();
    SQLite::Statement ins(*conn,
        "INSERT INTO FileList (fullpath, filename, extension, modified_at, filesize, content, "
        "codeset, created_at) VALUES (?, ?, ?, '2024-01-01 00:00:00', 0, ?, ?, '2024-01-01 00:00:00')");
    bind_text(ins, 1, path);
    bind_text(ins, 2, path.section(QLatin1Char('/'), -1));
    // Only a null QString takes the default; an empty but non-null extension is stored as given.
    bind_text(ins, 3, extension.isNull() ? path.section(QLatin1Char('.'), -1).toLower() : extension);
    // With no value, SQLiteCpp's bind() binds NULL, which is how a row without stored text is
    // made.
    if (content)
        bind_utf8(ins, 4, *content);
    else
        ins.bind(4);
    bind_text(ins, 5, codeset);
    ins.exec();
    return conn->getLastInsertRowid();
}

// Mirrors one GrepResult row. `parent` is empty when parent_grep_id is NULL, as it is for root
// generations.
struct Hit {
    long long file_id, root_id, grep_id;
    std::optional<long long> parent;
    QString word, fullpath, filename, extension, charset, line_no, content, created_at;
};

// `where` is pasted into the SQL as is, so callers pass literal conditions; the default "1"
// selects every row. Ordering by ID gives insertion order, which the expected lists follow.
std::vector<Hit> hits(const char* where = "1")
{
    std::vector<Hit> out;
    auto conn = get_conn();
    SQLite::Statement q(*conn, std::string("SELECT FileID, root_id, grep_id, parent_grep_id, grep_word, "
                                           "fullpath, filename, extension, charset, line_no, content, "
                                           "created_at FROM GrepResult WHERE ") + where + " ORDER BY ID");
    while (q.executeStep()) {
        Hit h;
        h.file_id = q.getColumn(0).getInt64();
        h.root_id = q.getColumn(1).getInt64();
        h.grep_id = q.getColumn(2).getInt64();
        if (!q.getColumn(3).isNull())
            h.parent = q.getColumn(3).getInt64();
        // A NULL text column comes back as an empty QString.
        auto text = [&](int i) { return column_text(q.getColumn(i)).value_or(QString()); };
        h.word = text(4);
        h.fullpath = text(5);
        h.filename = text(6);
        h.extension = text(7);
        h.charset = text(8);
        h.line_no = text(9);
        h.content = text(10);
        h.created_at = text(11);
        out.push_back(h);
    }
    return out;
}

// "charset|line_no|content" of each hit, in row order.
QStringList hit_keys(const char* where = "1")
{
    QStringList out;
    for (const Hit& h : hits(where))
        out << h.charset + '|' + h.line_no + '|' + h.content;
    return out;
}

// Uses its own connection from get_conn. As the callers' comments say, it sees only committed
// rows, so counting during a run measures when batches are written.
long long count_hits()
{
    auto conn = get_conn();
    SQLite::Statement q(*conn, "SELECT COUNT(*) FROM GrepResult");
    q.executeStep();
    return q.getColumn(0).getInt64();
}

// The per-line rule, line by line: the reference for LineSearcher.
QStringList reference_lines(const QString& text, const QString& word, bool regex)
{
    // Each span from split_lines is matched on its own, and numbering is the span index plus one.
    // The "n:line" format matches searched_lines, so the two lists compare directly.
    const TextMatcher m(word, regex);
    QStringList out;
    const std::vector<LineSpan> spans = split_lines(text);
    for (size_t i = 0; i < spans.size(); ++i) {
        const QStringView line = QStringView(text).mid(spans[i].start, spans[i].length);
        if (m.matches(line))
            out << QStringLiteral("%1:%2").arg(i + 1).arg(line.toString());
    }
    return out;
}

// LineSearcher runs over the UTF-8 bytes of the whole text and returns each hit's line number and
// line bytes. These are decoded back so they can be compared with reference_lines.
QStringList searched_lines(const QString& text, const QString& word, bool regex)
{
    QStringList out;
    for (const LineHit& h : LineSearcher(word, regex).search(text.toUtf8()))
        out << QStringLiteral("%1:%2").arg(h.line_no).arg(QString::fromUtf8(h.line));
    return out;
}

}  // namespace

// Every test expects root and grep ids to start at 1 and the hit table to start empty. So each
// test gets a new ScopedWorkDir and init_db before it runs, and the directory is dropped
// afterwards.
class TestGrepWorker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { work_ = std::make_unique<ScopedWorkDir>(); init_db(); }
    void cleanup() { work_.reset(); }

    void lowercase_assumptions();
    void line_search_data();
    void line_search();
    void line_search_matches_per_line_rule();

    void empty_filelist();
    void generation_numbers();
    void narrowing_searches_only_hit_files();
    void hit_kinds_and_columns();
    void office_hits();
    void paths_only();
    void big_file_in_one_batch();
    void hit_text_cut_to_the_cap();
    void batches_of_500_data();
    void batches_of_500();
    void cancel_after_ten_files();
    void office_hits_in_batches_of_500();
    void office_hits_with_huge_cells();
    void cancel_inside_an_office_file();
    void read_failures();
    void stored_text_use();
    void bad_pattern_finds_only_bytes();
    void database_failure();

private:
    std::unique_ptr<ScopedWorkDir> work_;
};

// The whole-text search relies on two facts of the lower-case mapping: only
// U+0130 and U+212A turn into ASCII letters, and no character gets shorter.
void TestGrepWorker::lowercase_assumptions()
{
    QStringList to_ascii;
    for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        const QString s = QString::fromUcs4(&cp, 1);
        const QString low = s.toLower();
        QVERIFY2(low.size() >= s.size(), qPrintable(QString::number(cp, 16)));
        for (QChar c : low) {
            if (c.unicode() < 0x80) {
                to_ascii << QString::number(cp, 16);
                break;
            }
        }
    }
    QCOMPARE(to_ascii, (QStringList{"130", "212a"}));
}

// Each row is checked against both LineSearcher and the per-line reference. Expected entries are
// "line number:line text" with the break characters removed.
void TestGrepWorker::line_search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("regex");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("CR only") << "foo\rbar\rFOO\r" << "foo" << false << QStringList{"1:foo", "3:FOO"};
    QTest::newRow("FF splits a line") << "a foo\x0c" "b foo\r\n\r\nfoo" << "foo" << false
                                      << QStringList{"1:a foo", "2:b foo", "4:foo"};
    // Each of 0x1C, 0x1D, 0x1E, U+0085, U+2028, U+2029 and VT ends a line, so eight one-letter
    // lines all match "X".
    QTest::newRow("rare breaks") << QString::fromUtf8("x\x1c" "x\x1dx\x1ex\u0085x\u2028x\u2029x\x0bx")
                                 << "X" << false
                                 << QStringList{"1:x", "2:x", "3:x", "4:x", "5:x", "6:x", "7:x", "8:x"};
    QTest::newRow("tabs and spaces kept") << "\t  foo  \n" << "FOO" << false << QStringList{"1:\t  foo  "};
    // Case-insensitive matching also covers non-ASCII letters, so "ä" finds "Ä".
    QTest::newRow("umlaut both ways") << QString::fromUtf8("Ä\nä\nA") << QString::fromUtf8("ä") << false
                                      << QStringList{QString::fromUtf8("1:Ä"), QString::fromUtf8("2:ä")};
    // Lower-casing never expands ß to "ss", so only the upper-case spelling matches.
    QTest::newRow("sharp s is no SS") << QString::fromUtf8("straße\nSTRASSE") << "strasse" << false
                                      << QStringList{"2:STRASSE"};
    QTest::newRow("Kelvin sign lowers to k") << QString::fromUtf8("日本 \u212Aelvin\nkelvin")
                                             << "KELVIN" << false
                                             << QStringList{QString::fromUtf8("1:日本 \u212Aelvin"), "2:kelvin"};
    // U+0130 lowers to a form holding ASCII i, the other exception, so a plain "i" finds it.
    QTest::newRow("dotted capital I") << QString::fromUtf8("\u0130\nx") << "i" << false
                                      << QStringList{QString::fromUtf8("1:\u0130")};
    // Every line is matched alone, so a needle that spans a break can never hit.
    QTest::newRow("needle with a break") << "a\nb" << "a\nb" << false << QStringList{};
    QTest::newRow("Japanese needle") << QString::fromUtf8("日本語\n英語\n日本") << QString::fromUtf8("日本")
                                     << false << QStringList{QString::fromUtf8("1:日本語"), QString::fromUtf8("3:日本")};
    // In a pattern, ^ anchors at each line's start, so "xfoo" misses.
    QTest::newRow("pattern anchors per line") << "foo\nxfoo\nfoo x" << "^foo" << true
                                              << QStringList{"1:foo", "3:foo x"};
    // Patterns are not case-folded: "ABC" fails "a.c".
    QTest::newRow("pattern is case-sensitive") << "abc\naXc\nABC" << "a.c" << true
                                               << QStringList{"1:abc", "2:aXc"};
    // \w includes Han characters here.
    QTest::newRow("pattern knows Japanese words") << QString::fromUtf8("漢字\n!!") << "^\\w+$" << true
                                                  << QStringList{QString::fromUtf8("1:漢字")};
    // Only the empty middle line satisfies ^$.
    QTest::newRow("empty line matches an empty pattern") << "a\n\nb" << "^$" << true << QStringList{"2:"};
    // An invalid pattern yields no lines rather than an error.
    QTest::newRow("bad pattern") << "[" << "[" << true << QStringList{};
}

void TestGrepWorker::line_search()
{
    QFETCH(QString, text);
    QFETCH(QString, word);
    QFETCH(bool, regex);
    QFETCH(QStringList, expected);
    QCOMPARE(searched_lines(text, word, regex), expected);
    QCOMPARE(reference_lines(text, word, regex), expected);
}

// Random texts over an alphabet of case pairs, special lower-case forms and
// every line break: the whole-text search gives the per-line rule's lines.
void TestGrepWorker::line_search_matches_per_line_rule()
{
    const QStringList alphabet = {"a", "A", "b", "B", "k", "K", "i", "I", " ", "\t", QString::fromUtf8("\u212A"),
                                  QString::fromUtf8("\u0130"), QString::fromUtf8("ß"),
                                  QString::fromUtf8("Ä"), QString::fromUtf8("ä"), QString::fromUtf8("日"),
                                  "\n", "\r", "\r\n", "\x0b", "\x0c", "\x1c", "\x1d", "\x1e",
                                  QString::fromUtf8("\u0085"), QString::fromUtf8("\u2028"),
                                  QString::fromUtf8("\u2029"), QString::fromUtf8("Å")};
    // Plain words mix case pairs, special lower-case forms, a Han character and an inner space.
    const QStringList plain = {"a", "ab", "AB", "k", "i", "ki", QString::fromUtf8("ä"), QString::fromUtf8("äb"),
                               QString::fromUtf8("日a"), QString::fromUtf8("\u212A"), "b b", "ss"};
    // Patterns whose meaning touches line ends, Unicode classes and case.
    const QStringList patterns = {"^a", "b$", "a.b", "^$", "[ab]{2}", "\\bk", "(?i)k", "\\s", "\\w\\W",
                                  ".$", "(?<=a)b", "\\p{Han}", "[^a]", "\\x{212A}", "(?i)\\x{212A}",
                                  "\\R", "\\X\\z", "a|^b", "(?i)\u00e4",
                                  // a byte every match holds: searched for over the whole text
                                  "ab", "K\\b", "\\x{85}", "\\x{2028}", "Åb?", "\\bb+a", "日",
                                  "a\\s*b$", "[^k]A"};
    std::mt19937 rng(12345);
    for (int round = 0; round < 400; ++round) {
        QString text;
        const int len = static_cast<int>(rng() % 80);
        for (int i = 0; i < len; ++i)
            text += alphabet[static_cast<qsizetype>(rng() % alphabet.size())];
        for (const QString& w : plain)
            QCOMPARE(searched_lines(text, w, false), reference_lines(text, w, false));
        for (const QString& w : patterns)
            QCOMPARE(searched_lines(text, w, true), reference_lines(text, w, true));
    }
}

// With no files there is no progress, yet grep_done and finished still come in that order. Both
// runs get root 1, because a generation that stores no hit leaves nothing to count from.
void TestGrepWorker::empty_filelist()
{
    for (int run = 0; run < 2; ++run) {
        const GrepOutcome out = run_grep(params("x"));
        QVERIFY(out.progress.isEmpty());
        QCOMPARE(out.order, (QStringList{"grep_done", "finished"}));
        QCOMPARE(out.done[0].root_id, 1);
        QCOMPARE(out.done[0].grep_id, 1);
        QVERIFY(!out.done[0].parent.isValid());
        QCOMPARE(out.done[0].word, QStringLiteral("x"));
        QCOMPARE(out.finished[0], QStringLiteral("Grep完了: 0 件ヒット (#1)"));
    }
}

// Each root search stores one hit, so roots 1 to 4 follow one another. Narrowing under root 4 from
// generation 1, then 2, then 1 again gives grep ids 2, 3 and 4. Each label ends in the grep id
// minus one, e.g. grep 3 is shown as "#4.2".
void TestGrepWorker::generation_numbers()
{
    add_file(work_->file("a.txt"), "utf-8-sig", QByteArray("foo\n"));
    for (int root = 1; root <= 4; ++root) {
        const GrepOutcome out = run_grep(params("foo"));
        QCOMPARE(out.done[0].root_id, root);
        QCOMPARE(out.finished[0], QStringLiteral("Grep完了: 1 件ヒット (#%1)").arg(root));
    }
    const struct {
        long long from;
        int grep_id;
        const char* label;
    } chain[] = {{1, 2, "#4.1"}, {2, 3, "#4.2"}, {1, 4, "#4.3"}};
    for (const auto& step : chain) {
        const GrepOutcome out = run_grep(narrow("foo", 4, step.from));
        // There is only one file, so exactly one progress comes before grep_done.
        QCOMPARE(out.order, (QStringList{"progress", "grep_done", "finished"}));
        QCOMPARE(out.done[0].root_id, 4);
        QCOMPARE(out.done[0].grep_id, step.grep_id);
        QCOMPARE(out.done[0].parent.toLongLong(), step.from);
        QCOMPARE(out.finished[0], QStringLiteral("Grep完了: 1 件ヒット (%1)").arg(step.label));
    }
    // The stored row of the last narrowing records parent 1, while root-search rows keep a NULL
    // parent.
    const std::vector<Hit> rows = hits("root_id = 4 AND grep_id = 4");
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0].parent, std::optional<long long>(1));
    QVERIFY(!hits("root_id = 2").at(0).parent);

    // A generation without hits leaves no trace: its number comes round again.
    QCOMPARE(run_grep(narrow("nothing", 4, 1)).done[0].grep_id, 5);
    QCOMPARE(run_grep(narrow("nothing", 4, 1)).done[0].grep_id, 5);
}

// Files 0, 2 and 4 each have two lines holding "foo", giving six hits; hits count lines, so "foo
// foo" counts once. Narrowing by "o" visits only those three files. The percent is the truncated
// share done, e.g. 2*100/3 = 66, and the hit count runs 2, 4, 6.
void TestGrepWorker::narrowing_searches_only_hit_files()
{
    for (int i = 0; i < 5; ++i)
        add_file(work_->file(QStringLiteral("f%1.txt").arg(i)), "utf-8-sig",
                 QByteArray(i % 2 == 0 ? "foo foo\nfoo\n" : "bar\n"));
    QCOMPARE(run_grep(params("foo")).finished[0], QStringLiteral("Grep完了: 6 件ヒット (#1)"));
    const GrepOutcome out = run_grep(narrow("o", 1, 1));
    QCOMPARE(out.progress, (QStringList{"33|検索中 1/3 ヒット:2", "66|検索中 2/3 ヒット:4",
                                        "100|検索中 3/3 ヒット:6"}));
    QStringList files;
    for (const Hit& h : hits("grep_id = 2"))
        files << h.filename;
    QCOMPARE(files, (QStringList{"f0.txt", "f0.txt", "f2.txt", "f2.txt", "f4.txt", "f4.txt"}));
}

// For the binary file, line_no is the byte offset of each match: "abc" sits at offsets 3 and 8 of
// the eleven bytes. Its content is the bytes in hex, and its charset is shown as "Bin". With
// use_filepath, the "ABC" directory matches case-insensitively, adding a "path" row before each
// file's content rows. That makes three hits per file.
void TestGrepWorker::hit_kinds_and_columns()
{
    const QString bin = work_->file("ABC/blob.bin");
    write_bytes(bin, QByteArray("\x00\x01zabcz\x00" "abc", 11));
    const QString txt = work_->file("ABC/t.txt");
    write_bytes(txt, "head\r\n  xABCx\tend\r\nabc");
    const long long bin_id = add_file(bin, "Binary");
    const long long txt_id = add_file(txt, "utf-8-sig");

    GrepParams p = params("abc");
    p.use_filepath = true;
    const GrepOutcome out = run_grep(p);
    QCOMPARE(out.finished[0], QStringLiteral("Grep完了: 6 件ヒット (#1)"));
    QCOMPARE(out.progress, (QStringList{"50|検索中 1/2 ヒット:3", "100|検索中 2/2 ヒット:6"}));
    QCOMPARE(hit_keys(), (QStringList{"Bin|path|[path match]", "Bin|3|00 01 7a 61 62 63 7a 00 61 62 63",
                                      "Bin|8|00 01 7a 61 62 63 7a 00 61 62 63", "utf-8-sig|path|[path match]",
                                      "utf-8-sig|2|  xABCx\tend", "utf-8-sig|3|abc"}));
    const std::vector<Hit> rows = hits();
    for (const Hit& h : rows) {
        const bool is_bin = h.file_id == bin_id;
        QCOMPARE(h.file_id, is_bin ? bin_id : txt_id);
        QCOMPARE(h.root_id, 1LL);
        QCOMPARE(h.grep_id, 1LL);
        QVERIFY(!h.parent);
        QCOMPARE(h.word, QStringLiteral("abc"));
        QCOMPARE(h.fullpath, is_bin ? bin : txt);
        QCOMPARE(h.filename, is_bin ? QStringLiteral("blob.bin") : QStringLiteral("t.txt"));
        QCOMPARE(h.extension, is_bin ? QStringLiteral("bin") : QStringLiteral("txt"));
        // created_at is set by the worker in date-time form, not copied from FileList's fixed
        // date.
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(h.created_at).hasMatch());
    }

    // A binary file is searched for the pattern's characters literally.
    write_bytes(bin, QByteArray("a.c abc", 7));
    run_grep(params("a.c", true));
    QCOMPARE(hit_keys("root_id = 2"), (QStringList{"Bin|0|61 2e 63 20 61 62 63", "utf-8-sig|3|abc"}));
}

// The real workbook and document are opened only when libzip is built in. The other three rows
// rely on stored text. Stored xlsx text is "cell<TAB>text" lines, and each hit reports the cell
// and its text. A docx hit reports a fixed marker instead of a line. cached.doc holds no match.
void TestGrepWorker::office_hits()
{
    const QString xlsx = work_->file("book.xlsx");
    const QString docx = work_->file("doc.docx");
    QVERIFY(QFile::copy(fixture_path("office/book.xlsx"), xlsx));
    QVERIFY(QFile::copy(fixture_path("office/doc.docx"), docx));
    add_file(xlsx, "xlsx");
    add_file(docx, "docx");
    add_file(work_->file("cached.xlsx"), "xlsx", QByteArray("S:A1\tsay HELLO\nS:B2\tno"));
    add_file(work_->file("cached.docx"), "docx", QByteArray("x\nhello"));
    add_file(work_->file("cached.doc"), "doc", QByteArray("nothing here"));

    run_grep(params("hello"));
    QStringList expected;
#ifdef TRAWLEX_HAVE_LIBZIP
    expected << QString::fromUtf8("xlsx|Sheet1:A1|Hello 世界") << QString::fromUtf8("docx|docx|[docx内に一致]");
#endif
    expected << "xlsx|S:A1|say HELLO" << QString::fromUtf8("docx|docx|[docx内に一致]");
    QCOMPARE(hit_keys(), expected);
}

// With content search off, only paths are tested. The "foo_dir" directory matches "FOO", while
// b.xlsx holds foo only in its text and gives no row.
void TestGrepWorker::paths_only()
{
    const QString a = work_->file("foo_dir/a.txt");
    write_bytes(a, "foo\n");
    add_file(a, "utf-8-sig", QByteArray("foo\n"));
    add_file(work_->file("b.xlsx"), "xlsx", QByteArray("S:A1\tfoo"));
    GrepParams p = params("FOO");
    p.use_filepath = true;
    p.use_content = false;
    run_grep(p);
    QCOMPARE(hit_keys(), (QStringList{"utf-8-sig|path|[path match]"}));
}

void TestGrepWorker::big_file_in_one_batch()
{
    QByteArray big;
    for (int i = 0; i < 1200; ++i)
        big += "match " + QByteArray::number(i) + "\n";
    add_file(work_->file("big.txt"), "utf-8-sig", big);
    add_file(work_->file("small.txt"), "utf-8-sig", QByteArray("match\n"));
    QList<long long> seen;
    const GrepOutcome out = run_grep(params("match"), [&](GrepWorker&, int, const QString&) {
        seen << count_hits();  // another connection sees only committed rows
    });
    QCOMPARE(seen, (QList<long long>{1200, 1200}));
    QCOMPARE(count_hits(), 1201LL);
    QCOMPARE(hits("line_no = '1200'").at(0).content, QStringLiteral("match 1199"));
}

void TestGrepWorker::hit_text_cut_to_the_cap()
{
    // A line longer than a row can hold is stored cut, on a character
    // boundary, instead of failing the run; shorter lines are whole. Both the
    // file read from disk and the stored text.
    const QByteArray long_line = "hit " + QByteArray("日本語テキスト") + " tail";
    const QString on_disk = work_->file("disk.txt");
    write_bytes(on_disk, long_line + "\nshort hit\n");
    // There is no stored text, so this file is read from disk, as the overview comment says.
    add_file(on_disk, "utf-8");
    add_file(work_->file("stored.txt"), "utf-8-sig", long_line + "\n");
    GrepParams p = params("hit");
    // "short hit" is exactly 9 bytes, so it fits the cap and is kept whole.
    p.hit_text_cap = 9;  // "hit 日" and two of the three bytes of 本
    const GrepOutcome out = run_grep(p);
    QVERIFY2(out.errors.isEmpty(), qPrintable(out.errors.join(';')));
    const std::vector<Hit> rows = hits();
    QCOMPARE(rows.size(), size_t{3});
    QCOMPARE(rows[0].content, QStringLiteral("hit 日"));
    QCOMPARE(rows[1].content, QStringLiteral("short hit"));
    QCOMPARE(rows[2].content, QStringLiteral("hit 日"));
}

// Each row covers three files, and `committed` lists what is visible at each of the three progress
// signals. For 499, 1, 1: 499 rows are pending after file 1, so nothing is written. After file 2
// there are 500, so they are written before its progress. The last row is written at the end.
void TestGrepWorker::batches_of_500_data()
{
    QTest::addColumn<QList<int>>("per_file");        // matching lines of each file, in order
    QTest::addColumn<QList<long long>>("committed");  // rows another connection sees at each progress
    QTest::newRow("500 in one file") << QList<int>{500, 1, 1} << QList<long long>{500, 500, 500};
    QTest::newRow("501 in one file") << QList<int>{501, 1, 1} << QList<long long>{501, 501, 501};
    QTest::newRow("500 over two files") << QList<int>{499, 1, 1} << QList<long long>{0, 500, 500};
    QTest::newRow("501 over two files") << QList<int>{499, 2, 1} << QList<long long>{0, 501, 501};
    QTest::newRow("499") << QList<int>{498, 1, 1} << QList<long long>{0, 0, 500};
}

void TestGrepWorker::batches_of_500()
{
    // Pending rows are written as soon as 500 have gathered after a file,
    // before that file's progress, and the rest at the end.
    QFETCH(QList<int>, per_file);
    QFETCH(QList<long long>, committed);
    int total = 0;
    for (int f = 0; f < per_file.size(); ++f) {
        QByteArray text;
        for (int i = 0; i < per_file[f]; ++i)
            text += "match\n";
        add_file(work_->file(QStringLiteral("f%1.txt").arg(f)), "utf-8-sig", text);
        total += per_file[f];
    }
    QList<long long> seen;
    const GrepOutcome out = run_grep(params("match"), [&](GrepWorker&, int, const QString&) {
        seen << count_hits();  // another connection sees only committed rows
    });
    QCOMPARE(seen, committed);
    QCOMPARE(out.finished, QStringList{QStringLiteral("Grep完了: %1 件ヒット (#1)").arg(total)});
    QCOMPARE(count_hits(), static_cast<long long>(total));
}

// cancel() is called from inside the tenth progress, so the eleventh file is never searched. The
// run still sends grep_done and then a cancel text with the hit count. The ten rows found so far
// stay stored.
void TestGrepWorker::cancel_after_ten_files()
{
    for (int i = 0; i < 20; ++i)
        add_file(work_->file(QStringLiteral("f%1.txt").arg(i)), "utf-8-sig", QByteArray("hit\n"));
    const GrepOutcome out = run_grep(params("hit"), [](GrepWorker& w, int, const QString& t) {
        if (t.startsWith(QStringLiteral("検索中 10/")))
            w.cancel();
    });
    QCOMPARE(out.progress.size(), 10);
    // The first ten entries are the progress signals.
    QCOMPARE(out.order.mid(10), (QStringList{"grep_done", "finished"}));
    QCOMPARE(out.done[0].root_id, 1);
    QCOMPARE(out.finished[0], QStringLiteral("キャンセル (ヒット:10)"));
    QCOMPARE(count_hits(), 10LL);
}

namespace {

// The stored cell text of a workbook with the given number of cells, every
// one holding "match".
QByteArray matching_cells(int n)
{
    // Cells are A1 to An, each holding "match " and its number.
    QByteArray text;
    for (int i = 1; i <= n; ++i)
        text += "S:A" + QByteArray::number(i) + "\tmatch " + QByteArray::number(i) + "\n";
    return text;
}

}  // namespace

// Inside the file, 1000 of the 1200 hits are written in two batches of 500. The remaining 200,
// plus the small file's one hit, stay below 500 and wait until the end, so both progress counts
// read 1000. The progress text counts all hits, written or not.
void TestGrepWorker::office_hits_in_batches_of_500()
{
    // An Office file's hits are written with every 500 while the file is
    // searched; the rest waits for the next batch like any hits.
    add_file(work_->file("many.xlsx"), "xlsx", matching_cells(1200));
    add_file(work_->file("small.txt"), "utf-8-sig", QByteArray("match\n"));
    QList<long long> seen;
    const GrepOutcome out = run_grep(params("match"), [&](GrepWorker&, int, const QString&) {
        seen << count_hits();  // another connection sees only committed rows
    });
    QCOMPARE(seen, (QList<long long>{1000, 1000}));
    QCOMPARE(out.progress, (QStringList{"50|検索中 1/2 ヒット:1200", "100|検索中 2/2 ヒット:1201"}));
    QCOMPARE(count_hits(), 1201LL);
    const QStringList keys = hit_keys();
    QCOMPARE(keys.first(), QStringLiteral("xlsx|S:A1|match 1"));
    QCOMPARE(keys.at(1199), QStringLiteral("xlsx|S:A1200|match 1200"));
    QCOMPARE(keys.last(), QStringLiteral("utf-8-sig|1|match"));
}

void TestGrepWorker::office_hits_with_huge_cells()
{
    // Few hits, but 18 MB of cell text: written once 16 MB are pending.
    const QByteArray huge(6 << 20, 'x');
    // Each cell holds 6 MiB of 'x', three cells in all. Every cell matches "x", and each hit row
    // is stored at full size, not cut.
    add_file(work_->file("huge.xlsx"), "xlsx", "S:A1\t" + huge + "\nS:A2\t" + huge + "\nS:A3\t" + huge);
    add_file(work_->file("small.txt"), "utf-8-sig", QByteArray("x\n"));
    QList<long long> seen;
    run_grep(params("x"), [&](GrepWorker&, int, const QString&) { seen << count_hits(); });
    // The three big hits are written during the first file. The small file's hit is pending until
    // the end.
    QCOMPARE(seen, (QList<long long>{3, 3}));
    QCOMPARE(count_hits(), 4LL);
    QCOMPARE(hits("line_no = 'S:A3'").at(0).content.size(), huge.size());
}

// BEGIN IMMEDIATE on a second connection takes the write lock. The side thread sleeps, asks for
// the cancel, and only then rolls back, so the worker sees the cancel once its blocked write goes
// through. 5000 cells make sure the file is still unfinished at that point.
void TestGrepWorker::cancel_inside_an_office_file()
{
    add_file(work_->file("many.xlsx"), "xlsx", matching_cells(5000));
    // Another connection holds the write lock, so the run waits at its first
    // batch, 500 hits into the file, until the cancel has been asked for.
    auto other = get_conn();
    other->exec("BEGIN IMMEDIATE");
    GrepWorker w(params("match"));
    QStringList progress, finished;
    QObject::connect(w.signals.get(), &WorkerSignals::progress,
                     [&](int, const QString& t) { progress << t; });
    QObject::connect(w.signals.get(), &WorkerSignals::finished, [&](const QString& t) { finished << t; });
    std::thread side([&] {
        QThread::msleep(300);
        w.cancel();
        other->exec("ROLLBACK");
    });
    w.run();
    // Join only after run() returns; the lambda uses `w` and `other` by reference.
    side.join();
    // The file is left part way: no progress for it, and at most the batch
    // written before the cancel was seen (all of it unless the run was slow
    // to get there).
    const long long n = count_hits();
    QVERIFY2(n <= 500, qPrintable(QString::number(n)));
    QCOMPARE(finished, QStringList{QStringLiteral("キャンセル (ヒット:%1)").arg(n)});
    QVERIFY(progress.isEmpty());
}

// gone_hit.txt has neither stored text nor a file on disk. odd.txt names an unknown codec, and
// fifo.txt is a named pipe. Each of these reports a read failure in place of the search count, and
// the run goes on, reaching 4/4 with two hits.
void TestGrepWorker::read_failures()
{
    add_file(work_->file("gone_hit.txt"), "utf-8-sig");
    write_bytes(work_->file("odd.txt"), "hit\n");
    add_file(work_->file("odd.txt"), "no-such-codec");
    QVERIFY(mkfifo(QFile::encodeName(work_->file("fifo.txt")).constData(), 0600) == 0);
    add_file(work_->file("fifo.txt"), "utf-8-sig");
    write_bytes(work_->file("ok.txt"), "hit\n");
    add_file(work_->file("ok.txt"), "utf-8-sig");
    GrepParams p = params("hit");
    p.use_filepath = true;
    const GrepOutcome out = run_grep(p);
    QCOMPARE(out.progress, (QStringList{"25|読み込み失敗: gone_hit.txt", "50|読み込み失敗: odd.txt",
                                        "75|読み込み失敗: fifo.txt", "100|検索中 4/4 ヒット:2"}));
    QCOMPARE(hit_keys(), (QStringList{"utf-8-sig|path|[path match]", "utf-8-sig|1|hit"}));
    QCOMPARE(out.finished[0], QStringLiteral("Grep完了: 2 件ヒット (#1)"));
}

// By default, stored text is used even when the file has changed, so "old text" hits. Empty stored
// text is treated like none, so the disk text is searched. A NULL row is read from disk and
// decoded with its codeset. With use_cached off, the second run reads the disk and finds "new
// text".
void TestGrepWorker::stored_text_use()
{
    const QString stale = work_->file("stale.txt");
    write_bytes(stale, "new text\n");
    add_file(stale, "utf-8-sig", QByteArray("old text\n"));
    const QString empty = work_->file("empty.txt");
    write_bytes(empty, "text on disk\n");
    add_file(empty, "utf-8-sig", QByteArray(""));
    const QString sjis = work_->file("sjis.txt");
    write_bytes(sjis, QByteArray("\x83\x65\x83\x4c\x83\x58\x83\x67 text", 13));  // テキスト in cp932
    add_file(sjis, "cp932");

    run_grep(params("text"));
    QCOMPARE(hit_keys(), (QStringList{"utf-8-sig|1|old text", "utf-8-sig|1|text on disk",
                                      QString::fromUtf8("cp932|1|テキスト text")}));
    GrepParams fresh = params("text");
    fresh.use_cached = false;
    run_grep(fresh);
    QCOMPARE(hit_keys("root_id = 2").at(0), QStringLiteral("utf-8-sig|1|new text"));
}

// An invalid pattern gives no text or path hits, even though both file names contain "[", and
// raises no error. The binary file is still matched by the literal bytes, at offset 1.
void TestGrepWorker::bad_pattern_finds_only_bytes()
{
    const QString bin = work_->file("[x].bin");
    write_bytes(bin, QByteArray("\x00[", 2));
    add_file(bin, "Binary");
    add_file(work_->file("[y].txt"), "utf-8-sig", QByteArray("[\n"));
    GrepParams p = params("[", true);
    p.use_filepath = true;
    const GrepOutcome out = run_grep(p);
    QVERIFY(out.errors.isEmpty());
    QCOMPARE(hit_keys(), (QStringList{"Bin|1|00 5b"}));
}

// The database sits in a directory that doesn't exist, so the run emits only error, with no
// grep_done or finished.
void TestGrepWorker::database_failure()
{
    set_db_path(work_->file("missing_dir/x.db"));
    const GrepOutcome out = run_grep(params("x"));
    QCOMPARE(out.order, QStringList{"error"});
    QVERIFY(!out.errors[0].isEmpty());
}

// Runs the tests without a GUI. The moc include is needed because the Q_OBJECT class is declared
// in this .cpp file.
QTEST_GUILESS_MAIN(TestGrepWorker)
#include "test_grep_worker.moc"
