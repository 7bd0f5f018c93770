// Result database: connections, schema creation, migrations of older files,
// full-length text, WAL checkpoint.

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "engine/store/database.h"
#include "engine/store/db.h"
#include "index_fixtures.h"
#include "test_support.h"

using namespace trawlex;
using namespace trawlex::testing;

namespace {

QStringList column_names(SQLite::Database& conn, const char* table)
{
    QStringList names;
    SQLite::Statement st(conn, std::string("PRAGMA table_info(") + table + ")");
    while (st.executeStep())
        names << *column_text(st.getColumn(1));
    return names;
}

// Joins every schema object as "name|sql" on its own line, sorted by name, so two dumps are equal
// only when the same objects exist with the same SQL text. A null sql, as some automatic indexes
// have, becomes an empty string.
QString schema_dump(SQLite::Database& conn)
{
    QString out;
    SQLite::Statement st(conn, "SELECT name, sql FROM sqlite_master ORDER BY name");
    while (st.executeStep())
        out += column_text(st.getColumn(0)).value_or(QString()) + QLatin1Char('|') +
               column_text(st.getColumn(1)).value_or(QString()) + QLatin1Char('\n');
    return out;
}

// A column read back as "null" or its text, for compact comparisons.
QString cell(const SQLite::Column& c)
{
    // Turning NULL into the word "null" lets the tests join several cells with spaces and compare
    // whole rows with one string, such as "4 2 null".
    return column_text(c).value_or(QStringLiteral("null"));
}

}  // namespace

// Each slot first makes a ScopedWorkDir, so the default database name, trawlex.db, is created in a
// fresh folder and no test sees another's file.
class TestDb : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void new_file_gets_three_tables_in_wal_mode();
    void second_init_changes_nothing();
    void existing_file_keeps_its_page_size();
    void grep_result_without_root_id_is_back_filled();
    void grep_result_with_root_id_keeps_null_roots();
    void file_list_gets_missing_columns_at_the_end();
    void integer_size_reads_back_as_text();
    void text_keeps_nul_characters();
    void checkpoint_empties_wal_while_another_connection_is_open();
    void emptied_set_shrinks_and_small_gaps_stay();
    void non_database_file_fails_with_sqlite_message();
    void db_path_is_held_exactly_as_set();
    void network_set_keeps_a_rollback_journal();
};

void TestDb::new_file_gets_three_tables_in_wal_mode()
{
    ScopedWorkDir wd;
    QVERIFY(!QFile::exists(wd.file("trawlex.db")));
    // No path has been set here, so init_db creates the default name in the working folder.
    init_db();
    QVERIFY(QFile::exists(wd.file("trawlex.db")));

    // A plain connection sees the mode stored in the file.
    SQLite::Database plain(db_path_utf8(wd.file("trawlex.db")));
    QCOMPARE(QString::fromStdString(plain.execAndGet("PRAGMA journal_mode").getString()),
             QStringLiteral("wal"));
    // A file made by init_db starts with 64 KiB pages.
    QCOMPARE(plain.execAndGet("PRAGMA page_size").getInt(), 65536);
    QCOMPARE(column_names(plain, "Preference"), QStringList({"key", "value"}));
    QCOMPARE(column_names(plain, "FileList"),
             QStringList({"FileID", "fullpath", "filename", "extension", "modified_at", "filesize",
                          "content", "codeset", "created_at"}));
    QCOMPARE(column_names(plain, "GrepResult"),
             QStringList({"ID", "FileID", "root_id", "grep_id", "parent_grep_id", "grep_word",
                          "fullpath", "filename", "extension", "charset", "line_no", "content",
                          "created_at"}));
    QCOMPARE(plain.execAndGet("SELECT count(*) FROM FileList").getInt(), 0);
    QCOMPARE(plain.execAndGet("SELECT count(*) FROM GrepResult").getInt(), 0);
    QCOMPARE(plain.execAndGet("SELECT count(*) FROM Preference").getInt(), 0);
}

