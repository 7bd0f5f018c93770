// How jobs end and report progress as values: the outcome of builds and greps
// (done, cancelled, failed; the rows written; the generation's key), the
// progress values against the texts made of them, and the process-log
// record made from parameters and outcome.

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QtTest>

#include "engine/jobs/filelist_worker.h"
#include "engine/jobs/grep_worker.h"
#include "engine/jobs/job_log.h"
#include "engine/jobs/job_outcome.h"
#include "engine/jobs/progress.h"
#include "engine/search/matching.h"
#include "engine/store/db.h"
#include "test_support.h"

using namespace trawlex;
using namespace trawlex::testing;

// Tests how FileListWorker and GrepWorker report their end and progress: a JobOutcome sent through
// ended, and their text signals made from the same values. run_job connects to every signal a
// worker has and logs each one's name in Run.events, in the order it came, along with its payload.
// Through on_progress it can call back on each JobProgress from inside run, which is how the tests
// cancel a job part-way. Outcomes are compared with the database through count and
// generation_rows, and ended must come before finished or error. Progress texts, log records and
// log counts are also tested as plain functions of their inputs.
Q_DECLARE_METATYPE(JobLogRecord)

namespace {

// Everything a job sent, in order.
struct Run {
    QStringList events;  // signal names in the order they came
    std::vector<JobOutcome> outcomes;
    std::vector<JobProgress> progressed;
    // Each percent and text sent through progress, to be compared with the progressed value at the
    // same index.
    std::vector<std::pair<int, QString>> progress;
    QStringList finished;
    QStringList errors;
    QVariantList grep_done;  // root_id, grep_id, parent, word

    // at throws if the job sent no ended at all, which fails the test rather than reading nothing.
    const JobOutcome& outcome() const { return outcomes.at(0); }
};

template <class Worker>
Run run_job(Worker& w, const std::function<void(const JobProgress&)>& on_progress = {})
{
    Run r;
    auto* s = w.signals.get();
    // The callback runs while run is still in progress, so cancel called from it takes effect in
    // the same run.
    QObject::connect(s, &WorkerSignals::progressed, [&](const JobProgress& p) {
        r.events << "progressed";
        r.progressed.push_back(p);
        if (on_progress)
            on_progress(p);
    });
    QObject::connect(s, &WorkerSignals::progress, [&](int pct, const QString& t) {
        r.events << "progress";
        r.progress.emplace_back(pct, t);
    });
    QObject::connect(s, &WorkerSignals::ended, [&](const JobOutcome& o) {
        r.events << "ended";
        r.outcomes.push_back(o);
    });
    QObject::connect(s, &WorkerSignals::finished, [&](const QString& t) {
        r.events << "finished";
        r.finished << t;
    });
    QObject::connect(s, &WorkerSignals::error, [&](const QString& t) {
        r.events << "error";
        r.errors << t;
    });
    // Only a GrepWorker's signals have grep_done, so for any other worker this connection must not
    // be compiled.
    if constexpr (std::is_same_v<Worker, GrepWorker>) {
        QObject::connect(s, &GrepWorkerSignals::grep_done,
                         [&](int root, int grep, const QVariant& parent, const QString& word) {
                             r.events << "grep_done";
                             // Each grep_done overwrites the previous one, so the last one sent is
                             // kept.
                             r.grep_done = {root, grep, parent, word};
                         });
    }
    w.run();
    return r;
}

QStringList last_events(const Run& r, int n)
{
    return r.events.mid(r.events.size() - n);
}

// Runs a one-column query, with each value of binds bound as a 64-bit integer to parameters 1, 2
// and so on, and returns the first row's value.
long long count(const char* sql, const std::vector<long long>& binds = {})
{
    auto conn = get_conn();
    SQLite::Statement q(*conn, sql);
    for (size_t i = 0; i < binds.size(); ++i)
        q.bind(static_cast<int>(i + 1), static_cast<int64_t>(binds[i]));
    q.executeStep();
    return q.getColumn(0).getInt64();
}

// GrepResult rows filed under the generation's key: root_id and then grep_id.
long long generation_rows(const GrepGeneration& g)
{
    return count("SELECT COUNT(*) FROM GrepResult WHERE root_id = ? AND grep_id = ?", {g.key.first, g.key.second});
}

// The database path is read when the params are built. Params built after set_db_path therefore
// point at the new path.
FileListParams build_params(const QString& folder)
{
    FileListParams p;
    p.db_path = get_db_path();
    p.folders = {folder};
    p.text_only = true;
    p.import_text = true;
    return p;
}

// A narrowing grep searches the hits of generation (root_id, grep_id) rather than the whole
// FileList.
GrepParams narrow_grep(const QString& text, long long root_id, long long grep_id)
{
    GrepParams p = cached_grep(text, false, false);
    p.target_mode = QStringLiteral("narrow");
    p.target_root_id = root_id;
    p.target_grep_id = grep_id;
    return p;
}

// The record's kind, then one "name: value" line per parameter in its order, so records compare as
// lists of strings.
QStringList record_lines(const JobLogRecord& r)
{
    QStringList out{r.kind};
    for (const auto& [name, value] : r.params)
        out << name + QStringLiteral(": ") + log_value_text(value);
    return out;
}

}  // namespace

