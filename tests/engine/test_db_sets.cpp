// Database-set files: which paths name one file, and the copy that "保存"
// makes (whole or not at all, with the latest writes, over stale companions).

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "engine/store/db.h"
#include "test_support.h"

using namespace trawlex;
using namespace trawlex::testing;

namespace {

// Creates a database at path holding rows FileList rows (each with a text of
// text_size bytes), and leaves the current path as it was.
void make_set(const QString& path, int rows, int text_size = 10)
{
    // Remembers the caller's current database path so that init_db and get_conn can work on the
    // new set and the caller's selection can be restored at the end.
    const QString previous = get_db_path();
    set_db_path(path);
    init_db();
    {
        auto conn = get_conn();
        // All rows go in one transaction that is committed after the loop. The inner block ends
        // the connection's scope before the path is switched back.
        SQLite::Transaction tx(*conn);
        SQLite::Statement ins(*conn, "INSERT INTO FileList (fullpath, content) VALUES (?, ?)");
        for (int i = 0; i < rows; ++i) {
            // reset lets the one prepared statement be bound and run again for each row.
            ins.reset();
            bind_text(ins, 1, QStringLiteral("/f/%1").arg(i));
            // The fill letter cycles through the alphabet. For example, row 27 gets 'b' repeated
            // text_size times, because 27 % 26 is 1.
            bind_text(ins, 2, QString(text_size, QLatin1Char('a' + i % 26)));
            ins.exec();
        }
        tx.commit();
    }
    set_db_path(previous);
}

int file_list_rows(const QString& path)
{
    // Opens its own read-only connection on the given path, independent of the path chosen with
    // set_db_path.
    SQLite::Database conn(db_path_utf8(path), SQLite::OPEN_READONLY);
    SQLite::Statement q(conn, "SELECT COUNT(*) FROM FileList");
    q.executeStep();
    return q.getColumn(0).getInt();
}

QStringList leftovers(const QString& folder, const QString& name)
{
    // Lists temporary files named after the destination plus ".tmp-" and any suffix. Hidden is
    // included so that dot-named leftovers are listed too.
    return QDir(folder).entryList({name + QStringLiteral(".tmp-*")}, QDir::Files | QDir::Hidden);
}

}  // namespace

class TestDbSets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void same_db_path_rules_data();
    void same_db_path_rules();
    void copy_holds_rows_still_in_the_log();
    void copy_replaces_dest_and_its_stale_companions();
    void failed_copy_leaves_dest_untouched_data();
    void failed_copy_leaves_dest_untouched();
};

void TestDbSets::same_db_path_rules_data()
{
    // Each row gives two paths and the result same_db_path must return under Windows rules and
    // under Posix rules.
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("windows");
    QTest::addColumn<bool>("posix");

    QTest::newRow("identical") << "/w/a.db" << "/w/a.db" << true << true;
    QTest::newRow("letter case") << "/w/A.DB" << "/w/a.db" << true << false;
    QTest::newRow("separators") << "/w/sub/a.db" << "\\w\\sub\\a.db" << true << false;
    QTest::newRow("dots and doubled separators") << "/w/./x/../a.db" << "/w//a.db" << true << true;
    QTest::newRow("two leading separators are a network share") << "//w/a.db" << "/w/a.db" << false << false;
    QTest::newRow("drive letter case") << "C:\\Data\\a.db" << "c:/data/A.db" << true << false;
    QTest::newRow("relative against the working folder") << "a.db" << "WORK/a.db" << true << true;
    QTest::newRow("other file") << "/w/a.db" << "/w/b.db" << false << false;
    QTest::newRow("other folder") << "/w/a.db" << "/v/a.db" << false << false;
    QTest::newRow("empty is the working folder") << "" << "WORK" << true << true;
}

void TestDbSets::same_db_path_rules()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, windows);
    QFETCH(bool, posix);
    // The current directory replaces WORK in b, so the relative and empty rows compare against an
    // absolute path that depends on where the test runs.
    b.replace(QStringLiteral("WORK"), QDir::currentPath());
    QCOMPARE(same_db_path(a, b, PathPlatform::Windows), windows);
    // The Windows result is checked in both argument orders, so either side may carry the odd
    // spelling. The Posix result is checked in one order only.
    QCOMPARE(same_db_path(b, a, PathPlatform::Windows), windows);
    QCOMPARE(same_db_path(a, b, PathPlatform::Posix), posix);
}

