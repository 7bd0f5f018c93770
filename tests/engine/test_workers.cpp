// FileList build: folder selection, filters, stored rows, progress, cancel.

#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

#include "engine/store/db.h"
#include "engine/office/office_docs.h"
#include "engine/jobs/filelist_worker.h"
#include "engine/jobs/grep_worker.h"
#include "test_support.h"

using namespace trawlex;
using namespace trawlex::testing;

using Configure = std::function<void(FileListParams&, const QString& root)>;
// Registers the std::function type with the meta-type system so QTest::addColumn<Configure> and
// QFETCH can carry a configuring callback in each data row of filters.
Q_DECLARE_METATYPE(Configure)

namespace {

// Records each signal's text in the order it was emitted, so tests can compare whole sequences
// rather than only the last message.
struct Outcome {
    // Entries look like "41|text": the percent, a bar, then the progress text, as built in
    // run_worker.
    QStringList progress;        // "percent|text"
    QStringList finished;
    QStringList errors;
};

// Runs the worker to the end on the calling thread and returns what it emitted; on_progress is
// called after each progress text is recorded, so a test can cancel from it.
Outcome run_worker(FileListWorker& w, const std::function<void(int, const QString&)>& on_progress = {})
{
    Outcome out;
    // Functor connections without a context object are direct, so these lambdas run inside w.run()
    // and have filled out by the time run returns.
    QObject::connect(w.signals.get(), &WorkerSignals::progress, [&](int p, const QString& t) {
        out.progress << QStringLiteral("%1|%2").arg(p).arg(t);
        if (on_progress)
            on_progress(p, t);
    });
    QObject::connect(w.signals.get(), &WorkerSignals::finished, [&](const QString& t) { out.finished << t; });
    QObject::connect(w.signals.get(), &WorkerSignals::error, [&](const QString& t) { out.errors << t; });
    w.run();
    return out;
}

// Turns off text-only filtering and text import so each test enables only what it checks; the
// database path is whatever the test support currently points at.
FileListParams base_params(const QStringList& folders)
{
    FileListParams p;
    p.db_path = get_db_path();
    p.folders = folders;
    p.text_only = false;
    p.import_text = false;
    return p;
}

// One FileList row with every column read as text; content stays optional so a NULL, meaning not
// imported, is told apart from an empty text.
struct Row {
    QString fullpath, filename, extension, modified_at, filesize, codeset, created_at;
    std::optional<QString> content;
};

// Reads rows in FileID order, which is the order the build stored them; NULL columns other than
// content become empty strings.
std::vector<Row> filelist_rows()
{
    std::vector<Row> rows;
    auto conn = get_conn();
    SQLite::Statement q(*conn,
        "SELECT fullpath, filename, extension, modified_at, filesize, content, codeset, created_at "
        "FROM FileList ORDER BY FileID");
    while (q.executeStep()) {
        Row r;
        r.fullpath = column_text(q.getColumn(0)).value_or(QString());
        r.filename = column_text(q.getColumn(1)).value_or(QString());
        r.extension = column_text(q.getColumn(2)).value_or(QString());
        r.modified_at = column_text(q.getColumn(3)).value_or(QString());
        r.filesize = column_text(q.getColumn(4)).value_or(QString());
        r.content = column_text(q.getColumn(5));
        r.codeset = column_text(q.getColumn(6)).value_or(QString());
        r.created_at = column_text(q.getColumn(7)).value_or(QString());
        rows.push_back(r);
    }
    return rows;
}

// Kept files as paths relative to root, sorted (listing order is the OS's).
QStringList kept_relative(const QString& root)
{
    QStringList out;
    const QDir dir(root);
    for (const Row& r : filelist_rows())
        out << dir.relativeFilePath(r.fullpath);
    out.sort();
    return out;
}

// The table name is pasted into the SQL, so it is only called with fixed names from this file.
long long count_rows(const char* table)
{
    auto conn = get_conn();
    SQLite::Statement q(*conn, std::string("SELECT COUNT(*) FROM ") + table);
    q.executeStep();
    return q.getColumn(0).getInt64();
}

// Sets both access and modification time, keeping milliseconds: 5 ms after a second gives tv_sec
// for that second and tv_nsec 5000000.
void set_mtime(const QString& path, const QDateTime& t)
{
    const qint64 ms = t.toMSecsSinceEpoch();
    struct timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(ms / 1000);
    ts[0].tv_nsec = ts[1].tv_nsec = static_cast<long>((ms % 1000) * 1000000);
    QVERIFY(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), ts, 0) == 0);
}

}  // namespace

