// Nothing left out without a word: the files and folders a build cannot take,
// and the error of a pattern that does not compile.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QtTest>

#include "engine/jobs/filelist_worker.h"
#include "engine/store/db.h"
#include "engine/search/matching.h"
#include "test_support.h"

using namespace trawlex;
using namespace trawlex::testing;

namespace {

QStringList run_build(const QString& folder, bool text_only, std::vector<LeftOut>* left_out)
{
    FileListParams p;
    p.folders = {folder};
    p.text_only = text_only;
    p.import_text = true;
    FileListWorker w(p);
    QStringList texts;
    QObject::connect(w.signals.get(), &WorkerSignals::finished, [&](const QString& t) { texts << t; });
    QObject::connect(w.signals.get(), &WorkerSignals::error, [&](const QString& t) { texts << "error: " + t; });
    w.run();
    *left_out = w.left_out();
    return texts;
}

// Folders nested under root until the path passes the system's limit, made
// and removed through descriptors (no path that long can be used whole).
constexpr int kDeepLevels = 20;
const QByteArray kDeepName(250, 'd');

bool make_deep(const QString& root)
{
    int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < kDeepLevels && fd >= 0; ++i) {
        if (::mkdirat(fd, kDeepName.constData(), 0755) != 0) {
            ::close(fd);
            return false;
        }
        const int next = ::openat(fd, kDeepName.constData(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    if (fd < 0)
        return false;
    const int f = ::openat(fd, "deep.txt", O_WRONLY | O_CREAT, 0644);
    if (f >= 0)
        ::close(f);
    ::close(fd);
    return f >= 0;
}

void remove_deep(int parent, int level)
{
    const int fd = ::openat(parent, kDeepName.constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return;
    if (level + 1 < kDeepLevels)
        remove_deep(fd, level + 1);
    else
        ::unlinkat(fd, "deep.txt", 0);
    ::close(fd);
    ::unlinkat(parent, kDeepName.constData(), AT_REMOVEDIR);
}

QStringList described(const std::vector<LeftOut>& left_out, const QString& root)
{
    QStringList out;
    for (const LeftOut& l : left_out)
        out << QString(l.path).replace(root + '/', QString()).left(20) + " | " + l.reason;
    return out;
}

}  // namespace

class TestReports : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { work_ = std::make_unique<ScopedWorkDir>(); init_db(); }
    void cleanup() { work_.reset(); }

    void left_out_files_are_listed();
    void unreadable_file_is_listed_when_dropped();
    void pattern_errors_data();
    void pattern_errors();

private:
    std::unique_ptr<ScopedWorkDir> work_;
};

void TestReports::left_out_files_are_listed()
{
    const QString root = work_->file("t");
    write_bytes(root + "/ok.txt", "foo\n");
    const QByteArray native = QFile::encodeName(root);
    // A file and a folder whose names are not UTF-8.
    const int f = ::open((native + "/bad\xff.txt").constData(), O_WRONLY | O_CREAT, 0644);
    QVERIFY(f >= 0);
    ::close(f);
    QVERIFY(::mkdir((native + "/dir\xfe").constData(), 0755) == 0);
    write_bytes(root + "/sub/inner.txt", "foo\n");
    QVERIFY(::rename(QFile::encodeName(root + "/sub").constData(), (native + "/dir\xfe").constData()) == 0);
    // A link to itself, and a link to nothing (gone: no loss, no report).
    QVERIFY(::symlink("loop.txt", (native + "/loop.txt").constData()) == 0);
    QVERIFY(::symlink("nothing", (native + "/dangling.txt").constData()) == 0);
    // A folder deeper than the longest path the system takes.
    QVERIFY(::mkdir((native + "/deep").constData(), 0755) == 0);
    QVERIFY(make_deep(root + "/deep"));

    std::vector<LeftOut> left_out;
    const QStringList texts = run_build(root, false, &left_out);
    {
        const int fd = ::open((native + "/deep").constData(), O_RDONLY | O_DIRECTORY);
        remove_deep(fd, 0);
        ::close(fd);
    }
    QCOMPARE(texts, QStringList{QStringLiteral("FileList作成完了: 1 件")});
    QStringList got = described(left_out, root);
    got.sort();
    const QString replacement(QChar(0xFFFD));
    QStringList expected{
        "bad" + replacement + ".txt | 名前がUTF-8ではありません",
        "deep/" + QString(kDeepName).left(15) + " | パスが長すぎます",
        "dir" + replacement + " | 名前がUTF-8ではありません",
        "loop.txt | シンボリックリンクが循環しています",
    };
    QCOMPARE(got, expected);
    QVERIFY(left_out[0].path.startsWith(root));
}

// A file that cannot be opened is stored as "Binary" when every file is
// kept; under text-only it is left out, and listed.
void TestReports::unreadable_file_is_listed_when_dropped()
{
    if (::geteuid() == 0)
        QSKIP("root reads every file");
    const QString root = work_->file("t");
    write_bytes(root + "/secret.txt", "foo\n");
    QVERIFY(::chmod(QFile::encodeName(root + "/secret.txt").constData(), 0) == 0);
    std::vector<LeftOut> left_out;
    QCOMPARE(run_build(root, false, &left_out), QStringList{QStringLiteral("FileList作成完了: 1 件")});
    QCOMPARE(left_out.size(), size_t{0});
    QCOMPARE(run_build(root, true, &left_out), QStringList{QStringLiteral("FileList作成完了: 0 件")});
    QCOMPARE(described(left_out, root), QStringList{QStringLiteral("secret.txt | アクセスが拒否されました")});
}

void TestReports::pattern_errors_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("error");  // empty: compiles
    QTest::newRow("valid") << "a.c" << "";
    QTest::newRow("valid Japanese") << "^\\w+$" << "";
    QTest::newRow("open class") << "[" << "missing terminating ] for character class (位置 1)";
    QTest::newRow("open group") << "ab(c" << "missing closing parenthesis (位置 4)";
}

void TestReports::pattern_errors()
{
    QFETCH(QString, pattern);
    QFETCH(QString, error);
    QCOMPARE(pattern_error(pattern).value_or(QString()), error);
}

QTEST_GUILESS_MAIN(TestReports)
#include "test_reports.moc"