void TestDb::existing_file_keeps_its_page_size()
{
    ScopedWorkDir wd;
    {
        SQLite::Database old(db_path_utf8(wd.file("old.db")),
                             SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        old.exec("PRAGMA page_size=1024");
        // This old FileList lacks several current columns, so init_db has to add them around a row
        // that already holds text.
        old.exec("CREATE TABLE FileList (FileID INTEGER PRIMARY KEY AUTOINCREMENT, "
                 "fullpath TEXT, filename TEXT, content TEXT, codeset TEXT)");
        old.exec("INSERT INTO FileList (fullpath, filename, content, codeset) "
                 "VALUES ('/a/b.txt', 'b.txt', 'text', 'utf-8')");
    }
    // The file does not have the default name, so the path is set before init_db opens it.
    set_db_path(wd.file("old.db"));
    init_db();
    SQLite::Database plain(db_path_utf8(wd.file("old.db")));
    // SQLite applies page_size only while a file is still empty, so an existing file keeps the
    // 1024 it was made with even though init_db switches it to WAL.
    QCOMPARE(plain.execAndGet("PRAGMA page_size").getInt(), 1024);
    QCOMPARE(QString::fromStdString(plain.execAndGet("PRAGMA journal_mode").getString()),
             QStringLiteral("wal"));
    QCOMPARE(QString::fromStdString(plain.execAndGet("SELECT content FROM FileList").getString()),
             QStringLiteral("text"));
}

void TestDb::second_init_changes_nothing()
{
    ScopedWorkDir wd;
    // The first init makes the full current schema; the second one must then find nothing left to
    // do.
    init_db();
    {
        auto conn = get_conn();
        // A narrowed generation with a null parent: the back-fill of
        // parents belongs to files without root_id only.
        conn->exec("INSERT INTO GrepResult (FileID, root_id, grep_id, parent_grep_id) "
                   "VALUES (1, 4, 2, NULL)");
    }
    QString before;
    {
        auto conn = get_conn();
        before = schema_dump(*conn);
    }
    init_db();
    auto conn = get_conn();
    // An identical dump shows that every creation and migration step is skipped when its table,
    // column or index already exists.
    QCOMPARE(schema_dump(*conn), before);
    SQLite::Statement st(*conn, "SELECT root_id, grep_id, parent_grep_id FROM GrepResult");
    QVERIFY(st.executeStep());
    // The row keeps its NULL parent because the table already has root_id, and the parent
    // back-fill applies only when that column is missing.
    QCOMPARE(cell(st.getColumn(0)) + " " + cell(st.getColumn(1)) + " " + cell(st.getColumn(2)),
             QStringLiteral("4 2 null"));
}

void TestDb::grep_result_without_root_id_is_back_filled()
{
    ScopedWorkDir wd;
    {
        SQLite::Database old(db_path_utf8(wd.file("trawlex.db")),
                             SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // The table has no root_id or parent_grep_id and carries an extra legacy column, which
        // must survive the migration.
        old.exec("CREATE TABLE GrepResult (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                 "FileID INTEGER, content TEXT, grep_id INTEGER, legacy TEXT)");
        old.exec("INSERT INTO GrepResult (FileID, content, grep_id) VALUES "
                 "(1, 'a', NULL), (1, 'b', 1), (1, 'c', 2), (1, 'd', 3)");
    }
    init_db();
    auto conn = get_conn();
    // Missing columns are appended after the existing ones, including the legacy column, and
    // root_id and parent_grep_id come last.
    QCOMPARE(column_names(*conn, "GrepResult"),
             QStringList({"ID", "FileID", "content", "grep_id", "legacy", "grep_word", "fullpath",
                          "filename", "extension", "charset", "line_no", "created_at", "root_id",
                          "parent_grep_id"}));
    SQLite::Statement st(*conn, "SELECT content, root_id, grep_id, parent_grep_id "
                                "FROM GrepResult ORDER BY ID");
    QStringList rows;
    while (st.executeStep())
        rows << cell(st.getColumn(0)) + " " + cell(st.getColumn(1)) + " " +
                    cell(st.getColumn(2)) + " " + cell(st.getColumn(3));
    // Back-fill traced: row a has a NULL grep_id, which becomes 1, and it gets root_id 1 and no
    // parent. Row b keeps grep_id 1 and has no parent. Rows c (2) and d (3) get parents 1 and 2,
    // one below their own grep_id.
    QCOMPARE(rows, QStringList({"a 1 1 null", "b 1 1 null", "c 1 2 1", "d 1 3 2"}));
}

void TestDb::grep_result_with_root_id_keeps_null_roots()
{
    ScopedWorkDir wd;
    {
        SQLite::Database old(db_path_utf8(wd.file("trawlex.db")),
                             SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        old.exec("CREATE TABLE GrepResult (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                 "FileID INTEGER, content TEXT, root_id INTEGER, grep_id INTEGER)");
        old.exec("INSERT INTO GrepResult (FileID, root_id, grep_id) VALUES "
                 "(1, NULL, NULL), (1, NULL, 3), (1, 2, 1)");
    }
    init_db();
    auto conn = get_conn();
    SQLite::Statement st(*conn, "SELECT root_id, grep_id, parent_grep_id FROM GrepResult "
                                "ORDER BY ID");
    QStringList rows;
    while (st.executeStep())
        rows << cell(st.getColumn(0)) + " " + cell(st.getColumn(1)) + " " + cell(st.getColumn(2));
    // When root_id already exists, NULL roots stay NULL and no parent is filled in, but a NULL
    // grep_id still becomes 1, as the first row shows.
    QCOMPARE(rows, QStringList({"null 1 null", "null 3 null", "2 1 null"}));
}

void TestDb::file_list_gets_missing_columns_at_the_end()
{
    ScopedWorkDir wd;
    {
        SQLite::Database old(db_path_utf8(wd.file("trawlex.db")),
                             SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        old.exec("CREATE TABLE FileList (FileID INTEGER PRIMARY KEY AUTOINCREMENT, "
                 "fullpath TEXT, filename TEXT, content TEXT, codeset TEXT, "
                 "extension TEXT, modified_at TEXT)");
        old.exec("INSERT INTO FileList (fullpath, filename, codeset) VALUES ('/a/b.txt', 'b.txt', "
                 "'utf-8')");
        // The index of the paths that an earlier version made.
        old.exec("CREATE INDEX FileList_paths ON FileList (FileID, fullpath, filename, extension)");
    }
    init_db();
    auto conn = get_conn();
    // filesize and created_at are added at the end, and the existing row gets NULL in both.
    QCOMPARE(column_names(*conn, "FileList"),
             QStringList({"FileID", "fullpath", "filename", "content", "codeset", "extension",
                          "modified_at", "filesize", "created_at"}));
    SQLite::Statement st(*conn, "SELECT filename, filesize, created_at FROM FileList");
    QVERIFY(st.executeStep());
    QCOMPARE(cell(st.getColumn("filename")) + " " + cell(st.getColumn("filesize")) + " " +
                 cell(st.getColumn("created_at")),
             QStringLiteral("b.txt null null"));
    // The grep's list of names and codesets is read from an index of its own,
    // not from the table's pages beside the stored texts; the older index goes.
    QCOMPARE(conn->execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE name = 'FileList_paths'").getInt(), 0);
    // Column 3 of EXPLAIN QUERY PLAN is the detail text. It must name FileList_names as a covering
    // index, so this query never reads the table rows that hold content.
    SQLite::Statement plan(*conn, "EXPLAIN QUERY PLAN SELECT FileID, fullpath, filename, extension, codeset "
                                  "FROM FileList ORDER BY FileID");
    QVERIFY(plan.executeStep());
    QVERIFY2(cell(plan.getColumn(3)).contains(QStringLiteral("COVERING INDEX FileList_names")),
             qPrintable(cell(plan.getColumn(3))));
}

void TestDb::integer_size_reads_back_as_text()
{
    ScopedWorkDir wd;
    init_db();
    auto conn = get_conn();
    SQLite::Statement ins(*conn, "INSERT INTO FileList (fullpath, filesize) VALUES (?, ?)");
    bind_text(ins, 1, QStringLiteral("/x"));
    // The size is bound as a 64-bit integer, yet typeof reports text: the column stores it as
    // "500", and readers always get a string.
    ins.bind(2, static_cast<int64_t>(500));
    ins.exec();
    SQLite::Statement q(*conn, "SELECT typeof(filesize), filesize FROM FileList");
    QVERIFY(q.executeStep());
    QCOMPARE(*column_text(q.getColumn(0)), QStringLiteral("text"));
    QCOMPARE(*column_text(q.getColumn(1)), QStringLiteral("500"));
}

void TestDb::text_keeps_nul_characters()
{
    ScopedWorkDir wd;
    init_db();
    // The NUL characters sit between multibyte characters and in front of a tail, so truncation at
    // the first NUL would visibly cut the value.
    const QString with_nul = QStringLiteral("前") + QChar(0) + QStringLiteral("後") + QChar(0) +
                             QStringLiteral("tail");
    auto conn = get_conn();
    SQLite::Statement ins(*conn, "INSERT INTO FileList (content, codeset, created_at) "
                                 "VALUES (?, ?, ?)");
    bind_text(ins, 1, with_nul);
    // An empty optional binds NULL, which reads back as an empty optional rather than an empty
    // string.
    bind_text(ins, 2, std::optional<QString>());
    // Raw UTF-8 bytes are bound with their explicit length of 3, so the embedded NUL stays part of
    // the value.
    bind_utf8(ins, 3, QByteArray("a\0b", 3));
    ins.exec();
    SQLite::Statement q(*conn, "SELECT content, codeset, created_at, typeof(content) FROM FileList");
    QVERIFY(q.executeStep());
    QCOMPARE(*column_text(q.getColumn(0)), with_nul);
    QVERIFY(!column_text(q.getColumn(1)).has_value());
    QCOMPARE(*column_utf8(q.getColumn(2)), QByteArray("a\0b", 3));
    // typeof text shows that the NUL-bearing string is stored as text, not as a blob.
    QCOMPARE(*column_text(q.getColumn(3)), QStringLiteral("text"));
}

// A set whose rows were deleted gives the space back; a gap that is a
// small part of the file is left for SQLite to reuse.
void TestDb::emptied_set_shrinks_and_small_gaps_stay()
{
    ScopedWorkDir wd;
    init_db();
    auto conn = get_conn();
    // All the rows go in under one transaction so the inserts commit together. Each row carries
    // 2000 'x' characters, so 6000 rows come to about 12 MB.
    const auto fill = [&conn](int rows) {
        SQLite::Transaction tx(*conn);
        SQLite::Statement ins(*conn, "INSERT INTO GrepResult (root_id, grep_id, content) VALUES (1, 1, ?)");
        const QString text(2000, QLatin1Char('x'));
        for (int i = 0; i < rows; ++i) {
            ins.reset();
            bind_text(ins, 1, text);
            ins.exec();
        }
        tx.commit();
    };
    // The checkpoint runs before the size is read, so pages still waiting in the write-ahead log
    // reach the main file first.
    const auto file_size = [&wd] {
        checkpoint_wal(get_db_path());
        return QFileInfo(wd.file("trawlex.db")).size();
    };
    fill(6000);  // about 12 MB
    const qint64 full = file_size();
    QVERIFY(full > 10'000'000);

    // A tenth deleted: kept as free pages.
    conn->exec("DELETE FROM GrepResult WHERE ID % 10 = 0");
    // Deleting every tenth row frees about a tenth of the pages. reclaim_free_space returns false
    // for that, and the file size stays exactly the same.
    QVERIFY(!reclaim_free_space(*conn));
    QCOMPARE(file_size(), full);

    conn->exec("DELETE FROM GrepResult");
    // With the table empty, the whole file is free space, so reclaim_free_space returns true and
    // the file drops below a tenth of its full size with no free pages left.
    QVERIFY(reclaim_free_space(*conn));
    QVERIFY2(file_size() < full / 10, qPrintable(QString::number(file_size())));
    QCOMPARE(conn->execAndGet("PRAGMA freelist_count").getInt64(), 0);
    // Still a working set.
    fill(10);
    QCOMPARE(conn->execAndGet("SELECT COUNT(*) FROM GrepResult").getInt64(), 10);
}

void TestDb::checkpoint_empties_wal_while_another_connection_is_open()
{
    ScopedWorkDir wd;
    init_db();
    // The holder stays open through the checkpoint, so checkpoint_wal must empty the log while
    // another connection still has the file open.
    auto holder = get_conn();
    {
        SQLite::Transaction tx(*holder);
        SQLite::Statement ins(*holder, "INSERT INTO FileList (fullpath) VALUES (?)");
        for (int i = 0; i < 50; ++i) {
            ins.reset();
            bind_text(ins, 1, QStringLiteral("/f/%1").arg(i));
            ins.exec();
        }
        tx.commit();
    }
    const QString wal = wd.file("trawlex.db-wal");
    QVERIFY(QFileInfo(wal).size() > 0);

    checkpoint_wal(get_db_path());
    // The write-ahead log is left at zero bytes after the checkpoint, not only marked as reusable.
    QCOMPARE(QFileInfo(wal).size(), qint64(0));

    const QString copy = wd.file("copy/copied.db");
    QDir().mkpath(wd.file("copy"));
    // Only the main file is copied, without its -wal. Finding all 50 rows there shows the
    // checkpoint moved them into it.
    QVERIFY(QFile::copy(wd.file("trawlex.db"), copy));
    SQLite::Database other(db_path_utf8(copy));
    QCOMPARE(other.execAndGet("SELECT count(*) FROM FileList").getInt(), 50);
    QCOMPARE(QString::fromStdString(
                 other.execAndGet("SELECT fullpath FROM FileList ORDER BY FileID DESC").getString()),
             QStringLiteral("/f/49"));
}

void TestDb::non_database_file_fails_with_sqlite_message()
{
    ScopedWorkDir wd;
    write_bytes(wd.file("notes.db"), QByteArray("This is a plain text file, not a database.\n")
                                         .repeated(200));
    set_db_path(wd.file("notes.db"));
    try {
        auto conn = get_conn();
        QFAIL("a text file opened as a database");
    } catch (const SQLite::Exception& e) {
        // The text of the exception is SQLite's own message, passed through unchanged.
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("file is not a database"));
    }
    // init_db fails the same way instead of overwriting the file with a new schema.
    QVERIFY_THROWS_EXCEPTION(SQLite::Exception, init_db());

    // A folder that does not exist cannot hold a new file.
    set_db_path(wd.file("missing/folder/x.db"));
    // Opening does not create missing parent folders, so the open fails and nothing is made on
    // disk.
    QVERIFY_THROWS_EXCEPTION(SQLite::Exception, get_conn());
    QVERIFY(!QFile::exists(wd.file("missing")));
}

void TestDb::db_path_is_held_exactly_as_set()
{
    ScopedWorkDir wd;
    QDir().mkpath(wd.file("sub"));
    // The relative path, with its "./" and Japanese name, is opened against the working folder.
    const std::shared_ptr<Database> db = Database::open(QStringLiteral("sub/./データ.db"));
    // path() returns the string exactly as given, without normalising it, while the file itself
    // lands at sub/データ.db.
    QCOMPARE(db->path(), QStringLiteral("sub/./データ.db"));
    QVERIFY(QFile::exists(wd.file("sub/データ.db")));
    // The handle's connection is the one that created the file, and it is
    // reused: a table made through it is seen through it again.
    db->conn().exec("CREATE TABLE Probe (x)");
    // Both calls return the same object, so conn() reuses one connection instead of opening a new
    // one each time.
    QVERIFY(&db->conn() == &db->conn());
    QVERIFY(has_table(db->conn(), "Probe"));
    // Closed, it opens again on the same file at its next use.
    db->close();
    QVERIFY(has_table(db->conn(), "Probe"));
    // After the reopen, the schema's FileList table is present beside Probe.
    QVERIFY(has_table(db->conn(), "FileList"));
}

// A set on a network file system is kept in a rollback journal: no
// write-ahead log, whose shared memory other machines would not see. Builds
// and greps work on it as on a local set, and the same file taken back to a
// local disk returns to the write-ahead log.
void TestDb::network_set_keeps_a_rollback_journal()
{
    ScopedWorkDir wd;
    const QString db = wd.file("trawlex.db");
    // The probe is replaced so that every path counts as a network file system.
    set_network_file_system_probe([](const QString&) { return true; });
    // The destructor resets the probe even when a failed QCOMPARE returns early from the slot, so
    // later tests see the real probe again.
    struct Restore {
        ~Restore() { set_network_file_system_probe({}); }
    } restore;
    init_db();
    const auto mode = [&] {
        SQLite::Database plain(db_path_utf8(db));
        return QString::fromStdString(plain.execAndGet("PRAGMA journal_mode").getString());
    };
    QCOMPARE(mode(), QStringLiteral("delete"));
    {
        SQLite::Database plain(db_path_utf8(db));
        // Only the journal mode differs on a network set; a new file still gets 64 KiB pages.
        QCOMPARE(plain.execAndGet("PRAGMA page_size").getInt(), 65536);  // new files keep theirs
    }

    write_bytes(wd.file("tree/a.txt"), "needle one\nhay\n");
    write_bytes(wd.file("tree/b.txt"), "needle two\n");
    // A build followed by a grep exercises writes and reads in rollback-journal mode.
    const BuildOutcome built = build_filelist({wd.file("tree")});
    QVERIFY2(built.errors.isEmpty(), qPrintable(built.errors.join(';')));
    QVERIFY(!QFileInfo::exists(db + "-wal"));
    QCOMPARE(mode(), QStringLiteral("delete"));
    // Both files contain "needle", so the grep finds two rows, one per file.
    QCOMPARE(run_grep(cached_grep(QStringLiteral("needle"), false, false)).rows.size(), 2);
    QVERIFY(!QFileInfo::exists(db + "-wal"));

    // The override is cleared, so the real probe decides again, and it reports the work folder as
    // local.
    set_network_file_system_probe({});
    QVERIFY(!on_network_file_system(db));  // the work folder is local
    // Reopening the same file on what is now a local disk switches it back to the write-ahead log.
    open_conn(db);
    QCOMPARE(mode(), QStringLiteral("wal"));
    // The same two rows are found after the switch, so changing the journal mode loses no data.
    QCOMPARE(run_grep(cached_grep(QStringLiteral("needle"), false, false)).rows.size(), 2);
}

QTEST_GUILESS_MAIN(TestDb)
#include "test_db.moc"
