// The trigram index: greps with it give exactly the rows, signals and texts of
// greps without it, over a varied tree; it is used where it can decide and
// ignored where it cannot; a cancelled build or a FileList rebuilt without it
// never leaves an index that disagrees with the FileList.

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>

#include <QFile>
#include <QRegularExpression>
#include <QtTest>
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "engine/jobs/filelist_worker.h"
#include "engine/jobs/grep_worker.h"
#include "engine/jobs/text_arena.h"
#include "engine/index/trigram_index.h"
#include "engine/store/db.h"
#include "index_fixtures.h"
#include "test_support.h"

using namespace trawlex;
using namespace trawlex::testing;

namespace {

GrepParams params(const QString& word, bool filepath)
{
    return cached_grep(word, false, filepath);
}

std::optional<trigram::Candidates> candidates(const QString& word)
{
    auto conn = get_conn();
    return trigram::plain_candidates(*conn, word);
}

}  // namespace

class TestTrigramIndex : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { work_ = std::make_unique<ScopedWorkDir>(); init_db(); }
    void cleanup() { work_.reset(); }

    void same_results_with_and_without_index();
    void same_results_for_pieces_of_the_stored_texts();
    void index_used_only_where_it_decides();
    void cancelled_or_foreign_build_never_disagrees();
    void file_list_serves_only_its_own_file_list();
    void writer_lists_match_a_plain_inversion();
    void carried_lists_match_a_fresh_index_data();
    void carried_lists_match_a_fresh_index();
    void carried_write_stops_when_another_program_steps_in_data();
    void carried_write_stops_when_another_program_steps_in();
    void skip_is_the_same_for_near_and_far_file_ids();
    void arena_gives_more_than_a_block();

private:
    std::unique_ptr<ScopedWorkDir> work_;
};

void TestTrigramIndex::same_results_with_and_without_index()
{
    write_varied_tree(work_->file("t"));
    const BuildOutcome b = build_filelist({work_->file("t")});
    QVERIFY2(b.errors.isEmpty(), qPrintable(b.errors.join(';')));
    // The same database without its index.
    const QString with = get_db_path();
    const QString without = work_->file("noindex.db");
    QVERIFY(copy_without_index(without));

    const QStringList words = {
        "pthread_mutex_timedlock", "PTHREAD_mutex", "include", "INCLUDE", "rareword_in_blocks", "boundaryword",
        "longlineword", "bigfileword", "filler text", "line 12345", "alpha", "juliet alpha", "golf", "echo",
        "istanbul", "İstanbul", "i̇stanbul", "kelvin", "\u212Aelvin", "straße", "strasse", "ẞ", "σίσυφος",
        "ΣΊΣΥΦΟΣ", "ǆemal", "ǅemal", "日本語", "テスト", "トラウレックス", "ＡＢＣ", "ａｂｃ", "ab", "x", "zz",
        "absent_word_xyz", "word", "Sheet", "xlsx", "include_in", "nothing", "line",
        // In the Office files: cells, a cell of two lines, paragraphs, a header, a table.
        "Hello 世界", "foo", "世界のセル", "HEADERONLY", "abc starts", "CELLONLY", "cell foo"};
    int root = 0;
    // One grep on both databases: the same signals and the same rows.
    auto both = [&](const GrepParams& p) {
        const auto [a, b2, what] = run_on_both(p, with, without);
        QVERIFY2(a.signals == b2.signals, qPrintable(what + "\n" + a.signals.join('\n') + "\n--\n" + b2.signals.join('\n')));
        QVERIFY2(a.rows == b2.rows, qPrintable(what + "\n" + a.rows.join('\n') + "\n--\n" + b2.rows.join('\n')));
    };
    for (const QString& word : words) {
        for (bool filepath : {false, true}) {
            both(params(word, filepath));
            ++root;
            if (QTest::currentTestFailed())
                return;
        }
        // A narrowing of the generation just made.
        GrepParams n = params(QStringLiteral("mutex"), true);
        n.target_mode = QStringLiteral("narrow");
        n.target_root_id = root;
        n.target_grep_id = 1;
        both(n);
        if (QTest::currentTestFailed())
            return;
    }
}