// Qt calls init before and cleanup after every test function and every data row, so each run gets
// a fresh work folder and a fresh database.
class TestWorkers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { work_ = std::make_unique<ScopedWorkDir>(); init_db(); }
    void cleanup() { work_.reset(); }

    void filters_data();
    void filters();
    void date_boundary_data();
    void date_boundary();
    void stored_columns();
    void progress_and_totals();
    void cancel_in_scan_phase();
    void cancel_in_write_phase_keeps_old_lists_data();
    void cancel_in_write_phase_keeps_old_lists();
    void database_failure_reports_error();

private:
    std::unique_ptr<ScopedWorkDir> work_;
};

// Each case builds the same small tree under "t" and configures the job.
void TestWorkers::filters_data()
{
    QTest::addColumn<Configure>("configure");
    QTest::addColumn<QStringList>("expected");

    // The fifteen files filters writes; the link to t/sub is absent because a link to a folder is
    // not entered, so no file appears twice.
    const QStringList all = {"t/.config/app.txt", "t/.env", "t/.git/inner.txt", "t/.GIT/upper.txt",
                             "t/A.JAVA", "t/Makefile", "t/blob.bin", "t/node_modules/m.txt",
                             "t/size1024.txt", "t/size1025.txt", "t/size1536.txt",
                             "t/sub/.git/deep.txt", "t/sub/SRC/s.txt", "t/sub/b.java",
                             "t/sub/build/out.txt"};

    QTest::newRow("everything") << Configure([](FileListParams&, const QString&) {}) << all;
    // Overlapping roots and a path through ".." still list each file once: the result equals all,
    // with no duplicates.
    QTest::newRow("folder and its sub-folder walked once")
        << Configure([](FileListParams& p, const QString& r) {
               p.folders = {r + "/t/sub", r + "/t", r + "/t/sub/../sub/SRC"};
           })
        << all;
    // "t/./sub" and "t//sub/" name one folder; the missing folder and the file given as a folder
    // add nothing and, as filters checks, raise no error.
    QTest::newRow("same folder under two texts, missing folder, a file as folder")
        << Configure([](FileListParams& p, const QString& r) {
               p.folders = {r + "/t/./sub", r + "/t//sub/", r + "/missing", r + "/t/Makefile"};
           })
        << QStringList{"t/sub/.git/deep.txt", "t/sub/SRC/s.txt", "t/sub/b.java", "t/sub/build/out.txt"};
    // By the expected list, the default names cover .git and node_modules but not build or
    // .config, and .GIT is kept because names match case-sensitively.
    QTest::newRow("special dirs: default list, case-sensitive")
        << Configure([](FileListParams& p, const QString&) { p.exclude_special_dirs = true; })
        << QStringList{"t/.GIT/upper.txt", "t/.config/app.txt", "t/.env", "t/A.JAVA", "t/Makefile",
                       "t/blob.bin", "t/size1024.txt", "t/size1025.txt", "t/size1536.txt",
                       "t/sub/SRC/s.txt", "t/sub/b.java", "t/sub/build/out.txt"};
    // An empty list falls back to the defaults, yet node_modules, given as a root, is still
    // walked, so only sub/.git is dropped.
    QTest::newRow("special dirs: empty list means the defaults, walked root kept")
        << Configure([](FileListParams& p, const QString& r) {
               p.folders = {r + "/t/node_modules", r + "/t/sub"};
               p.exclude_special_dirs = true;
               p.special_dirs_list = std::set<QString>{};
           })
        << QStringList{"t/node_modules/m.txt", "t/sub/SRC/s.txt", "t/sub/b.java", "t/sub/build/out.txt"};
    // An own list replaces the defaults: .git folders are now kept while build and node_modules
    // are dropped.
    QTest::newRow("special dirs: own list")
        << Configure([](FileListParams& p, const QString&) {
               p.exclude_special_dirs = true;
               p.special_dirs_list = std::set<QString>{"build", "node_modules"};
           })
        << QStringList{"t/.config/app.txt", "t/.env", "t/.git/inner.txt", "t/.GIT/upper.txt",
                       "t/A.JAVA", "t/Makefile", "t/blob.bin", "t/size1024.txt", "t/size1025.txt",
                       "t/size1536.txt", "t/sub/.git/deep.txt", "t/sub/SRC/s.txt", "t/sub/b.java"};
    // Only a file whose own name starts with a dot goes; files inside .config or .git stay, so the
    // lookahead removes just t/.env.
    QTest::newRow("hidden files: own name only")
        << Configure([](FileListParams& p, const QString&) { p.exclude_hidden_files = true; })
        << QStringList(all.filter(QRegularExpression("^(?!t/\\.env$)")));
    // With java both included and excluded, the include wins and limits the list to java files;
    // extension matching ignores case, keeping A.JAVA.
    QTest::newRow("include wins over exclude")
        << Configure([](FileListParams& p, const QString&) {
               p.include_exts = {"java"};
               p.exclude_exts = {"java"};
           })
        << QStringList{"t/A.JAVA", "t/sub/b.java"};
    // Files without an extension, Makefile and .env here, survive an exclude list.
    QTest::newRow("exclude keeps files without extension")
        << Configure([](FileListParams& p, const QString&) { p.exclude_exts = {"txt", "bin"}; })
        << QStringList{"t/.env", "t/A.JAVA", "t/Makefile", "t/sub/b.java"};
    // A plain filter is matched against the full path ignoring case, so "/src/" finds "/SRC/".
    QTest::newRow("path filter plain ignores case")
        << Configure([](FileListParams& p, const QString&) {
               p.path_filter_checked = true;
               p.path_filter_value = "/src/";
           })
        << QStringList{"t/sub/SRC/s.txt"};
    // A pattern filter is case-sensitive: "/SRC/" fails it, leaving only the build folder.
    QTest::newRow("path filter pattern is case-sensitive")
        << Configure([](FileListParams& p, const QString&) {
               p.path_filter_checked = true;
               p.path_filter_value = "/(src|build)/";
               p.path_filter_regex = true;
           })
        << QStringList{"t/sub/build/out.txt"};
    // An invalid pattern drops nothing, and filters also checks that it raises no error.
    QTest::newRow("path filter bad pattern lets all through")
        << Configure([](FileListParams& p, const QString&) {
               p.path_filter_checked = true;
               p.path_filter_value = "[";
               p.path_filter_regex = true;
           })
        << all;
    QTest::newRow("path filter unchecked")
        << Configure([](FileListParams& p, const QString&) { p.path_filter_value = "nothing"; })
        << all;
    // The include list and the path filter narrow the tree to the three size files; 1 KB keeps the
    // 1024-byte file and drops 1025, so the limit is inclusive at 1024 bytes.
    QTest::newRow("size limit 1 KB")
        << Configure([](FileListParams& p, const QString&) {
               p.include_exts = {"txt"};
               p.path_filter_checked = true;
               p.path_filter_value = "size";
               p.size_filter_checked = true;
               p.size_filter_kb = 1.0;
           })
        << QStringList{"t/size1024.txt"};
    // 1.5 KB is 1536 bytes, so the limit keeps all three size files, 1536 included.
    QTest::newRow("size limit 1.5 KB")
        << Configure([](FileListParams& p, const QString&) {
               p.path_filter_checked = true;
               p.path_filter_value = "size";
               p.size_filter_checked = true;
               p.size_filter_kb = 1.5;
           })
        << QStringList{"t/size1024.txt", "t/size1025.txt", "t/size1536.txt"};
    // Only blob.bin, whose bytes include zeros, counts as not text.
    QTest::newRow("text only drops the binary file")
        << Configure([](FileListParams& p, const QString&) { p.text_only = true; })
        << QStringList(all.filter(QRegularExpression("^(?!t/blob\\.bin$)")));
}

