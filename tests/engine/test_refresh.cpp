// FileList refresh: after any change to the tree, a refresh leaves what a
// full build of the same tree leaves (rows, texts, index, grep results),
// while it reads only new and changed files; older databases and other
// options make it read everything, and say so.

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QThread>
#include <QtTest>
#include <SQLiteCpp/SQLiteCpp.h>

#ifdef TRAWLEX_HAVE_LIBZIP
#include <zip.h>
#endif

#include "engine/jobs/filelist_source.h"
#include "engine/index/trigram_format.h"
#include "engine/index/trigram_index.h"
#include "engine/jobs/filelist_worker.h"
#include "engine/store/db.h"
#include "index_fixtures.h"
#include "test_support.h"

using namespace trawlex;
using namespace trawlex::testing;

using Change = std::function<void(const QString& root)>;
Q_DECLARE_METATYPE(Change)

namespace {

FileListParams tree_params(const QString& root, bool refresh)
{
    FileListParams p;
    p.db_path = get_db_path();
    p.folders = {root};
    p.text_only = false;
    p.import_text = true;
    p.import_office_text = true;
    p.import_size_limit_checked = true;
    p.import_size_limit_kb = 1024;
    p.refresh = refresh;
    return p;
}

JobOutcome run_build(const FileListParams& p)
{
    JobOutcome out;
    FileListWorker w(p);
    QObject::connect(w.signals.get(), &WorkerSignals::ended, [&](const JobOutcome& o) { out = o; });
    w.run();
    return out;
}

// Every FileList row in FileID order, every column but the FileID and
// created_at, joined. A refresh keeps the numbers of unchanged rows (gaps
// where files went) and the time their texts were read; the order is the
// build's walk order.
QStringList filelist_rows()
{
    QStringList rows;
    auto conn = get_conn();
    SQLite::Statement q(*conn,
                        "SELECT fullpath, filename, extension, modified_at, filesize, codeset, "
                        "content IS NULL, hex(content) FROM FileList ORDER BY FileID");
    while (q.executeStep()) {
        QStringList cols;
        for (int c = 0; c < q.getColumnCount(); ++c)
            cols << QString::fromStdString(q.getColumn(c).getString());
        rows << cols.join(QLatin1Char('|'));
    }
    return rows;
}

// The index as stored, every FileID given as its file's path (a refresh's
// FileIDs differ, see filelist_rows): the blocks (file, start, length), the
// text they hold, every posting list byte for byte and the list of files
// with their empty-text marks. A build's index is fixed by its rows, so a
// refresh must store exactly the same. Empty when there is no index.
QStringList index_content()
{
    auto conn = get_conn();
    std::map<qint64, QString> paths;
    {
        SQLite::Statement q(*conn, "SELECT FileID, fullpath FROM FileList");
        while (q.executeStep())
            paths[q.getColumn(0).getInt64()] = QString::fromStdString(q.getColumn(1).getString());
    }
    const auto path_of = [&paths](qint64 id) {
        const auto it = paths.find(id);
        return it == paths.end() ? QStringLiteral("no row %1").arg(id) : it->second;
    };
    QStringList out;
    SQLite::Statement meta(*conn, "SELECT version, filelist_stamp, text_bytes, blocks FROM TrigramIndex WHERE id = 1");
    if (!meta.executeStep())
        return out;
    out << QStringLiteral("version %1, text %2 bytes, current %3")
               .arg(meta.getColumn(0).getInt())
               .arg(meta.getColumn(2).getInt64())
               .arg(meta.getColumn(1).getString() == trigram::filelist_stamp(*conn));
    const SQLite::Column blob = meta.getColumn(3);
    const auto* p = static_cast<const unsigned char*>(blob.getBlob());
    const unsigned char* const end = p + blob.getBytes();
    qint64 file = 0;
    while (p != end) {
        quint64 step = 0, start = 0, length = 0;
        if (!trigram::get_varint(p, end, step) || !trigram::get_varint(p, end, start)
            || !trigram::get_varint(p, end, length)) {
            out << QStringLiteral("damaged block table");
            break;
        }
        file += static_cast<qint64>(step);
        out << QStringLiteral("block %1 %2+%3").arg(path_of(file)).arg(start).arg(length);
    }
    SQLite::Statement lists(*conn, "SELECT trigram, hex(blocks) FROM TrigramPosting ORDER BY trigram");
    while (lists.executeStep())
        out << QStringLiteral("list %1 %2").arg(lists.getColumn(0).getInt64())
                   .arg(QString::fromStdString(lists.getColumn(1).getString()));
    const std::optional<trigram::FileRows> files = trigram::read_file_rows(*conn);
    if (!files)
        out << QStringLiteral("no list of files");
    else
        for (const trigram::FileRow& f : files->rows)
            out << QStringLiteral("file %1 %2 %3").arg(path_of(f.file_id), QString::fromUtf8(f.path)).arg(f.empty_text);
    return out;
}

// The greps compared: plain and pattern, paths or not, stored text or the
// files, and a narrowing of the first.
std::vector<GrepParams> compared_greps()
{
    std::vector<GrepParams> out;
    for (const char* word : {"pthread_mutex_timedlock", "トラウレックス", "rareword_in_blocks", "changed_word",
                             "workbook_word", "renamed"}) {
        out.push_back(cached_grep(QString::fromUtf8(word), false, true));
        out.push_back(cached_grep(QString::fromUtf8(word), false, false));
    }
    out.push_back(cached_grep(QStringLiteral("p?thread_\\w+lock"), true, false));
    GrepParams files = cached_grep(QStringLiteral("検索"), false, true);
    files.use_cached = false;
    out.push_back(files);
    GrepParams narrow = cached_grep(QStringLiteral("mutex"), false, true);
    narrow.target_mode = QStringLiteral("narrow");
    narrow.target_root_id = 1;
    narrow.target_grep_id = 1;
    out.push_back(narrow);
    return out;
}

// What a database gives: its rows, and every compared grep's signals and
// hits, with the index and (on a copy) without it.
QStringList observed(const QString& db)
{
    set_db_path(db);
    QStringList out = filelist_rows();
    out << index_content();
    const QString without = db + QStringLiteral(".noindex");
    QFile::remove(without);
    if (!copy_without_index(without))
        return {QStringLiteral("copy failed")};
    for (const QString& path : {db, without}) {
        set_db_path(path);
        for (const GrepParams& g : compared_greps()) {
            const Run r = run_grep(g);
            out << r.signals;
            // Hits without their FileIDs (see filelist_rows).
            for (const QString& row : r.rows) {
                QStringList cols = row.split(QLatin1Char('|'));
                cols.removeAt(1);
                out << cols.join(QLatin1Char('|'));
            }
        }
    }
    set_db_path(db);
    return out;
}

#ifdef TRAWLEX_HAVE_LIBZIP
// A one-sheet workbook of inline strings.
void write_xlsx(const QString& path, const QByteArray& cell_text)
{
    const std::map<const char*, QByteArray> parts{
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
         "relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
         "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
         "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml",
         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
         "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + cell_text + "</t></is></c></row>"
         "</sheetData></worksheet>"},
    };
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    QVERIFY(z);
    for (const auto& [name, data] : parts) {
        void* copy = std::malloc(static_cast<size_t>(data.size()));  // freed by libzip
        std::memcpy(copy, data.constData(), static_cast<size_t>(data.size()));
        zip_source_t* src = zip_source_buffer(z, copy, static_cast<zip_uint64_t>(data.size()), 1);
        QVERIFY(src);
        QVERIFY(zip_file_add(z, name, src, ZIP_FL_OVERWRITE) >= 0);
    }
    QCOMPARE(zip_close(z), 0);
}
#endif

}  // namespace