// Words nobody chose: pieces of the stored texts themselves (Office text
// included), cut anywhere, in any letter case, as plain texts and as
// patterns, from a fixed seed.
void TestTrigramIndex::same_results_for_pieces_of_the_stored_texts()
{
    write_varied_tree(work_->file("t"));
    // Letters of several scripts with case, in a text whose blocks the index
    // folds by its own table (no character here changes length when lowered).
    write_bytes(work_->file("t/scripts.txt"),
                "Ελληνικά ΚΕΙΜΕΝΟ Σίσυφος ΆΈΉ άέή\n"
                "Русский ТЕКСТ Привет Мир\n"
                "Ça Déjà ÉTÉ Naïve Œuvre Ÿ\n"
                "ＦＵＬＬ Ｗｉｄｔｈ ｔｅｘｔ\n"
                "ᏣᎳᎩ ꮳꮃꭹ Ⴀႁ ⴀⴁ Ǆemal ǅemal ǆemal\n");
    QVERIFY(build_filelist({work_->file("t")}).errors.isEmpty());
    const QString with = get_db_path();
    const QString without = work_->file("noindex.db");
    QVERIFY(copy_without_index(without));
    QStringList texts;
    {
        auto conn = get_conn();
        SQLite::Statement q(*conn, "SELECT content FROM FileList WHERE length(content) > 0 ORDER BY FileID");
        while (q.executeStep())
            texts << *column_text(q.getColumn(0));
    }
    QVERIFY(texts.size() > 10);

    std::mt19937 rng(20261217);
    const auto below = [&rng](qsizetype n) { return static_cast<qsizetype>(rng() % static_cast<quint32>(n)); };
    static const QRegularExpression line_break(QStringLiteral("[\\n\\r\\x{0b}\\x{0c}\\x{85}\\x{2028}\\x{2029}]"));
    const auto piece = [&]() -> QString {
        const QString& text = texts[below(texts.size())];
        qsizetype at = below(text.size());
        if (at > 0 && text[at].isLowSurrogate())
            --at;
        static const int lengths[] = {1, 2, 3, 3, 4, 5, 7, 10, 16};
        QString p = text.mid(at, lengths[below(std::size(lengths))]).section(line_break, 0, 0);
        if (!p.isEmpty() && p.back().isHighSurrogate())
            p.chop(1);
        switch (below(4)) {
        case 0: p = p.toUpper(); break;
        case 1: p = p.toLower(); break;
        case 2:
            for (QChar& c : p)
                c = below(2) ? c.toUpper() : c.toLower();
            break;
        default: break;
        }
        return p.trimmed();
    };
    int cases = 0;
    while (cases < 150) {
        const QString word = piece();
        if (word.isEmpty())
            continue;
        GrepParams p = params(word, below(3) == 0);
        if (below(5) < 2) {
            p.use_regex = true;
            p.grep_str = QRegularExpression::escape(word);
            QString other = QRegularExpression::escape(piece());
            if (other.isEmpty())
                other = QStringLiteral("x");
            switch (below(5)) {
            case 0: p.grep_str += QStringLiteral("\\w*"); break;
            case 1: p.grep_str += QLatin1Char('|') + other; break;
            case 2: p.grep_str.prepend(QStringLiteral("(?i)")); break;
            case 3: p.grep_str += QStringLiteral(".*") + other; break;
            default: break;
            }
        }
        ++cases;
        const auto [a, b, what] = run_on_both(p, with, without);
        QVERIFY2(a.signals == b.signals, qPrintable(what));
        QVERIFY2(a.rows == b.rows, qPrintable(what + "\n" + a.rows.join('\n') + "\n--\n" + b.rows.join('\n')));
    }
}

