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
#include "engine/index/trigram_index.h"
#include "engine/store/db.h"
#include "index_fixtures.h"
#include "test_support.h"

using namespace trawlex;
using namespace trawlex::testing;

namespace {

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

// The shared varied tree, with a pair of words far apart and a Word
// document of several blocks.
void make_tree(const QString& root)
{
    write_varied_tree(root);
    write_bytes(root + "/src/far_apart.txt",
                "first_far_word\n" + QByteArray("spacer line\n").repeated(15000) + "second_far_word\n");
    // Ⱥ lower-cases to more bytes, like İ: a literal around it is cut into
    // pieces too short for a trigram.
    write_bytes(root + "/src/widening.txt", QString::fromUtf8("only xȺy here\n").toUtf8());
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
    return cached_grep(pattern, true, filepath);
}

std::unordered_set<qint64> as_set(const std::vector<qint64>& ids)
{
    return {ids.begin(), ids.end()};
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
        const QStringList errors = build_filelist({work_->file("t")}).errors;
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
    QVERIFY(copy_without_index(without));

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
        // alternations with a branch that gives no trigram: the files of
        // that branch alone must still be searched
        "pthread_mutex_t|İs", "xȺy|PTHREAD_MUTEX", "İst|xȺy", R"(mutex\.h|(İs|xȺ)\w)",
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
        const auto [a, b, what] = run_on_both(p, with, without);
        root = a.root;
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
    QVERIFY(rare->indexed().size() > 10);
    QCOMPARE(as_set(rare->candidates()), (std::unordered_set<qint64>{file_id("mutex.h"), file_id("other.c")}));
    const auto alt = candidates(QStringLiteral("trawl|PTHREAD_MUTEX_TIMEDLOCK"));
    QVERIFY(alt.has_value());
    QCOMPARE(as_set(alt->candidates()), (std::unordered_set<qint64>{file_id("mutex.h")}));

    // Case-sensitive literals looked up folded: the Japanese files in every
    // encoding, and İ (whose lower-case form is longer) left out of the
    // lookup rather than refused.
    const auto ja = candidates(QStringLiteral("トラウ(レ|ラ)ックス"));
    QVERIFY(ja.has_value());
    std::unordered_set<qint64> hit_files;
    for (const QString& row : run_grep(params(QStringLiteral("トラウ(レ|ラ)ックス"), false)).rows)
        hit_files.insert(row.section(QLatin1Char('|'), 1, 1).toLongLong());
    QVERIFY(hit_files.count(file_id("sjis.txt")) && hit_files.count(file_id("euc.txt")));
    QCOMPARE(as_set(ja->candidates()), hit_files);
    const auto istanbul = candidates(QStringLiteral("İstanbul"));
    QVERIFY(istanbul.has_value());
    QCOMPARE(as_set(istanbul->candidates()), (std::unordered_set<qint64>{file_id("casing.txt")}));

    // Two words on lines far apart: no block holds both, so a match within a
    // line cannot be there; a match that may hold line feeds can.
    const auto in_line = candidates(QStringLiteral("first_far_word.*second_far_word"));
    QVERIFY(in_line.has_value());
    QVERIFY(in_line->candidates().empty());
    const auto across = candidates(QStringLiteral(R"(first_far_word[\s\S]*second_far_word)"));
    QVERIFY(across.has_value());
    QCOMPARE(as_set(across->candidates()), (std::unordered_set<qint64>{file_id("far_apart.txt")}));
#ifdef TRAWLEX_HAVE_LIBZIP
    // So a Word document, searched as one text, stays a candidate.
    const auto docx = candidates(QStringLiteral(R"(docx_start_word[\s\S]*docx_end_word)"));
    QVERIFY(docx.has_value());
    QCOMPARE(as_set(docx->candidates()), (std::unordered_set<qint64>{file_id("long.docx")}));
    QCOMPARE(run_grep(params(QStringLiteral(R"(docx_start_word[\s\S]*docx_end_word)"), false)).rows.size(), qsizetype(1));
#endif

    // Where the literals cannot decide: a full scan.
    for (const char* pattern : {"(?i)pthread_mutex", "abc(", "a|bcd", "x", "", "mai*n", "(?=pthread)", "pthread(?#c)_mutex",
                                "pthread_mutex_t|İs"})
        QVERIFY2(!candidates(QString::fromUtf8(pattern)).has_value(), pattern);
    // Literals in most of the text: as good as a full scan.
    QVERIFY(!candidates(QStringLiteral("filler|spacer")).has_value());

    // Damaged posting lists, as a bad disk would leave them (unseen by the
    // trigger that drops the index when a program edits them): a full scan,
    // never a wrong answer.
    {
        auto conn = get_conn();
        conn->exec("DROP TRIGGER TrigramPosting_edited_drops_index");
        SQLite::Statement q(*conn, "UPDATE TrigramPosting SET blocks = ?2 WHERE trigram = ?1");
        const auto trigram = [](const char* t) {
            return static_cast<int64_t>((quint32{uchar(t[0])} << 16) | (quint32{uchar(t[1])} << 8) | uchar(t[2]));
        };
        q.bind(1, trigram("pth"));
        q.bind(2, "\xff", 1);
        QCOMPARE(q.exec(), 1);
        q.reset();
        q.bind(1, trigram("fil"));
        q.bind(2);  // null, not a list
        QCOMPARE(q.exec(), 1);
    }
    QVERIFY(!candidates(QStringLiteral(R"(pthread_mutex_\w+lock)")).has_value());
    QVERIFY(!candidates(QStringLiteral("filler")).has_value());
    QVERIFY(candidates(QStringLiteral("トラウレックス")).has_value());
    // A block table whose FileIDs overflow: no index, and no overflow.
    get_conn()->exec("UPDATE TrigramIndex SET blocks = x'ffffffffffffffffff010000'");
    QVERIFY(!candidates(QStringLiteral("トラウレックス")).has_value());
}

QTEST_GUILESS_MAIN(TestTrigramPatterns)
#include "test_trigram_patterns.moc"