class TestJobOutcome : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { work_ = std::make_unique<ScopedWorkDir>(); init_db(); }
    void cleanup() { work_.reset(); }

    void build_done_cancelled_failed();
    void grep_generations_and_counts();
    void grep_cancelled_keeps_what_it_wrote();
    void grep_failed_and_bad_patterns();
    void progress_values_make_the_texts();
    void progress_texts_data();
    void progress_texts();
    void log_records_data();
    void log_records();
    void log_count_follows_the_outcome();

private:
    std::unique_ptr<ScopedWorkDir> work_;
};

void TestJobOutcome::build_done_cancelled_failed()
{
    const QString root = work_->file("t");
    write_bytes(root + "/a.txt", "alpha\n");
    write_bytes(root + "/b.txt", "beta\n");
    write_bytes(root + "/sub/c.txt", "gamma\n");
    // A name that is not UTF-8 is left out, and said so.
    const QByteArray bad_name = QFile::encodeName(root) + "/bad\xff.txt";
    const int fd = ::open(bad_name.constData(), O_WRONLY | O_CREAT, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);

    FileListWorker done(build_params(root));
    const Run r = run_job(done);
    QCOMPARE(r.outcomes.size(), size_t{1});
    const JobOutcome& o = r.outcome();
    QCOMPARE(o.kind, JobKind::FileListBuild);
    QCOMPARE(o.status, JobStatus::Done);
    QCOMPARE(o.rows, qint64{3});
    QCOMPARE(o.rows, count("SELECT COUNT(*) FROM FileList"));
    QCOMPARE(o.text, QStringLiteral("FileList作成完了: 3 件"));
    QCOMPARE(r.finished, QStringList{o.text});
    QCOMPARE(o.left_out.size(), size_t{1});
    QVERIFY(o.left_out == done.left_out());
    QVERIFY(o.left_out[0].path.startsWith(root + "/bad"));
    QCOMPARE(::unlink(bad_name.constData()), 0);  // QDir cannot remove it by its decoded name
    QVERIFY(!o.generation && !o.bad_pattern);
    QCOMPARE(last_events(r, 2), (QStringList{"ended", "finished"}));

    // Cancelled while walking: nothing changes, nothing counted.
    for (int i = 0; i < 450; ++i)
        write_bytes(work_->file(QStringLiteral("many/f%1.txt").arg(i)), "x");
    FileListWorker cancelled(build_params(work_->file("many")));
    const Run c = run_job(cancelled, [&](const JobProgress& p) {
        if (p.phase == JobPhase::Scanning)
            cancelled.cancel();
    });
    QCOMPARE(c.outcome().status, JobStatus::Cancelled);
    QCOMPARE(c.outcome().rows, qint64{0});
    QCOMPARE(c.outcome().text, QStringLiteral("キャンセルしました"));
    QCOMPARE(c.finished, QStringList{c.outcome().text});
    QCOMPARE(count("SELECT COUNT(*) FROM FileList"), 3LL);

    // Cancelled while writing: the text counts the rows gone through.
    FileListWorker in_write(build_params(work_->file("many")));
    const Run w = run_job(in_write, [&](const JobProgress& p) {
        // Cancelled after 100 of the 450 rows are written. The text counts those 100, yet rows is
        // 0 and the FileList still holds its three old rows, so none of the written rows were
        // kept.
        if (p.phase == JobPhase::Writing && p.done == 100)
            in_write.cancel();
    });
    QCOMPARE(w.outcome().status, JobStatus::Cancelled);
    QCOMPARE(w.outcome().rows, qint64{0});
    QCOMPARE(w.outcome().text, QStringLiteral("キャンセル (100/450)"));
    QCOMPARE(count("SELECT COUNT(*) FROM FileList"), 3LL);

    // Failed: the error's text, no final text, ended first.
    set_db_path(work_->file("no_such_dir/x.db"));
    FileListWorker failing(build_params(root));
    const Run f = run_job(failing);
    QCOMPARE(f.outcome().status, JobStatus::Failed);
    QVERIFY(!f.outcome().text.isEmpty());
    QCOMPARE(f.errors, QStringList{f.outcome().text});
    QVERIFY(f.finished.isEmpty());
    QCOMPARE(last_events(f, 2), (QStringList{"ended", "error"}));
}