void TestTrigramIndex::index_used_only_where_it_decides()
{
    write_varied_tree(work_->file("t"));
    QVERIFY(build_filelist({work_->file("t")}).errors.isEmpty());

    // A rare word: a few candidate files, the others skipped.
    const auto rare = candidates(QStringLiteral("PTHREAD_MUTEX_timedlock"));
    QVERIFY(rare.has_value());
    QVERIFY(rare->indexed().size() > 10);
    QCOMPARE(rare->candidates().size(), size_t{1});  // mutex.h; binary and big.txt hold no stored text
    {
        auto conn = get_conn();
        SQLite::Statement q(*conn, "SELECT length(CAST(content AS BLOB)) FROM FileList WHERE FileID = ?");
        q.bind(1, static_cast<int64_t>(rare->candidates().front()));
        QVERIFY(q.executeStep());
        QCOMPARE(rare->candidate_text_bytes(), q.getColumn(0).getInt64());  // what reading them costs
    }
    // Japanese texts in their several encodings: the candidates are exactly
    // the files a full scan finds it in.
    const auto ja = candidates(QStringLiteral("トラウレックス"));
    QVERIFY(ja.has_value());
    std::unordered_set<qint64> hit_files;
    {
        const Run r = run_grep(params(QStringLiteral("トラウレックス"), false));
        for (const QString& row : r.rows)
            hit_files.insert(row.section(QLatin1Char('|'), 1, 1).toLongLong());
    }
    QVERIFY(hit_files.size() >= 2);
    QVERIFY(std::unordered_set<qint64>(ja->candidates().begin(), ja->candidates().end()) == hit_files);
    const auto absent = candidates(QStringLiteral("absent_word_xyz"));
    QVERIFY(absent.has_value());
    QVERIFY(absent->candidates().empty());

    // Where the index cannot decide: a full scan.
    for (const char* word : {"ab", "İstanbul", "\u212Aelvin", "ẞ", "line"})
        QVERIFY2(!candidates(QString::fromUtf8(word)).has_value(), word);
    QVERIFY(!trigram::needle_trigrams(QStringLiteral("a\nbcd")).has_value());
    QCOMPARE(trigram::needle_trigrams(QStringLiteral("AbCd"))->size(), size_t{2});

    // The blocks of a text end after a line feed, about every 64 KB.
    QByteArray text;
    for (int i = 0; text.size() < 3 * trigram::kBlockBytes + 1000; ++i)
        text += "Row " + QByteArray::number(i) + "\n";
    const trigram::FileTrigrams t = trigram::index_text(text);
    QCOMPARE(t.block_lengths.size(), size_t{4});
    qint64 start = 0;
    for (quint32 len : t.block_lengths) {
        QCOMPARE(text[start + len - 1], '\n');
        QVERIFY(len < trigram::kBlockBytes + 16);
        start += len;
    }
    QCOMPARE(start, text.size());
    const quint32 row = (quint32{'r'} << 16) | (quint32{'o'} << 8) | 'w';
    QVERIFY(std::find(t.block_sets[0].begin(), t.block_sets[0].end(), row) != t.block_sets[0].end());
    QVERIFY(std::find(t.block_sets[1].begin(), t.block_sets[1].end(), row) != t.block_sets[1].end());
    // Each set holds each trigram once.
    std::vector<quint32> sorted = t.block_sets[0];
    std::sort(sorted.begin(), sorted.end());
    QVERIFY(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
}

void TestTrigramIndex::cancelled_or_foreign_build_never_disagrees()
{
    write_varied_tree(work_->file("t"));
    write_bytes(work_->file("u/other.txt"), "pthread_mutex_timedlock in another tree\n");
    for (int i = 0; i < 120; ++i)  // enough rows for a progress signal while writing
        write_bytes(work_->file(QStringLiteral("u/f%1.txt").arg(i)), "filler\n");
    QVERIFY(build_filelist({work_->file("t")}).errors.isEmpty());
    const auto before = candidates(QStringLiteral("pthread_mutex_timedlock"));
    QVERIFY(before.has_value());

    // A build cancelled while it writes: list and index both stay.
    const BuildOutcome c = build_filelist({work_->file("u"), work_->file("t")}, [](FileListWorker& w, const QString& t) {
        if (t.startsWith(QStringLiteral("登録中")))
            w.cancel();
    });
    QVERIFY2(!c.finished.isEmpty() && c.finished[0].startsWith(QStringLiteral("キャンセル")), qPrintable(c.finished.join(';')));
    const auto after = candidates(QStringLiteral("pthread_mutex_timedlock"));
    QVERIFY(after.has_value());
    QCOMPARE(after->candidates(), before->candidates());
    QCOMPARE(after->indexed(), before->indexed());

    // The index follows the list's commit in a transaction of its own. A
    // build stopped after the list is written, or whose index cannot be
    // written, leaves the new list without an index: greps then search
    // every text and find the other tree's file too.
    const auto rows_of_full_scan = [] {
        return run_grep(params(QStringLiteral("pthread_mutex_timedlock"), false)).rows;
    };
    const QStringList both = {work_->file("u"), work_->file("t")};
    const BuildOutcome late = build_filelist(both, [](FileListWorker& w, const QString& t) {
        static const QRegularExpression last(QStringLiteral("^登録中 (\\d+)/\\1:"));
        if (last.match(t).hasMatch())
            w.cancel();  // at the last row: too late for the list, not for the index
    });
    QVERIFY2(late.errors.isEmpty(), qPrintable(late.errors.join(';')));
    QVERIFY2(!late.finished.isEmpty() && late.finished[0].startsWith(QStringLiteral("FileList作成完了")),
             qPrintable(late.finished.join(';')));
    QVERIFY(!candidates(QStringLiteral("pthread_mutex_timedlock")).has_value());
    const auto late_rows = rows_of_full_scan();
    QVERIFY(std::any_of(late_rows.begin(), late_rows.end(),
                        [](const auto& r) { return r.contains(QStringLiteral("another tree")); }));

    QVERIFY(build_filelist({work_->file("t")}).errors.isEmpty());
    get_conn()->exec("CREATE TRIGGER no_index BEFORE INSERT ON TrigramFiles "
                     "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    // The list is written and stands: the build says it is done, and what
    // became of the index, rather than failing after replacing the list.
    const BuildOutcome no_index = build_filelist(both);
    QVERIFY2(no_index.errors.isEmpty(), qPrintable(no_index.errors.join(';')));
    QVERIFY(no_index.outcome.done());
    QCOMPARE(no_index.finished, QStringList{no_index.outcome.text});
    QVERIFY(no_index.outcome.text.startsWith(QStringLiteral("FileList作成完了")));
    QVERIFY(no_index.outcome.index_error.has_value());
    QVERIFY2(no_index.outcome.index_error->contains(QStringLiteral("disk full")), qPrintable(*no_index.outcome.index_error));
    QVERIFY(!candidates(QStringLiteral("pthread_mutex_timedlock")).has_value());
    QCOMPARE(rows_of_full_scan().size(), late_rows.size());
    QVERIFY(!late.outcome.index_error.has_value());
    get_conn()->exec("DROP TRIGGER no_index");

    // A completed build replaces both.
    const BuildOutcome complete = build_filelist(both);
    QVERIFY(complete.errors.isEmpty());
    QVERIFY(!complete.outcome.index_error.has_value());
    const auto rebuilt = candidates(QStringLiteral("pthread_mutex_timedlock"));
    QVERIFY(rebuilt.has_value());
    QCOMPARE(rebuilt->candidates().size(), size_t{2});
    QCOMPARE(rows_of_full_scan().size(), late_rows.size());

    // Rows edited in place by another program drop the index: the lists
    // would hide the text written in, or the blocks of a list taken out.
    get_conn()->exec("UPDATE FileList SET content = content || ' edited_in_word' "
                     "WHERE FileID = (SELECT MIN(FileID) FROM FileList WHERE length(content) > 0)");
    QVERIFY(!candidates(QStringLiteral("edited_in_word")).has_value());
    QCOMPARE(run_grep(params(QStringLiteral("edited_in_word"), false)).rows.size(), 1);
    // Also while the build makes the index, after the list's commit: the
    // index made from the texts before the edit is not written.
    const BuildOutcome edited_meanwhile = build_filelist(both, [](FileListWorker&, const QString& t) {
        if (t.startsWith(QStringLiteral("索引作成中")))
            get_conn()->exec("UPDATE FileList SET content = content || ' edited_meanwhile' "
                             "WHERE FileID = (SELECT MIN(FileID) FROM FileList WHERE length(content) > 0)");
    });
    QVERIFY(edited_meanwhile.errors.isEmpty());
    QVERIFY(!candidates(QStringLiteral("edited_meanwhile")).has_value());
    QCOMPARE(run_grep(params(QStringLiteral("edited_meanwhile"), false)).rows.size(), 1);
    QVERIFY(build_filelist(both).errors.isEmpty());
    QVERIFY(candidates(QStringLiteral("pthread_mutex_timedlock")).has_value());
    // So do rows put in with the FileID of one taken out: the count and the
    // stamp stay, but the text is another.
    const char* const same_id_edits[][2] = {
        {"INSERT OR REPLACE INTO FileList SELECT FileID, fullpath, filename, extension, modified_at, "
         "filesize, content || ' replaced_in_word', codeset, created_at FROM FileList "
         "WHERE FileID = (SELECT MIN(FileID) FROM FileList WHERE length(content) > 0)",
         "replaced_in_word"},
        {"CREATE TEMP TABLE kept AS SELECT * FROM FileList "
         "WHERE FileID = (SELECT MIN(FileID) FROM FileList WHERE length(content) > 0); "
         "DELETE FROM FileList WHERE FileID = (SELECT FileID FROM kept); "
         "INSERT INTO FileList SELECT FileID, fullpath, filename, extension, modified_at, filesize, "
         "content || ' reinserted_word', codeset, created_at FROM kept; DROP TABLE kept",
         "reinserted_word"},
    };
    for (const auto& [edit, word] : same_id_edits) {
        QVERIFY(build_filelist(both).errors.isEmpty());
        QVERIFY(candidates(QStringLiteral("pthread_mutex_timedlock")).has_value());
        get_conn()->exec(edit);
        QVERIFY2(!candidates(QString::fromUtf8(word)).has_value(), word);
        QCOMPARE(run_grep(params(QString::fromUtf8(word), false)).rows.size(), 1);
    }
    QVERIFY(build_filelist(both).errors.isEmpty());
    QVERIFY(candidates(QStringLiteral("pthread_mutex_timedlock")).has_value());
    get_conn()->exec("DELETE FROM TrigramPosting WHERE trigram = (SELECT MIN(trigram) FROM TrigramPosting)");
    QVERIFY(!candidates(QStringLiteral("pthread_mutex_timedlock")).has_value());
    QVERIFY(build_filelist(both).errors.isEmpty());
    QVERIFY(candidates(QStringLiteral("pthread_mutex_timedlock")).has_value());

    // A FileList rewritten by a program that knows nothing of the index: ignored.
    {
        auto conn = get_conn();
        conn->exec("DELETE FROM FileList WHERE FileID = (SELECT MAX(FileID) FROM FileList)");
    }
    QVERIFY(!candidates(QStringLiteral("pthread_mutex_timedlock")).has_value());
    const Run r = run_grep(params(QStringLiteral("pthread_mutex_timedlock"), false));
    QVERIFY(!r.rows.isEmpty());
    // An old file without the index tables at all.
    get_conn()->exec("DROP TABLE TrigramIndex");
    QVERIFY(!candidates(QStringLiteral("pthread_mutex_timedlock")).has_value());
    QCOMPARE(run_grep(params(QStringLiteral("pthread_mutex_timedlock"), false)).rows.size(), r.rows.size());
}

void TestTrigramIndex::file_list_serves_only_its_own_file_list()
{
    write_varied_tree(work_->file("t"));
    QVERIFY(build_filelist({work_->file("t")}).errors.isEmpty());
    const QString with = get_db_path();
    const QString without = work_->file("noindex.db");
    QVERIFY(copy_without_index(without));

    // The list beside the index is the FileList's FileIDs and paths, and
    // which stored texts are empty.
    std::vector<std::pair<qint64, QByteArray>> rows;
    {
        auto conn = get_conn();
        SQLite::Statement q(*conn, "SELECT FileID, fullpath, content = '' FROM FileList ORDER BY FileID");
        const std::optional<trigram::FileRows> list = trigram::read_file_rows(*conn);
        QVERIFY(list.has_value());
        int empty = 0;
        while (q.executeStep()) {
            const size_t i = rows.size();
            rows.emplace_back(q.getColumn(0).getInt64(), QByteArray(q.getColumn(1).getText()));
            QVERIFY(i < list->rows.size());
            QCOMPARE(list->rows[i].file_id, rows[i].first);
            QCOMPARE(list->rows[i].path.toByteArray(), rows[i].second);
            QCOMPARE(list->rows[i].empty_text, q.getColumn(2).getInt() == 1);
            empty += list->rows[i].empty_text;
        }
        QCOMPARE(list->rows.size(), rows.size());
        QCOMPARE(empty, 1);  // empty.txt
    }
    QVERIFY(rows.size() > 4);

    // A file empty at the build is read, not its row: its path hit still
    // carries its codeset, and once it has grown its lines are found as
    // without the index.
    for (const char* word : {"empty.txt", "pthread_mutex_timedlock"}) {
        if (std::strcmp(word, "pthread_mutex_timedlock") == 0)
            write_bytes(work_->file("t/empty.txt"), "grown pthread_mutex_timedlock\n");
        const auto [a, b, about] = run_on_both(params(QString::fromUtf8(word), true), with, without);
        QVERIFY2(a.rows.join('\n').contains(QStringLiteral("empty.txt")), qPrintable(about));
        QVERIFY2(a.signals == b.signals, qPrintable(about));
        QVERIFY2(a.rows == b.rows, qPrintable(about));
    }
    // A text file that none of the words below is in: a grep with the index
    // does nothing for it but count it.
    qint64 quiet = 0;
    {
        auto conn = get_conn();
        SQLite::Statement q(*conn,
                            "SELECT FileID FROM FileList WHERE length(content) > 0 AND codeset NOT IN "
                            "('xlsx', 'xls', 'docx', 'doc') AND instr(lower(content), 'pthread') = 0 AND "
                            "instr(content, '日本語') = 0 AND instr(fullpath, 'mutex') = 0 AND "
                            "FileID < (SELECT MAX(FileID) FROM FileList) ORDER BY FileID LIMIT 1");
        QVERIFY(q.executeStep());
        quiet = q.getColumn(0).getInt64();
    }

    // Each change below, made alone to the databases as they are now, leaves
    // the index in use but the list not: the greps still give what a full
    // scan gives, progress included.
    const QString with_kept = work_->file("with_kept.db");
    const QString without_kept = work_->file("without_kept.db");
    for (const auto& [db, kept] : {std::pair(with, with_kept), std::pair(without, without_kept)}) {
        checkpoint_wal(db);
        QVERIFY(QFile::copy(db, kept));
    }
    const std::vector<std::pair<const char*, std::string>> changes = {
        // Another program deletes a row that is neither the last nor a hit.
        {"row deleted", "DELETE FROM FileList WHERE FileID = " + std::to_string(quiet)},
        {"list of another FileList", "UPDATE TrigramFiles SET filelist_stamp = 'x'"},
        {"list of another layout", "UPDATE TrigramFiles SET version = 0"},
        {"damaged list", "UPDATE TrigramFiles SET paths = x'ff'"},
        {"no list (an older file)", "DROP TABLE TrigramFiles"},
    };
    for (const auto& [what, sql] : changes) {
        for (const auto& [db, kept] : {std::pair(with, with_kept), std::pair(without, without_kept)}) {
            for (const char* suffix : {"", "-wal", "-shm"})
                QFile::remove(db + QString::fromLatin1(suffix));
            QVERIFY(QFile::copy(kept, db));
            set_db_path(db);
            get_conn()->exec(sql);
        }
        set_db_path(with);
        QVERIFY2(!trigram::read_file_rows(*get_conn()).has_value(), what);
        QVERIFY2(candidates(QStringLiteral("pthread_mutex_timedlock")).has_value(), what);
        for (const char* word : {"pthread_mutex_timedlock", "mutex.h", "日本語"}) {
            const auto [a, b, about] = run_on_both(params(QString::fromUtf8(word), true), with, without);
            QVERIFY2(a.signals == b.signals, qPrintable(QString::fromUtf8(what) + ": " + about));
            QVERIFY2(a.rows == b.rows, qPrintable(QString::fromUtf8(what) + ": " + about));
        }
    }
}

// A refresh's index, the stored files' lists carried over and renumbered,
// is the index the same rows give when every text is split anew: with rows
// gone, a new text among them (in small batches, so lists run through the
// merge), and the kept rows in their stored order or in another, whose
// lists must be sorted anew; written in the caller's transaction or in
// transactions of its own, one per range of lists.
void TestTrigramIndex::carried_lists_match_a_fresh_index_data()
{
    QTest::addColumn<bool>("reversed");
    QTest::addColumn<bool>("chunked");
    QTest::newRow("stored order") << false << false;
    QTest::newRow("another order") << true << false;
    QTest::newRow("in transactions of its own") << true << true;
}

void TestTrigramIndex::carried_lists_match_a_fresh_index()
{
    QFETCH(bool, reversed);
    QFETCH(bool, chunked);
    write_varied_tree(work_->file("t"));
    const BuildOutcome b = build_filelist({work_->file("t")});
    QVERIFY2(b.errors.isEmpty(), qPrintable(b.errors.join(';')));
    auto conn = get_conn();
    std::optional<trigram::StoredIndex> stored = trigram::read_stored_index(*conn);
    QVERIFY(stored);
    std::vector<std::pair<qint64, QByteArray>> files;  // FileID and stored text, those with text
    {
        SQLite::Statement q(*conn, "SELECT FileID, content FROM FileList WHERE content IS NOT NULL ORDER BY FileID");
        while (q.executeStep())
            files.emplace_back(q.getColumn(0).getInt64(),
                               QByteArray(static_cast<const char*>(q.getColumn(1).getBlob()), q.getColumn(1).getBytes()));
    }
    QVERIFY(files.size() > 6);
    QVERIFY(stored->blocks().size() > files.size());  // some file of several blocks
    // The new rows: every second stored file gone, a new text in the middle.
    std::vector<qint64> stored_ids;
    std::vector<QByteArray> texts;
    for (size_t f = 0; f < files.size(); ++f) {
        if (f % 2 == 1)
            continue;
        stored_ids.push_back(files[f].first);
        texts.push_back(files[f].second);
    }
    if (reversed) {
        std::reverse(stored_ids.begin(), stored_ids.end());
        std::reverse(texts.begin(), texts.end());
    }
    const size_t middle = stored_ids.size() / 2;
    stored_ids.insert(stored_ids.begin() + static_cast<qsizetype>(middle), 0);
    texts.insert(texts.begin() + static_cast<qsizetype>(middle), "A new TEXT, rareword_in_blocks\n日本語\n");
    std::vector<qint64> new_ids(texts.size());
    for (size_t i = 0; i < new_ids.size(); ++i)
        new_ids[i] = static_cast<qint64>(i + 1);

    const auto index = [&conn] {
        QStringList out{QString::fromStdString(
            conn->execAndGet("SELECT text_bytes || ' ' || hex(blocks) FROM TrigramIndex").getString())};
        SQLite::Statement q(*conn, "SELECT trigram, hex(blocks) FROM TrigramPosting ORDER BY trigram");
        while (q.executeStep())
            out << QString::number(q.getColumn(0).getInt64()) + ' ' + QString::fromStdString(q.getColumn(1).getString());
        return out;
    };
    const std::string stored_stamp = stored->list_stamp();
    trigram::IndexWriter carried(3, 1);
    carried.carry(std::move(*stored), stored_ids, [] { return get_conn(); });
    for (size_t i = 0; i < texts.size(); ++i)
        if (stored_ids[i] == 0)
            carried.add_text(static_cast<qint64>(i), texts[i]);
    trigram::set_aside_for_refresh(*conn, stored_stamp);
    int commits = 0;
    bool last_steps = false;
    const auto count_commit = [&commits, &last_steps] {
        QVERIFY(!last_steps);
        ++commits;
    };
    const auto mark_last_steps = [&conn, &last_steps] {
        // Inside the last transaction, with the lists in place.
        QVERIFY(sqlite3_get_autocommit(conn->getHandle()) == 0);
        last_steps = true;
    };
    if (chunked) {
        QVERIFY(carried.write(*conn, new_ids, trigram::filelist_stamp(*conn), count_commit, mark_last_steps));
        QVERIFY(commits > 3);
    } else {
        SQLite::Transaction tx(*conn);
        QVERIFY(carried.write(*conn, new_ids, trigram::filelist_stamp(*conn), count_commit, mark_last_steps));
        tx.commit();
        QCOMPARE(commits, 0);
    }
    QVERIFY(last_steps);
    QCOMPARE(conn->execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE name = 'TrigramPostingNext'").getInt(), 0);
    const QStringList carried_index = index();

    trigram::IndexWriter fresh(3);
    for (size_t i = 0; i < texts.size(); ++i)
        fresh.add_text(static_cast<qint64>(i), texts[i]);
    QVERIFY(fresh.write(*conn, new_ids, trigram::filelist_stamp(*conn)));
    const QStringList fresh_index = index();
    QVERIFY(fresh_index.size() > 100);
    QCOMPARE(carried_index.size(), fresh_index.size());
    for (qsizetype i = 0; i < fresh_index.size(); ++i)
        QVERIFY2(carried_index[i] == fresh_index[i], qPrintable(carried_index[i] + " / " + fresh_index[i]));
}

// Between a refresh's transactions another program may replace the list or
// edit its rows: the write stops at its next transaction, no index is
// trusted, and the half-written table goes with the next build.
void TestTrigramIndex::carried_write_stops_when_another_program_steps_in_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<bool>("throws");
    QTest::newRow("list replaced")
        << "INSERT INTO FileList (fullpath, filename, created_at) VALUES ('/elsewhere/x', 'x', 'another build')" << false;
    QTest::newRow("row edited") << "UPDATE FileList SET filesize = filesize + 1 WHERE FileID = "
                                   "(SELECT MIN(FileID) FROM FileList)"
                                << true;
}

void TestTrigramIndex::carried_write_stops_when_another_program_steps_in()
{
    QFETCH(QString, statement);
    QFETCH(bool, throws);
    write_varied_tree(work_->file("t"));
    QVERIFY(build_filelist({work_->file("t")}).errors.isEmpty());
    QVERIFY(candidates(QStringLiteral("pthread_mutex_timedlock")).has_value());
    auto conn = get_conn();
    std::optional<trigram::StoredIndex> stored = trigram::read_stored_index(*conn);
    QVERIFY(stored);
    const std::string stored_stamp = stored->list_stamp();
    std::vector<qint64> ids;
    {
        SQLite::Statement q(*conn, "SELECT FileID FROM FileList WHERE content IS NOT NULL ORDER BY FileID");
        while (q.executeStep())
            ids.push_back(q.getColumn(0).getInt64());
    }
    trigram::IndexWriter carried(3, 1);
    carried.carry(std::move(*stored), ids, [] { return get_conn(); });
    trigram::set_aside_for_refresh(*conn, stored_stamp);
    int commits = 0;
    const auto step_in = [&commits, &statement] {
        if (commits++ == 0)
            get_conn()->exec(statement.toStdString());
    };
    const std::string stamp = trigram::filelist_stamp(*conn);
    if (throws)
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, carried.write(*conn, ids, stamp, step_in));
    else
        QVERIFY(!carried.write(*conn, ids, stamp, step_in));
    QCOMPARE(commits, 1);
    QVERIFY(sqlite3_get_autocommit(conn->getHandle()) != 0);  // nothing left open
    QVERIFY(!candidates(QStringLiteral("pthread_mutex_timedlock")).has_value());
    const auto next_tables = [&conn] {
        return conn->execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE name = 'TrigramPostingNext'").getInt();
    };
    QCOMPARE(next_tables(), 1);
    QVERIFY(build_filelist({work_->file("t")}).errors.isEmpty());
    QCOMPARE(next_tables(), 0);
    QVERIFY(candidates(QStringLiteral("pthread_mutex_timedlock")).has_value());
}

void TestTrigramIndex::skip_is_the_same_for_near_and_far_file_ids()
{
    // FileIDs close together take the bit map, far apart the sorted lists;
    // both must skip exactly the indexed files that are not candidates.
    for (const qint64 step : {qint64(1), qint64(1) << 40}) {
        const std::vector<qint64> indexed{3 * step, 4 * step, 5 * step, 9 * step, 70 * step};
        const trigram::Candidates c(indexed, {4 * step, 70 * step});
        for (qint64 k = 0; k <= 80; ++k) {
            const qint64 id = k * step;
            const bool in_index = std::count(indexed.begin(), indexed.end(), id) != 0;
            const bool expected = in_index && k != 4 && k != 70;
            QVERIFY2(c.skip(id) == expected, qPrintable(QStringLiteral("step %1, file %2").arg(step).arg(k)));
        }
        QVERIFY(!c.skip(-1));
        QVERIFY(!c.skip(std::numeric_limits<qint64>::max()));
    }
    QVERIFY(!trigram::Candidates({}, {}).skip(1));
}

// The index keeps its runs in an arena; the run of one huge block of text
// can exceed the arena's blocks. Such an allocation gets a block of its own,
// first or between others, and the block being filled stays in use.
void TestTrigramIndex::arena_gives_more_than_a_block()
{
    constexpr size_t kBlock = TextArena::kBlock;
    TextArena arena;
    char* const alone = arena.alloc(kBlock + 1);
    char* const a = arena.alloc(100);
    char* const big = arena.alloc(2 * kBlock);
    char* const b = arena.alloc(100);
    QVERIFY(alone != nullptr && a != nullptr && big != nullptr && b != nullptr);
    QCOMPARE(b, a + 100);
    std::memset(alone, 1, kBlock + 1);
    std::memset(big, 2, 2 * kBlock);
    std::memset(a, 3, 100);
    std::memset(b, 4, 100);
    QCOMPARE(alone[kBlock], char(1));
    QCOMPARE(big[2 * kBlock - 1], char(2));
    QCOMPARE(a[99], char(3));
    QCOMPARE(b[0], char(4));
}

QTEST_GUILESS_MAIN(TestTrigramIndex)
#include "test_trigram_index.moc"


namespace {

// Every trigram of the lower-cased text of each block, the slow way.
std::vector<std::set<quint32>> reference_sets(const QByteArray& text, const std::vector<quint32>& lengths)
{
    std::vector<std::set<quint32>> out;
    qsizetype start = 0;
    for (quint32 len : lengths) {
        const QByteArray folded = QString::fromUtf8(text.mid(start, len)).toLower().toUtf8();
        std::set<quint32> set;
        for (qsizetype i = 0; i + 2 < folded.size(); ++i)
            set.insert((quint32{static_cast<unsigned char>(folded[i])} << 16)
                       | (quint32{static_cast<unsigned char>(folded[i + 1])} << 8)
                       | static_cast<unsigned char>(folded[i + 2]));
        out.push_back(std::move(set));
        start += len;
    }
    return out;
}

}  // namespace

void TestTrigramIndex::writer_lists_match_a_plain_inversion()
{
    // Texts of every kind the sets are made from: ASCII with capitals, UTF-8
    // (Japanese, Greek capitals), a line far longer than a block, and several
    // blocks per file. Written with batches of three blocks, so that lists run
    // across batches and through the merge.
    QByteArray long_line(200 * 1024, 'x');
    for (qsizetype i = 0; i < long_line.size(); i += 997)
        long_line[i] = static_cast<char>('A' + (i / 997) % 26);
    // A long line in which every place holds other trigrams, so that none
    // is lost where the sets are gathered a piece at a time.
    QByteArray counting;
    for (int i = 0; counting.size() < 3 * trigram::kBlockBytes + 333; ++i)
        counting += QByteArray::number(i * 7) + (i % 3 == 0 ? "Q" : "-");
    QByteArray many_rows;
    for (int i = 0; many_rows.size() < 2 * trigram::kBlockBytes + 500; ++i)
        many_rows += "Row " + QByteArray::number(i * 7919) + " ΣΑΒ 検索語\n";
    // Every character of the Basic Multilingual Plane whose lower-case form
    // is one character of the same UTF-8 length, beside ASCII capitals: these
    // blocks are lowered by a table; the others (İ, Ⱥ, Kelvin, ...) send their
    // block through QString. And the caseless symbols and emoji of U+1F000
    // to U+1FAFF, and letters of Deseret just beyond them.
    QString by_table;
    QString by_qstring;
    const auto utf8_length = [](char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3; };
    for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
        if ((cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0xFDD0 && cp <= 0xFDEF) || cp >= 0xFFFE)
            continue;
        const QString lower = QString(QChar(static_cast<char16_t>(cp))).toLower();
        const bool table = lower.size() == 1 && !lower[0].isSurrogate()
                           && utf8_length(lower[0].unicode()) == utf8_length(cp);
        (table ? by_table : by_qstring) += QChar(static_cast<char16_t>(cp)) + QStringLiteral("A")
                                           + QChar(static_cast<char16_t>(cp));
    }
    QVERIFY(by_qstring.contains(QChar(0x130)) && by_qstring.contains(QChar(0x23A)) && by_qstring.contains(QChar(0x212A)));
    QString emoji;
    for (char32_t cp = 0x1F000; cp <= 0x1FAFF; ++cp)
        emoji += QString::fromUcs4(&cp, 1) + QStringLiteral("A");
    const char32_t deseret[] = {0x10400, 0x10401, 0x10428};
    const std::vector<QByteArray> texts = {
        by_table.toUtf8(), (by_qstring + QStringLiteral(" Stadt İstanbul")).toUtf8(), emoji.toUtf8(),
        (emoji.left(40) + QString::fromUcs4(deseret, 3)).toUtf8(),
        "Hello World\nHELLO again\n", "日本語のテキスト\n全角ＡＢＣ\n", long_line + "\ntail\n", "ab", many_rows,
        counting, "abc", "AbCd", "aBcDe", "x\nyz",
        "pthread_mutex_timedlock(Mutex)\n",
        // Japanese text as it comes: the edges of the full-width capitals,
        // kana, hangul, a CJK extension B ideograph, punctuation; mixed with
        // Latin-1 signs, Greek with accents, an emoji.
        "＠ＡＢＹＺ［｀ａｚ｛ 𠀋漢字 ｶﾀｶﾅ 한국어 \u201CQuote\u201D\u2014Dash\n", "日本語 ×2 ÖLÇÜ\n", "検索 😀 ὈΔΥΣΣΕΎΣ\n",
        // Capitals of the circled letters, Glagolitic and Deseret, each alone
        // in its text.
        "漢字 ⒶⓏ\n", "漢字 ⰀⰮ\n", "漢字 𐐀\n",
    };
    std::map<quint32, std::vector<quint32>> expected;  // trigram -> blocks
    trigram::IndexWriter writer(3);
    std::vector<qint64> file_ids;
    quint32 block = 0;
    for (size_t f = 0; f < texts.size(); ++f) {
        trigram::FileTrigrams t = trigram::index_text(texts[f]);
        const auto ref = reference_sets(texts[f], t.block_lengths);
        QCOMPARE(t.block_sets.size(), ref.size());
        for (size_t b = 0; b < ref.size(); ++b) {
            const std::set<quint32> got(t.block_sets[b].begin(), t.block_sets[b].end());
            QCOMPARE(got.size(), t.block_sets[b].size());  // each trigram once
            QVERIFY2(got == ref[b], qPrintable(QStringLiteral("file %1 block %2").arg(f).arg(b)));
            for (quint32 tri : ref[b])
                expected[tri].push_back(block);
            ++block;
        }
        writer.add_file(static_cast<qint64>(f), std::move(t));
        file_ids.push_back(static_cast<qint64>(10 + 2 * f));
    }

    auto conn = get_conn();
    SQLite::Transaction tx(*conn);
    const auto written = [&conn] {
        std::map<quint32, std::vector<quint32>> lists;
        SQLite::Statement q(*conn, "SELECT trigram, blocks FROM TrigramPosting ORDER BY trigram");
        while (q.executeStep()) {
            const auto* p = static_cast<const unsigned char*>(q.getColumn(1).getBlob());
            const auto* end = p + q.getColumn(1).getBytes();
            std::vector<quint32>& list = lists[static_cast<quint32>(q.getColumn(0).getInt64())];
            quint64 at = 0;
            while (p != end) {
                quint64 v = 0;
                for (int shift = 0;; shift += 7) {
                    v |= quint64{*p & 0x7fu} << shift;
                    if ((*p++ & 0x80) == 0)
                        break;
                }
                at = list.empty() ? v : at + v;
                list.push_back(static_cast<quint32>(at));
            }
        }
        return lists;
    };
    // Written for another FileList (one replaced meanwhile): nothing.
    trigram::create_tables(*conn);
    QVERIFY(!writer.write(*conn, file_ids, "another list"));
    QVERIFY(written().empty());
    QVERIFY(writer.write(*conn, file_ids, trigram::filelist_stamp(*conn)));
    // Its lists are gone into the database: a second write is refused.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, writer.write(*conn, file_ids, trigram::filelist_stamp(*conn)));
    QCOMPARE(written().size(), expected.size());
    QVERIFY(written() == expected);
    const auto blocks_of = [&conn] {
        return conn->execAndGet("SELECT hex(blocks) FROM TrigramIndex").getString();
    };
    const std::string table = blocks_of();

    // The same index when helper threads split the texts ahead, with more
    // rows than they may run ahead, rows without text and a text too long
    // to split ahead; and nothing when stopped.
    std::vector<QByteArray> rows;
    for (int r = 0; r < 1500; ++r)
        rows.push_back(r == 7 ? QByteArray() : r < 100 ? QByteArray("row ") + QByteArray::number(r) + " Text\n" : QByteArray());
    QByteArray huge;
    while (huge.size() <= trigram::kLargestTextAhead)
        huge += "A long LINE " + QByteArray::number(huge.size()) + " 日本語\n";
    rows.push_back(huge);
    rows.insert(rows.end(), texts.begin(), texts.end());
    const auto text_of = [&rows](size_t i) { return QByteArrayView(rows[i]); };
    std::vector<qint64> row_ids(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        row_ids[i] = static_cast<qint64>(i + 1);
    trigram::IndexWriter one_by_one(3);
    for (size_t i = 0; i < rows.size(); ++i)
        if (!rows[i].isEmpty())
            one_by_one.add_text(static_cast<qint64>(i), rows[i]);
    QVERIFY(one_by_one.write(*conn, row_ids, trigram::filelist_stamp(*conn)));
    const auto lists = written();
    const std::string row_table = blocks_of();
    QVERIFY(row_table != table);
    trigram::IndexWriter ahead(3);
    QVERIFY(ahead.add_texts(rows.size(), text_of, 3, [] { return false; }));
    QVERIFY(ahead.write(*conn, row_ids, trigram::filelist_stamp(*conn)));
    QVERIFY(written() == lists);
    QCOMPARE(blocks_of(), row_table);
    trigram::IndexWriter stopped(3);
    QVERIFY(!stopped.add_texts(rows.size(), text_of, 2, [] { return true; }));
}
