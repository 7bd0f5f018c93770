// Pattern greps through the trigram index: over a varied tree, every pattern
// gives with the index exactly the rows and signals it gives without it; the
// index narrows the texts where the pattern's literals decide, block by block
// for matches within a line and file by file for matches that may hold a
// line feed (a Word document's stored text is searched as one text), and is
// left alone where they cannot decide.

#include <cstdlib>
#include <cstring>
#include <functional>

#include <QFile>
#include <QtTest>
#include <SQLiteCpp/SQLiteCpp.h>

#ifdef TRAWLEX_HAVE_LIBZIP
#include <zip.h>
#endif

#include "engine/jobs/filelist_worker.h"
#include "engine/jobs/grep_worker.h"
#include "engine/jobs/trigram_index.h"
#include "engine/store/db.h"
#include "recorded_grep.h"
#include "test_support.h"

namespace {

QStringList build(const QStringList& folders)
{
    FileListParams p;
    p.folders = folders;
    p.text_only = false;
    p.import_text = true;
    p.import_office_text = true;
    p.import_size_limit_checked = true;
    p.import_size_limit_kb = 1024;  // big.txt below stays unimported
    QStringList errors;
    FileListWorker w(p);
    QObject::connect(w.signals.get(), &WorkerSignals::error, [&](const QString& t) { errors << t; });
    w.run();
    return errors;
}

#ifdef TRAWLEX_HAVE_LIBZIP
// A Word document of the given paragraphs.
void write_docx(const QString& path, const QStringList& paragraphs)
{
    QByteArray body;
    for (const QString& p : paragraphs)
        body += "<w:p><w:r><w:t>" + p.toUtf8() + "</w:t></w:r></w:p>";
    const QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                           "<w:body>" + body + "</w:body></w:document>";
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    QVERIFY(z);
    void* copy = std::malloc(static_cast<size_t>(doc.size()));  // freed by libzip
    QVERIFY(copy);
    std::memcpy(copy, doc.constData(), static_cast<size_t>(doc.size()));
    zip_source_t* src = zip_source_buffer(z, copy, static_cast<zip_uint64_t>(doc.size()), 1);
    QVERIFY(src);
    QVERIFY(zip_file_add(z, "word/document.xml", src, ZIP_FL_OVERWRITE) >= 0);
    QCOMPARE(zip_close(z), 0);
}
#endif

// A tree of many kinds of text.
void make_tree(const QString& root)
{
    // "日本語のテスト文書です。\nトラウレックスで検索\n" in three Japanese encodings.
    const QByteArray sjis = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x58\x83\x67\x95\xb6\x8f\x91\x82\xc5\x82\xb7"
                            "\x81\x42\x0a\x83\x67\x83\x89\x83\x45\x83\x8c\x83\x62\x83\x4e\x83\x58\x82\xc5\x8c\x9f\x8d\xf5\x0a";
    const QByteArray euc = "\xc6\xfc\xcb\xdc\xb8\xec\xa4\xce\xa5\xc6\xa5\xb9\xa5\xc8\xca\xb8\xbd\xf1\xa4\xc7\xa4\xb9\xa1\xa3"
                           "\x0a\xa5\xc8\xa5\xe9\xa5\xa6\xa5\xec\xa5\xc3\xa5\xaf\xa5\xb9\xa4\xc7\xb8\xa1\xba\xf7\x0a";
    const QByteArray jis = "\x1b\x24\x42\x46\x7c\x4b\x5c\x38\x6c\x24\x4e\x25\x46\x25\x39\x25\x48\x4a\x38\x3d\x71\x24\x47"
                           "\x24\x39\x21\x23\x1b\x28\x42\x0a\x1b\x24\x42\x25\x48\x25\x69\x25\x26\x25\x6c\x25\x43\x25\x2f"
                           "\x25\x39\x24\x47\x38\x21\x3a\x77\x1b\x28\x42\x0a";
    write_bytes(root + "/ja/sjis.txt", sjis.repeated(20));
    write_bytes(root + "/ja/euc.txt", euc.repeated(20));
    write_bytes(root + "/ja/jis.txt", jis.repeated(20));
    write_bytes(root + "/ja/utf8_bom.txt",
                "\xEF\xBB\xBF" + QString::fromUtf8("日本語のテスト\r\n全角ＡＢＣ検索\r\n").toUtf8().repeated(10));
    write_bytes(root + "/src/mutex.h",
                "#include <pthread.h>\nint pthread_mutex_timedlock(pthread_mutex_t *m);\n"
                "#define PTHREAD_MUTEX_TIMEDLOCK 1\nstatic int Include_Guard;\n");
    write_bytes(root + "/src/other.c", "#include \"mutex.h\"\nint main(void) { return pthread_mutex_lock(0); }\n");
    write_bytes(root + "/src/breaks.txt",
                "alpha line\r\nbravo line\rcharlie\x0b" "delta\x0c" "echo\xC2\x85" "foxtrot\xE2\x80\xA8golf\xE2\x80\xA9hotel\n"
                "india\x1cjuliet\x1dkilo\x1elima\r\n\r\njuliet alpha\n");
    write_bytes(root + "/src/casing.txt",
                QString::fromUtf8("İstanbul and ISTANBUL\n\u212A kelvin KELVIN\nStraße STRASSE ẞ\n"
                                  "ΣΊΣΥΦΟΣ σίσυφος\nǅemal ǆ\n").toUtf8());
    // Several blocks, a word on lines far apart and near the block ends.
    QByteArray many;
    for (int i = 0; many.size() < 300 * 1024; ++i)
        many += "line " + QByteArray::number(i) + (i % 997 == 0 ? " rareword_in_blocks here\n" : " filler text\n");
    many += "last line with boundaryword\n";
    write_bytes(root + "/src/many_blocks.log", many);
    write_bytes(root + "/src/far_apart.txt",
                "first_far_word\n" + QByteArray("spacer line\n").repeated(15000) + "second_far_word\n");
    // One long line (no line feed) holding a word far in.
    write_bytes(root + "/src/long_line.min.js",
                QByteArray(200 * 1024, 'x') + " longlineword " + QByteArray(70 * 1024, 'y'));
    // Binary and over the import limit: searched as before, never from the index.
    write_bytes(root + "/bin/blob.bin",
                QByteArray("\x00\x01pthread_mutex_timedlock\x00rareword_in_blocks\x00", 44) + QByteArray(5000, '\0'));
    write_bytes(root + "/big/big.txt", QByteArray(1100 * 1024, 'z') + "\nbigfileword pthread_mutex_timedlock\n");
    write_bytes(root + "/empty.txt", QByteArray());
    write_bytes(root + "/tiny.txt", "ab");
    write_bytes(root + "/include_in_path/readme.txt", "nothing here\n");
    QVERIFY(QDir().mkpath(root + "/office"));
    for (const char* f : {"book.xlsx", "doc.docx", "book.xls", "doc.doc"})
        QVERIFY(QFile::copy(fixture_path(QStringLiteral("office/%1").arg(QLatin1String(f))),
                            root + "/office/" + QLatin1String(f)));
#ifdef TRAWLEX_HAVE_LIBZIP
    // A stored text of several blocks, searched as one text.
    QStringList paragraphs{QStringLiteral("docx_start_word opens")};
    for (int i = 0; i < 6000; ++i)
        paragraphs << QStringLiteral("paragraph %1 of filler").arg(i);
    paragraphs << QStringLiteral("docx_end_word closes");
    write_docx(root + "/office/long.docx", paragraphs);
#endif
}

GrepParams params(const QString& pattern, bool filepath)
{
    GrepParams p;
    p.grep_str = pattern;
    p.use_regex = true;
    p.target_mode = QStringLiteral("filelist");
    p.use_cached = true;
    p.use_filepath = filepath;
    p.use_content = true;
    return p;
}

std::optional<trigram::Candidates> candidates(const QString& pattern)
{
    auto conn = get_conn();
    return trigram::pattern_candidates(*conn, pattern);
}

qint64 file_id(const QString& name)
{
    auto conn = get_conn();
    SQLite::Statement q(*conn, "SELECT FileID FROM FileList WHERE filename = ?");
    q.bind(1, name.toStdString());
    return q.executeStep() ? q.getColumn(0).getInt64() : -1;
}

}  // namespace

