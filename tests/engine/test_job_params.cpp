// The jobs' parameters as both front ends derive them from a window state.

#include <QDir>
#include <QTest>

#include "engine/jobs/job_params.h"
#include "test_support.h"

using namespace trawlex;
using namespace trawlex::testing;

class TestJobParams : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void filelist_numbers_data();
    void filelist_numbers();
    void filelist_fields();
    void filelist_folders_checked();
    void grep_data();
    void grep();
};

namespace {

// "ok", or the problem's name.
QString problem_name(FileListInputProblem p)
{
    switch (p) {
    case FileListInputProblem::NoFolder: return QStringLiteral("no folder");
    case FileListInputProblem::MissingFolders: return QStringLiteral("missing");
    case FileListInputProblem::SizeNotNumber: return QStringLiteral("size");
    case FileListInputProblem::ImportLimitNotNumber: return QStringLiteral("import");
    case FileListInputProblem::SizeOutOfRange: return QStringLiteral("size range");
    case FileListInputProblem::ImportLimitOutOfRange: return QStringLiteral("import range");
    case FileListInputProblem::BadPathPattern: return QStringLiteral("path pattern");
    }
    return QString();
}

}  // namespace

void TestJobParams::filelist_numbers_data()
{
    QTest::addColumn<bool>("size_on");
    QTest::addColumn<QString>("size_text");
    QTest::addColumn<bool>("import_on");
    QTest::addColumn<QString>("import_text");
    QTest::addColumn<QString>("outcome");  // "ok size=S import=I" or the problem
    QTest::newRow("unticked texts are not read") << false << "abc" << false << "x" << "ok size=- import=-";
    QTest::newRow("both read") << true << " 2.5 " << true << "1e3" << "ok size=2.5 import=1000";
    QTest::newRow("size not a number") << true << "abc" << false << "1" << "size";
    QTest::newRow("import limit not a number") << false << "1" << true << "" << "import";
    QTest::newRow("size is checked first") << true << "x" << true << "y" << "size";
    // A number must also make sense as a limit.
    QTest::newRow("negative size") << true << "-5" << false << "" << "size range";
    QTest::newRow("zero size") << true << "0" << false << "" << "size range";
    QTest::newRow("absurd size") << true << "1e12" << false << "" << "size range";
    QTest::newRow("not-a-number size") << true << "nan" << false << "" << "size range";
    QTest::newRow("largest size") << true << "1000000000" << false << "" << "ok size=1e+09 import=-";
    QTest::newRow("negative import limit") << false << "" << true << "-1" << "import range";
    QTest::newRow("zero import limit") << false << "" << true << "0" << "import range";
    QTest::newRow("infinite import limit") << false << "" << true << "inf" << "import range";
}

void TestJobParams::filelist_numbers()
{
    QFETCH(bool, size_on);
    QFETCH(QString, size_text);
    QFETCH(bool, import_on);
    QFETCH(QString, import_text);
    QFETCH(QString, outcome);
    WindowState s;
    s.size_filter_checked = size_on;
    s.size_filter_kb = size_text;
    s.import_size_limit_checked = import_on;
    s.import_size_limit_kb = import_text;
    const auto derived = filelist_params(s);
    if (const auto* e = std::get_if<FileListInputError>(&derived)) {
        QCOMPARE(problem_name(e->problem), outcome);
        return;
    }
    const FileListParams& p = std::get<FileListParams>(derived);
    auto number = [](const std::optional<double>& v) {
        return v ? QString::number(*v) : QStringLiteral("-");
    };
    QCOMPARE(QStringLiteral("ok size=%1 import=%2").arg(number(p.size_filter_kb), number(p.import_size_limit_kb)),
             outcome);
    QCOMPARE(p.size_filter_checked, size_on);
    QCOMPARE(p.import_size_limit_checked, import_on);
}