void TestJobOutcome::grep_generations_and_counts()
{
    const QString root = work_->file("t");
    write_bytes(root + "/a.txt", "foo\nfoo bar\nnone\n");
    write_bytes(root + "/b.txt", "bar\nfoo\n");
    write_bytes(root + "/c.txt", "nothing\n");
    FileListWorker build(build_params(root));
    QCOMPARE(run_job(build).outcome().rows, qint64{3});

    struct Case {
        GrepParams params;
        GrepGeneration expected;
        qint64 rows;
    };
    const Case cases[] = {
        {cached_grep("foo", false, false), {{1, 1}, std::nullopt, "foo"}, 3},
        {narrow_grep("bar", 1, 1), {{1, 2}, 1, "bar"}, 2},
        {narrow_grep("foo bar", 1, 2), {{1, 3}, 2, "foo bar"}, 1},
        {cached_grep("bar", false, false), {{2, 1}, std::nullopt, "bar"}, 2},
        // No hit: numbered, yet its numbers stay free for the next grep, whose
        // count is its own rows alone.
        {cached_grep("zzz", false, false), {{3, 1}, std::nullopt, "zzz"}, 0},
        {cached_grep("none", false, false), {{3, 1}, std::nullopt, "none"}, 1},
        {narrow_grep("zzz", 1, 1), {{1, 4}, 1, "zzz"}, 0},
    };
    for (const Case& c : cases) {
        GrepWorker w(c.params);
        const Run r = run_job(w);
        const JobOutcome& o = r.outcome();
        QCOMPARE(r.outcomes.size(), size_t{1});
        QCOMPARE(o.kind, JobKind::Grep);
        QCOMPARE(o.status, JobStatus::Done);
        QVERIFY(o.generation);
        QCOMPARE(o.generation->key, c.expected.key);
        QCOMPARE(o.generation->parent, c.expected.parent);
        QCOMPARE(o.generation->word, c.expected.word);
        QCOMPARE(o.rows, c.rows);
        // The row count the outcome gives must equal the GrepResult rows actually filed under its
        // key.
        QCOMPARE(o.rows, generation_rows(*o.generation));
        QCOMPARE(r.finished, QStringList{o.text});
        QVERIFY(o.text.startsWith(QStringLiteral("Grep完了: %1 件ヒット (#").arg(c.rows)));
        // The text signal says the same generation.
        const QVariant parent =
            c.expected.parent ? QVariant::fromValue<long long>(*c.expected.parent) : QVariant();
        QCOMPARE(r.grep_done, (QVariantList{int(c.expected.key.first), int(c.expected.key.second), parent,
                                            c.expected.word}));
        // grep_done comes before ended, and ended before the final text.
        QCOMPARE(last_events(r, 3), (QStringList{"grep_done", "ended", "finished"}));
    }
}

