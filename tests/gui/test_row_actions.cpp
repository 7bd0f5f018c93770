// What the user does with a row of the FileList table or of a result table:
// the row menu per row kind, editors at the hit's line or offset, the OS
// default and the file manager, the clipboard, column filters, double click
// and Enter, and every message; through the prompt and launcher seams. One
// case starts a real program.

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTest>
#include <QThread>

#include "engine/store/db.h"
#include "gui/main_window.h"
#include "gui/grep_panel.h"
#include "gui/filelist_panel.h"
#include "gui/result_tabs.h"
#include "gui/row_actions.h"
#include "fake_prompter.h"
#include "test_support.h"
#include "window_settle.h"

using namespace trawlex;
using namespace trawlex::gui;
using namespace trawlex::testing;

namespace {

// A result table as the grep tabs show one: a view over a model with the
// result columns, registered under a grep key.
struct ResultTable {
    // Declared before the view, so it is built first and destroyed last; the view keeps a pointer
    // to it through setModel and is destroyed while the model still exists.
    QStandardItemModel model;
    // Its key_press_handler member is the one enter_with_any_modifier clears, to compare
    // row-action Enter handling with the table's own.
    RoutedTable<QTableView> view;

    // Each inner list becomes one row, one item per string in column order; appendRow hands the
    // items to the model, which owns them from then on.
    explicit ResultTable(const std::vector<QStringList>& rows)
    {
        // The header labels are the ones the grep result tabs use, so column numbers here mean the
        // same columns as in a real result tab.
        model.setHorizontalHeaderLabels(GR_COL_HEADERS);
        for (const QStringList& r : rows) {
            QList<QStandardItem*> items;
            for (const QString& text : r)
                items << new QStandardItem(text);
            model.appendRow(items);
        }
        view.setModel(&model);
        // A shown view with a set size lays out its rows and columns, so visualRect in cell()
        // returns real geometry for the first rows and columns.
        view.resize(1000, 300);
        view.show();
    }
    // The point is the centre of the cell in viewport coordinates, the same space a context-menu
    // event on the viewport carries.
    QPoint cell(int row, int col) const { return view.visualRect(model.index(row, col)).center(); }
};

// A result row: No, grep word, path, name, ext, encode, line/offset, content.
QStringList hit(const QString& path, const QString& ext, const QString& encode,
                const QString& line)
{
    // Columns 0 to 7 in result order; the path sits in column 2, which is why callers pass 2 as
    // the path column. The name is the last '/' part, so "/w/a.c" gives "a.c". The line argument
    // fills column 6 and may be a line number, "path", a byte offset or a cell reference, as the
    // data rows use it.
    return {QStringLiteral("1"), QStringLiteral("w"), path, path.section(QLatin1Char('/'), -1),
            ext, encode, line, QStringLiteral("content")};
}

// The key is "k_" plus the name, so entries with distinct names get distinct keys. def marks a
// default editor and enabled=false keeps it out of menus. The option keeps placeholders such as
// {line}, {offset} and {file} unexpanded; row actions expand them.
EditorEntry editor(const char* name, const QString& path, const char* option, bool def = false,
                   bool enabled = true)
{
    EditorEntry e;
    e.key = QStringLiteral("k_") + QString::fromUtf8(name);
    e.enabled = enabled;
    e.is_default = def;
    e.name = QString::fromUtf8(name);
    e.path = path;
    e.option = QString::fromUtf8(option);
    return e;
}

// A window over a fresh working folder, with fakes for both seams.
struct Fixture {
    // Members are destroyed in reverse order, so the window goes first, while both recording
    // scopes are still installed, and the working folder is removed last.
    ScopedWorkDir wd;
    FakePrompterScope prompts;
    FakeLauncherScope launches;
    MainWindow w;
    // Initialised from wd in the constructor's list; this is valid only because wd is declared
    // earlier and therefore built first.
    QString dir;

    Fixture() : dir(wd.path()) { settle(w); }
    // Writes the given bytes (one text line by default) under the working folder and returns the
    // full path, which tests compare against launcher arguments and clipboard contents.
    QString file(const QString& name, const QByteArray& content = "text\n")
    {
        const QString path = wd.file(name);
        write_bytes(path, content);
        return path;
    }
    // Rows go straight into the FileList table with filesize 1; the four strings bind to SQLite
    // placeholders 1 to 4, which are 1-based, hence i + 1.
    void fill_filelist(const std::vector<std::array<QString, 4>>& rows)  // path, name, ext, codeset
    {
        auto conn = get_conn();
        for (const auto& r : rows) {
            SQLite::Statement st(*conn,
                                 "INSERT INTO FileList (fullpath, filename, extension, codeset, "
                                 "filesize) VALUES (?, ?, ?, ?, 1)");
            for (int i = 0; i < 4; ++i)
                bind_text(st, i + 1, r[size_t(i)]);
            st.exec();
        }
        // Reloads the view from the database after the inserts, so the rows just written are what
        // the table shows.
        w.filelist()._refresh_fl_table();
        // The window is shown at a fixed size so fl_cell gets real cell geometry; a window that is
        // never exposed only logs a warning and the test carries on.
        w.resize(1200, 800);
        w.show();
        if (!QTest::qWaitForWindowExposed(&w))
            qWarning("window not exposed");
        // Shown, the window takes in what was written beside it first.
        settle(w);
    }
    // FileList counterpart of ResultTable::cell; callers pair it with path column 1, the FileList
    // path column.
    QPoint fl_cell(int row, int col) const
    {
        return w.filelist().table()->visualRect(w.filelist().table()->model()->index(row, col)).center();
    }
    // The menu shown for a cell, chosen entry optional.
    QStringList menu(QTableView* table, QPoint pos, int path_col, const QString& choose = {})
    {
        // A queued choice is what the recording prompter picks from the next menu; with no choice
        // queued, the menu counts as dismissed.
        if (!choose.isEmpty())
            prompts.fake.menu_choices.push_back(choose);
        // The count taken before the call separates "no menu shown" (an empty list returned) from
        // the entries of the menu this call showed.
        const size_t before = prompts.fake.menus.size();
        w.row_actions()._on_context_menu(table, pos, path_col);
        // Clearing here keeps a choice that no menu consumed, as below the last row, from being
        // picked by a later menu.
        prompts.fake.menu_choices.clear();
        return prompts.fake.menus.size() > before ? prompts.fake.menus.back() : QStringList{};
    }
};

// Gives an empty list when the clipboard holds no mime data, so a test can check that nothing was
// copied after clear().
QList<QUrl> clipboard_urls()
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data ? data->urls() : QList<QUrl>{};
}

