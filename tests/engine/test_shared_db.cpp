// Jobs that share one database: two greps started together, and a grep that
// runs while a FileList build replaces the list it searches. The second job
// runs inside the first one's progress report, so the interleaving is fixed.

#include <functional>
#include <optional>

#include <QtTest>

#include "engine/jobs/filelist_worker.h"
#include "engine/jobs/grep_worker.h"
#include "engine/store/database.h"
#include "engine/store/db.h"
#include "engine/store/grep_store.h"
#include "test_support.h"

using namespace trawlex;
using namespace trawlex::testing;

namespace {

struct Outcome {
    QStringList finished;
    QStringList errors;
    std::vector<std::pair<int, int>> done;  // (root_id, grep_id)
};

template <class Worker>
Outcome run_job(Worker& w, const std::function<void()>& on_first_progress = {})
{
    Outcome out;
    bool first = true;
    QObject::connect(w.signals.get(), &WorkerSignals::progress, [&](int, const QString&) {
        if (first && on_first_progress) {
            first = false;
            on_first_progress();
        }
    });
    QObject::connect(w.signals.get(), &WorkerSignals::finished, [&](const QString& t) { out.finished << t; });
    QObject::connect(w.signals.get(), &WorkerSignals::error, [&](const QString& t) { out.errors << t; });
    if constexpr (std::is_same_v<Worker, GrepWorker>)
        QObject::connect(w.signals.get(), &GrepWorkerSignals::grep_done,
                         [&](int r, int g, const QVariant&, const QString&) { out.done.push_back({r, g}); });
    w.run();
    return out;
}

GrepParams grep_params(const QString& word)
{
    GrepParams p;
    p.grep_str = word;
    p.use_filepath = false;
    return p;
}

GrepParams narrow_params(const QString& word, long long root, long long grep)
{
    GrepParams p = grep_params(word);
    p.target_mode = QStringLiteral("narrow");
    p.target_root_id = root;
    p.target_grep_id = grep;
    return p;
}

Outcome build(const QString& folder)
{
    FileListParams p;
    p.folders = {folder};
    p.text_only = false;
    p.import_text = true;
    FileListWorker w(p);
    return run_job(w);
}

// "root_id.grep_id" of every row holding the word, distinct, in row order.
QStringList generations_of(const QString& word)
{
    QStringList out;
    auto conn = get_conn();
    SQLite::Statement q(*conn, "SELECT root_id, grep_id FROM GrepResult WHERE grep_word = ? ORDER BY ID");
    bind_text(q, 1, word);
    while (q.executeStep()) {
        const QString key = QStringLiteral("%1.%2").arg(q.getColumn(0).getInt64()).arg(q.getColumn(1).getInt64());
        if (!out.contains(key))
            out << key;
    }
    return out;
}

long long grep_rows()
{
    auto conn = get_conn();
    SQLite::Statement q(*conn, "SELECT COUNT(*) FROM GrepResult");
    q.executeStep();
    return q.getColumn(0).getInt64();
}

}  // namespace

class TestSharedDb : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        work_ = std::make_unique<ScopedWorkDir>();
        init_db();
        // Two small files with stored text, one hit each for "foo".
        write_bytes(work_->file("tree/a.txt"), "foo\n");
        write_bytes(work_->file("tree/b.txt"), "foo\n");
        QCOMPARE(build(work_->file("tree")).errors, QStringList{});
    }
    void cleanup() { work_.reset(); }

    void greps_started_together_data();
    void greps_started_together();
    void build_during_grep_data();
    void build_during_grep();
    void grep_after_build_is_not_refused();
    void changes_by_another_program_are_seen();

private:
    std::unique_ptr<ScopedWorkDir> work_;
};

void TestSharedDb::greps_started_together_data()
{
    QTest::addColumn<bool>("narrowing");
    QTest::addColumn<QString>("first_key");
    QTest::addColumn<QString>("second_key");
    // The second grep starts after the first has fixed its target list but
    // before it has written a row: it must not take the same numbers.
    QTest::newRow("over the FileList") << false << "2.1" << "1.1";
    QTest::newRow("narrowing one generation") << true << "1.3" << "1.2";
}

void TestSharedDb::greps_started_together()
{
    QFETCH(bool, narrowing);
    QFETCH(QString, first_key);
    QFETCH(QString, second_key);
    if (narrowing) {
        GrepWorker base(grep_params(QStringLiteral("foo")));
        QCOMPARE(run_job(base).done, (std::vector<std::pair<int, int>>{{1, 1}}));
    }
    const GrepParams first_p = narrowing ? narrow_params(QStringLiteral("fo"), 1, 1) : grep_params(QStringLiteral("fo"));
    const GrepParams second_p = narrowing ? narrow_params(QStringLiteral("oo"), 1, 1) : grep_params(QStringLiteral("oo"));
    Outcome second;
    GrepWorker first(first_p);
    const Outcome out = run_job(first, [&] {
        GrepWorker w(second_p);
        second = run_job(w);
    });
    QCOMPARE(second.errors, QStringList{});
    QCOMPARE(out.errors, QStringList{});
    QCOMPARE(generations_of(QStringLiteral("oo")), QStringList{second_key});
    QCOMPARE(generations_of(QStringLiteral("fo")), QStringList{first_key});
    const QStringList reported{QStringLiteral("%1.%2").arg(out.done[0].first).arg(out.done[0].second)};
    QCOMPARE(reported, QStringList{first_key});
}