void TestDbSets::copy_holds_rows_still_in_the_log()
{
    ScopedWorkDir wd;
    const QString src = wd.file("src.db");
    const QString dst = wd.file("dst.db");
    make_set(src, 3);

    // An open connection keeps SQLite from folding the log into the file at
    // close, so the next rows exist only in "-wal".
    set_db_path(src);
    auto holder = get_conn();
    {
        auto conn = get_conn();
        conn->exec("INSERT INTO FileList (fullpath) VALUES ('/late/1'), ('/late/2')");
    }
    // Checks the premise: unless the log holds data here, the row count below would say nothing
    // about rows kept only in the log.
    QVERIFY(QFileInfo(src + "-wal").size() > 0);
    // Taken before the copy so the destination can be checked to carry the source's modification
    // time.
    const QDateTime src_mtime = QFileInfo(src).lastModified();

    // The copy runs while holder is still open, so the two late rows are still in the source's log
    // when it is made.
    copy_db_file(src, dst);
    holder.reset();

    // With no "-wal" beside the copy, the count of 5 (three rows from make_set plus the two late
    // inserts) must come from the copied file itself.
    QVERIFY(!QFile::exists(dst + "-wal"));
    QCOMPARE(file_list_rows(dst), 5);
    QCOMPARE(QFileInfo(dst).lastModified(), src_mtime);
    QVERIFY(QFileInfo(dst).permissions() & QFileDevice::WriteOwner);
    // A finished copy leaves no temporary file named after the destination.
    QVERIFY(leftovers(wd.path(), "dst.db").isEmpty());
}

void TestDbSets::copy_replaces_dest_and_its_stale_companions()
{
    ScopedWorkDir wd;
    const QString src = wd.file("src.db");
    const QString dst = wd.file("dst.db");
    make_set(src, 2);
    // The destination starts with 7 rows, so a count of 2 afterwards shows that its content was
    // replaced rather than merged.
    make_set(dst, 7);
    // Stale companions of another database: replayed, they would corrupt the copy.
    write_bytes(dst + "-wal", QByteArray(4096, 'w'));
    write_bytes(dst + "-shm", QByteArray(32768, 's'));

    copy_db_file(src, dst);

    QVERIFY(!QFile::exists(dst + "-wal"));
    QVERIFY(!QFile::exists(dst + "-shm"));
    QCOMPARE(file_list_rows(dst), 2);
    // The source is left with its own 2 rows.
    QCOMPARE(file_list_rows(src), 2);
}

void TestDbSets::failed_copy_leaves_dest_untouched_data()
{
    // Each row names a source and a destination inside the work folder for which copy_db_file must
    // throw.
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("dest");
    QTest::newRow("source is not a database") << "notdb.db" << "dst.db";
    QTest::newRow("source is missing") << "missing.db" << "dst.db";
    QTest::newRow("dest folder is missing") << "src.db" << "nofolder/dst.db";
    QTest::newRow("dest folder is a file") << "src.db" << "plain.txt/dst.db";
    QTest::newRow("dest is a folder") << "src.db" << "folder.db";
}

void TestDbSets::failed_copy_leaves_dest_untouched()
{
    QFETCH(QString, source);
    QFETCH(QString, dest);
    ScopedWorkDir wd;
    // Sets up every row's inputs at once: a real database, a text file posing as one, a plain file
    // used as a folder, and a folder with a database name.
    make_set(wd.file("src.db"), 2);
    write_bytes(wd.file("notdb.db"), QByteArray("this is not a database, but text\n").repeated(100));
    write_bytes(wd.file("plain.txt"), "text");
    QDir(wd.path()).mkdir("folder.db");
    const QByteArray before = "precious bytes of the destination";
    // Only the plain "dst.db" destination can hold prior content; the other destinations cannot be
    // regular files.
    if (dest == QLatin1String("dst.db"))
        write_bytes(wd.file(dest), before);
    // The listing is taken after setup, so a created destination or a temporary or companion file
    // left by the failed copy makes the final comparison fail.
    const QStringList files_before = QDir(wd.path()).entryList(QDir::AllEntries | QDir::Hidden);

    // Stays false unless copy_db_file throws, so a copy that returns normally fails the test.
    bool threw = false;
    try {
        copy_db_file(wd.file(source), wd.file(dest));
    } catch (const std::exception& e) {
        threw = true;
        // The exception must carry a non-empty message.
        QVERIFY(std::string(e.what()).size() > 0);
    }
    QVERIFY(threw);
    if (dest == QLatin1String("dst.db"))
        QCOMPARE(read_bytes(wd.file(dest)), before);
    QCOMPARE(QDir(wd.path()).entryList(QDir::AllEntries | QDir::Hidden), files_before);
}

QTEST_GUILESS_MAIN(TestDbSets)
#include "test_db_sets.moc"