// The OS-default entry is matched by its exact text in menus; MISSING_TITLE is the warning title
// missing_file expects for a row whose file no longer exists.
const QString OS_ENTRY = QStringLiteral("OS既定のアプリで開く");
const QString MISSING_TITLE = QStringLiteral("ファイルが見つかりません");

}  // namespace

// Each private slot is one test; a slot ending in _data feeds the test of the same name, which
// runs once per newRow.
class TestRowActions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void menu_per_row_kind_data();
    void menu_per_row_kind();
    void menu_below_last_row_shows_nothing();
    void editor_from_menu_gets_jump_value_data();
    void editor_from_menu_gets_jump_value();
    void editor_messages();
    void missing_file();
    void copy_path_and_file();
    void default_open_rules_data();
    void default_open_rules();
    void os_default_never_runs_programs();
    void file_location_and_start_failures();
    void filelist_filter();
    void result_filter_is_per_table();
    void double_click();
    void enter_with_any_modifier_data();
    void enter_with_any_modifier();
    void enter_without_current_row();
    void real_editor_receives_arguments();
};

// ---- the row menu --------------------------------------------------------------------

void TestRowActions::menu_per_row_kind_data()
{
    // filelist chooses the FileList table or a result table; line is used only for result rows;
    // show_os sets show_os_default before the menu is built.
    QTest::addColumn<bool>("filelist");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("encode");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("show_os");
    QTest::addColumn<QStringList>("middle");  // entries between the two separators

    // Entry texts are the editor name plus a fixed suffix. The disabled "Off" editor set up in the
    // test never appears, and the rest keep settings order.
    const QStringList text_eds{"Vim" + QStringLiteral("で開く"), "Kate" + QStringLiteral("で開く")};
    const QStringList bin_eds{"Hex" + QStringLiteral("で開く")};
    QTest::newRow("FileList text") << true << "a.txt" << "txt" << "utf-8" << "" << true
                                   << (QStringList{OS_ENTRY} + text_eds);
    // Both "Binary" here and "Bin" in the byte-hit row select the binary editor list instead of
    // the text editors.
    QTest::newRow("FileList binary") << true << "a.dat" << "dat" << "Binary" << "" << true
                                     << (QStringList{OS_ENTRY} + bin_eds);
    // Office files get only the OS entry, with no editors, both here and for the xls cell hit
    // below.
    QTest::newRow("FileList Office") << true << "a.xlsx" << "xlsx" << "xlsx" << "" << true
                                     << QStringList{OS_ENTRY};
    QTest::newRow("line hit") << false << "a.c" << "c" << "utf-8" << "120" << true
                              << (QStringList{OS_ENTRY} + text_eds);
    QTest::newRow("path hit, text") << false << "a.c" << "c" << "utf-8" << "path" << true
                                    << (QStringList{OS_ENTRY} + text_eds);
    QTest::newRow("byte hit") << false << "a.dat" << "dat" << "Bin" << "4096" << true
                              << (QStringList{OS_ENTRY} + bin_eds);
    QTest::newRow("cell hit") << false << "a.xls" << "xls" << "xls" << "Sheet1:B3" << true
                              << QStringList{OS_ENTRY};
    // An upper-case "EXE" still loses the OS entry, while its text editors stay in the menu.
    QTest::newRow("blocked setup.EXE keeps editors") << false << "setup.EXE" << "EXE" << "utf-8"
                                                     << "3" << true << text_eds;
    QTest::newRow("OS default switched off") << true << "a.txt" << "txt" << "utf-8" << "" << false
                                             << text_eds;
    // With no editors and the OS entry switched off, the middle block and its separator disappear,
    // leaving a single separator before the filter entry.
    QTest::newRow("Office, OS default off: no middle block") << false << "a.doc" << "doc" << "doc"
                                                             << "doc" << false << QStringList{};
}