class TestRefresh : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { work_ = std::make_unique<ScopedWorkDir>(); init_db(); }
    void cleanup() { work_.reset(); }

    void refresh_equals_build_data();
    void refresh_equals_build();
    void reads_all_when_stored_data_does_not_match();

private:
    std::unique_ptr<ScopedWorkDir> work_;
};

// Each row changes the tree after a refresh of the previous row's tree (a
// chain of refreshes over one database); the refresh must then equal a full
// build of the changed tree into a new database, and read `read` files.
// Where every file keeps its place and its blocks, the stored lists are
// changed `in_place` (the table stays where it is in the file).
void TestRefresh::refresh_equals_build_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<qint64>("read");
    QTest::addColumn<bool>("in_place");

    QTest::newRow("nothing changed") << Change([](const QString&) {}) << qint64{0} << true;
    QTest::newRow("edited") << Change([](const QString& root) {
        QFile f(root + "/src/other.c");
        QVERIFY(f.open(QIODevice::Append));
        f.write("/* changed_word */\n");
    }) << qint64{1} << true;
    QTest::newRow("edited in a text of several blocks") << Change([](const QString& root) {
        // New words in the first, a middle and the last block; each keeps
        // its place.
        const QString path = root + "/src/many_blocks.log";
        QByteArray text = read_bytes(path);
        text.replace("line 3987 filler text", "line 3987 moved_word!");
        text.replace("line 4 filler text", "line 4 Another_Word");
        text.append("appended_word at the end\n");
        write_bytes(path, text);
    }) << qint64{1} << true;
    QTest::newRow("an empty file gains a text") << Change([](const QString& root) {
        write_bytes(root + "/empty.txt", "no longer empty: changed_word\n");
    }) << qint64{1} << true;
    QTest::newRow("a block more") << Change([](const QString& root) {
        const QString path = root + "/src/many_blocks.log";
        write_bytes(path, read_bytes(path) + QByteArray("one more block of lines\n").repeated(4000));
    }) << qint64{1} << false;
    QTest::newRow("same size and modification time") << Change([](const QString& root) {
        // Another text of the same length, the old modification time put
        // back: only the change time tells.
        const QString path = root + "/src/mutex.h";
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
        QByteArray text = read_bytes(path);
        text.replace("Include_Guard", "changed_word!");
        write_bytes(path, text);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
        QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
        QCOMPARE(qint64(st.st_size), qint64(text.size()));
    }) << qint64{1} << true;
    QTest::newRow("Shift_JIS to UTF-8") << Change([](const QString& root) {
        const QString path = root + "/ja/sjis.txt";
        write_bytes(path, QString::fromUtf8("日本語のテスト文書です。\nトラウレックスで検索\n").toUtf8().repeated(20));
    }) << qint64{1} << true;
    QTest::newRow("added") << Change([](const QString& root) {
        write_bytes(root + "/src/added.txt", "an added file with changed_word\n");
    }) << qint64{1} << false;
    QTest::newRow("removed") << Change([](const QString& root) {
        QVERIFY(QFile::remove(root + "/tiny.txt"));
    }) << qint64{0} << false;
    QTest::newRow("renamed") << Change([](const QString& root) {
        QVERIFY(QFile::rename(root + "/src/other.c", root + "/src/renamed.c"));
    }) << qint64{1} << false;
    QTest::newRow("touched") << Change([](const QString& root) {
        const struct timespec times[2] = {{978307200, 0}, {978307200, 0}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(root + "/empty.txt").constData(), times, 0) == 0);
    }) << qint64{1} << true;