void TestJobOutcome::grep_cancelled_keeps_what_it_wrote()
{
    // 40 files, f00 to f39, each with two hits.
    for (int i = 0; i < 40; ++i)
        write_bytes(work_->file(QStringLiteral("t/f%1.txt").arg(i, 2, 10, QLatin1Char('0'))), "hit\nhit\n");
    FileListWorker build(build_params(work_->file("t")));
    run_job(build);

    GrepWorker w(cached_grep("hit", false, false));
    // Cancelled once five files are done: their 10 rows stay under the generation and are counted.
    // A cancelled grep still sends grep_done and finished, and no error.
    const Run r = run_job(w, [&](const JobProgress& p) {
        if (p.done == 5)
            w.cancel();
    });
    const JobOutcome& o = r.outcome();
    QCOMPARE(o.status, JobStatus::Cancelled);
    QCOMPARE(o.rows, qint64{10});
    QVERIFY(o.generation);
    QCOMPARE(o.rows, generation_rows(*o.generation));
    QCOMPARE(o.text, QStringLiteral("キャンセル (ヒット:10)"));
    QCOMPARE(r.finished, QStringList{o.text});
    QCOMPARE(last_events(r, 3), (QStringList{"grep_done", "ended", "finished"}));
}

void TestJobOutcome::grep_failed_and_bad_patterns()
{
    write_bytes(work_->file("t/a.txt"), "(x\n");
    FileListWorker build(build_params(work_->file("t")));
    run_job(build);

    // A pattern that does not compile: done, nothing found, and said why.
    GrepWorker bad(cached_grep("(x", true, true));
    const Run b = run_job(bad);
    QCOMPARE(b.outcome().status, JobStatus::Done);
    QCOMPARE(b.outcome().rows, qint64{0});
    QVERIFY(b.outcome().bad_pattern);
    QCOMPARE(b.outcome().bad_pattern, pattern_error("(x"));
    GrepWorker plain(cached_grep("(x", false, false));
    const Run p = run_job(plain);
    QCOMPARE(p.outcome().rows, qint64{1});
    QVERIFY(!p.outcome().bad_pattern);

    FileListParams filtered = build_params(work_->file("t"));
    filtered.path_filter_checked = true;
    filtered.path_filter_regex = true;
    // An invalid path-filter pattern filters nothing: the build keeps its one file and reports the
    // pattern's error.
    filtered.path_filter_value = QStringLiteral("a[");
    FileListWorker bad_filter(filtered);
    const Run f = run_job(bad_filter);
    QCOMPARE(f.outcome().status, JobStatus::Done);
    QCOMPARE(f.outcome().rows, qint64{1});  // filters nothing out
    QCOMPARE(f.outcome().bad_pattern, pattern_error("a["));

    // A line or a path the pattern cannot decide within its limits is
    // neither a hit nor a miss: the outcome counts it, the line read from
    // the stored text or from the file.
    write_bytes(work_->file("t/slow.txt"), QByteArray(60, 'a') + "c ab\nab\n");
    write_bytes(work_->file("t/" + QString(60, QLatin1Char('a')) + "c ab.txt"), "x\n");
    FileListWorker rebuild(build_params(work_->file("t")));
    run_job(rebuild);
    for (const bool cached : {true, false}) {
        GrepParams slow = cached_grep("(a|a)+b", true, true);
        slow.use_cached = cached;
        GrepWorker w(slow);
        const Run u = run_job(w);
        QCOMPARE(u.outcome().status, JobStatus::Done);
        QCOMPARE(u.outcome().rows, qint64{1});
        QCOMPARE(u.outcome().undecided_lines, qint64{2});
        QCOMPARE(job_log_count(u.outcome()), LogCount{QStringLiteral("1 (判定できない行: 2)")});
    }
    // a+b has no nested alternation and is decided on every line.
    GrepWorker decided(cached_grep("a+b", true, true));
    QCOMPARE(run_job(decided).outcome().undecided_lines, qint64{0});

    // Failed: no generation, no grep_done.
    set_db_path(work_->file("no_such_dir/x.db"));
    GrepWorker failing(cached_grep("x", false, false));
    const Run e = run_job(failing);
    QCOMPARE(e.outcome().status, JobStatus::Failed);
    QVERIFY(!e.outcome().generation);
    QCOMPARE(e.errors, QStringList{e.outcome().text});
    // A failed grep files no generation, so it never sends grep_done.
    QVERIFY(!e.events.contains("grep_done"));
    QCOMPARE(last_events(e, 2), (QStringList{"ended", "error"}));
}