void TestRowActions::menu_per_row_kind()
{
    QFETCH(bool, filelist);
    QFETCH(QString, name);
    QFETCH(QString, ext);
    QFETCH(QString, encode);
    QFETCH(QString, line);
    QFETCH(bool, show_os);
    QFETCH(QStringList, middle);

    Fixture f;
    f.w.app_settings.show_os_default = show_os;
    f.w.app_settings.editors = std::vector<EditorEntry>(
        {editor("Vim", "/usr/bin/vim", "+{line}"), editor("Off", "/x", "", false, false),
         editor("Kate", "/usr/bin/kate", "")});
    f.w.app_settings.binary_editors = std::vector<EditorEntry>({editor("Hex", "/usr/bin/hx", "")});
    // Building a menu does not check the file, so a path that was never created is enough here.
    const QString path = f.dir + QLatin1Char('/') + name;  // the file need not exist

    QStringList shown;
    if (filelist) {
        f.fill_filelist({{path, name, ext, encode}});
        // FileList rows take their path from column 1 and are clicked in column 2; result rows
        // take it from column 2 and are clicked in the content column 7.
        shown = f.menu(f.w.filelist().table(), f.fl_cell(0, 2), 1);
    } else {
        ResultTable t({hit(path, ext, encode, line)});
            shown = f.menu(&t.view, t.cell(0, 7), 2);
    }
    // The copy and location entries always lead; "-" stands for a separator, so "-" plus middle is
    // added only when middle is non-empty, and the filter entry ends the list.
    QStringList expected{QStringLiteral("ファイルパスをコピー"), QStringLiteral("ファイルをコピー"),
                         QStringLiteral("ファイルの場所を開く")};
    if (!middle.isEmpty())
        expected << QStringLiteral("-") << middle;
    expected << QStringLiteral("-") << QStringLiteral("この値でフィルタ");
    QCOMPARE(shown, expected);
    // Building the menu starts no program and shows no prompt; only choosing an entry would.
    QVERIFY(f.launches.fake.starts.empty());  // building the menu starts nothing
    QCOMPARE(f.prompts.fake.calls.size(), size_t(0));
}

void TestRowActions::menu_below_last_row_shows_nothing()
{
    Fixture f;
    f.fill_filelist({{f.dir + "/a.txt", "a.txt", "txt", "utf-8"}});
    const QRect last = f.w.filelist().table()->visualRect(f.w.filelist().table()->model()->index(0, 2));
    // Three row heights below the only row's centre the point hits no row, so no menu is shown at
    // all and menu() returns an empty list.
    QVERIFY(f.menu(f.w.filelist().table(), last.center() + QPoint(0, 3 * last.height()), 1).isEmpty());
    QVERIFY(f.prompts.fake.menus.empty());
}

void TestRowActions::editor_from_menu_gets_jump_value_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("encode");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("args_after_path");
    QTest::newRow("line hit") << "c" << "utf-8" << "120" << "Vim" << QStringList{"+120"};
    QTest::newRow("path hit: option dropped") << "c" << "utf-8" << "path" << "Vim" << QStringList{};
    QTest::newRow("byte hit") << "dat" << "Bin" << "4096" << "Hex" << QStringList{"-s", "4096"};
    QTest::newRow("path hit on binary") << "dat" << "Bin" << "path" << "Hex" << QStringList{};
}

void TestRowActions::editor_from_menu_gets_jump_value()
{
    QFETCH(QString, ext);
    QFETCH(QString, encode);
    QFETCH(QString, line);
    QFETCH(QString, entry);
    QFETCH(QStringList, args_after_path);
    Fixture f;
    f.w.app_settings.editors = std::vector<EditorEntry>({editor("Vim", "/usr/bin/vim", "+{line}")});
    f.w.app_settings.binary_editors =
        std::vector<EditorEntry>({editor("Hex", "/usr/bin/hx", "{file} -s {offset}")});
    // The space in the name checks that the path still reaches the editor as one argument.
    const QString path = f.file(QStringLiteral("my file.") + ext);
    ResultTable t({hit(path, ext, encode, line)});
    // The menu is opened on column 1 while the path comes from column 2, so the clicked column
    // does not decide which file opens.
    f.menu(&t.view, t.cell(0, 1), 2, entry + QStringLiteral("で開く"));
    QCOMPARE(f.launches.fake.starts.size(), size_t(1));
    const auto& start = f.launches.fake.starts[0];
    // The program is the editor's configured path exactly as stored.
    QCOMPARE(start.program, entry == QLatin1String("Vim") ? QStringLiteral("/usr/bin/vim")
                                                           : QStringLiteral("/usr/bin/hx"));
    QCOMPARE(start.args, QStringList{path} + args_after_path);
    QCOMPARE(f.prompts.fake.calls.size(), size_t(0));
}

void TestRowActions::editor_messages()
{
    Fixture f;
    const QString path = f.file(QStringLiteral("a.txt"));
    struct Case {
        EditorEntry entry;
        bool start_fails;
        QString text;  // the whole text, or its start when it ends in a line break
    };
    // Four cases: an empty program path names the editor and starts nothing; an unbalanced quote
    // and a trailing backslash in the option fail when the option is split and start nothing; a
    // program that fails to start reports the reason, program and file.
    const std::vector<Case> cases = {
        {editor("NoPath", QString(), ""), false,
         QStringLiteral("NoPath のパスが設定されていません")},
        {editor("Quote", "/usr/bin/ed", "'+{line}"), false,
         QStringLiteral("Quote の起動に失敗しました:\n")},
        {editor("Tail", "/usr/bin/ed", "+{line} \\"), false,
         QStringLiteral("Tail の起動に失敗しました:\n")},
        {editor("Gone", "/nonexistent/ed", ""), true,
         QStringLiteral("Gone の起動に失敗しました:\nNo such file or directory\n\n"
                        "プログラム: /nonexistent/ed\nファイル: ") + path},
    };
    for (const Case& c : cases) {
        // Each case sets whether the recorded start succeeds, so only the last case sees a failing
        // launch.
        f.launches.fake.result = !c.start_fails;
        // Clearing before each call lets calls[0] be exactly this case's one warning.
        f.prompts.fake.calls.clear();
        const size_t starts = f.launches.fake.starts.size();
        f.w.row_actions()._open_with_editor(path, c.entry, QStringLiteral("7"), std::nullopt);
        QCOMPARE(f.prompts.fake.calls.size(), size_t(1));
        const PromptCall& warn = f.prompts.fake.calls[0];
        QCOMPARE(warn.kind, QStringLiteral("warning"));
        QCOMPARE(warn.title, QStringLiteral("エラー"));
        // For a split error the test pins only the heading and requires some reason after the line
        // break, without fixing its wording.
        if (c.text.endsWith(QLatin1Char('\n'))) {
            // A split error: the reason follows the line break.
            QVERIFY2(warn.text.startsWith(c.text) && warn.text.size() > c.text.size(),
                     qPrintable(warn.text));
        } else {
            QCOMPARE(warn.text, c.text);
        }
        // A split error or a missing path starts nothing; a failing start was tried once.
        QCOMPARE(f.launches.fake.starts.size(), starts + (c.start_fails ? 1 : 0));
    }
}

