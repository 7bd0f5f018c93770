// trawlex-cli on databases that are not ours or may not be written, and the
// warnings for what would otherwise pass without a word.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "cli_run.h"
#include "test_support.h"

using namespace trawlex;
using namespace trawlex::testing;

namespace {

// A database of another program, in rollback-journal mode.
void make_foreign_db(const QString& path)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT);"
                              "INSERT INTO notes (body) VALUES ('foo');",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(db);
}

// Bytes, modification time and the side files of a database file.
QString footprint(const QString& path)
{
    const QFileInfo info(path);
    QString text = QString::fromLatin1(QCryptographicHash::hash(read_bytes(path), QCryptographicHash::Sha256).toHex()) + ' '
                   + QString::number(info.lastModified().toMSecsSinceEpoch());
    for (const char* side : {"-wal", "-shm", "-journal"})
        if (QFileInfo::exists(path + side))
            text += QStringLiteral(" +") + side;
    return text;
}

// Makes the file one that may not be written: immutable for root (whom
// permissions do not stop), read-only permissions otherwise. False when the
// file system does not allow it.
bool forbid_writes(const QString& path, bool on)
{
    if (::geteuid() != 0)
        return ::chmod(QFile::encodeName(path).constData(), on ? 0444 : 0644) == 0;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

}  // namespace

class TestCliReliability : public QObject {
    Q_OBJECT
    QTemporaryDir tmp_;
    QString work_;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(tmp_.isValid());
        work_ = tmp_.path();
        write_bytes(work_ + "/tree/a.txt", "foo\nbar\n");
        write_bytes(work_ + "/tree/b.dat", QByteArray("\0(foo", 5));
        const CliRun r = run_cli(work_, {"filelist", "--all-files", "--db", "ours.db", "tree"});
        QCOMPARE(r.code, 0);
    }

    void other_files_are_refused_and_unchanged_data();
    void other_files_are_refused_and_unchanged();
    void readers_write_nothing_data();
    void readers_write_nothing();
    void invalid_patterns_are_reported();
    void undecided_lines_are_reported();
    void left_out_files_are_reported();
    void unwritten_index_is_reported();
    void read_only_set_says_so();
    void show_prints_hits();
};

void TestCliReliability::other_files_are_refused_and_unchanged_data()
{
    QTest::addColumn<bool>("empty");
    QTest::addColumn<QStringList>("args");
    for (const bool empty : {false, true}) {
        const char* kind = empty ? "empty file" : "another program's database";
        QTest::addRow("stats, %s", kind) << empty << QStringList{"stats"};
        QTest::addRow("grep, %s", kind) << empty << QStringList{"grep", "foo"};
        QTest::addRow("export filelist, %s", kind) << empty << QStringList{"export", "filelist", "out.csv"};
        QTest::addRow("export grep, %s", kind) << empty << QStringList{"export", "grep", "out.csv"};
    }
}

void TestCliReliability::other_files_are_refused_and_unchanged()
{
    QFETCH(bool, empty);
    QFETCH(QStringList, args);
    const QString db = work_ + "/other.db";
    QFile::remove(db);
    if (empty)
        write_bytes(db, QByteArray());
    else
        make_foreign_db(db);
    const QString before = footprint(db);
    const CliRun r = run_cli(work_, args + QStringList{"--db", "other.db"});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err, QStringLiteral("trawlex-cli: other.db はTrawlexのデータベースではありません "
                                   "(FileListとGrepResultの表がありません)。データベースを作成するのは filelist だけです\n"));
    QCOMPARE(footprint(db), before);
    QVERIFY(!QFileInfo::exists(work_ + "/out.csv"));
}

void TestCliReliability::readers_write_nothing_data()
{
    QTest::addColumn<bool>("read_only");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("out");
    for (const bool ro : {false, true}) {
        const char* kind = ro ? "file that may not be written" : "writable file";
        QTest::addRow("stats, %s", kind) << ro << QStringList{"stats"} << "filelist_rows=2\n";
        QTest::addRow("export filelist, %s", kind)
            << ro << QStringList{"export", "filelist", "out.csv"} << "FileList CSV出力: out.csv\n";
    }
}