void TestJobOutcome::progress_values_make_the_texts()
{
    // Files f0 to f449, with a hit in each one whose number is a multiple of 7: 65 files. gone.txt
    // makes 451.
    for (int i = 0; i < 450; ++i)
        write_bytes(work_->file(QStringLiteral("t/f%1.txt").arg(i)), i % 7 == 0 ? "hit\n" : "miss\n");
    // One file that cannot be read at grep time: its report names it.
    write_bytes(work_->file("t/gone.txt"), "hit\n");
    FileListParams bp = build_params(work_->file("t"));
    // Nothing is stored, so the grep must read every file. gone.txt is deleted after the build, so
    // reading it fails and a ReadFailed report names it.
    bp.import_text = false;
    FileListWorker build(bp);
    const Run b = run_job(build);
    QVERIFY(QFile::remove(work_->file("t/gone.txt")));
    GrepParams gp = cached_grep("hit", false, false);
    gp.use_cached = false;
    GrepWorker grep(gp);
    const Run g = run_job(grep);
    bool read_failed = false;
    for (const Run* r : {&b, &g}) {
        // Each text report follows the values it was made of.
        QCOMPARE(r->progress.size(), r->progressed.size());
        QVERIFY(r->progress.size() > 10);
        for (size_t i = 0; i < r->progress.size(); ++i) {
            const JobProgress& p = r->progressed[i];
            QCOMPARE(r->progress[i].first, progress_percent(p));
            QCOMPARE(r->progress[i].second, progress_text(p));
            read_failed = read_failed || p.phase == JobPhase::ReadFailed;
        }
    }
    QVERIFY(read_failed);
    const JobProgress& last = g.progressed.back();
    QCOMPARE(last.phase, JobPhase::Searching);
    QCOMPARE(last.done, qint64{451});
    QCOMPARE(last.total, qint64{451});
    QCOMPARE(last.hits, g.outcome().rows);
    // The rows' last report, then the index's (a build makes one by default).
    QCOMPARE(b.progressed.back().phase, JobPhase::Indexing);
    QCOMPARE(b.progressed.back().done, b.outcome().rows);
    const JobProgress& wrote = b.progressed[b.progressed.size() - 2];
    QCOMPARE(wrote.phase, JobPhase::Writing);
    QCOMPARE(wrote.done, b.outcome().rows);
}

void TestJobOutcome::progress_texts_data()
{
    QTest::addColumn<JobProgress>("progress");
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("text");
    QTest::newRow("scanning") << JobProgress{JobPhase::Scanning, 200, 0, 0, {}} << 0
                              << QStringLiteral("スキャン中... 200 件");
    QTest::newRow("scanned") << JobProgress{JobPhase::Scanned, 0, 0, 0, {}} << 0
                             << QStringLiteral("スキャン完了: 0 件");
    // Percent is done*100/total cut down to a whole number: 50/150 gives 33, 999/1000 gives 99 and
    // 2/3 gives 66. The file name's "%1" appears unchanged, so names are not run through argument
    // substitution.
    QTest::newRow("writing") << JobProgress{JobPhase::Writing, 50, 150, 0, QStringLiteral("a%1.txt")} << 33
                             << QStringLiteral("登録中 50/150: a%1.txt");
    QTest::newRow("searching, first") << JobProgress{JobPhase::Searching, 1, 3, 0, {}} << 33
                                      << QStringLiteral("検索中 1/3 ヒット:0");
    // A hit count beyond 32 bits prints in full.
    QTest::newRow("searching, carries") << JobProgress{JobPhase::Searching, 10, 10, 1234567890123LL, {}} << 100
                                        << QStringLiteral("検索中 10/10 ヒット:1234567890123");
    QTest::newRow("searching, another total") << JobProgress{JobPhase::Searching, 999, 1000, 9, {}} << 99
                                              << QStringLiteral("検索中 999/1000 ヒット:9");
    QTest::newRow("indexing") << JobProgress{JobPhase::Indexing, 150, 150, 0, {}} << 100
                              << QStringLiteral("索引作成中... 150 件");
    QTest::newRow("read failed") << JobProgress{JobPhase::ReadFailed, 2, 3, 1, QStringLiteral("x.txt")} << 66
                                 << QStringLiteral("読み込み失敗: x.txt");
}