// The file is never written, so each action on the row must notice that it is gone.
void TestRowActions::missing_file()
{
    Fixture f;
    // A default editor is set so "open_default_editor" has an editor to use and the missing-file
    // check is the only thing that stops it.
    f.w.app_settings.editors = std::vector<EditorEntry>({editor("Vim", "/usr/bin/vim", "", true)});
    const QString gone = f.dir + QStringLiteral("/deleted.txt");
    f.fill_filelist({{gone, "deleted.txt", "txt", "utf-8"}});
    const QString warning_text = QStringLiteral("以下のファイルは既に存在しません:\n") + gone;
    // Copying the file, opening its location, the OS default and an editor entry each show the
    // same single warning, titled as missing and naming the path after a line break.
    for (const QString& entry : {QStringLiteral("ファイルをコピー"),
                                 QStringLiteral("ファイルの場所を開く"), OS_ENTRY,
                                 QStringLiteral("Vimで開く")}) {
        f.prompts.fake.calls.clear();
        f.menu(f.w.filelist().table(), f.fl_cell(0, 1), 1, entry);
        QCOMPARE(f.prompts.fake.count(QStringLiteral("warning")), 1);
        QCOMPARE(f.prompts.fake.last(QStringLiteral("warning"))->title, MISSING_TITLE);
        QCOMPARE(f.prompts.fake.last(QStringLiteral("warning"))->text, warning_text);
    }
    // The same check holds when the actions are run by key, as double click and Enter would run
    // them, without a menu.
    for (const QString& action : {QStringLiteral("open_default_editor"),
                                  QStringLiteral("copy_file"), QStringLiteral("open_location")}) {
        f.prompts.fake.calls.clear();
        f.w.row_actions()._run_row_action(action, f.w.filelist().table(), 0, gone);
        QCOMPARE(f.prompts.fake.count(QStringLiteral("warning")), 1);
        QCOMPARE(f.prompts.fake.last(QStringLiteral("warning"))->title, MISSING_TITLE);
    }
    // None of the seven attempts started a program.
    QVERIFY(f.launches.fake.starts.empty());
    // The path itself can still be copied.
    f.prompts.fake.calls.clear();
    // Copying the path needs no file, so it works and warns about nothing.
    f.menu(f.w.filelist().table(), f.fl_cell(0, 1), 1, QStringLiteral("ファイルパスをコピー"));
    QCOMPARE(QApplication::clipboard()->text(), gone);
    QVERIFY(f.prompts.fake.calls.empty());
}

void TestRowActions::copy_path_and_file()
{
    Fixture f;
    // The space and '#' in the name are characters a file URL has to encode; the round trip
    // through toLocalFile below must still give the plain path.
    const QString path = f.file(QStringLiteral("b c#1.txt"));
    f.fill_filelist({{path, "b c#1.txt", "txt", "utf-8"}});
    f.w.statusBar()->clearMessage();
    f.menu(f.w.filelist().table(), f.fl_cell(0, 3), 1, QStringLiteral("ファイルパスをコピー"));
    QCOMPARE(QApplication::clipboard()->text(), path);
    // Copying the path leaves the status bar untouched, as it was cleared before; copying the file
    // writes a message with the path.
    QCOMPARE(f.w.statusBar()->currentMessage(), QString());

    f.menu(f.w.filelist().table(), f.fl_cell(0, 3), 1, QStringLiteral("ファイルをコピー"));
    const QMimeData* data = QApplication::clipboard()->mimeData();
    QVERIFY(data);
    QCOMPARE(data->urls(), QList<QUrl>{QUrl::fromLocalFile(path)});
    QCOMPARE(data->urls().first().toLocalFile(), path);
    QCOMPARE(f.w.statusBar()->currentMessage(), QStringLiteral("ファイルをコピーしました: ") + path);
}

// ---- the default open ------------------------------------------------------------------

