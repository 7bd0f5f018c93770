// The jobs' parameters as both front ends derive them from a window state.

#include <functional>

#include <QDir>
#include <QTest>

#include "engine/jobs/filelist_source.h"
#include "engine/jobs/job_params.h"
#include "test_support.h"

using namespace trawlex;
using namespace trawlex::testing;

using StateEdit = std::function<void(trawlex::WindowState&)>;
// Registers the std::function type with Qt's meta-type system, so QTest::addColumn<StateEdit> can
// hold it as a data column and QFETCH can read it back in stored_source_shown.
Q_DECLARE_METATYPE(StateEdit)

class TestJobParams : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each slot ending in _data fills the table that QTest then runs the slot of the same name
    // with, once per row.
    void filelist_numbers_data();
    void filelist_numbers();
    void filelist_fields();
    void filelist_folders_checked();
    void stored_source_shown_data();
    void stored_source_shown();
    void grep_data();
    void grep();
};

namespace {

// "ok", or the problem's name.
QString problem_name(FileListInputProblem p)
{
    // Maps each problem to the short name the data tables use in their outcome column, so a row
    // compares one string whether deriving succeeded or failed.
    switch (p) {
    case FileListInputProblem::NoFolder: return QStringLiteral("no folder");
    case FileListInputProblem::MissingFolders: return QStringLiteral("missing");
    case FileListInputProblem::SizeNotNumber: return QStringLiteral("size");
    case FileListInputProblem::ImportLimitNotNumber: return QStringLiteral("import");
    case FileListInputProblem::SizeOutOfRange: return QStringLiteral("size range");
    case FileListInputProblem::ImportLimitOutOfRange: return QStringLiteral("import range");
    case FileListInputProblem::BadPathPattern: return QStringLiteral("path pattern");
    }
    // Reached only for a value outside the listed enumerators; the empty string equals no outcome,
    // so the comparison would fail.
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
    // Unticked filters leave their texts unparsed: "abc" and "x" would be errors if read, yet the
    // result is ok with both limits absent, printed as "-".
    QTest::newRow("unticked texts are not read") << false << "abc" << false << "x" << "ok size=- import=-";
    // Surrounding blanks are accepted and exponent form parses: "1e3" becomes 1000, which
    // QString::number prints as 1000.
    QTest::newRow("both read") << true << " 2.5 " << true << "1e3" << "ok size=2.5 import=1000";
    QTest::newRow("size not a number") << true << "abc" << false << "1" << "size";
    // A ticked but empty text counts as not a number.
    QTest::newRow("import limit not a number") << false << "1" << true << "" << "import";
    // With both texts bad only the size problem is reported, so size is validated before the
    // import limit.
    QTest::newRow("size is checked first") << true << "x" << true << "y" << "size";
    // A number must also make sense as a limit.
    QTest::newRow("negative size") << true << "-5" << false << "" << "size range";
    QTest::newRow("zero size") << true << "0" << false << "" << "size range";
    QTest::newRow("absurd size") << true << "1e12" << false << "" << "size range";
    // "nan" parses as a number, so it fails the range check, not the number check.
    QTest::newRow("not-a-number size") << true << "nan" << false << "" << "size range";
    // 1e9 is still accepted; QString::number's default format keeps six significant digits and
    // prints it as 1e+09.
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
    // The result is a variant of error or parameters; an error row ends after its name is
    // compared, so the ticks are compared only on success.
    const auto derived = filelist_params(s);
    if (const auto* e = std::get_if<FileListInputError>(&derived)) {
        QCOMPARE(problem_name(e->problem), outcome);
        return;
    }
    const FileListParams& p = std::get<FileListParams>(derived);
    // Prints an absent limit as "-", matching the outcome column.
    auto number = [](const std::optional<double>& v) {
        return v ? QString::number(*v) : QStringLiteral("-");
    };
    QCOMPARE(QStringLiteral("ok size=%1 import=%2").arg(number(p.size_filter_kb), number(p.import_size_limit_kb)),
             outcome);
    // The ticks are carried over as set, even when their texts were never read.
    QCOMPARE(p.size_filter_checked, size_on);
    QCOMPARE(p.import_size_limit_checked, import_on);
}

void TestJobParams::filelist_fields()
{
    WindowState s;
    // The empty middle entry is dropped, leaving /a and /b in their order.
    s.folder = {QStringLiteral("/a"), QString(), QStringLiteral("/b")};
    s.include_exts = QStringLiteral(".C; h");  // unticked: no filter
    s.exclude_checked = true;
    // Exclusions are split on ';', trimmed, lower-cased and stripped of a leading dot, giving the
    // set {"o", "obj"}.
    s.exclude_exts = QStringLiteral("O;.obj");
    s.text_only = false;
    // import_text, exclude_special_dirs and exclude_hidden_files keep their WindowState defaults,
    // which the checks below expect to be true.
    s.import_office_text = false;
    s.date_filter = true;
    s.date_value = QStringLiteral("2024-05-01");
    // The direction text is passed through unchanged, while the date text becomes a QDateTime at
    // midnight.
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
    // here is the current directory once wd is set up; the /gone and /also names under it are
    // expected not to exist.
    ScopedWorkDir wd;
    const QString here = QDir::currentPath();
    WindowState s;
    // A list holding only an empty entry counts as no folder at all.
    s.folder = {QString()};
    QCOMPARE(problem_name(std::get<FileListInputError>(filelist_folders(s)).problem),
             QStringLiteral("no folder"));
    // Every missing folder is reported in input order, not just the first, and the existing one
    // between them is left out.
    s.folder = {here + QStringLiteral("/gone"), here, here + QStringLiteral("/also")};
    const auto missing = std::get<FileListInputError>(filelist_folders(s));
    QCOMPARE(problem_name(missing.problem), QStringLiteral("missing"));
    QCOMPARE(missing.missing, QStringList({here + "/gone", here + "/also"}));
    // The empty entry is skipped and the existing folder alone is returned as the list.
    s.folder = {QString(), here};
    QCOMPARE(std::get<QStringList>(filelist_folders(s)), QStringList{here});
}

// A stored FileList's folders and options put back into the panel's inputs
// (for a refresh of a list built elsewhere): over a panel showing other
// inputs everywhere, they make the stored build again, and show the texts as
// typed when the front end's notes keep them, the stored sets otherwise.
void TestJobParams::stored_source_shown_data()
{
    // The edit lambda is applied to a state that already names the folders /a and /b.
    QTest::addColumn<StateEdit>("edit");
    QTest::addColumn<bool>("notes");
    QTest::addColumn<QString>("include_shown");
    QTest::addColumn<QString>("special_shown");

    QTest::newRow("include, as typed") << StateEdit([](WindowState& s) {
        s.include_checked = true;
        s.include_exts = QStringLiteral(".C; h");
    }) << true << QStringLiteral(".C; h") << QStringLiteral(".svn;.git;.hg;.vscode;node_modules");
    QTest::newRow("include, no notes") << StateEdit([](WindowState& s) {
        s.include_checked = true;
        s.include_exts = QStringLiteral(".C; h");
        s.special_dirs = QStringLiteral("build; .git");
    }) << false << QStringLiteral("c;h") << QStringLiteral(".git;build");
    QTest::newRow("exclude, the include text unused") << StateEdit([](WindowState& s) {
        s.exclude_checked = true;
        s.exclude_exts = QStringLiteral("obj");
        s.include_exts = QStringLiteral("java");
    }) << true << QStringLiteral("java") << QStringLiteral(".svn;.git;.hg;.vscode;node_modules");
    QTest::newRow("numbers, date, path, special folders") << StateEdit([](WindowState& s) {
        s.size_filter_checked = true;
        s.size_filter_kb = QStringLiteral("1.5");
        s.import_size_limit_checked = true;
        s.import_size_limit_kb = QStringLiteral("0.1");
        s.date_filter = true;
        s.date_value = QStringLiteral("2024-05-01");
        s.date_direction = QStringLiteral("以前に限定");
        s.path_filter_checked = true;
        s.path_filter_value = QStringLiteral("src|lib");
        s.path_filter_regex = true;
        s.special_dirs = QStringLiteral("build; .git");
    }) << true << QStringLiteral("java;jsp;js;sql;xml;bat;htm;html;mac;frm;bas") << QStringLiteral("build; .git");
    // Every option turned off, so false values must also survive storing and restoring.
    QTest::newRow("everything off") << StateEdit([](WindowState& s) {
        s.text_only = false;
        s.import_text = false;
        s.import_office_text = false;
        s.exclude_special_dirs = false;
        s.exclude_hidden_files = false;
    }) << true << QStringLiteral("java;jsp;js;sql;xml;bat;htm;html;mac;frm;bas")
       << QStringLiteral(".svn;.git;.hg;.vscode;node_modules");
}

void TestJobParams::stored_source_shown()
{
    QFETCH(StateEdit, edit);
    QFETCH(bool, notes);
    QFETCH(QString, include_shown);
    QFETCH(QString, special_shown);
    WindowState built;
    built.folder = {QStringLiteral("/a"), QStringLiteral("/b")};
    edit(built);
    FileListParams made = std::get<FileListParams>(filelist_params(built));
    // Notes record what was typed; the mode checks Include before Exclude, so a state with both
    // ticked records Include.
    if (notes) {
        FileListLogInputs typed;
        typed.ext_mode = built.include_checked   ? ExtensionMode::Include
                         : built.exclude_checked ? ExtensionMode::Exclude
                                                 : ExtensionMode::None;
        typed.include_text = built.include_exts;
        typed.exclude_text = built.exclude_exts;
        typed.special_dirs_text = built.special_dirs;
        made.log_notes = filelist_log_notes(typed);
    }
    // Round trip through the stored form; decode gives an empty optional on failure, which the
    // QVERIFY rejects.
    const std::optional<FileListParams> stored = decode_filelist_source(encode_filelist_source(made));
    QVERIFY(stored);

    // The panel shows other inputs everywhere.
    WindowState panel;
    // Every panel input differs from the built state (ticks negated, other texts, the other
    // direction), so any field apply_filelist_source leaves alone makes the derived source differ
    // from the stored one.
    panel.folder = {QStringLiteral("/elsewhere")};
    panel.include_checked = !built.include_checked;
    panel.exclude_checked = false;
    panel.include_exts = QStringLiteral("txt");
    panel.exclude_exts = QStringLiteral("bin");
    panel.text_only = !built.text_only;
    panel.import_text = !built.import_text;
    panel.import_office_text = !built.import_office_text;
    panel.import_size_limit_checked = !built.import_size_limit_checked;
    panel.import_size_limit_kb = QStringLiteral("7");
    panel.size_filter_checked = !built.size_filter_checked;
    panel.size_filter_kb = QStringLiteral("9");
    panel.date_filter = !built.date_filter;
    panel.date_value = QStringLiteral("2001-02-03");
    // Toggles between the two direction texts so the panel never starts with the built direction.
    panel.date_direction = built.date_direction == QStringLiteral("以前に限定") ? QStringLiteral("以降に限定")
                                                                           : QStringLiteral("以前に限定");
    panel.exclude_special_dirs = !built.exclude_special_dirs;
    panel.special_dirs = QStringLiteral("other");
    panel.exclude_hidden_files = !built.exclude_hidden_files;
    panel.path_filter_checked = !built.path_filter_checked;
    panel.path_filter_value = QStringLiteral("x");
    panel.path_filter_regex = !built.path_filter_regex;

    apply_filelist_source(*stored, panel);
    const auto again = filelist_params(panel);
    QVERIFY(std::holds_alternative<FileListParams>(again));
    // The parameters derived again from the restored panel must describe the same source as the
    // stored ones.
    QVERIFY(same_filelist_source(std::get<FileListParams>(again), *stored));
    // The texts and ticks are checked too, since they are what the panel shows.
    QCOMPARE(panel.folder, built.folder);
    QCOMPARE(panel.include_exts, include_shown);
    QCOMPARE(panel.special_dirs, special_shown);
    QCOMPARE(panel.include_checked, built.include_checked);
    QCOMPARE(panel.exclude_checked, built.exclude_checked);
}

void TestJobParams::grep_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("content");
    QTest::addColumn<bool>("path");
    QTest::addColumn<QString>("outcome");  // the trimmed text, or the problem's name
    // Blanks including U+3000, the ideographic space, trim to nothing, giving NoText.
    QTest::newRow("blanks and an ideographic space") << QString::fromUtf8(" \u3000\t") << true << true << "NoText";
    // Empty text with no target gives NoText, so the text is checked before the targets.
    QTest::newRow("empty text before no target") << "" << false << false << "NoText";
    QTest::newRow("no target") << "x" << false << false << "NoTarget";
    QTest::newRow("trimmed, paths only") << QString::fromUtf8("\u3000検索 ") << false << true << "検索";
    QTest::newRow("contents only") << "a b" << true << false << "a b";
    // An unclosed bracket does not compile; this is reported only once text and targets are
    // present.
    QTest::newRow("pattern that does not compile") << "売上[" << true << true << "BadPattern";
    // "(x" would not compile, but the missing target is reported first.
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
    // Every row asks for a pattern, so the text is compiled and BadPattern can arise.
    s.use_regex = true;
    s.use_cached = false;
    const auto derived = grep_params(s);
    if (const auto* problem = std::get_if<GrepInputProblem>(&derived)) {
        // Indexed by the enum's integer value, so these names must follow GrepInputProblem's
        // enumerators in declaration order.
        const char* const names[] = {"NoText", "NoTarget", "BadPattern"};
        QCOMPARE(QString::fromLatin1(names[static_cast<int>(*problem)]), outcome);
        return;
    }
    GrepParams p = std::get<GrepParams>(derived);
    QCOMPARE(p.grep_str, outcome);
    QCOMPARE(p.use_content, content);
    QCOMPARE(p.use_filepath, path);
    QVERIFY(p.use_regex && !p.use_cached);
    // Fresh parameters target "filelist" with no ids; narrow_grep then switches to "narrow" and
    // records root id 3 and grep id 7.
    QCOMPARE(p.target_mode, QStringLiteral("filelist"));
    QVERIFY(!p.target_root_id && !p.target_grep_id);
    narrow_grep(p, 3, 7);
    QCOMPARE(p.target_mode, QStringLiteral("narrow"));
    QCOMPARE(p.target_root_id, std::optional<long long>(3));
    QCOMPARE(p.target_grep_id, std::optional<long long>(7));
}

// Builds main with a QCoreApplication, without a GUI, and runs every private slot as a test.
QTEST_GUILESS_MAIN(TestJobParams)
#include "test_job_params.moc"