void TestJobParams::filelist_fields()
{
    WindowState s;
    s.folder = {QStringLiteral("/a"), QString(), QStringLiteral("/b")};
    s.include_exts = QStringLiteral(".C; h");  // unticked: no filter
    s.exclude_checked = true;
    s.exclude_exts = QStringLiteral("O;.obj");
    s.text_only = false;
    s.import_office_text = false;
    s.date_filter = true;
    s.date_value = QStringLiteral("2024-05-01");
    s.date_direction = QStringLiteral("以前に限定");
    s.special_dirs = QStringLiteral("build; .git");
    s.path_filter_checked = true;
    s.path_filter_value = QStringLiteral("src");
    const FileListParams p = std::get<FileListParams>(filelist_params(s));
    QCOMPARE(p.folders, QStringList({"/a", "/b"}));
    QVERIFY(p.include_exts.empty());
    QCOMPARE(p.exclude_exts, (std::set<QString>{"o", "obj"}));
    QVERIFY(!p.text_only && p.import_text && !p.import_office_text);
    QCOMPARE(p.date_value, std::optional<QDateTime>(QDateTime(QDate(2024, 5, 1), QTime(0, 0))));
    QCOMPARE(p.date_direction, QStringLiteral("以前に限定"));
    QCOMPARE(p.special_dirs_list, std::optional<std::set<QString>>(std::set<QString>{"build", ".git"}));
    QVERIFY(p.exclude_special_dirs && p.exclude_hidden_files);
    QVERIFY(p.path_filter_checked && !p.path_filter_regex);
    QCOMPARE(p.path_filter_value, QStringLiteral("src"));

    s.date_filter = false;  // the stored date is then not read
    QVERIFY(!std::get<FileListParams>(filelist_params(s)).date_value);
}

void TestJobParams::filelist_folders_checked()
{
    ScopedWorkDir wd;
    const QString here = QDir::currentPath();
    WindowState s;
    s.folder = {QString()};
    QCOMPARE(problem_name(std::get<FileListInputError>(filelist_folders(s)).problem),
             QStringLiteral("no folder"));
    s.folder = {here + QStringLiteral("/gone"), here, here + QStringLiteral("/also")};
    const auto missing = std::get<FileListInputError>(filelist_folders(s));
    QCOMPARE(problem_name(missing.problem), QStringLiteral("missing"));
    QCOMPARE(missing.missing, QStringList({here + "/gone", here + "/also"}));
    s.folder = {QString(), here};
    QCOMPARE(std::get<QStringList>(filelist_folders(s)), QStringList{here});
}

void TestJobParams::grep_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("content");
    QTest::addColumn<bool>("path");
    QTest::addColumn<QString>("outcome");  // the trimmed text, or the problem's name
    QTest::newRow("blanks and an ideographic space") << QString::fromUtf8(" \u3000\t") << true << true << "NoText";
    QTest::newRow("empty text before no target") << "" << false << false << "NoText";
    QTest::newRow("no target") << "x" << false << false << "NoTarget";
    QTest::newRow("trimmed, paths only") << QString::fromUtf8("\u3000検索 ") << false << true << "検索";
    QTest::newRow("contents only") << "a b" << true << false << "a b";
    QTest::newRow("pattern that does not compile") << "売上[" << true << true << "BadPattern";
    QTest::newRow("no target before the pattern") << "(x" << false << false << "NoTarget";
}

void TestJobParams::grep()
{
    QFETCH(QString, text);
    QFETCH(bool, content);
    QFETCH(bool, path);
    QFETCH(QString, outcome);
    WindowState s;
    s.search_str = text;
    s.use_content = content;
    s.use_filepath = path;
    s.use_regex = true;
    s.use_cached = false;
    const auto derived = grep_params(s);
    if (const auto* problem = std::get_if<GrepInputProblem>(&derived)) {
        const char* const names[] = {"NoText", "NoTarget", "BadPattern"};
        QCOMPARE(QString::fromLatin1(names[static_cast<int>(*problem)]), outcome);
        return;
    }
    GrepParams p = std::get<GrepParams>(derived);
    QCOMPARE(p.grep_str, outcome);
    QCOMPARE(p.use_content, content);
    QCOMPARE(p.use_filepath, path);
    QVERIFY(p.use_regex && !p.use_cached);
    QCOMPARE(p.target_mode, QStringLiteral("filelist"));
    QVERIFY(!p.target_root_id && !p.target_grep_id);
    narrow_grep(p, 3, 7);
    QCOMPARE(p.target_mode, QStringLiteral("narrow"));
    QCOMPARE(p.target_root_id, std::optional<long long>(3));
    QCOMPARE(p.target_grep_id, std::optional<long long>(7));
}

QTEST_GUILESS_MAIN(TestJobParams)
#include "test_job_params.moc"