void TestRowActions::default_open_rules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("encode");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("editors");  // JSON
    QTest::addColumn<bool>("show_os");
    QTest::addColumn<QString>("program");  // "" when nothing starts
    QTest::addColumn<QStringList>("args");  // "{path}" stands for the file

    const QString two_defaults =
        R"([{"name":"A","path":"/a","option":"+{line}","default":true},)"
        R"({"name":"B","path":"/b","option":"","default":true}])";
    // The only default is disabled, so no editor counts as default.
    const QString disabled_default =
        R"([{"name":"A","path":"/a","option":"","default":true,"enabled":false}])";
    QTest::newRow("first of two defaults, at the line")
        << "a.txt" << "utf-8" << "12" << two_defaults << true << "/a"
        << QStringList{"{path}", "+12"};
    QTest::newRow("disabled default falls back to the OS")
        << "a.txt" << "utf-8" << "12" << disabled_default << true << "xdg-open"
        << QStringList{"{path}"};
    // With no usable default and the OS entry switched off, the double click does nothing and
    // shows nothing.
    QTest::newRow("disabled default, OS switched off") << "a.txt" << "utf-8" << "12"
                                                       << disabled_default << false << ""
                                                       << QStringList{};
    QTest::newRow("Office goes to the OS even with a default editor")
        << "a.xlsx" << "xlsx" << "Sheet1:A1" << two_defaults << true << "xdg-open"
        << QStringList{"{path}"};
    // A blocked file with no editor is not handed to the OS opener either.
    QTest::newRow("blocked without editor does nothing") << "setup.exe" << "Bin" << "3" << "[]"
                                                         << true << "" << QStringList{};
    // A blocked file with a default editor opens in it; line "path" drops the option, leaving the
    // path as the only argument.
    QTest::newRow("blocked with a default editor uses it")
        << "setup.exe" << "utf-8" << "path" << two_defaults << true << "/a"
        << QStringList{"{path}"};
}

void TestRowActions::default_open_rules()
{
    QFETCH(QString, name);
    QFETCH(QString, encode);
    QFETCH(QString, line);
    QFETCH(QString, editors);
    QFETCH(bool, show_os);
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    Fixture f;
    // The editor list is parsed from the row's JSON, so the "default" and "enabled" keys decide
    // which entry is the default editor.
    f.w.app_settings.editors = editor_entries_from_json(ojson::parse(editors.toStdString()));
    f.w.app_settings.show_os_default = show_os;
    f.w.app_settings.dblclick_action = "open_default_editor";
    const QString path = f.file(name);
    // The extension is the part after the last '.', so "setup.exe" gives "exe" and "a.xlsx" gives
    // "xlsx".
    ResultTable t({hit(path, name.section(QLatin1Char('.'), -1), encode, line)});
    // The double click lands on column 3 while path column 2 supplies the file, as on a real
    // result row.
    f.w.row_actions()._on_double_click(&t.view, t.model.index(0, 3), 2);
    if (program.isEmpty()) {
        QVERIFY(f.launches.fake.starts.empty());
    } else {
        QCOMPARE(f.launches.fake.starts.size(), size_t(1));
        QCOMPARE(f.launches.fake.starts[0].program, program);
        // "{path}" in the expected arguments becomes the created file's full path before
        // comparing.
        args.replaceInStrings(QStringLiteral("{path}"), path);
        QCOMPARE(f.launches.fake.starts[0].args, args);
    }
    // None of these rules shows a prompt, including the cases where nothing starts.
    QVERIFY(f.prompts.fake.calls.empty());
}

void TestRowActions::os_default_never_runs_programs()
{
    Fixture f;
    f.w.app_settings.dblclick_action = "open_default_editor";
    // A shell script with no extension, a desktop entry, a csv with the owner execute bit and a
    // plain text file; only the last counts as a document.
    const QString script = f.file(QStringLiteral("notes"), "#!/bin/sh\necho hi\n");
    const QString entry = f.file(QStringLiteral("app.desktop"), "[Desktop Entry]\nExec=x\n");
    const QString exe = f.file(QStringLiteral("data.csv"), "a,b\n");
    // Read and execute for the owner, no write: the csv keeps an ordinary extension but is marked
    // executable.
    QVERIFY(QFile::setPermissions(exe, QFile::ReadOwner | QFile::ExeOwner));
    const QString doc = f.file(QStringLiteral("plain.txt"));
    f.fill_filelist({{script, "notes", "", "utf-8"},
                     {entry, "app.desktop", "desktop", "utf-8"},
                     {exe, "data.csv", "csv", "utf-8"},
                     {doc, "plain.txt", "txt", "utf-8"}});
    for (int row = 0; row < 4; ++row) {
        const QStringList shown = f.menu(f.w.filelist().table(), f.fl_cell(row, 2), 1);
        // Rows 0 to 2 lose the OS entry and their double clicks start nothing; only row 3 shows
        // the entry.
        QCOMPARE(shown.contains(OS_ENTRY), row == 3);
        f.w.row_actions()._on_double_click(f.w.filelist().table(), f.w.filelist().table()->model()->index(row, 2), 1);
    }
    // Only the plain document went to the opener, as one absolute argument.
    QCOMPARE(f.launches.fake.starts.size(), size_t(1));
    QCOMPARE(f.launches.fake.starts[0].program, QStringLiteral("xdg-open"));
    QCOMPARE(f.launches.fake.starts[0].args, QStringList{doc});
    // Even a direct call refuses a program.
    f.w.row_actions()._open_with_os_default(script);
    QCOMPARE(f.launches.fake.starts.size(), size_t(1));
    QVERIFY(f.prompts.fake.calls.empty());
}