// stats and export read a database of ours without changing a byte of it and
// leave no side file, whether or not they may write it.
void TestCliReliability::readers_write_nothing()
{
    QFETCH(bool, read_only);
    QFETCH(QStringList, args);
    QFETCH(QString, out);
    const QString db = work_ + "/ours.db";
    const QString before = footprint(db);
    QVERIFY(!before.contains('+'));
    if (read_only && !forbid_writes(db, true))
        QSKIP("this file system cannot make a file unwritable");
    const CliRun r = run_cli(work_, args + QStringList{"--db", "ours.db"});
    if (read_only)
        QVERIFY(forbid_writes(db, false));
    QCOMPARE(r.err, QString());
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.startsWith(out), qPrintable(r.out));
    QCOMPARE(footprint(db), before);
    QFile::remove(work_ + "/out.csv");
}

void TestCliReliability::invalid_patterns_are_reported()
{
    // A pattern that does not compile is refused before anything runs: no
    // generation, no log record, the FileList unchanged; the error says why.
    const QString log_before = QString::fromUtf8(read_bytes(work_ + "/Trawlex.log"));
    CliRun r = run_cli(work_, {"grep", "--db", "ours.db", "--regex", "--no-path", "(foo"});
    QCOMPARE(r.code, 2);
    QCOMPARE(r.out, QString());
    QVERIFY2(r.err.startsWith(QStringLiteral("trawlex-cli: 正規表現を解釈できません: missing closing parenthesis (位置 4)\n")),
             qPrintable(r.err));
    r = run_cli(work_, {"grep", "--db", "ours.db", "--regex", "--no-path", "fo+"});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.startsWith(QStringLiteral("Grep完了: ")) && r.out.endsWith(QStringLiteral(" (#1)\n")),
             qPrintable(r.out));  // the first generation: the refused one made none

    QCOMPARE(run_cli(work_, {"filelist", "--db", "paths.db", "tree"}).code, 0);
    r = run_cli(work_, {"filelist", "--db", "paths.db", "--path-filter", "a[", "--path-regex", "tree"});
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.startsWith(QStringLiteral("trawlex-cli: パスフィルタの正規表現を解釈できません: "
                                             "missing terminating ] for character class (位置 2)\n")),
             qPrintable(r.err));
    r = run_cli(work_, {"filelist", "--db", "paths.db", "--max-size-kb", "-5", "tree"});
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.startsWith(QStringLiteral("trawlex-cli: サイズ指定には 0 より大きく 1000000000 以下の数値を入力してください\n")),
             qPrintable(r.err));
    QCOMPARE(run_cli(work_, {"stats", "--db", "paths.db"}).out.section('\n', 0, 0), QStringLiteral("filelist_rows=1"));
    // Only the two runs that ran left records.
    const QString log_after = QString::fromUtf8(read_bytes(work_ + "/Trawlex.log"));
    QCOMPARE(log_after.count(QStringLiteral("件数:")) - log_before.count(QStringLiteral("件数:")), 2);
}

void TestCliReliability::undecided_lines_are_reported()
{
    // A line the pattern cannot decide within its limits: the hits found are
    // stored, and stderr, the log and the exit status say that some may lack.
    write_bytes(work_ + "/slow/s.txt", QByteArray(60, 'a') + "c ab\nab\n");
    QCOMPARE(run_cli(work_, {"filelist", "--db", "slow.db", "slow"}).code, 0);
    const CliRun r = run_cli(work_, {"grep", "--db", "slow.db", "--regex", "--no-path", "(a|a)+b"});
    QCOMPARE(r.code, 3);
    QCOMPARE(r.out, QStringLiteral("Grep完了: 1 件ヒット (#1)\n"));
    QVERIFY2(r.err.contains(QStringLiteral("警告: 正規表現の計算量が上限を超えたため 1 行を判定できませんでした")),
             qPrintable(r.err));
    QVERIFY(read_bytes(work_ + "/Trawlex.log").endsWith("件数: 1 (判定できない行: 1)\n\n"));
}

