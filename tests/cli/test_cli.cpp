// trawlex-cli end to end: the built binary runs on small temporary trees.

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include "cli_run.h"
#include "test_support.h"

using namespace trawlex;
using namespace trawlex::testing;

namespace {

// Reads the CSV form of the exports (fields quoted only when needed, CR LF).
QList<QStringList> parse_csv(const QByteArray& bytes)
{
    // mid(3) drops the three-byte UTF-8 byte order mark that export_rows checks for before
    // calling; the rest is decoded as UTF-8.
    const QString text = QString::fromUtf8(bytes.mid(3));
    QList<QStringList> rows;
    QStringList row;
    QString field;
    // True between an opening quote and its closing quote; commas and CR LF met while it is set
    // stay in the field as text.
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote is one literal quote: "a""b" reads as a"b, and i steps
            // over the second quote.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            // A quote outside quotes only opens quoting and is not kept, so a field may mix quoted
            // and plain parts.
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            // A comma ends the field; two commas in a row give an empty field.
            row << field;
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            // Only CR followed by LF ends a row; a lone CR or LF stays in the field. Text after
            // the last CR LF is never added as a row, which export_rows avoids by passing only
            // files that end in CR LF.
            row << field;
            rows << row;
            row.clear();
            field.clear();
            ++i;
        } else {
            field += c;
        }
    }
    return rows;
}

// The lines of the newest record of a kind in the process log, from the
// "DB:" line to the count line.
QStringList last_log_record(const QString& log_path, const QString& kind)
{
    // The whole log is read on each call; records are parted by empty lines.
    const QStringList lines = QString::fromUtf8(read_bytes(log_path)).split(QLatin1Char('\n'));
    QStringList record;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Each matching "[kind]" line clears what was gathered before, so the newest record wins;
        // the header line itself is not part of the result.
        if (!lines[i].startsWith(QLatin1Char('[') + kind + QLatin1Char(']')))
            continue;
        record.clear();
        for (qsizetype j = i + 1; j < lines.size() && !lines[j].isEmpty(); ++j)
            record << lines[j];
    }
    // Empty when the log holds no record of the kind or cannot be read.
    return record;
}

// A run whose job stops at its first progress line until the test lets it
// go: stderr is a pipe that is full before the program starts, so the job's
// first write to it blocks. The stop signals are caught from the moment the
// job starts (before it the default action would end the process), so a
// signal sent once the handlers show in /proc always finds the job running.
class HeldRun {
public:
    // cwd is both the child's working folder and where its stdout file goes; args follow the
    // program name. A failure before the fork leaves pid_ at -1, so started() is false.
    HeldRun(const QString& cwd, const QStringList& args)
    {
        int err[2];
        // O_CLOEXEC keeps both ends out of other programs this test starts; the child gets the
        // write end through dup2, whose new descriptor does not carry the flag.
        if (pipe2(err, O_CLOEXEC) != 0)
            return;
        // The read end is kept for finish(); the parent closes the write end after the fork, so
        // reading reaches end of file once the child has gone.
        err_ = err[0];
        // Fill the pipe to the last byte, then make writes to it block again.
        fcntl(err[1], F_SETFL, O_NONBLOCK);
        // Non-blocking 4096-byte writes fill most of the pipe until one fails, then single bytes
        // fill the rest, so no room is left; filled_ counts every filler byte so finish() can cut
        // them off.
        const QByteArray chunk(4096, 'x');
        while (write(err[1], chunk.constData(), chunk.size()) > 0)
            filled_ += chunk.size();
        while (write(err[1], "x", 1) > 0)
            ++filled_;
        // Flags 0 clears O_NONBLOCK again, so the child's first write to stderr waits for room.
        fcntl(err[1], F_SETFL, 0);

        const QByteArray program = QByteArrayLiteral(TRAWLEX_CLI);
        const QByteArray dir = QFile::encodeName(cwd);
        const QByteArray out_name = QFile::encodeName(cwd + QStringLiteral("/held_stdout.txt"));
        out_path_ = cwd + QStringLiteral("/held_stdout.txt");
        // The child's stdout, truncated for each run; out() reads it back.
        const int out = ::open(out_name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // storage owns the bytes that argv points into; both are built before the fork and must
        // outlive the execve.
        std::vector<QByteArray> storage{program};
        for (const QString& a : args)
            storage.push_back(a.toUtf8());
        std::vector<char*> argv;
        for (QByteArray& a : storage)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // The command line's Japanese, as run_cli gives it (cli_env).
        std::vector<QByteArray> env_storage;
        // The environment is replaced, not added to: the child sees only the variables of
        // cli_env().
        for (const QString& var : cli_env().toStringList())
            env_storage.push_back(var.toUtf8());
        std::vector<char*> envp;
        for (QByteArray& v : env_storage)
            envp.push_back(v.data());
        envp.push_back(nullptr);

        // Closed by a successful exec: until then the child still carries
        // this process's own signal handlers.
        int exec_gate[2];
        // With O_CLOEXEC a successful execve closes the child's write end of this pipe, while a
        // failure writes one byte to it.
        if (pipe2(exec_gate, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        // In the child a failing chdir or dup2 skips the exec and takes the same failure path as a
        // failed execve.
        if (pid_ == 0) {
            // Only async-signal-safe calls between fork and exec.
            if (chdir(dir.constData()) == 0 && dup2(out, 1) >= 0 && dup2(err[1], 2) >= 0)
                execve(program.constData(), argv.data(), envp.data());
            (void)!write(exec_gate[1], "x", 1);
            // _exit runs no atexit handlers and flushes none of the stdio buffers copied from the
            // test process.
            _exit(127);
        }
        ::close(exec_gate[1]);
        ::close(out);
        ::close(err[1]);
        // With the parent's own write end closed, read returns 0 once the exec has closed the
        // child's copy, or 1 when the child wrote its failure byte.
        char c = 0;
        ssize_t n = 0;
        // Retries only a read cut short by a signal.
        while ((n = read(exec_gate[0], &c, 1)) < 0 && errno == EINTR) {
        }
        ::close(exec_gate[0]);
        // True only at end of file, that is when the program replaced the child.
        exec_ok_ = n == 0;
    }
    // A run the test never finished, code_ still -2 as after a failed check, is killed and reaped
    // here so a blocked child does not outlive the test.
    ~HeldRun()
    {
        if (pid_ > 0 && code_ == -2) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (err_ >= 0)
            ::close(err_);
    }
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;

    // A child exists, it became the program, and the pipe was filled, so its first write to stderr
    // will block.
    bool started() const { return pid_ > 0 && exec_ok_ && filled_ > 0; }

    // Waits (after the exec) until the signal mask in the given /proc status field (SigCgt:
    // caught, SigPnd: pending for the main thread) has all or none of the bits of `signals`.
    bool wait_status(const char* field, const std::vector<int>& signals, bool set) const
    {
        // Bit sig - 1 stands for signal sig, as in the /proc masks: SIGINT (2) is 0x2 and SIGTERM
        // (15) is 0x4000, so {SIGINT, SIGTERM} wants 0x4002.
        quint64 want = 0;
        for (int sig : signals)
            want |= quint64(1) << (sig - 1);
        QElapsedTimer clock;
        clock.start();
        // Polls every 200 microseconds for at most 20 seconds and gives false on time-out.
        while (clock.elapsed() < 20000) {
            QFile status(QStringLiteral("/proc/%1/status").arg(pid_));
            // A status file that cannot be opened, as for a process already reaped, fails at once.
            if (!status.open(QIODevice::ReadOnly))
                return false;
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (!line.startsWith(field))
                    continue;
                bool ok = false;
                // The field's value is hexadecimal; a line that fails to parse is passed over and
                // polling goes on.
                const quint64 mask = line.mid(qsizetype(qstrlen(field))).trimmed().toULongLong(&ok, 16);
                // With set every wanted bit must be present, without it none of them.
                if (ok && (set ? (mask & want) == want : (mask & want) == 0))
                    return true;
            }
            QThread::usleep(200);
        }
        return false;
    }

    // To the main thread, which runs the job and is the one held at the
    // full pipe: the handler has then run before the job can go on. (A
    // signal to the process may be handled on a helper thread, which the
    // job can outrun once the pipe is read.)
    void signal(int sig) const { syscall(SYS_tgkill, pid_, pid_, sig); }

    // Lets the job go: reads stderr to its end and reaps the process.
    // Returns the exit code, or -1 when the process did not exit normally.
    int finish()
    {
        // Reading empties the pipe, which frees the blocked write and lets the job go on; the loop
        // ends at end of file, once the child's descriptors are closed.
        QByteArray all;
        char buf[65536];
        for (;;) {
            const ssize_t n = read(err_, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            // A read error other than EINTR ends the reading like end of file.
            if (n <= 0)
                break;
            all.append(buf, n);
        }
        // The first filled_ bytes are the filler written before the start; only the job's own
        // output is kept.
        err_text_ = QString::fromUtf8(all.mid(filled_));
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        // Setting code_ stops the destructor from killing; a death by signal, such as SIGKILL,
        // gives -1.
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return code_;
    }

    // Empty until finish() has run.
    QString err() const { return err_text_; }
    QString out() const { return QString::fromUtf8(read_bytes(out_path_)); }

private:
    pid_t pid_ = -1;
    int err_ = -1;
    // Bytes of filler in the pipe; it stays 0 when the pipe could not be filled, which makes
    // started() false.
    qsizetype filled_ = 0;
    // -2 until finish() runs, then the exit code or -1.
    int code_ = -2;
    bool exec_ok_ = false;
    QString out_path_;
    QString err_text_;
};

// setFileTime needs an open file, and ReadWrite leaves the content as it is. A failing QVERIFY
// records the failure and returns from this helper only.
void set_mtime(const QString& path, const QDateTime& t)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(t, QFileDevice::FileModificationTime));
}

}  // namespace