void TestRowActions::file_location_and_start_failures()
{
    Fixture f;
    // The folder name has a space and the file name starts with a dash.
    const QString path = f.file(QStringLiteral("sub dir/-x.txt"));
    f.w.row_actions()._open_file_location(path);
    QCOMPARE(f.launches.fake.starts.size(), size_t(1));
    QCOMPARE(f.launches.fake.starts[0].program, QStringLiteral("xdg-open"));
    // Opening the location passes the containing folder, not the file, as one argument with its
    // space kept.
    QCOMPARE(f.launches.fake.starts[0].args, QStringList{f.dir + QStringLiteral("/sub dir")});

    // From here every start fails with the given error text.
    f.launches.fake.result = false;
    f.launches.fake.error_text = QStringLiteral("execvp: No such file or directory");
    f.w.row_actions()._open_file_location(path);
    f.w.row_actions()._open_with_os_default(path);
    QCOMPARE(f.prompts.fake.count(QStringLiteral("warning")), 2);
    for (const PromptCall& c : f.prompts.fake.calls) {
        QCOMPARE(c.title, QStringLiteral("エラー"));
        // Both warnings use the launcher's error text, a blank line, the program and the file;
        // opening the location also names the file, not its folder.
        QCOMPARE(c.text, f.launches.fake.error_text + QStringLiteral("\n\nプログラム: xdg-open\nファイル: ") + path);
    }
}

// ---- filters ---------------------------------------------------------------------------

void TestRowActions::filelist_filter()
{
    Fixture f;
    f.fill_filelist({{f.dir + "/a.txt", "a.txt", "txt", "utf-8"},
                     {f.dir + "/b.c", "b.c", "c", "utf-8"},
                     {f.dir + "/c.txt", "c.txt", "txt", "cp932"}});
    // Filtering on column 3, the ext column, of row 0 keeps the two "txt" rows, and the status
    // message names the column by its header.
    f.menu(f.w.filelist().table(), f.fl_cell(0, 3), 1, QStringLiteral("この値でフィルタ"));
    QCOMPARE(f.w.filelist().filter().col, std::optional<int>(3));
    QCOMPARE(f.w.filelist().filter().value, std::optional<QString>(QStringLiteral("txt")));
    QCOMPARE(f.w.filelist().table()->model()->rowCount(), 2);
    QCOMPARE(f.w.statusBar()->currentMessage(), QStringLiteral("フィルタ中: [ext] = txt"));

    // While a filter is active the menu ends with the clear entry in place of the filter entry;
    // choosing it from column 4 shows that the clicked column does not matter for clearing.
    const QStringList shown = f.menu(f.w.filelist().table(), f.fl_cell(0, 4), 1, QStringLiteral("フィルタ解除"));
    QCOMPARE(shown.last(), QStringLiteral("フィルタ解除"));
    QVERIFY(!shown.contains(QStringLiteral("この値でフィルタ")));
    QVERIFY(!f.w.filelist().filter().col && !f.w.filelist().filter().value);
    QCOMPARE(f.w.filelist().table()->model()->rowCount(), 3);
    QCOMPARE(f.w.statusBar()->currentMessage(), QStringLiteral("フィルタ解除"));
    // A dismissed menu changes nothing.
    f.menu(f.w.filelist().table(), f.fl_cell(0, 3), 1);
    QVERIFY(!f.w.filelist().filter().col);
}

void TestRowActions::result_filter_is_per_table()
{
    Fixture f;
    f.fill_filelist({{f.dir + "/a.txt", "a.txt", "txt", "utf-8"}});
    // The same hit in two generations, #1 and its narrowing #1.1, each in its tab.
    {
        auto conn = get_conn();
        // Two rows for the same file, grep_id 1 and grep_id 2 with parent 1, which gives two
        // separate result tabs.
        for (const char* sql :
             {"INSERT INTO GrepResult (root_id, grep_id, parent_grep_id, grep_word, fullpath, filename, "
              "extension, charset, line_no, content) VALUES (1, 1, NULL, 'w', ?, 'a.txt', 'txt', 'utf-8', '3', 'c')",
              "INSERT INTO GrepResult (root_id, grep_id, parent_grep_id, grep_word, fullpath, filename, "
              "extension, charset, line_no, content) VALUES (1, 2, 1, 'w', ?, 'a.txt', 'txt', 'utf-8', '3', 'c')"}) {
            SQLite::Statement st(*conn, sql);
            bind_text(st, 1, f.dir + "/a.txt");
            st.exec();
        }
    }
    f.w.tabs()._rebuild_grep_tabs_from_db();
    settle(f.w);
    // The keys {1, 1} and {1, 2} correspond to the root_id and grep_id values inserted above.
    QTableView* one = f.w.tabs().table_of({1, 1});
    QTableView* two = f.w.tabs().table_of({1, 2});
    QVERIFY(one && two);
    // Scrolling first brings the cell into the viewport; otherwise a column far to the right could
    // lie outside the visible area and its centre would miss the table.
    auto cell = [](QTableView* t, int row, int col) {
        t->scrollTo(t->model()->index(row, col));
        return t->visualRect(t->model()->index(row, col)).center();
    };

    // Through the real event on a routed table, as a right click gives it.
    f.w.tabs().widget()->setCurrentWidget(one);
    f.prompts.fake.menu_choices.push_back(QStringLiteral("この値でフィルタ"));
    const QPoint at = cell(one, 0, 5);
    // The event carries both the viewport position and its global position, and the test checks
    // that the menu is placed at the global one.
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, one->viewport()->mapToGlobal(at));
    QApplication::sendEvent(one->viewport(), &request);
    settle(f.w);
    QCOMPARE(f.prompts.fake.menus.size(), size_t(1));
    QCOMPARE(f.prompts.fake.menu_positions.back(), one->viewport()->mapToGlobal(at));
    // The filter is stored for tab {1, 1} only; the sibling tab and the FileList stay unfiltered.
    const TableFilter stored = f.w.tabs().filter_of({1, 1});
    QCOMPARE(stored.col, std::optional<int>(5));
    QCOMPARE(stored.value, std::optional<QString>(QStringLiteral("utf-8")));
    QCOMPARE(f.w.statusBar()->currentMessage(), QStringLiteral("フィルタ中: [encode] = utf-8"));
    QVERIFY(!f.w.tabs().filter_of({1, 2}).active());
    QVERIFY(!f.w.filelist().filter().col);

    // Only the filtered tab offers the clear entry; the other result tab and the FileList still
    // end with the filter entry.
    QCOMPARE(f.menu(one, cell(one, 0, 5), 2).last(), QStringLiteral("フィルタ解除"));
    f.w.tabs().widget()->setCurrentWidget(two);
    QCOMPARE(f.menu(two, cell(two, 0, 5), 2).last(), QStringLiteral("この値でフィルタ"));
    // The FileList table is one of the tab widget's pages, so it can be made current like a result
    // tab.
    f.w.tabs().widget()->setCurrentWidget(f.w.filelist().table());
    QCOMPARE(f.menu(f.w.filelist().table(), f.fl_cell(0, 2), 1).last(), QStringLiteral("この値でフィルタ"));

    f.w.tabs().widget()->setCurrentWidget(one);
    f.menu(one, cell(one, 0, 1), 2, QStringLiteral("フィルタ解除"));
    settle(f.w);
    const TableFilter cleared = f.w.tabs().filter_of({1, 1});
    QVERIFY(!cleared.col && !cleared.value);
    QCOMPARE(f.w.statusBar()->currentMessage(), QStringLiteral("フィルタ解除"));
}