void TestJobOutcome::progress_texts()
{
    QFETCH(JobProgress, progress);
    QFETCH(int, percent);
    QFETCH(QString, text);
    QCOMPARE(progress_percent(progress), percent);
    QCOMPARE(progress_text(progress), text);
    // The stream form gives the same text after other reports, with the last
    // text still held by a receiver (it must not change under it).
    ProgressTexts texts;
    const QString held = texts.text(JobProgress{JobPhase::Searching, 7, 12, 3, {}});
    QCOMPARE(held, QStringLiteral("検索中 7/12 ヒット:3"));
    QCOMPARE(texts.text(progress), text);
    QCOMPARE(held, QStringLiteral("検索中 7/12 ヒット:3"));
    QCOMPARE(texts.text(progress), text);
}

void TestJobOutcome::log_records_data()
{
    QTest::addColumn<JobLogRecord>("record");
    QTest::addColumn<QStringList>("lines");

    // Only the size limit and hidden-file exclusion are set. 1024 KB prints as "1024.0KB", and
    // each filter not set prints "なし".
    FileListParams plain;
    plain.folders = {QStringLiteral("/a"), QStringLiteral("/b c")};
    plain.import_size_limit_checked = true;
    plain.import_size_limit_kb = 1024;
    plain.exclude_hidden_files = true;
    FileListLogInputs none_mode;
    none_mode.include_text = QStringLiteral("txt");
    none_mode.exclude_text = QStringLiteral("exe; dll");
    none_mode.special_dirs_text = QStringLiteral(".git, node_modules");
    QTest::newRow("build, defaults")
        << filelist_log_record(plain, none_mode)
        << QStringList{"FileList作成", "対象フォルダ: /a;/b c", "拡張子モード: 指定なし", "対象拡張子: txt",
                       "除外拡張子: exe; dll", "テキスト限定: True", "内容インポート: True",
                       "インポートサイズ制限: 1024.0KB", "Office文書インポート: False", "更新日フィルタ: なし",
                       "サイズフィルタ: なし", "パスフィルタ: なし", "特殊フォルダ除外: なし",
                       "隠しファイル除外: True"};

    FileListParams all = plain;
    all.text_only = false;
    all.import_text = false;
    all.import_size_limit_checked = false;
    all.import_office_text = true;
    all.date_filter = true;
    all.date_value = QDateTime(QDate(2024, 5, 1), QTime(0, 0));
    all.date_direction = QStringLiteral("以前に限定");
    all.size_filter_checked = true;
    // 1e16 KB prints in exponent form, as "1e+16KB".
    all.size_filter_kb = 1e16;
    all.path_filter_checked = true;
    all.path_filter_value = QStringLiteral("src[");
    all.path_filter_regex = true;
    all.exclude_special_dirs = true;
    all.exclude_hidden_files = false;
    FileListLogInputs include_mode = none_mode;
    include_mode.ext_mode = ExtensionMode::Include;
    // The record's note repeats pattern_error's own message, so the expected line is built from
    // it.
    const QString error = *pattern_error(QStringLiteral("src["));
    const QStringList all_lines{"FileList作成", "対象フォルダ: /a;/b c", "拡張子モード: 対象", "対象拡張子: txt",
                                "除外拡張子: exe; dll", "テキスト限定: False", "内容インポート: False",
                                "インポートサイズ制限: なし", "Office文書インポート: True",
                                "更新日フィルタ: 以前に限定 2024-05-01", "サイズフィルタ: 1e+16KB以下",
                                "パスフィルタ: src[（正規表現）（正規表現エラー: " + error + "）",
                                "特殊フォルダ除外: .git, node_modules", "隠しファイル除外: False"};
    QTest::newRow("build, every filter, bad path pattern noted") << filelist_log_record(all, include_mode)
                                                                   << all_lines;
    FileListLogInputs unnoted = include_mode;
    unnoted.ext_mode = ExtensionMode::Exclude;
    unnoted.note_bad_pattern = false;
    QStringList unnoted_lines = all_lines;
    // Index 2 is the extension-mode line and index 11 the path-filter line. With note_bad_pattern
    // off, the path filter keeps only its regex mark.
    unnoted_lines[2] = QStringLiteral("拡張子モード: 除外");
    unnoted_lines[11] = QStringLiteral("パスフィルタ: src[（正規表現）");
    QTest::newRow("build, bad path pattern not noted") << filelist_log_record(all, unnoted) << unnoted_lines;
    FileListParams literal = all;
    // As a literal the path filter prints bare, with neither mark.
    literal.path_filter_regex = false;
    QStringList literal_lines = all_lines;
    literal_lines[11] = QStringLiteral("パスフィルタ: src[");
    QTest::newRow("build, literal path filter") << filelist_log_record(literal, include_mode) << literal_lines;

    GrepParams g = narrow_grep(QStringLiteral("a(b"), 1, 2);
    g.use_regex = true;
    g.use_cached = false;
    GrepLogInputs target;
    // The target label goes into the record exactly as given, leading spaces and all.
    target.target_label = QStringLiteral("  └ #1.1 x");
    const QString grep_error = *pattern_error(QStringLiteral("a(b"));
    QTest::newRow("grep, bad pattern noted")
        << grep_log_record(g, target)
        << QStringList{"Grep実行", "grep対象:   └ #1.1 x", "grep文字列: a(b（正規表現エラー: " + grep_error + "）",
                       "正規表現指定: True", "内容grep: True", "インポートデータ優先利用: False",
                       "ファイルパスgrep対象: False"};
    target.note_bad_pattern = false;
    QTest::newRow("grep, bad pattern not noted")
        << grep_log_record(g, target)
        << QStringList{"Grep実行", "grep対象:   └ #1.1 x", "grep文字列: a(b", "正規表現指定: True",
                       "内容grep: True", "インポートデータ優先利用: False", "ファイルパスgrep対象: False"};
    GrepParams plain_grep = cached_grep(QStringLiteral("a(b"), false, true);
    GrepLogInputs filelist;
    filelist.target_label = QStringLiteral("FileList");
    QTest::newRow("grep, plain text")
        << grep_log_record(plain_grep, filelist)
        << QStringList{"Grep実行", "grep対象: FileList", "grep文字列: a(b", "正規表現指定: False",
                       "内容grep: True", "インポートデータ優先利用: True", "ファイルパスgrep対象: True"};
}