void TestCliReliability::left_out_files_are_reported()
{
    const QString root = work_ + "/odd";
    write_bytes(root + "/ok.txt", "foo\n");
    for (int i = 0; i < 22; ++i)
        QVERIFY(::symlink("self", QFile::encodeName(root + QStringLiteral("/loop%1").arg(i, 2, 10, QChar('0'))).constData()) == 0);
    const int fd = ::open((QFile::encodeName(root) + "/bad\xff.txt").constData(), O_WRONLY | O_CREAT, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    // The loops are links to themselves only by name: each resolves to "self".
    QVERIFY(::symlink("self", QFile::encodeName(root + "/self").constData()) == 0);

    CliRun r = run_cli(work_, {"filelist", "--db", "odd.db", "odd"});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("FileList作成完了: 1 件\n"));
    QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const QString& l) { return !l.startsWith(QStringLiteral("警告")) && !l.startsWith(' '); }),
                lines.end());
    QCOMPARE(lines.value(0), QStringLiteral("警告: 読み取れないため 24 件のファイル・フォルダを除外しました"));
    QCOMPARE(lines.size(), 22);  // the count, 20 paths, the rest counted
    QCOMPARE(lines.last(), QStringLiteral("  ... ほか 4 件 (--verbose ですべて表示)"));

    r = run_cli(work_, {"filelist", "--db", "odd.db", "--verbose", "odd"});
    QCOMPARE(r.code, 0);
    QVERIFY(r.err.contains(QString::fromUtf8("odd/bad\xEF\xBF\xBD.txt: 名前がUTF-8ではありません")));
    QVERIFY(r.err.contains(QStringLiteral("odd/self: シンボリックリンクが循環しています")));
    QCOMPARE(r.err.count(QStringLiteral("シンボリックリンクが循環しています")), 23);
}

void TestCliReliability::unwritten_index_is_reported()
{
    // The index is written after the list's commit; when that fails (here a
    // trigger stands in for a full disk) the list stands and the build says
    // so, instead of failing after replacing the list.
    write_bytes(work_ + "/full/a.txt", "needle here\n");
    QCOMPARE(run_cli(work_, {"filelist", "--db", "full.db", "full"}).code, 0);
    SQLite::Database(QFile::encodeName(work_ + "/full.db").toStdString(), SQLite::OPEN_READWRITE)
        .exec("CREATE TRIGGER full_disk BEFORE INSERT ON TrigramFiles "
              "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    write_bytes(work_ + "/full/b.txt", "needle there\n");
    const CliRun r = run_cli(work_, {"filelist", "--db", "full.db", "full"});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("FileList作成完了: 2 件\n"));
    QVERIFY2(r.err.contains(QStringLiteral("警告: 索引を作成できませんでした (Grepは索引を使わずに検索します): database or disk is full")),
             qPrintable(r.err));
    const CliRun g = run_cli(work_, {"grep", "--db", "full.db", "--no-path", "needle"});
    QCOMPARE(g.code, 0);
    QCOMPARE(g.out, QStringLiteral("Grep完了: 2 件ヒット (#1)\n"));
}

// A set that may not be written (a read-only medium, a locked folder) is
// refused with that reason, not SQLite's "unable to open database file".
void TestCliReliability::read_only_set_says_so()
{
    write_bytes(work_ + "/ro/tree/a.txt", "foo\n");
    QCOMPARE(run_cli(work_ + "/ro", {"filelist", "--db", "set.db", "tree"}).code, 0);
    const QString before = footprint(work_ + "/ro/set.db");
    if (!forbid_writes(work_ + "/ro/set.db", true) || !forbid_writes(work_ + "/ro", true))
        QSKIP("this file system cannot make a file unwritable");
    const CliRun grep = run_cli(work_ + "/ro", {"grep", "--db", "set.db", "foo"});
    const CliRun fresh = run_cli(work_ + "/ro", {"filelist", "--db", "new.db", "tree"});
    const CliRun stats = run_cli(work_ + "/ro", {"stats", "--db", "set.db"});
    QVERIFY(forbid_writes(work_ + "/ro", false));
    QVERIFY(forbid_writes(work_ + "/ro/set.db", false));
    const QString why = QStringLiteral("読み取り専用のため書き込めません (ファイルまたはフォルダが読み取り専用です)");
    QCOMPARE(grep.code, 1);
    QVERIFY2(grep.err.contains(QStringLiteral("データベース set.db を開けません: ") + why), qPrintable(grep.err));
    QCOMPARE(fresh.code, 1);
    QVERIFY2(fresh.err.contains(QStringLiteral("データベース new.db を開けません: ") + why), qPrintable(fresh.err));
    QCOMPARE(stats.code, 0);  // reading needs no write
    QCOMPARE(footprint(work_ + "/ro/set.db"), before);
    QVERIFY(!QFileInfo::exists(work_ + "/ro/new.db"));
}