// ---- double click and Enter -------------------------------------------------------

void TestRowActions::double_click()
{
    Fixture f;
    const QString path = f.file(QStringLiteral("a.txt"));
    f.fill_filelist({{path, "a.txt", "txt", "utf-8"}});
    QApplication::clipboard()->clear();
    // An action key of "none", and one the code does not know, both do nothing and show nothing.
    for (const char* key : {"none", "something else"}) {
        f.w.app_settings.dblclick_action = key;
        f.w.row_actions()._on_double_click(f.w.filelist().table(), f.w.filelist().table()->model()->index(0, 2), 1);
    }
    QVERIFY(clipboard_urls().isEmpty());
    QVERIFY(f.launches.fake.starts.empty());
    QVERIFY(f.prompts.fake.calls.empty());

    f.w.app_settings.dblclick_action = "copy_file";
    f.w.row_actions()._on_double_click(f.w.filelist().table(), f.w.filelist().table()->model()->index(0, 2), 1);
    QCOMPARE(clipboard_urls(), QList<QUrl>{QUrl::fromLocalFile(path)});
    QCOMPARE(f.w.statusBar()->currentMessage(), QStringLiteral("ファイルをコピーしました: ") + path);

    // Through the real events, as a user does it (the release after the
    // double click then shows the row's path).
    QApplication::clipboard()->clear();
    // Counts doubleClicked so the real double click is seen to reach the table exactly once.
    QSignalSpy dbl(f.w.filelist().table(), &QAbstractItemView::doubleClicked);
    QTest::mouseClick(f.w.filelist().table()->viewport(), Qt::LeftButton, {}, f.fl_cell(0, 2));
    QTest::mouseDClick(f.w.filelist().table()->viewport(), Qt::LeftButton, {}, f.fl_cell(0, 2));
    QCOMPARE(dbl.count(), 1);
    QCOMPARE(clipboard_urls(), QList<QUrl>{QUrl::fromLocalFile(path)});

    f.w.app_settings.dblclick_action = "open_location";
    // The double click on column 0 opens the file's folder, f.dir, and this is the test's first
    // launch, hence a count of 1.
    f.w.row_actions()._on_double_click(f.w.filelist().table(), f.w.filelist().table()->model()->index(0, 0), 1);
    QCOMPARE(f.launches.fake.starts.size(), size_t(1));
    QCOMPARE(f.launches.fake.starts[0].args, QStringList{f.dir});
}

void TestRowActions::enter_with_any_modifier_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // Return and keypad Enter both count as Enter, whatever modifiers are held.
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("Shift+Return") << int(Qt::Key_Return) << int(Qt::ShiftModifier);
    QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier);
    QTest::newRow("Alt+Enter") << int(Qt::Key_Enter) << int(Qt::AltModifier);
    QTest::newRow("Ctrl+Shift+Return") << int(Qt::Key_Return)
                                       << int(Qt::ControlModifier | Qt::ShiftModifier);
}