void TestWorkers::filters()
{
    QFETCH(Configure, configure);
    QFETCH(QStringList, expected);
    const QString root = work_->path();
    for (const char* f : {"t/.config/app.txt", "t/.env", "t/.git/inner.txt", "t/.GIT/upper.txt",
                          "t/A.JAVA", "t/Makefile", "t/node_modules/m.txt", "t/sub/.git/deep.txt",
                          "t/sub/SRC/s.txt", "t/sub/b.java", "t/sub/build/out.txt"})
        write_bytes(work_->file(f), "text\n");
    // Explicit length keeps the leading zero byte that a C string would end at.
    write_bytes(work_->file("t/blob.bin"), QByteArray("\x00\x01\x02", 3));
    write_bytes(work_->file("t/size1024.txt"), QByteArray(1024, 'a'));
    write_bytes(work_->file("t/size1025.txt"), QByteArray(1025, 'a'));
    write_bytes(work_->file("t/size1536.txt"), QByteArray(1536, 'a'));
    // A link to a folder is not entered.
    QVERIFY(QFile::link(work_->file("t/sub"), work_->file("t/link_to_sub")));

    FileListParams p = base_params({root + "/t"});
    // The callback gets root so rows can set folders under the work folder.
    configure(p, root);
    FileListWorker w(p);
    const Outcome out = run_worker(w);
    QVERIFY2(out.errors.isEmpty(), qPrintable(out.errors.join(';')));
    // The finished text carries the number of kept files, which must equal the expected count.
    QCOMPARE(out.finished, QStringList{QStringLiteral("FileList作成完了: %1 件").arg(expected.size())});
    expected.sort();
    QCOMPARE(kept_relative(root), expected);
}