class TestTrigramPatterns : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        work_ = std::make_unique<ScopedWorkDir>();
        init_db();
        make_tree(work_->file("t"));
        if (QTest::currentTestFailed())
            return;
        const QStringList errors = build({work_->file("t")});
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(';')));
    }
    void cleanup() { work_.reset(); }

    void same_results_with_and_without_index();
    void index_decides_where_it_can();

private:
    std::unique_ptr<ScopedWorkDir> work_;
};

void TestTrigramPatterns::same_results_with_and_without_index()
{
    // The same database without its index.
    const QString with = get_db_path();
    const QString without = work_->file("noindex.db");
    checkpoint_wal(with);
    QVERIFY(QFile::copy(with, without));
    set_db_path(without);
    get_conn()->exec("DELETE FROM TrigramIndex");
    set_db_path(with);

    const QStringList patterns = {
        // identifiers, sequences, alternations, repeats
        R"(pthread_mutex_\w+lock)", R"(PTHREAD_MUTEX_\w+)", R"(pthread_mutex_(timed)?lock)", R"(pthread_(mutex|cond)_t\b)",
        R"(#include\s+<\w+\.h>)", "include|absent_xyz", R"(Include_\w+)", R"(\bstatic\b.*Guard)",
        R"(\Qpthread_mutex_t *\E)", R"(mutex\.h)", "(?=pthread)pthread_mutex_t", R"((?<=int )pthread_\w+)",
        "absent_word_xyz|another_absent", "(abc)?int main", "ma{0}in", "mai*n", R"(\x70thread_mutex)",
        // blocks, long lines, files over the limit, binary files
        R"(rareword_in_blocks\s+here)", "boundaryword$", R"(^line \d+ rareword)", R"(line 1234\d filler)",
        "first_far_word.*second_far_word", R"(first_far_word[\s\S]*second_far_word)", "second_far_word",
        "longlineword", R"(x{3} longline\w+ y+)", "bigfileword", "filler text",
        // every line break kind
        "alpha|bravo", "^juliet", "charlie.delta", R"(charlie\x0bdelta)", "foxtrot.golf", R"(golf\x{2029}hotel)",
        R"(echo\x{85}foxtrot)", R"(india\x1cjuliet)", "kilo.lima", "^lima$", R"(alpha line\r?$)",
        // case: none folds, the index folds
        "İstanbul", "i̇stanbul", R"(\x{130}stanbul)", "ISTANBUL|kelvin", "\u212A kelvin", "Straße", "ẞ", "STRASSE",
        "ΣΊΣΥΦΟΣ", "σίσυφος", "ǅemal", "ǆemal",
        // Japanese in several encodings
        "日本語の(テスト|試験)", "トラウレックス", R"([ぁ-ん]+検索)", "全角ＡＢＣ", R"(\p{Han}{3})", "テスト文書です。$",
        // Office texts
        "Hello|世界", R"(First\s+paragraph)", R"(Hello\.\nabc starts)", R"(paragraph[\s\S]*CELLONLY)", R"(CELL\w+)",
        R"(foo\nbar)", R"(tab\there)", R"(世界の\w+)", R"(docx_start_word[\s\S]*docx_end_word)",
        "docx_start_word.*docx_end_word", R"(docx_end_word\s+closes)", R"(filler\s+paragraph)",
        // where the index cannot decide
        "(?i)pthread_MUTEX", "abc(", "a|bcd", R"((in)\1)", "", "x", R"(\d+)", R"(pthread(?#c)_mutex)",
    };
    int checked = 0;
    int root = 0;  // of the last grep on the database with the index
    auto both = [&](const GrepParams& p) {
        set_db_path(with);
        const Run a = run_grep(p);
        set_db_path(without);
        const Run b = run_grep(p);
        set_db_path(with);
        root = a.root;
        const QString what = QStringLiteral("'%1' path=%2 mode=%3").arg(p.grep_str).arg(p.use_filepath).arg(p.target_mode);
        QVERIFY2(a.signals == b.signals, qPrintable(what + "\n" + a.signals.join('\n') + "\n--\n" + b.signals.join('\n')));
        QVERIFY2(a.rows == b.rows, qPrintable(what + "\n" + a.rows.join('\n') + "\n--\n" + b.rows.join('\n')));
        ++checked;
    };
    for (const QString& pattern : patterns) {
        for (bool filepath : {false, true}) {
            both(params(pattern, filepath));
            if (QTest::currentTestFailed())
                return;
        }
        // A pattern narrowing of the generation just made.
        GrepParams n = params(QStringLiteral(R"(mutex\w*|日本語|\.docx$)"), true);
        n.target_mode = QStringLiteral("narrow");
        n.target_root_id = root;
        n.target_grep_id = 1;
        both(n);
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(checked, static_cast<int>(patterns.size()) * 3);
}

void TestTrigramPatterns::index_decides_where_it_can()
{
    // A rare identifier: the files holding both its literals.
    const auto rare = candidates(QStringLiteral(R"(pthread_mutex_\w+lock)"));
    QVERIFY(rare.has_value());
    QVERIFY(rare->indexed.size() > 10);
    QCOMPARE(rare->candidates, (std::unordered_set<qint64>{file_id("mutex.h"), file_id("other.c")}));
    const auto alt = candidates(QStringLiteral("trawl|PTHREAD_MUTEX_TIMEDLOCK"));
    QVERIFY(alt.has_value());
    QCOMPARE(alt->candidates, (std::unordered_set<qint64>{file_id("mutex.h")}));

    // Case-sensitive literals looked up folded: the Japanese files in every
    // encoding, and İ (whose lower-case form is longer) left out of the
    // lookup rather than refused.
    const auto ja = candidates(QStringLiteral("トラウ(レ|ラ)ックス"));
    QVERIFY(ja.has_value());
    std::unordered_set<qint64> hit_files;
    for (const QString& row : run_grep(params(QStringLiteral("トラウ(レ|ラ)ックス"), false)).rows)
        hit_files.insert(row.section(QLatin1Char('|'), 1, 1).toLongLong());
    QVERIFY(hit_files.count(file_id("sjis.txt")) && hit_files.count(file_id("euc.txt")));
    QCOMPARE(ja->candidates, hit_files);
    const auto istanbul = candidates(QStringLiteral("İstanbul"));
    QVERIFY(istanbul.has_value());
    QCOMPARE(istanbul->candidates, (std::unordered_set<qint64>{file_id("casing.txt")}));

    // Two words on lines far apart: no block holds both, so a match within a
    // line cannot be there; a match that may hold line feeds can.
    const auto in_line = candidates(QStringLiteral("first_far_word.*second_far_word"));
    QVERIFY(in_line.has_value());
    QVERIFY(in_line->candidates.empty());
    const auto across = candidates(QStringLiteral(R"(first_far_word[\s\S]*second_far_word)"));
    QVERIFY(across.has_value());
    QCOMPARE(across->candidates, (std::unordered_set<qint64>{file_id("far_apart.txt")}));
#ifdef TRAWLEX_HAVE_LIBZIP
    // So a Word document, searched as one text, stays a candidate.
    const auto docx = candidates(QStringLiteral(R"(docx_start_word[\s\S]*docx_end_word)"));
    QVERIFY(docx.has_value());
    QCOMPARE(docx->candidates, (std::unordered_set<qint64>{file_id("long.docx")}));
    QCOMPARE(run_grep(params(QStringLiteral(R"(docx_start_word[\s\S]*docx_end_word)"), false)).rows.size(), qsizetype(1));
#endif

    // Where the literals cannot decide: a full scan.
    for (const char* pattern : {"(?i)pthread_mutex", "abc(", "a|bcd", "x", "", "mai*n", "(?=pthread)", "pthread(?#c)_mutex"})
        QVERIFY2(!candidates(QString::fromUtf8(pattern)).has_value(), pattern);
    // Literals in most of the text: as good as a full scan.
    QVERIFY(!candidates(QStringLiteral("filler|spacer")).has_value());

    // A damaged posting list: a full scan, never a wrong answer.
    {
        auto conn = get_conn();
        SQLite::Statement q(*conn, "UPDATE TrigramPosting SET blocks = x'ff' WHERE trigram = ?");
        q.bind(1, static_cast<int64_t>((quint32{'p'} << 16) | (quint32{'t'} << 8) | 'h'));
        QCOMPARE(q.exec(), 1);
    }
    QVERIFY(!candidates(QStringLiteral(R"(pthread_mutex_\w+lock)")).has_value());
    QVERIFY(candidates(QStringLiteral("トラウレックス")).has_value());
    // A block table whose FileIDs overflow: no index, and no overflow.
    get_conn()->exec("UPDATE TrigramIndex SET blocks = x'ffffffffffffffffff010000'");
    QVERIFY(!candidates(QStringLiteral("トラウレックス")).has_value());
}

QTEST_GUILESS_MAIN(TestTrigramPatterns)
#include "test_trigram_patterns.moc"