void TestRowActions::enter_with_any_modifier()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    Fixture f;
    f.w.app_settings.enter_action = "open_default_editor";
    f.w.app_settings.editors = std::vector<EditorEntry>({editor("Vim", "/usr/bin/vim", "+{line}", true)});
    const QString path = f.file(QStringLiteral("a.c"));
    ResultTable t({hit(path, "c", "utf-8", "5"), hit(path, "c", "utf-8", "9")});
    // Routes the view's events to row actions with path column 2, as the result tabs do; the
    // current row is row 1, whose line "9" becomes "+9".
    f.w.row_actions()._route_table_events(&t.view, 2, RowKind::GrepResult);
    t.view.setCurrentIndex(t.model.index(1, 0));
    QSignalSpy activated(&t.view, &QAbstractItemView::activated);
    QTest::keyClick(&t.view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(f.launches.fake.starts.size(), size_t(1));
    QCOMPARE(f.launches.fake.starts[0].args, (QStringList{path, "+9"}));
    // The table's own Enter handling (which activates the item) never ran.
    QCOMPARE(activated.count(), 0);
    // Without the handler the table's own Enter handling runs and emits activated, which shows
    // that the routed handler consumed the key.
    t.view.key_press_handler = nullptr;
    QTest::keyClick(&t.view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(activated.count(), 1);  // the same key without the handler does
}

void TestRowActions::enter_without_current_row()
{
    Fixture f;
    f.w.app_settings.enter_action = "copy_file";
    const QString path = f.file(QStringLiteral("a.txt"));
    f.fill_filelist({{path, "a.txt", "txt", "utf-8"}, {path, "a.txt", "txt", "utf-8"}});
    QVERIFY(QTest::qWaitForWindowExposed(&f.w));
    f.w.filelist().table()->setFocus();
    f.w.filelist().table()->setCurrentIndex(QModelIndex());
    QApplication::clipboard()->clear();
    // The event starts out ignored, so isAccepted afterwards proves the handler took the key even
    // though there was no row to act on.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    press.ignore();
    f.w.row_actions()._on_table_key_press(f.w.filelist().table(), &press, 1);
    QVERIFY(press.isAccepted());  // the key ends here
    QVERIFY(clipboard_urls().isEmpty());
    // No row gets selected as a side effect.
    QVERIFY(!f.w.filelist().table()->currentIndex().isValid());

    // With a current row, Enter runs the action; other keys reach the table.
    f.w.filelist().table()->setCurrentIndex(f.w.filelist().table()->model()->index(0, 0));
    // Two identical rows make sure a row exists below for the Down key; Return copies and leaves
    // the current row at 0.
    QTest::keyClick(f.w.filelist().table(), Qt::Key_Return);
    QCOMPARE(clipboard_urls(), QList<QUrl>{QUrl::fromLocalFile(path)});
    QCOMPARE(f.w.filelist().table()->currentIndex().row(), 0);
    QTest::keyClick(f.w.filelist().table(), Qt::Key_Down);
    QCOMPARE(f.w.filelist().table()->currentIndex().row(), 1);
}

// ---- a real program ---------------------------------------------------------------------

void TestRowActions::real_editor_receives_arguments()
{
#ifdef Q_OS_WIN
    QSKIP("the recording editor is a POSIX shell script");
#else
    ScopedWorkDir wd;
    // No launcher scope is installed here, so the shell script really runs.
    FakePrompterScope prompts;  // the real launcher, fake message boxes
    MainWindow w;
    settle(w);
    const QString out = wd.file(QStringLiteral("args.out"));
    const QString script = wd.file(QStringLiteral("editor.sh"));
    // Writes each argument on a line of its own, then renames the file into
    // place, so that a reader never sees half of it.
    write_bytes(script, "#!/bin/sh\n"
                        "out='" + out.toUtf8() + "'\n"
                        "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.tmp\"\n"
                        "mv \"$out.tmp\" \"$out\"\n");
    // The owner execute bit lets the script run as a program.
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    auto run = [&](const char* option, const QString& fpath, const std::optional<QString>& line) {
        // The old output is removed first, so the wait loop only stops on this call's output; it
        // polls every 20 ms for up to 20 seconds.
        QFile::remove(out);
        w.row_actions()._open_with_editor(fpath, editor("Rec", script, option), line, std::nullopt);
        QDeadlineTimer deadline(20000);
        while (!QFile::exists(out) && !deadline.hasExpired())
            QThread::msleep(20);
        // Each argument comes back as one line; empty parts are skipped.
        return QString::fromUtf8(read_bytes(out)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    const QString plain = wd.file(QStringLiteral("src/main.c"));
    write_bytes(plain, "int main;\n");
    QCOMPARE(run("+{line}", plain, QStringLiteral("120")), (QStringList{plain, "+120"}));
    // Relative to the working folder, which the editor shares, so that the
    // argument itself starts with a dash.
    const QString odd = QStringLiteral("-it's a \"quoted\" $(name) file.txt");
    write_bytes(wd.file(odd), "x\n");
    // With no line the "+{line}" option is dropped, leaving the name as the only argument.
    QCOMPARE(run("+{line}", odd, std::nullopt), QStringList{odd});
    // The option is split into words that arrive literally: no shell runs $(id), backquotes,
    // globbing or tilde expansion, and {file} becomes the name.
    QCOMPARE(run("{file} ;|$(id) `id` * ~", odd, std::nullopt),
             (QStringList{odd, ";|$(id)", "`id`", "*", "~"}));
    QVERIFY(prompts.fake.calls.empty());

    // A program that cannot start: the system's reason follows the name.
    w.row_actions()._open_with_editor(plain, editor("Gone", wd.file(QStringLiteral("no-such-editor")), ""),
                        std::nullopt, std::nullopt);
    const PromptCall* warn = prompts.fake.last(QStringLiteral("warning"));
    QVERIFY(warn);
    const QString head = QStringLiteral("Gone の起動に失敗しました:\n");
    QVERIFY2(warn->text.startsWith(head) && warn->text.size() > head.size(), qPrintable(warn->text));
    prompts.fake.calls.clear();
    QVERIFY(prompts.fake.calls.empty());
#endif
}

// QTEST_MAIN supplies main() with an application object and runs each slot; the moc include is
// needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestRowActions)
#include "test_row_actions.moc"