#ifdef TRAWLEX_HAVE_LIBZIP
    QTest::newRow("workbook replaced") << Change([](const QString& root) {
        write_xlsx(root + "/office/book.xlsx", "workbook_word in a new sheet");
    }) << qint64{1} << true;
#endif
    QTest::newRow("folder removed") << Change([](const QString& root) {
        QVERIFY(QDir(root + "/ja").removeRecursively());
    }) << qint64{0} << false;
}

void TestRefresh::refresh_equals_build()
{
    QFETCH(Change, change);
    QFETCH(qint64, read);
    QFETCH(bool, in_place);
    const QString root = work_->file("t");
    const QString refreshed = work_->file("refreshed.db");
    const QString built = work_->file("built.db");
    write_varied_tree(root);
    set_db_path(refreshed);
    init_db();
    pass_clock_tick();
    QVERIFY(run_build(tree_params(root, false)).done());
    const auto lists_root = [] {
        return get_conn()->execAndGet("SELECT rootpage FROM sqlite_master WHERE name = 'TrigramPosting'").getInt64();
    };
    qint64 root_before = 0;
    for (int step = 0; step < 2; ++step) {
        if (step == 1) {
            change(root);
            set_db_path(refreshed);
            root_before = lists_root();
        }
        if (QTest::currentTestFailed())
            return;
        pass_clock_tick();
        set_db_path(refreshed);
        const JobOutcome r = run_build(tree_params(root, true));
        QVERIFY2(r.done(), qPrintable(r.text));
        QVERIFY(r.refresh);
        QVERIFY(!r.full_build_reason);
        // Step 0 is a refresh right after the build: nothing to read.
        QCOMPARE(r.refresh->read, step == 1 ? read : qint64{0});
        QCOMPARE(r.refresh->read + r.refresh->reused, r.rows);
        if (step == 1)
            QCOMPARE(lists_root() == root_before, in_place);
        QVERIFY2(r.text.endsWith(QStringLiteral(" (読込 %1 件 / 再利用 %2 件)").arg(r.refresh->read)
                                     .arg(r.refresh->reused)),
                 qPrintable(r.text));
    }
    QFile::remove(built);
    set_db_path(built);
    init_db();
    QVERIFY(run_build(tree_params(root, false)).done());

    set_db_path(refreshed);
    QVERIFY(!index_content().isEmpty());  // an index both ways, not none
    const QStringList a = observed(refreshed);
    const QStringList b = observed(built);
    QCOMPARE(a.size(), b.size());
    for (qsizetype i = 0; i < a.size(); ++i)
        QVERIFY2(a[i] == b[i], qPrintable(QStringLiteral("%1\n--\n%2").arg(a[i], b[i])));
}