// show prints a grep result's hits as editors read them, with the matches
// marked (coloured, or as byte ranges in JSON), one hit at a time.
void TestCliReliability::show_prints_hits()
{
    const QString dir = work_ + "/show";
    write_bytes(dir + "/tree/a.txt", QString::fromUtf8("売上 Key\nnone\nİKEY key\n").toUtf8());
    write_bytes(dir + "/tree/b.dat", QByteArray("\x01\x02key\x00", 6));
    write_bytes(dir + "/tree/book.xlsx", read_bytes(fixture_path("office/book.xlsx")));
    QCOMPARE(run_cli(dir, {"filelist", "--all-files", "tree"}).code, 0);
    CliRun r = run_cli(dir, {"show"});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err, QStringLiteral("trawlex-cli: データベースにGrep結果がありません\n"));

    r = run_cli(dir, {"grep", "--no-path", "--show", "key"});
    QCOMPARE(r.code, 0);
    const QString a = dir + "/tree/a.txt";
    const QString b = dir + "/tree/b.dat";
    const QStringList lines = r.out.split('\n');
    QCOMPARE(lines.size(), 5);  // two text hits, the binary one, the final message, then nothing
    QCOMPARE(lines.last(), QString());
    QVERIFY(lines.contains(a + QString::fromUtf8(":1:売上 Key")));
    QVERIFY(lines.contains(a + QString::fromUtf8(":3:İKEY key")));
    QVERIFY(lines.contains(b + ":@2:01 02 6b 65 79 00"));
    QCOMPARE(lines.value(3), QStringLiteral("Grep完了: 3 件ヒット (#1)"));

    // The same hits again, coloured: each match, in any letter case, and the
    // word's bytes in a binary hit.
    r = run_cli(dir, {"show", "--color", "always"});
    QCOMPARE(r.code, 0);
    const QString on = QStringLiteral("\x1b[1;31m"), off = QStringLiteral("\x1b[0m");
    QVERIFY2(r.out.contains(QString::fromUtf8("3\x1b[0m:İ") + on + "KEY" + off + " " + on + "key" + off + "\n"),
             qPrintable(r.out));
    QVERIFY2(r.out.contains("01 02 " + on + "6b 65 79" + off + " 00\n"), qPrintable(r.out));

    // JSON: one object per hit, matches as byte ranges of the UTF-8 text.
    r = run_cli(dir, {"show", "--json", "--key", "1:1"});
    QCOMPARE(r.code, 0);
    const QStringList objects = r.out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(objects.size(), 3);
    QVERIFY2(objects.contains(QStringLiteral("{\"path\":\"%1\",\"kind\":\"text\",\"line\":1,\"codeset\":\"utf-8-sig\","
                                             "\"text\":\"売上 Key\",\"matches\":[[7,10]]}").arg(a)),
             qPrintable(r.out));
    QVERIFY2(objects.contains(QStringLiteral("{\"path\":\"%1\",\"kind\":\"binary\",\"offset\":2,\"codeset\":\"Bin\","
                                             "\"text\":\"01 02 6b 65 79 00\",\"matches\":[[6,14]]}").arg(b)),
             qPrintable(r.out));

    // A workbook hit names its sheet and cell; a result that does not exist is refused.
    QCOMPARE(run_cli(dir, {"grep", "--no-path", "hello"}).code, 0);
    r = run_cli(dir, {"show"});
    QVERIFY2(r.out.contains(dir + QString::fromUtf8("/tree/book.xlsx:Sheet1:A1:Hello 世界\n")), qPrintable(r.out));
    r = run_cli(dir, {"show", "--key", "9:9"});
    QCOMPARE(r.code, 2);
    QVERIFY(r.err.startsWith(QStringLiteral("trawlex-cli: --key 9:9: データベースにGrep結果 ")));
}

QTEST_GUILESS_MAIN(TestCliReliability)
#include "test_cli_reliability.moc"