void TestSharedDb::build_during_grep_data()
{
    QTest::addColumn<int>("first_file_lines");
    // One hit in the first file: nothing written before the build commits.
    QTest::newRow("no batch written yet") << 1;
    // 600 hits: the first file's batch is committed before the build.
    QTest::newRow("a batch written before") << 600;
}

void TestSharedDb::build_during_grep()
{
    QFETCH(int, first_file_lines);
    write_bytes(work_->file("tree/a.txt"), QByteArray("foo\n").repeated(first_file_lines));
    QCOMPARE(build(work_->file("tree")).errors, QStringList{});
    // The new list names other files under the same FileIDs.
    write_bytes(work_->file("other/x.txt"), "foo foo\n");
    write_bytes(work_->file("other/y.txt"), "foo bar\n");

    GrepWorker grep(grep_params(QStringLiteral("foo")));
    Outcome rebuilt;
    const Outcome out = run_job(grep, [&] { rebuilt = build(work_->file("other")); });
    QCOMPARE(rebuilt.errors, QStringList{});
    QCOMPARE(out.finished, QStringList{});
    QVERIFY(out.done.empty());
    QCOMPARE(out.errors, QStringList{QStringLiteral("Grep中にFileListが作り直されたため、Grepを中止しました。")});
    QCOMPARE(grep_rows(), 0LL);
}

// The stamp a build leaves is the one the next grep starts from.
void TestSharedDb::grep_after_build_is_not_refused()
{
    QCOMPARE(build(work_->file("tree")).errors, QStringList{});
    GrepWorker grep(grep_params(QStringLiteral("foo")));
    const Outcome out = run_job(grep);
    QCOMPARE(out.errors, QStringList{});
    QCOMPARE(out.finished, QStringList{QStringLiteral("Grep完了: 2 件ヒット (#1)")});
}

// What a window holds of the set (its connection, the generations it shows)
// against another program that rebuilds and greps the same set: the change
// is seen, and a delete of a generation that was replaced under the same key
// is refused, while one still as shown is deleted.
void TestSharedDb::changes_by_another_program_are_seen()
{
    Database window(get_db_path());
    QVERIFY(!window.changed_since_last_look());
    GrepWorker first(grep_params(QStringLiteral("foo")));
    QCOMPARE(run_job(first).done, (std::vector<std::pair<int, int>>{{1, 1}}));
    QVERIFY(window.changed_since_last_look());  // a job on its own connection
    QVERIFY(!window.changed_since_last_look());
    const GrepKey key{1, 1};
    const GenerationMark shown = generation_mark(window.conn(), key, QStringLiteral("foo"));
    QVERIFY(shown.first_hit.has_value());
    QCOMPARE(shown.word, QStringLiteral("foo"));

    // Still the generation shown: deleted.
    delete_generations(window.conn(), {key}, {{key, shown}});
    QCOMPARE(grep_rows(), 0);
    QVERIFY(!window.changed_since_last_look());  // the window's own change

    // Another program rebuilds and greps: generation 1.1 is now another one,
    // with the same numbers (a build restarts them), even the same word.
    GrepWorker again(grep_params(QStringLiteral("foo")));
    QCOMPARE(run_job(again).done, (std::vector<std::pair<int, int>>{{1, 1}}));
    const GenerationMark before_rebuild = generation_mark(window.conn(), key, QStringLiteral("foo"));
    QVERIFY(window.changed_since_last_look());
    write_bytes(work_->file("tree/c.txt"), "bar foo\n");
    QCOMPARE(build(work_->file("tree")).errors, QStringList{});
    GrepWorker other(grep_params(QStringLiteral("foo")));
    QCOMPARE(run_job(other).done, (std::vector<std::pair<int, int>>{{1, 1}}));
    QVERIFY(window.changed_since_last_look());
    QVERIFY(generation_mark(window.conn(), key, QStringLiteral("foo")) != before_rebuild);
    QVERIFY_THROWS_EXCEPTION(GenerationChanged, delete_generations(window.conn(), {key}, {{key, before_rebuild}}));
    QCOMPARE(grep_rows(), 3);  // nothing deleted

    // A different word under the shown key, and a shown generation now gone.
    GenerationMark other_word = generation_mark(window.conn(), key, QStringLiteral("foo"));
    other_word.word = QStringLiteral("A0001");
    QVERIFY_THROWS_EXCEPTION(GenerationChanged, delete_generations(window.conn(), {key}, {{key, other_word}}));
    const GrepKey gone{1, 7};
    const GenerationMark empty = generation_mark(window.conn(), gone, QStringLiteral("zzz"));
    QVERIFY(!empty.first_hit.has_value());
    QVERIFY_THROWS_EXCEPTION(GenerationChanged, delete_generations(window.conn(), {key, gone}, {{key, before_rebuild}, {gone, empty}}));
    QCOMPARE(grep_rows(), 3);
    // An empty generation as shown (no hit then, none now) is no reason to refuse.
    delete_generations(window.conn(), {key, gone}, {{key, generation_mark(window.conn(), key, QStringLiteral("foo"))}, {gone, empty}});
    QCOMPARE(grep_rows(), 0);
}

QTEST_GUILESS_MAIN(TestSharedDb)
#include "test_shared_db.moc"