// A refresh reads every file, and says why, when the database holds no
// stored data (an older version's, or a list it no longer matches) or when
// it is given other folders or options than the stored ones.
void TestRefresh::reads_all_when_stored_data_does_not_match()
{
    const QString root = work_->file("t");
    write_bytes(root + "/a.txt", "alpha\n");
    write_bytes(root + "/b.txt", "bravo\n");
    write_bytes(root + "/more/c.txt", "charlie\n");
    pass_clock_tick();
    QVERIFY(run_build(tree_params(root, false)).done());
    const QStringList before = filelist_rows();

    struct Case {
        const char* what;
        std::function<void(FileListParams&)> params;
        std::function<void()> database;
        const char* reason;  // none: stored data taken
        qint64 read;
    };
    const Case cases[] = {
        {"stored data of older versions", [](FileListParams&) {},
         [] { get_conn()->exec("DROP TABLE FileListSource"); }, "前回の作成時の情報がないため", 3},
        {"a list changed by another program", [](FileListParams&) {},
         [] { get_conn()->exec("UPDATE FileList SET created_at = 'x' WHERE FileID = 3"); },
         "前回の作成時の情報がないため", 3},
        // Rows that two paths claim are taken by neither.
        {"a row claimed twice", [](FileListParams&) {},
         [] { get_conn()->exec("UPDATE FileListStatus SET file_id = 1 WHERE file_id <= 2"); }, nullptr, 2},
        // The folders walked are the same, but not the folders given.
        {"other folders", [&root](FileListParams& p) { p.folders = {root + "/more", root}; }, [] {},
         "フォルダまたは条件が前回と異なるため", 3},
        {"other options", [](FileListParams& p) { p.exclude_hidden_files = true; }, [] {},
         "フォルダまたは条件が前回と異なるため", 3},
        // What the refresh before stored.
        {"the same again", [](FileListParams& p) { p.exclude_hidden_files = true; }, [] {}, nullptr, 0},
    };
    for (const Case& c : cases) {
        c.database();
        FileListParams p = tree_params(root, true);
        c.params(p);
        const JobOutcome r = run_build(p);
        QVERIFY2(r.done(), c.what);
        QVERIFY2(r.refresh, c.what);
        if (c.reason != nullptr) {
            QVERIFY2(r.full_build_reason && r.full_build_reason->startsWith(QString::fromUtf8(c.reason)), c.what);
            QVERIFY2(r.text.endsWith(*r.full_build_reason), c.what);
        } else {
            QVERIFY2(!r.full_build_reason, c.what);
        }
        QCOMPARE(r.refresh->read, c.read);
        QCOMPARE(r.refresh->reused, 3 - r.refresh->read);
        QCOMPARE(filelist_rows(), before);
        pass_clock_tick();
    }
}

QTEST_GUILESS_MAIN(TestRefresh)
#include "test_refresh.moc"