void TestWorkers::date_boundary_data()
{
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("after") << QStringLiteral("以降に限定")
                           << QStringList{"at_midnight.txt", "one_second_after.txt"};
    QTest::newRow("before") << QStringLiteral("以前に限定")
                            << QStringList{"at_midnight.txt", "second_before.txt"};
}

void TestWorkers::date_boundary()
{
    QFETCH(QString, direction);
    QFETCH(QStringList, expected);
    // Local midnight; the files sit one second before, exactly on, one second after and 5 ms after
    // it.
    const QDateTime day(QDate(2024, 5, 10), QTime(0, 0, 0));
    const struct {
        const char* name;
        QDateTime when;
    } files[] = {{"second_before.txt", day.addSecs(-1)},
                 {"at_midnight.txt", day},
                 {"one_second_after.txt", day.addSecs(1)},
                 {"few_ms_after.txt", day.addMSecs(5)}};
    // The modification time is set after writing, since writing would set it to now.
    for (const auto& f : files) {
        write_bytes(work_->file(QStringLiteral("d/") + f.name), "x");
        set_mtime(work_->file(QStringLiteral("d/") + f.name), f.when);
    }
    FileListParams p = base_params({work_->file("d")});
    p.date_filter = true;
    p.date_value = day;
    p.date_direction = direction;
    FileListWorker w(p);
    run_worker(w);
    // 5 ms after midnight passes the after filter but not the before filter, so the comparison
    // sees milliseconds; midnight itself passes both, the boundary being inclusive either way.
    if (direction == QStringLiteral("以降に限定"))
        expected << "few_ms_after.txt";
    expected.sort();
    QCOMPARE(kept_relative(work_->file("d")), expected);
}