void TestJobOutcome::log_records()
{
    QFETCH(JobLogRecord, record);
    QFETCH(QStringList, lines);
    QCOMPARE(record_lines(record), lines);
}

void TestJobOutcome::log_count_follows_the_outcome()
{
    // cached_grep's first flag is the regex switch and its second the path switch, as the "grep,
    // plain text" record above shows.
    const JobLogRecord record = grep_log_record(cached_grep("w", false, true), GrepLogInputs{"FileList", true});
    JobOutcome o;
    o.kind = JobKind::Grep;
    o.rows = 42;
    // A done job logs its row count as a number, a cancelled one the word for cancelled.
    QCOMPARE(job_log_count(o), LogCount{42LL});
    o.status = JobStatus::Cancelled;
    QCOMPARE(job_log_count(o), LogCount{QStringLiteral("キャンセル")});

    // Done and cancelled append a record each; failed appends none.
    o.status = JobStatus::Done;
    append_job_log(record, o);
    o.status = JobStatus::Cancelled;
    append_job_log(record, o);
    o.status = JobStatus::Failed;
    append_job_log(record, o);
    const QString log = QString::fromUtf8(read_bytes(work_->file(LOG_PATH)));
    QCOMPARE(log.count(QStringLiteral("[Grep実行]")), 2);
    const qsizetype done_at = log.indexOf(QStringLiteral("件数: 42\n"));
    QVERIFY(done_at > 0);
    QVERIFY(log.indexOf(QStringLiteral("件数: キャンセル\n")) > done_at);
}

QTEST_GUILESS_MAIN(TestJobOutcome)
#include "test_job_outcome.moc"