// Private slots run in declaration order and share the database and log in work_; each later test
// either relies on the list built before it or builds one itself.
class TestCli : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    // tree_ is the folder being listed; work_ is the working folder of every run, where the
    // default trawlex.db and Trawlex.log lie.
    QString tree_;
    QString work_;

    QString log_path() const { return work_ + QStringLiteral("/Trawlex.log"); }

    // Builds the default FileList of the tree and checks the plain outcome.
    void build_default_filelist()
    {
        // Three files: utf8.txt, sjis.txt and book.xlsx; the binary file, the hidden file and
        // node_modules/x.txt stay out under the default options.
        const CliRun r = run_cli(work_, {QStringLiteral("filelist"), tree_});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("FileList作成完了: 3 件\n"));
    }

    QList<QStringList> export_rows(const QStringList& export_args)
    {
        // Removed first, so a failed export cannot be read back as the previous file.
        const QString out = work_ + QStringLiteral("/out.csv");
        QFile::remove(out);
        const CliRun r = run_cli(work_, QStringList{QStringLiteral("export")} + export_args + QStringList{out});
        if (r.code != 0)
            qWarning("export failed: %s", qPrintable(r.err));
        const QByteArray bytes = read_bytes(out);
        // Anything but a file with the UTF-8 mark that ends in CR LF gives an empty list, which
        // callers test for or compare whole.
        if (!bytes.startsWith("\xEF\xBB\xBF") || !bytes.endsWith("\r\n"))
            return {};
        return parse_csv(bytes);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(tmp_.isValid());
        tree_ = tmp_.filePath(QStringLiteral("tree"));
        work_ = tmp_.filePath(QStringLiteral("work"));
        QVERIFY(QDir().mkpath(work_));
        // Two lines, one Latin and one Japanese, in UTF-8 without a byte order mark.
        write_bytes(tree_ + QStringLiteral("/utf8.txt"),
                    QByteArray("hello world\n\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF "
                               "\xE4\xB8\x96\xE7\x95\x8C\n"));  // こんにちは 世界
        // 日本語のテキスト 世界 sjis / カタカナとひらがなの行です。 in Shift_JIS, CR LF
        write_bytes(tree_ + QStringLiteral("/sjis.txt"),
                    QByteArray::fromHex("93fa967b8cea82cc8365834c835883672090a28a4520736a69730d0a834a835e834a83"
                                        "6982c682d082e782aa82c882cc8d7382c582b781420d0a"));
        // The length 11 is given because the data holds a NUL that would end a plain C string.
        write_bytes(tree_ + QStringLiteral("/bin.dat"), QByteArray("\x00\x01\x02 data \xff", 11));
        // Hidden by its leading dot; node_modules is among the default special folders.
        write_bytes(tree_ + QStringLiteral("/.hidden.txt"), "hidden\n");
        write_bytes(tree_ + QStringLiteral("/node_modules/x.txt"), "module\n");
        QVERIFY(QFile::copy(fixture_path(QStringLiteral("office/book.xlsx")),
                            tree_ + QStringLiteral("/book.xlsx")));
        // The 1999 date puts utf8.txt before the 2000-01-01 used by the since and until rows;
        // book.xlsx gets the current time and the other files keep their creation time.
        set_mtime(tree_ + QStringLiteral("/utf8.txt"), QDateTime(QDate(1999, 6, 1), QTime(12, 0)));
        set_mtime(tree_ + QStringLiteral("/book.xlsx"), QDateTime::currentDateTime());
    }

    // Each row gives the options for filelist and the file names the list must hold, in any order.
    void filelist_options_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("names");
        const QString u = QStringLiteral("utf8.txt"), sj = QStringLiteral("sjis.txt"),
                      bk = QStringLiteral("book.xlsx");
        QTest::newRow("defaults") << QStringList{} << QStringList{u, sj, bk};
        // --all-files adds the binary file, which the default leaves out.
        QTest::newRow("all files") << QStringList{QStringLiteral("--all-files")}
                                   << QStringList{u, sj, bk, QStringLiteral("bin.dat")};
        QTest::newRow("hidden") << QStringList{QStringLiteral("--include-hidden-files")}
                                << QStringList{u, sj, bk, QStringLiteral(".hidden.txt")};
        QTest::newRow("special dirs") << QStringList{QStringLiteral("--include-special-dirs")}
                                      << QStringList{u, sj, bk, QStringLiteral("x.txt")};
        // An own list replaces the default one, so node_modules is listed again; spaces around the
        // names are accepted.
        QTest::newRow("own special dirs") << QStringList{QStringLiteral("--special-dirs=.git; other")}
                                          << QStringList{u, sj, bk, QStringLiteral("x.txt")};
        // A leading dot, upper case, spaces and a trailing separator are all accepted: .TXT
        // matches both txt files.
        QTest::newRow("include") << QStringList{QStringLiteral("--include"), QStringLiteral(" .TXT ;")}
                                 << QStringList{u, sj};
        QTest::newRow("exclude") << QStringList{QStringLiteral("--exclude"), QStringLiteral("xlsx")}
                                 << QStringList{u, sj};
        // The plain path filter ignores case here: SJIS matches sjis.txt.
        QTest::newRow("path filter") << QStringList{QStringLiteral("--path-filter"), QStringLiteral("SJIS")}
                                     << QStringList{sj};
        // With --path-regex the filter is a pattern, and u.f8 matches utf8.
        QTest::newRow("path regex") << QStringList{QStringLiteral("--path-filter"), QStringLiteral("u.f8"),
                                                   QStringLiteral("--path-regex")}
                                    << QStringList{u};
        // since drops utf8.txt, dated 1999; until keeps only it.
        QTest::newRow("since") << QStringList{QStringLiteral("--modified-since"), QStringLiteral("2000-01-01")}
                               << QStringList{sj, bk};
        QTest::newRow("until") << QStringList{QStringLiteral("--modified-until"), QStringLiteral("2000-01-01")}
                               << QStringList{u};
        QTest::newRow("max size") << QStringList{QStringLiteral("--max-size-kb"), QStringLiteral("1")}
                                  << QStringList{u, sj};
    }

    void filelist_options()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, names);
        // The folder is given in a form that needs normalising.
        const CliRun r = run_cli(work_, QStringList{QStringLiteral("filelist")} + options
                                            + QStringList{tree_ + QStringLiteral("/node_modules/..")});
        // No error text on stderr, even though the run succeeds.
        QCOMPARE(r.err.contains(QStringLiteral("エラー")), false);
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("FileList作成完了: %1 件\n").arg(names.size()));

        const QList<QStringList> rows = export_rows({QStringLiteral("filelist")});
        QVERIFY(!rows.isEmpty());
        // The header row; every data row below must have these seven fields.
        QCOMPARE(rows[0], (QStringList{"FileID", "fullpath", "filename", "extension", "modified_at",
                                       "filesize", "codeset"}));
        // Expected codeset column for each file name that a row can hold.
        const QMap<QString, QString> codesets = {
            {"utf8.txt", "utf-8-sig"}, {"sjis.txt", "cp932"},        {"book.xlsx", "xlsx"},
            {"bin.dat", "Binary"},     {".hidden.txt", "utf-8-sig"}, {"x.txt", "utf-8-sig"},
        };
        QStringList got;
        for (qsizetype i = 1; i < rows.size(); ++i) {
            const QStringList& row = rows[i];
            QCOMPARE(row.size(), 7);
            // FileID counts from 1 in export order, so data row i has ID i.
            QCOMPARE(row[0], QString::number(i));
            // The full path lies under the normalised tree, with no node_modules/.. left, and ends
            // with the filename column.
            QVERIFY2(row[1].startsWith(tree_ + QLatin1Char('/')) && row[1].endsWith(QLatin1Char('/') + row[2]),
                     qPrintable(row[1]));
            QCOMPARE(row[6], codesets.value(row[2]));
            // filesize is the size on disk in bytes.
            QCOMPARE(row[5], QString::number(QFileInfo(row[1]).size()));
            got << row[2];
        }
        // Sorted on both sides, because the order of the files in the export is not checked.
        got.sort();
        names.sort();
        QCOMPARE(got, names);
    }

    // Each row gives filelist options and the log lines expected after the folder line.
    void filelist_log_record_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("expected");  // after the "対象フォルダ" line
        QTest::newRow("defaults") << QStringList{}
                                  << QStringList{
                                         "拡張子モード: 指定なし",
                                         "対象拡張子: java;jsp;js;sql;xml;bat;htm;html;mac;frm;bas",
                                         "除外拡張子: jar;class;obj",
                                         "テキスト限定: True",
                                         "内容インポート: True",
                                         "インポートサイズ制限: なし",
                                         "Office文書インポート: True",
                                         "更新日フィルタ: なし",
                                         "サイズフィルタ: なし",
                                         "パスフィルタ: なし",
                                         "特殊フォルダ除外: .svn;.git;.hg;.vscode;node_modules",
                                         "隠しファイル除外: True",
                                         "件数: 3",
                                     };
        // Full-width digits for --max-size-kb are accepted and logged as 1024.0KB; --no-import and
        // --no-office-import turn both import lines to False while the import limit is still
        // logged.
        QTest::newRow("every option")
            << QStringList{"--include", ".TXT; md", "--import-limit-kb", "1024", "--max-size-kb",
                           "１０２４", "--modified-since", "2000-01-01", "--path-filter", "t",
                           "--path-regex", "--special-dirs", "a;b", "--no-office-import", "--no-import"}
            << QStringList{
                   "拡張子モード: 対象",
                   "対象拡張子: .TXT; md",
                   "除外拡張子: jar;class;obj",
                   "テキスト限定: True",
                   "内容インポート: False",
                   "インポートサイズ制限: 1024.0KB",
                   "Office文書インポート: False",
                   "更新日フィルタ: 以降に限定 2000-01-01",
                   "サイズフィルタ: 1024.0KB以下",
                   "パスフィルタ: t（正規表現）",
                   "特殊フォルダ除外: a;b",
                   "隠しファイル除外: True",
                   "件数: 2",  // sjis.txt and node_modules/x.txt
               };
        // Count 6 is every file written: the three default ones plus bin.dat (--all-files),
        // .hidden.txt (--include-hidden-files) and node_modules/x.txt (--include-special-dirs).
        QTest::newRow("exclude, until, everything")
            << QStringList{"--exclude", "jar", "--all-files", "--include-special-dirs",
                           "--include-hidden-files", "--modified-until", "2030-02-03", "--path-filter",
                           "tree"}
            << QStringList{
                   "拡張子モード: 除外",
                   "対象拡張子: java;jsp;js;sql;xml;bat;htm;html;mac;frm;bas",
                   "除外拡張子: jar",
                   "テキスト限定: False",
                   "内容インポート: True",
                   "インポートサイズ制限: なし",
                   "Office文書インポート: True",
                   "更新日フィルタ: 以前に限定 2030-02-03",
                   "サイズフィルタ: なし",
                   "パスフィルタ: tree",
                   "特殊フォルダ除外: なし",
                   "隠しファイル除外: False",
                   "件数: 6",
               };
    }

    void filelist_log_record()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, expected);
        const CliRun r = run_cli(work_, QStringList{QStringLiteral("filelist")} + options + QStringList{tree_});
        QCOMPARE(r.code, 0);
        // The record begins after its "[FileList作成]" line, with the database name and the target
        // folder.
        const QStringList record = last_log_record(log_path(), QStringLiteral("FileList作成"));
        const QStringList head{QStringLiteral("DB: trawlex.db"), QStringLiteral("対象フォルダ: ") + tree_};
        QCOMPARE(record, head + expected);

        // A refresh with the folders and options stored with the list reads
        // nothing of the unchanged tree and leaves the same record.
        const QList<QStringList> rows = export_rows({QStringLiteral("filelist")});
        // --refresh with no folder reuses the stored folders and options.
        const CliRun again = run_cli(work_, {QStringLiteral("filelist"), QStringLiteral("--refresh")});
        QCOMPARE(again.code, 0);
        // Zero files read: none of the unchanged files needs reading again.
        QVERIFY2(again.out.contains(QStringLiteral(" (読込 0 件 / 再利用 ")), qPrintable(again.out));
        QCOMPARE(last_log_record(log_path(), QStringLiteral("FileList作成")), head + expected);
        // The refreshed list matches the one before, row for row.
        QCOMPARE(export_rows({QStringLiteral("filelist")}), rows);
    }

    // --refresh alone takes the stored folders and options and refuses
    // others; given folders, it is a build that says when it reads
    // everything.
    void refresh_arguments()
    {
        // A new database has no stored list, so --refresh has nothing to reuse.
        const QString fresh = work_ + QStringLiteral("/fresh.db");
        QFile::remove(fresh);
        CliRun r = run_cli(work_, {QStringLiteral("filelist"), QStringLiteral("--refresh"),
                                   QStringLiteral("--db"), fresh});
        QVERIFY2(r.code != 0 && r.err.contains(QStringLiteral("保存されていません")), qPrintable(r.err));

        build_default_filelist();
        // Options with --refresh and no folder are refused, naming the option, and the stored list
        // keeps its 3 rows under the header.
        r = run_cli(work_, {QStringLiteral("filelist"), QStringLiteral("--refresh"), QStringLiteral("--all-files")});
        QVERIFY2(r.code != 0 && r.err.contains(QStringLiteral("--all-files")), qPrintable(r.err));
        QCOMPARE(export_rows({QStringLiteral("filelist")}).size(), 1 + 3);

        // With a folder given the options differ from the stored ones, so all 4 files are read,
        // none reused, and a second line says why.
        r = run_cli(work_, {QStringLiteral("filelist"), QStringLiteral("--refresh"), QStringLiteral("--all-files"),
                            tree_});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("FileList作成完了: 4 件 (読込 4 件 / 再利用 0 件)\n"
                                       "フォルダまたは条件が前回と異なるため、すべてのファイルを読み込みました\n"));
    }

    void grep_narrow_and_export()
    {
        build_default_filelist();

        // Surrounding white space, the ideographic space included, is trimmed.
        CliRun r = run_cli(work_, {QStringLiteral("grep"), QStringLiteral(" 世界\u3000")});
        QCOMPARE(r.code, 0);
        // 4 hits: a line of utf8.txt, a line of sjis.txt and two cells of book.xlsx; #1 is the new
        // root's label.
        QCOMPARE(r.out, QStringLiteral("Grep完了: 4 件ヒット (#1)\n"));
        QCOMPARE(last_log_record(log_path(), QStringLiteral("Grep実行")),
                 (QStringList{"DB: trawlex.db", "grep対象: FileList", "grep文字列: 世界",
                              "正規表現指定: False", "内容grep: True", "インポートデータ優先利用: True",
                              "ファイルパスgrep対象: True", "件数: 4"}));

        // --narrow 1:1 searches within the results of root 1's first grep, #1; sjis hits the path
        // and a content line of sjis.txt and is labelled #1.1.
        r = run_cli(work_, {QStringLiteral("grep"), QStringLiteral("--narrow"), QStringLiteral("1:1"),
                            QStringLiteral("sjis")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("Grep完了: 2 件ヒット (#1.1)\n"));
        QCOMPARE(last_log_record(log_path(), QStringLiteral("Grep実行")).mid(1, 1),
                 QStringList{"grep対象: #1: 世界"});

        // ROOT_ID:GREP_ID counts greps in order, so 1:2 is the second grep, #1.1, and narrowing it
        // gives #1.2; regex, no path search and no imported text all show in its record.
        r = run_cli(work_, {QStringLiteral("grep"), QStringLiteral("--regex"), QStringLiteral("--no-path"),
                            QStringLiteral("--no-cache"), QStringLiteral("--narrow=1:2"),
                            QStringLiteral("テ.スト")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("Grep完了: 1 件ヒット (#1.2)\n"));
        QCOMPARE(last_log_record(log_path(), QStringLiteral("Grep実行")),
                 (QStringList{"DB: trawlex.db", "grep対象:     └ #1.1: sjis", "grep文字列: テ.スト",
                              "正規表現指定: True", "内容grep: True", "インポートデータ優先利用: False",
                              "ファイルパスgrep対象: False", "件数: 1"}));

        // All results: numbered per generation, with the whole label.
        QList<QStringList> rows = export_rows({QStringLiteral("grep")});
        // One header, then 4 rows of #1, 2 of #1.1 and 1 of #1.2.
        QCOMPARE(rows.size(), 1 + 4 + 2 + 1);
        QCOMPARE(rows[0], (QStringList{"No", "grep#", "grep word", "file path", "file name", "ext", "encode",
                                       "line/offset", "content"}));
        QStringList numbering;
        QSet<QString> first_gen;
        for (qsizetype i = 1; i < rows.size(); ++i) {
            QCOMPARE(rows[i].size(), 9);
            numbering << rows[i][0] + QLatin1Char(' ') + rows[i][1];
            // Only the first generation's file names and contents are compared, as a set, since
            // their order is not checked.
            if (rows[i][1] == QStringLiteral("#1: 世界"))
                first_gen.insert(rows[i][4] + QLatin1Char('|') + rows[i][8]);
        }
        QCOMPARE(numbering, (QStringList{"1 #1: 世界", "2 #1: 世界", "3 #1: 世界", "4 #1: 世界",
                                         "1 #1.1: sjis", "2 #1.1: sjis", "1 #1.2: テ.スト"}));
        QCOMPARE(first_gen, (QSet<QString>{"utf8.txt|こんにちは 世界", "sjis.txt|日本語のテキスト 世界 sjis",
                                            "book.xlsx|Hello 世界", "book.xlsx|世界のセル"}));

        // One generation: its own numbering, no label column.
        rows = export_rows({QStringLiteral("grep"), QStringLiteral("--key"), QStringLiteral("1:2")});
        // --key 1:2 picks the second grep, #1.1, with its two hits; without the grep# column each
        // row has 8 fields.
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0], (QStringList{"No", "grep word", "file path", "file name", "ext", "encode",
                                       "line/offset", "content"}));
        // Column 2 is the absolute path, which holds the temporary folder's name.
        rows[1].removeAt(2);  // the full path
        rows[2].removeAt(2);
        // A path match shows "path" as its line/offset and "[path match]" as its content.
        QCOMPARE(rows[1], (QStringList{"1", "sjis", "sjis.txt", "txt", "cp932", "path", "[path match]"}));
        QCOMPARE(rows[2], (QStringList{"2", "sjis", "sjis.txt", "txt", "cp932", "1", "日本語のテキスト 世界 sjis"}));
    }

    // Without the index the same hits come from reading every stored text,
    // and a rebuild without it leaves no index of the list before behind.
    void filelist_without_index()
    {
        // Counts the rows of both trigram tables through a fresh read-only connection on each
        // call, so the check itself writes nothing.
        const auto index_rows = [&] {
            SQLite::Database db((work_ + QStringLiteral("/trawlex.db")).toStdString(), SQLite::OPEN_READONLY);
            return db.execAndGet("SELECT (SELECT COUNT(*) FROM TrigramIndex) + (SELECT COUNT(*) FROM TrigramPosting)")
                .getInt64();
        };
        build_default_filelist();
        QVERIFY(index_rows() > 0);
        // A rebuild over the same tree without the index.
        const CliRun built = run_cli(work_, {QStringLiteral("filelist"), QStringLiteral("--no-index"), tree_});
        QCOMPARE(built.code, 0);
        QCOMPARE(index_rows(), 0);
        // The same 4 hits as with the index.
        const CliRun r = run_cli(work_, {QStringLiteral("grep"), QStringLiteral("世界")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("Grep完了: 4 件ヒット (#1)\n"));
    }

    void usage_errors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        const QString missing = QStringLiteral("/no/such/folder");
        QTest::newRow("no command") << QStringList{} << "コマンドが指定されていません";
        QTest::newRow("unknown command") << QStringList{"scan"} << "不明なコマンドです: scan";
        // TREE stands for tree_ and is replaced in usage_errors.
        QTest::newRow("unknown option") << QStringList{"filelist", "--fast", "TREE"} << "--fast";
        QTest::newRow("value missing") << QStringList{"filelist", "TREE", "--include"} << "--include";
        QTest::newRow("include and exclude")
            << QStringList{"filelist", "--include", "a", "--exclude", "b", "TREE"} << "--exclude";
        QTest::newRow("bad size") << QStringList{"filelist", "--max-size-kb", "1,024", "TREE"}
                                  << "サイズ指定には数値を入力してください";
        QTest::newRow("bad import limit") << QStringList{"filelist", "--import-limit-kb", "abc", "TREE"}
                                          << "インポート上限には数値を入力してください";
        // Month 13 is refused, and the message quotes the text given.
        QTest::newRow("bad date") << QStringList{"filelist", "--modified-since", "2024-13-01", "TREE"}
                                  << "2024-13-01";
        QTest::newRow("both dates")
            << QStringList{"filelist", "--modified-since", "2024-01-01", "--modified-until", "2024-02-01", "TREE"}
            << "--modified-until";
        // An empty folder argument.
        QTest::newRow("no folder") << QStringList{"filelist", ""} << "有効なフォルダを指定してください";
        QTest::newRow("missing folder") << QStringList{"filelist", "TREE", missing}
                                        << QStringLiteral("以下のフォルダが見つかりません:\n") + missing + "\n";
        // Only spaces, the ideographic one included, and a tab: empty once trimmed.
        QTest::newRow("empty text") << QStringList{"grep", " \u3000\t"} << "検索文字列を入力してください";
        QTest::newRow("nothing to search")
            << QStringList{"grep", "--no-content", "--no-path", "x"}
            << "「内容Grep」と「ファイルパスGrep」が両方Noのため、検索対象がありません。\nいずれか一方は有効にしてください。";
        // A key needs the colon form; 1.1 is refused.
        QTest::newRow("bad key") << QStringList{"grep", "--narrow", "1.1", "x"} << "ROOT_ID:GREP_ID";
        // Key 9:9 names a generation that holds no grep; the message gives it as #9.8, the same
        // way 1:2 above is labelled #1.1.
        QTest::newRow("empty generation") << QStringList{"grep", "--narrow", "9:9", "x"} << "#9.8";
        QTest::newRow("export what") << QStringList{"export", "table", "out.csv"} << "table";
        // Without an output file the message shows the OUT.csv of the usage line.
        QTest::newRow("export no file") << QStringList{"export", "grep"} << "OUT.csv";
    }

    void usage_errors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        // Built when absent, so these errors come from the arguments rather than from a missing
        // database.
        if (!QFile::exists(work_ + QStringLiteral("/trawlex.db")))
            build_default_filelist();
        // Anchored, so only an argument that is exactly TREE becomes the tree path.
        args.replaceInStrings(QRegularExpression(QStringLiteral("^TREE$")), tree_);
        const QByteArray log_before = read_bytes(log_path());
        const CliRun r = run_cli(work_, args);
        // Usage errors exit with 2, apart from the 1 of a run that fails.
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(r.err.contains(QStringLiteral("--help")));
        QCOMPARE(r.out, QString());
        // The log must be unchanged byte for byte: a refused command adds no record.
        QCOMPARE(read_bytes(log_path()), log_before);
    }

    void help()
    {
        const CliRun r = run_cli(work_, {QStringLiteral("grep"), QStringLiteral("--help")});
        QCOMPARE(r.code, 0);
        // Help asked after grep exits 0 and still includes the usage line of export grep.
        QVERIFY(r.out.contains(QStringLiteral("trawlex-cli export grep [--db FILE] [--key ROOT_ID:GREP_ID] OUT.csv")));
    }

    // libgsf's complaints about damaged compound files reach no terminal.
    void damaged_office_files_stay_quiet()
    {
        const QString dir = tmp_.filePath(QStringLiteral("damaged"));
        QVERIFY(QDir().mkpath(dir));
        // Fixtures with a damaged FAT or cut short, copied into a folder of their own.
        for (const char* name : {"damaged_fat.doc", "damaged_fat.xls", "truncated.xls"})
            QVERIFY(QFile::copy(fixture_path(QStringLiteral("office/") + QLatin1String(name)),
                                dir + QLatin1Char('/') + QLatin1String(name)));
        const QString db = work_ + QStringLiteral("/damaged.db");
        // A build with --all-files over them, then two greps, the regex one matching any
        // character, so every stored text is searched.
        for (const QStringList& args : {QStringList{"filelist", "--db", db, "--all-files", dir},
                                        QStringList{"grep", "--db", db, "e"},
                                        QStringList{"grep", "--db", db, "--regex", "."}}) {
            const CliRun r = run_cli(work_, args);
            QCOMPARE(r.code, 0);
            // None of these markers may reach stderr.
            for (const char* noise : {"WARNING", "CRITICAL", "libgsf", "**"})
                QVERIFY2(!r.err.contains(QLatin1String(noise)), qPrintable(r.err));
        }
    }

    void foreign_database_is_left_alone()
    {
        const QString path = work_ + QStringLiteral("/notes.db");
        // 200 copies of a text line: a file that exists but is not a database.
        const QByteArray bytes = QByteArray("just some notes, not a database\n").repeated(200);
        write_bytes(path, bytes);
        for (const QStringList& args : {QStringList{"filelist", "--db", path, tree_},
                                        QStringList{"grep", "--db", path, "x"},
                                        QStringList{"export", "filelist", "--db", path, "out.csv"}}) {
            const CliRun r = run_cli(work_, args);
            // Exit 1, not 2: the arguments are valid, the run fails, and the message names the
            // file.
            QCOMPARE(r.code, 1);
            QVERIFY2(r.err.contains(path), qPrintable(r.err));
        }
        QCOMPARE(read_bytes(path), bytes);
        // No -wal file beside it, so the file was not opened as a database in WAL mode.
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));

        // A database that does not exist is not created by a grep or an export.
        const CliRun r = run_cli(work_, {"grep", "--db", "absent.db", "x"});
        // absent.db is relative to work_, the working folder.
        QCOMPARE(r.code, 1);
        QVERIFY(!QFile::exists(work_ + QStringLiteral("/absent.db")));
    }

    void signal_cancels_build_data()
    {
        QTest::addColumn<int>("sig");
        QTest::addColumn<QStringList>("args");
        // build lists the tree anew; refresh reuses the stored folders.
        const QStringList build{QStringLiteral("filelist"), tree_};
        const QStringList refresh{QStringLiteral("filelist"), QStringLiteral("--refresh")};
        QTest::newRow("SIGINT") << int(SIGINT) << build;
        QTest::newRow("SIGTERM") << int(SIGTERM) << build;
        QTest::newRow("SIGINT refresh") << int(SIGINT) << refresh;
        // SIGKILL cannot be caught, so this row checks that an abrupt end leaves the list and the
        // log as they were.
        QTest::newRow("SIGKILL refresh") << int(SIGKILL) << refresh;
    }

    void signal_cancels_build()
    {
        QFETCH(int, sig);
        QFETCH(QStringList, args);
        // A list of 3 rows to compare with afterwards.
        build_default_filelist();
        const QByteArray log_before = read_bytes(log_path());
        const QList<QStringList> rows_before = export_rows({QStringLiteral("filelist")});
        HeldRun run(work_, args);
        // The job now blocks at its first write to stderr.
        QVERIFY(run.started());
        // Signals only once both SIGINT and SIGTERM show as caught.
        QVERIFY(run.wait_status("SigCgt:", {SIGINT, SIGTERM}, true));
        run.signal(sig);
        const int code = run.finish();
        if (sig == SIGKILL) {
            // Killed: no record, and the list stays as it was.
            QCOMPARE(code, -1);
            QCOMPARE(read_bytes(log_path()), log_before);
            QCOMPARE(export_rows({QStringLiteral("filelist")}), rows_before);
            return;
        }
        // 130 for SIGINT and SIGTERM alike; on failure the message shows the code and both
        // outputs.
        QVERIFY2(code == 130, qPrintable(QStringLiteral("%1\n%2%3").arg(code).arg(run.out(), run.err())));
        QVERIFY2(run.out().startsWith(QStringLiteral("キャンセル")), qPrintable(run.out()));
        // The note written on interrupt, found after the filler has been cut off.
        QVERIFY2(run.err().contains(QStringLiteral("中断中...\n")), qPrintable(run.err()));
        // The log only grows: everything written before the run stays as it was.
        QVERIFY(read_bytes(log_path()).startsWith(log_before));
        QCOMPARE(last_log_record(log_path(), QStringLiteral("FileList作成")).last(),
                 QStringLiteral("件数: キャンセル"));
        // The earlier FileList is intact.
        QCOMPARE(export_rows({QStringLiteral("filelist")}).size(), 1 + 3);
    }

    void second_signal_ends_at_once()
    {
        build_default_filelist();
        const QByteArray log_before = read_bytes(log_path());
        HeldRun run(work_, {QStringLiteral("filelist"), tree_});
        QVERIFY(run.started());
        // The same wait as in signal_cancels_build.
        QVERIFY(run.wait_status("SigCgt:", {SIGINT, SIGTERM}, true));
        // The first signal is being handled (its note waits on the full pipe)
        // when the second comes; the job has not ended and cannot end yet.
        run.signal(SIGINT);
        // SIGINT leaving the main thread's pending set means its handler has taken it, so the
        // second signal arrives while the first is still handled.
        QVERIFY(run.wait_status("SigPnd:", {SIGINT}, false));
        run.signal(SIGINT);
        // Exit 130 again, this time from the second signal.
        QCOMPARE(run.finish(), 130);
        // Ended without waiting for the job: no final text, no log record.
        QCOMPARE(run.out(), QString());
        QCOMPARE(read_bytes(log_path()), log_before);
        // Header plus the 3 rows of the earlier list.
        QCOMPARE(export_rows({QStringLiteral("filelist")}).size(), 1 + 3);
    }

    void help_options()
    {
        // -h alone, --help, help after a command and -h after an option with its value all print
        // the usage and exit 0.
        for (const QStringList& args : {QStringList{"-h"}, QStringList{"--help"}, QStringList{"stats", "-h"},
                                        QStringList{"filelist", "--include", "x", "-h"}}) {
            const CliRun r = run_cli(work_, args);
            QCOMPARE(r.code, 0);
            // The default cli_env() gives Japanese output, hence the Japanese heading.
            QVERIFY2(r.out.startsWith(QStringLiteral("使い方:\n")), qPrintable(r.out));
            QVERIFY(r.out.contains(QStringLiteral("trawlex-cli stats [--db FILE]")));
            QCOMPARE(r.err, QString());
        }
    }

    // --help speaks the locale's language: Japanese in a Japanese one,
    // English in any other; both name the same options and the same usage
    // lines, so that one can be read against the other.
    void help_language_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("first_line");
        // Each row gives a locale name and the expected first line; locales other than the
        // Japanese ones give English.
        QTest::newRow("ja_JP") << "ja_JP.UTF-8" << "使い方:";
        QTest::newRow("ja") << "ja" << "使い方:";
        QTest::newRow("en_US") << "en_US.UTF-8" << "Usage:";
        QTest::newRow("C") << "C.UTF-8" << "Usage:";
        QTest::newRow("de_DE") << "de_DE.UTF-8" << "Usage:";
    }

    void help_language()
    {
        QFETCH(QString, lang);
        QFETCH(QString, first_line);
        const CliRun r = run_cli(work_, {QStringLiteral("--help")}, cli_env(lang));
        QCOMPARE(r.code, 0);
        const QStringList lines = r.out.split(QLatin1Char('\n'));
        QCOMPARE(lines.first(), first_line);
        // Japanese whenever the first line is not the English heading.
        const bool japanese = first_line != QLatin1String("Usage:");
        // The hiragana and katakana blocks: kana appear in the Japanese help and never in the
        // English one.
        static const QRegularExpression kana(QStringLiteral("[\\x{3040}-\\x{30ff}]"));
        QCOMPARE(r.out.contains(kana), japanese);

        // So do its errors.
        const CliRun wrong = run_cli(work_, {QStringLiteral("scan")}, cli_env(lang));
        // An unknown command: exit 2 and a two-line message in the same language.
        QCOMPARE(wrong.code, 2);
        QCOMPARE(wrong.err, japanese ? QStringLiteral("trawlex-cli: 不明なコマンドです: scan\n"
                                                      "詳しくは 'trawlex-cli --help' を実行してください。\n")
                                     : QStringLiteral("trawlex-cli: unknown command 'scan'\n"
                                                      "Try 'trawlex-cli --help' for more information.\n"));

        // The same help in the other language, to compare against.
        const CliRun other = run_cli(work_, {QStringLiteral("--help")},
                                     cli_env(japanese ? QStringLiteral("en_US.UTF-8") : QStringLiteral("ja_JP.UTF-8")));
        const QStringList other_lines = other.out.split(QLatin1Char('\n'));
        // The usage lines are the same, word for word.
        QCOMPARE(lines.mid(1, 9), other_lines.mid(1, 9));
        // Collects the distinct long options named in a text; the look-behind skips a -- that
        // follows a letter, digit, underscore or dash, so only standalone option names count.
        auto options = [](const QString& text) {
            static const QRegularExpression option(QStringLiteral("(?<![\\w-])--[a-z][a-z-]*"));
            QSet<QString> found;
            for (const QRegularExpressionMatch& m : option.globalMatch(text))
                found.insert(m.captured());
            return found;
        };
        QCOMPARE(options(r.out), options(other.out));
        // More than 25 options, so two empty or cut-short helps cannot pass by matching each
        // other.
        QVERIFY(options(r.out).size() > 25);
    }

    // --data-folder before the command: the default database and the log lie
    // in $XDG_DATA_HOME/Trawlex, as for the window started from the menu;
    // a FOLDER or --db named on the command line stays relative to the
    // working folder.
    void data_folder_option()
    {
        // A scratch folder of its own, so nothing in work_ or tree_ can be found by accident.
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString cwd = scratch.filePath(QStringLiteral("cwd"));
        const QString data = scratch.filePath(QStringLiteral("data/Trawlex"));
        QVERIFY(QDir().mkpath(cwd));
        QVERIFY(QFile::copy(tree_ + QStringLiteral("/utf8.txt"), cwd + QStringLiteral("/utf8.txt")));
        QProcessEnvironment env = cli_env();
        // The data folder is then scratch/data/Trawlex.
        env.insert(QStringLiteral("XDG_DATA_HOME"), scratch.filePath(QStringLiteral("data")));

        // FOLDER . is the working folder, which holds only utf8.txt.
        CliRun r = run_cli(cwd, {QStringLiteral("--data-folder"), QStringLiteral("filelist"), QStringLiteral(".")}, env);
        QCOMPARE(r.code, 0);
        QVERIFY(QFileInfo(data + QStringLiteral("/trawlex.db")).isFile());
        QVERIFY(QFileInfo(data + QStringLiteral("/Trawlex.log")).isFile());
        // Nothing lands in the working folder.
        QVERIFY(!QFileInfo::exists(cwd + QStringLiteral("/trawlex.db")));
        QVERIFY(!QFileInfo::exists(cwd + QStringLiteral("/Trawlex.log")));
        r = run_cli(cwd, {QStringLiteral("--data-folder"), QStringLiteral("grep"), QStringLiteral("world")}, env);
        QCOMPARE(r.code, 0);
        // world occurs in utf8.txt only: 1 hit.
        QVERIFY2(r.out.contains(QStringLiteral("1 件")), qPrintable(r.out));

        // Without the option the same command works in the working folder.
        r = run_cli(cwd, {QStringLiteral("stats")}, env);
        // Without --data-folder the default database is looked for in cwd, where none exists, and
        // the run exits with 1.
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("データベースが見つかりません: trawlex.db")), qPrintable(r.err));
        // An explicit --db is a name in the working folder.
        r = run_cli(cwd, {QStringLiteral("--data-folder"), QStringLiteral("stats"), QStringLiteral("--db"),
                          QStringLiteral("here.db")}, env);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("データベースが見つかりません: here.db")), qPrintable(r.err));

        // A data folder that cannot be made fails, and nothing is written.
        write_bytes(scratch.filePath(QStringLiteral("file")), "x\n");
        // XDG_DATA_HOME now names a file, so its Trawlex subfolder cannot be made.
        env.insert(QStringLiteral("XDG_DATA_HOME"), scratch.filePath(QStringLiteral("file")));
        r = run_cli(cwd, {QStringLiteral("--data-folder"), QStringLiteral("filelist"), QStringLiteral(".")}, env);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(scratch.filePath(QStringLiteral("file/Trawlex"))), qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(cwd + QStringLiteral("/trawlex.db")));
        // The option stands before the command only.
        r = run_cli(cwd, {QStringLiteral("--data-folder")}, env);
        // --data-folder with no command is a usage error, exit 2.
        QCOMPARE(r.code, 2);
    }

    void double_dash_ends_options()
    {
        build_default_filelist();
        // After "--" a text that looks like an option is the search text
        // (contents only: the temporary folder's name holds a "-").
        for (const QString& text : {QStringLiteral("-h"), QStringLiteral("--regex")}) {
            // --no-path limits the search to contents, so no hits come from the paths.
            const CliRun r = run_cli(work_, {QStringLiteral("grep"), QStringLiteral("--no-path"),
                                             QStringLiteral("--"), text});
            QCOMPARE(r.code, 0);
            QVERIFY2(r.out.startsWith(QStringLiteral("Grep完了: 0 件ヒット (#")), qPrintable(r.out));
            const QStringList record = last_log_record(log_path(), QStringLiteral("Grep実行"));
            // The log shows the text as given and no regex, so neither -h nor --regex was taken as
            // an option.
            QVERIFY(record.contains(QStringLiteral("grep文字列: ") + text));
            QVERIFY(record.contains(QStringLiteral("正規表現指定: False")));
        }
        // Options may still come before it.
        const CliRun r = run_cli(work_, {QStringLiteral("grep"), QStringLiteral("--regex"), QStringLiteral("--"),
                                         QStringLiteral("-?w.rld")});
        // Here --regex before -- is an option, and the pattern -?w.rld after it matches world in
        // utf8.txt: 1 hit.
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.startsWith(QStringLiteral("Grep完了: 1 件ヒット (#")), qPrintable(r.out));
    }

    void stats()
    {
        build_default_filelist();
        // Two generations, #1 with 4 rows and #1.1 with 2, which gives grep_rows=6.
        QCOMPARE(run_cli(work_, {QStringLiteral("grep"), QStringLiteral("世界")}).code, 0);
        QCOMPARE(run_cli(work_, {QStringLiteral("grep"), QStringLiteral("--narrow"), QStringLiteral("1:1"),
                                 QStringLiteral("sjis")}).code, 0);
        // The stored texts of the three kept files, as UTF-8 bytes.
        const QString utf8_text = QStringLiteral("hello world\nこんにちは 世界\n");
        // The Shift_JIS file is stored as UTF-8 but keeps its CR LF line ends.
        const QString sjis_text = QStringLiteral("日本語のテキスト 世界 sjis\r\nカタカナとひらがなの行です。\r\n");
        const QString book_text = QStringLiteral(
            "Sheet1:A1\tHello 世界\nSheet1:B1\t5\nSheet1:C1\t5.5\nSheet1:D1\t0\nSheet1:E1\tTrue\n"
            "Sheet1:A2\tfoo\nbar\nSheet1:B2\t10\nSheet1:C2\t2024-05-01 09:03:07\nSheet1:D2\ttab\there\n"
            "Sheet1:B3\t10000000000000000\nSheet1:C3\t0.0001\nSheet1:D3\t-7\nData:AB10\t世界のセル");
        // imported_text_bytes is the UTF-8 byte count of the three texts added up.
        const qint64 text_bytes = utf8_text.toUtf8().size() + sjis_text.toUtf8().size() + book_text.toUtf8().size();
        qint64 file_bytes = 0;
        // file_bytes is the sum of their sizes on disk.
        for (const char* name : {"utf8.txt", "sjis.txt", "book.xlsx"})
            file_bytes += QFileInfo(tree_ + QLatin1Char('/') + QLatin1String(name)).size();

        const CliRun r = run_cli(work_, {QStringLiteral("stats")});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, QStringLiteral("filelist_rows=3\nimported_files=3\nimported_text_bytes=%1\n"
                                       "file_bytes=%2\ngrep_rows=6\ngrep_generations=2\n")
                            .arg(text_bytes)
                            .arg(file_bytes));
        // Without text imports.
        QCOMPARE(run_cli(work_, {QStringLiteral("filelist"), QStringLiteral("--no-import"),
                                 QStringLiteral("--no-office-import"), tree_}).code, 0);
        // A rebuild without imports stores no text and leaves no grep results, while the list and
        // the file sizes stay.
        QCOMPARE(run_cli(work_, {QStringLiteral("stats")}).out,
                 QStringLiteral("filelist_rows=3\nimported_files=0\nimported_text_bytes=0\n"
                                "file_bytes=%1\ngrep_rows=0\ngrep_generations=0\n").arg(file_bytes));

        // No database: nothing created, exit 1.
        const CliRun absent = run_cli(work_, {QStringLiteral("stats"), QStringLiteral("--db"), QStringLiteral("none.db")});
        QCOMPARE(absent.code, 1);
        // stats does not create the database it looks for.
        QVERIFY(!QFile::exists(work_ + QStringLiteral("/none.db")));
    }

    void unwritable_csv_fails()
    {
        build_default_filelist();
        QCOMPARE(run_cli(work_, {QStringLiteral("grep"), QStringLiteral("世界")}).code, 0);
        // A path whose parent folders do not exist.
        const QString no_folder = work_ + QStringLiteral("/no/such/folder/out.csv");
        // A folder in the file's place, a folder that does not exist, a full device.
        for (const QString& out : {work_, no_folder, QStringLiteral("/dev/full")}) {
            // Each output is tried with three exports: the list, all grep results and one
            // generation.
            for (const QStringList& what : {QStringList{"filelist"}, QStringList{"grep"},
                                            QStringList{"grep", "--key", "1:1"}}) {
                const CliRun r = run_cli(work_, QStringList{QStringLiteral("export")} + what + QStringList{out});
                // Exit 1, nothing on stdout, and a message naming the failing path.
                QCOMPARE(r.code, 1);
                QCOMPARE(r.out, QString());
                QVERIFY2(r.err.contains(out), qPrintable(r.err));
            }
        }
        // The export creates no missing folders.
        QVERIFY(!QFile::exists(no_folder));
    }
};

// Runs the tests under a non-GUI application object.
QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