void TestWorkers::stored_columns()
{
    const QByteArray sjis("\x93\xfa\x96\x7b\x8c\xea\r\n", 8);  // 日本語 in code page 932
    write_bytes(work_->file("c/sjis.TXT"), sjis);
    write_bytes(work_->file("c/jis.txt"), QByteArray("\x1b$BF|K\\8l\x1b(B\n"));  // 日本語 in ISO-2022-JP
    write_bytes(work_->file("c/empty.txt"), QByteArray());
    write_bytes(work_->file("c/big.txt"), QByteArray(2048, 'b'));
    // The BOM is stripped from the stored content while the lone carriage return stays.
    write_bytes(work_->file("c/bom.txt"), QByteArray("\xEF\xBB\xBFhi\rthere", 11));
    // The zero byte makes this file binary, so it gets no content.
    write_bytes(work_->file("c/blob.bin"), QByteArray("ab\x00", 3));
    QVERIFY(QFile::copy(fixture_path("office/book.xlsx"), work_->file("c/book.xlsx")));
    // A leading dot in the name still yields the extension docx, and hidden files are not excluded
    // by default.
    QVERIFY(QFile::copy(fixture_path("office/doc.docx"), work_->file("c/.hidden.docx")));
    // The 678 ms are dropped in the stored modified_at, which keeps whole seconds.
    set_mtime(work_->file("c/sjis.TXT"), QDateTime(QDate(2023, 1, 2), QTime(3, 4, 5, 678)));
    // A FIFO would block a reader: it is kept as a file that is not text.
    QVERIFY(mkfifo(QFile::encodeName(work_->file("c/pipe")).constData(), 0600) == 0);

    // Import is capped at 1 KB, so the 2048-byte big.txt is listed without content; a failed
    // QVERIFY here leaves only the lambda.
    auto build = [&](bool import_office) {
        FileListParams p = base_params({work_->file("c")});
        p.import_text = true;
        p.import_size_limit_checked = true;
        p.import_size_limit_kb = 1.0;
        p.import_office_text = import_office;
        FileListWorker w(p);
        const Outcome out = run_worker(w);
        QVERIFY(out.errors.isEmpty());
    };

    build(false);
    std::map<QString, Row> by_name;
    for (const Row& r : filelist_rows())
        by_name[r.filename] = r;
    // Nine rows: six plain files, the workbook, the hidden document and the FIFO.
    QCOMPARE(by_name.size(), size_t(9));
    QCOMPARE(by_name["jis.txt"].codeset, QStringLiteral("iso2022_jp"));
    QCOMPARE(by_name["jis.txt"].content, std::optional<QString>(QStringLiteral("日本語\n")));
    QCOMPARE(by_name["pipe"].codeset, QStringLiteral("Binary"));
    const Row& s = by_name["sjis.TXT"];
    // fullpath is stored cleaned, and the extension is lower-cased from ".TXT".
    QCOMPARE(s.fullpath, QDir::cleanPath(work_->file("c/sjis.TXT")));
    QCOMPARE(s.extension, QStringLiteral("txt"));
    QCOMPARE(s.codeset, QStringLiteral("cp932"));
    QCOMPARE(s.content, std::optional<QString>(QStringLiteral("日本語\r\n")));
    QCOMPARE(s.modified_at, QStringLiteral("2023-01-02 03:04:05"));
    QCOMPARE(s.filesize, QStringLiteral("8"));
    // One created_at for the whole build: every row shares the same timestamp, checked by the loop
    // below.
    QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(s.created_at).hasMatch());
    for (const auto& [name, r] : by_name)
        QCOMPARE(r.created_at, s.created_at);

    // An empty file is stored with empty content, not NULL, and the codeset utf-8-sig.
    QCOMPARE(by_name["empty.txt"].codeset, QStringLiteral("utf-8-sig"));
    QCOMPARE(by_name["empty.txt"].content, std::optional<QString>(QString("")));
    QCOMPARE(by_name["big.txt"].codeset, QStringLiteral("utf-8-sig"));
    QVERIFY(!by_name["big.txt"].content);  // above the import limit
    QCOMPARE(by_name["bom.txt"].content, std::optional<QString>(QStringLiteral("hi\rthere")));
    QCOMPARE(by_name["blob.bin"].codeset, QStringLiteral("Binary"));
    QVERIFY(!by_name["blob.bin"].content);
    // Without office import the workbook gets its extension as codeset and no content.
    QCOMPARE(by_name["book.xlsx"].codeset, QStringLiteral("xlsx"));
    QVERIFY(!by_name["book.xlsx"].content);
    QCOMPARE(by_name[".hidden.docx"].extension, QStringLiteral("docx"));

    // The rebuild replaces every row, so the map is refilled from scratch.
    build(true);
    by_name.clear();
    for (const Row& r : filelist_rows())
        by_name[r.filename] = r;
    // The cell lines and the paragraphs that the fixtures hold.
    const std::optional<QString> book = QStringLiteral(
        "Sheet1:A1\tHello 世界\nSheet1:B1\t5\nSheet1:C1\t5.5\nSheet1:D1\t0\nSheet1:E1\tTrue\n"
        "Sheet1:A2\tfoo\nbar\nSheet1:B2\t10\nSheet1:C2\t2024-05-01 09:03:07\nSheet1:D2\ttab\there\n"
        "Sheet1:B3\t10000000000000000\nSheet1:C3\t0.0001\nSheet1:D3\t-7\nData:AB10\t世界のセル");
    const std::optional<QString> doc =
        QStringLiteral("First paragraph Hello.\nabc starts the second paragraph, 世界.\ncell foo\nCELLONLY");
    // Content is expected only when the matching reader is built in; otherwise it stays NULL.
    QCOMPARE(by_name["book.xlsx"].content, have_xlsx_reader() ? book : std::nullopt);
    QCOMPARE(by_name[".hidden.docx"].content, have_docx_reader() ? doc : std::nullopt);
}

void TestWorkers::progress_and_totals()
{
    // Zero-padded names f000 to f119 keep the listing order predictable.
    for (int i = 0; i < 120; ++i)
        write_bytes(work_->file(QStringLiteral("p/f%1.txt").arg(i, 3, 10, QLatin1Char('0'))), "x");
    FileListWorker w(base_params({work_->file("p")}));
    const Outcome out = run_worker(w);
    // With 120 files no scan tick is reached, so the first text is the scan total; writing reports
    // at 50, 100 and 120 rows, 50*100/120 giving 41 and 100*100/120 giving 83, truncated.
    QCOMPARE(out.progress.size(), 5);
    QCOMPARE(out.progress[0], QStringLiteral("0|スキャン完了: 120 件"));
    QVERIFY(out.progress[1].startsWith(QStringLiteral("41|登録中 50/120: f")));
    QVERIFY(out.progress[2].startsWith(QStringLiteral("83|登録中 100/120: f")));
    QVERIFY(out.progress[3].startsWith(QStringLiteral("100|登録中 120/120: f")));
    // Then the index of the rows, a step of its own.
    QCOMPARE(out.progress[4], QStringLiteral("100|索引作成中... 120 件"));
    QCOMPARE(out.finished, QStringList{QStringLiteral("FileList作成完了: 120 件")});

    // Row numbering starts again at 1 with every build; an empty build empties
    // the list and the grep results.
    {
        auto conn = get_conn();
        // A grep row that the later builds must clear.
        conn->exec("INSERT INTO GrepResult (FileID, root_id, grep_id) VALUES (1, 1, 1)");
    }
    FileListWorker again(base_params({work_->file("p")}));
    run_worker(again);
    auto conn = get_conn();
    SQLite::Statement q(*conn, "SELECT MIN(FileID), MAX(FileID) FROM FileList");
    QVERIFY(q.executeStep());
    // A second build numbers rows from 1 to 120 again rather than continuing at 121.
    QCOMPARE(static_cast<long long>(q.getColumn(0).getInt64()), 1LL);
    QCOMPARE(static_cast<long long>(q.getColumn(1).getInt64()), 120LL);

    // A missing folder yields a build of zero files that still empties FileList and GrepResult.
    FileListWorker empty(base_params({work_->file("no_such_folder")}));
    const Outcome none = run_worker(empty);
    QCOMPARE(none.progress, QStringList{QStringLiteral("0|スキャン完了: 0 件")});
    QCOMPARE(none.finished, QStringList{QStringLiteral("FileList作成完了: 0 件")});
    QCOMPARE(count_rows("FileList"), 0LL);
    QCOMPARE(count_rows("GrepResult"), 0LL);
}

void TestWorkers::cancel_in_scan_phase()
{
    for (int i = 0; i < 450; ++i)
        write_bytes(work_->file(QStringLiteral("s/f%1.txt").arg(i)), "x");
    // An old list of one row, which the cancelled scan must leave as it is.
    write_bytes(work_->file("old/one.txt"), "x");
    FileListWorker first(base_params({work_->file("old")}));
    run_worker(first);

    FileListWorker w(base_params({work_->file("s")}));
    // Scan progress comes every 200 files; cancelling at the report for 400 stops the scan before
    // any write, so no further progress follows and the old row stays.
    const Outcome out = run_worker(w, [&](int, const QString& t) {
        if (t == QStringLiteral("スキャン中... 400 件"))
            w.cancel();
    });
    QCOMPARE(out.progress, (QStringList{QStringLiteral("0|スキャン中... 200 件"),
                                        QStringLiteral("0|スキャン中... 400 件")}));
    QCOMPARE(out.finished, QStringList{QStringLiteral("キャンセルしました")});
    QCOMPARE(count_rows("FileList"), 1LL);
}

void TestWorkers::cancel_in_write_phase_keeps_old_lists_data()
{
    QTest::addColumn<bool>("refresh");
    QTest::newRow("build") << false;
    // A refresh of the old list, with one file more: what it would reuse
    // stays stored as it was.
    QTest::newRow("refresh") << true;
}

void TestWorkers::cancel_in_write_phase_keeps_old_lists()
{
    QFETCH(bool, refresh);
    // 750 files, so the write phase reports 700 before its end and can be cancelled there.
    for (int i = 0; i < 750; ++i)
        write_bytes(work_->file(QStringLiteral("w/f%1.txt").arg(i)), "x");
    write_bytes(work_->file("old/one.txt"), "x");
    pass_clock_tick();
    // A build replaces the one-row list of old; a refresh works on the 750 rows first built from
    // w.
    FileListWorker first(base_params({work_->file(refresh ? "w" : "old")}));
    run_worker(first);
    const std::vector<Row> before = filelist_rows();
    {
        auto conn = get_conn();
        // A grep row that a cancelled build must keep.
        conn->exec("INSERT INTO GrepResult (FileID, root_id, grep_id, line_no) VALUES (1, 1, 1, '1')");
    }
    if (refresh) {
        // One new file, so the refresh totals 751.
        write_bytes(work_->file("w/new.txt"), "x");
        pass_clock_tick();
    }
    FileListParams p = base_params({work_->file("w")});
    p.refresh = refresh;
    FileListWorker w(p);
    const QString total = refresh ? QStringLiteral("751") : QStringLiteral("750");
    const Outcome out = run_worker(w, [&](int, const QString& t) {
        if (t.startsWith(QStringLiteral("登録中 700/%1:").arg(total)))
            w.cancel();
    });
    // The cancel text carries how far writing got against the total.
    QCOMPARE(out.finished, QStringList{QStringLiteral("キャンセル (700/%1)").arg(total)});
    // Row count, first and last path, and the grep row all equal what was stored before: the
    // cancelled write changed nothing.
    QCOMPARE(count_rows("FileList"), qint64(before.size()));
    QCOMPARE(count_rows("GrepResult"), 1LL);
    QCOMPARE(filelist_rows().at(0).fullpath, before.at(0).fullpath);
    QCOMPARE(filelist_rows().back().fullpath, before.back().fullpath);
    if (refresh) {
        // Nothing it stored went either: the next refresh reuses the old rows.
        JobOutcome next;
        FileListWorker again(p);
        QObject::connect(again.signals.get(), &WorkerSignals::ended, [&](const JobOutcome& o) { next = o; });
        run_worker(again);
        // A refresh, not a full build: only new.txt is read and the 750 rows kept by the cancelled
        // run are reused.
        QVERIFY(next.refresh && !next.full_build_reason);
        QCOMPARE(next.refresh->read, qint64{1});
        QCOMPARE(next.refresh->reused, qint64{750});
    }
}

void TestWorkers::database_failure_reports_error()
{
    write_bytes(work_->file("e/one.txt"), "x");
    // A database in a folder that does not exist makes the build fail.
    set_db_path(work_->file("no_such_dir/x.db"));
    FileListWorker w(base_params({work_->file("e")}));
    const Outcome out = run_worker(w);
    // Failure emits exactly one non-empty error and no finished text.
    QVERIFY(out.finished.isEmpty());
    QCOMPARE(out.errors.size(), 1);
    QVERIFY(!out.errors[0].isEmpty());
}

QTEST_GUILESS_MAIN(TestWorkers)
#include "test_workers.moc"
