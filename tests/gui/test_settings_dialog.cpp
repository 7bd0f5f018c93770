// The settings dialog: filling from the settings, the row operations and the
// default mark, browse buttons, validation, saving and cancelling, and the
// main window storing the result in preference.json and applying it at once.

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>

#include "engine/store/db.h"
#include "gui/main_window.h"
#include "gui/grep_panel.h"
#include "gui/filelist_panel.h"
#include "gui/row_actions.h"
#include "gui/settings_dialog.h"
#include "fake_prompter.h"
#include "test_support.h"

using namespace trawlex;
using namespace trawlex::gui;
using namespace trawlex::testing;

namespace {

// Dumps a JSON value to text so that QCOMPARE can compare two values and print both on failure.
// Objects compare equal only when their members come in the same order.
QString j(const ojson& v)
{
    return QString::fromStdString(v.dump());
}

// Parsed once and shared by every caller; tests that need a variant copy it into a local ojson
// before editing. The sample is chosen to exercise several paths: k2 is both disabled and the
// default, the binary editor lacks enabled/default/option, "bogus" is not a known action, and
// "extra_member" is not a known member.
const ojson& sample_settings_json()
{
    static const ojson s = ojson::parse(R"({
        "show_os_default": false,
        "editors": [
            {"key": "k1", "enabled": true, "default": false, "name": "Vim", "path": "/usr/bin/vim", "option": "+{line}"},
            {"key": "k2", "enabled": false, "default": true, "name": "Kate", "path": "/usr/bin/kate", "option": "-l {line} {file}"}
        ],
        "binary_editors": [
            {"key": "b1", "name": "Hex", "path": "/usr/bin/hx"}
        ],
        "block_extensions": "exe;sh",
        "dblclick_action": "bogus",
        "enter_action": "copy_file",
        "default_include_exts": "c;h",
        "default_exclude_exts": "o",
        "default_special_dirs": ".git",
        "extra_member": 1
    })");
    return s;
}

// The first name is non-ASCII, so the save round trip also checks that Unicode text survives.
const ojson& sample_favorites_json()
{
    static const ojson f = ojson::parse(R"([
        {"path": "/db/one.db", "name": "一つ目"},
        {"path": "/db/two.db", "name": "two"}
    ])");
    return f;
}

// Goes through app_settings_from_json, the same reading that a loaded preference file gets.
AppSettings sample_settings()
{
    return app_settings_from_json(sample_settings_json());
}

std::vector<Bookmark> sample_favorites()
{
    return bookmarks_from_json(sample_favorites_json());
}

QString cell(QTableWidget* t, int row, int col)
{
    const QTableWidgetItem* item = t->item(row, col);
    return item ? item->text() : QStringLiteral("<none>");
}

// Dereferences the item without a check. The cell must already exist, which holds for rows from
// filling or from the add buttons.
void set_cell(QTableWidget* t, int row, int col, const QString& text)
{
    t->item(row, col)->setText(text);
}

// Collects one column from top to bottom. Tests use it to see row order after deletes and moves.
QStringList column(QTableWidget* t, int col)
{
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r)
        out << cell(t, r, col);
    return out;
}

// Reads the checkbox widget in each row through SettingsDialog::default_box, so the result is what
// the user sees rather than any stored value.
std::vector<bool> default_marks(QTableWidget* t)
{
    std::vector<bool> out;
    for (int r = 0; r < t->rowCount(); ++r)
        out.push_back(SettingsDialog::default_box(t, r)->isChecked());
    return out;
}

}  // namespace

// QtTest runs each private slot as a test function, in declaration order. validation_data supplies
// the rows that validation runs once each.
class TestSettingsDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void face();
    void filled_from_settings();
    void defaults_for_missing_members();
    void save_round_trip();
    void validation_data();
    void validation();
    void default_mark_rule();
    void delete_rows();
    void move_rows();
    void browse_buttons();
    void cancel_stores_nothing();
    void window_stores_and_applies();
    void window_cancel_and_unchanged_save();
};

// Checks fixed presentation: title, font size, headers, sizes and combo entries.
void TestSettingsDialog::face()
{
    SettingsDialog d(sample_settings(), nullptr, sample_favorites());
    QCOMPARE(d.windowTitle(), QStringLiteral("Trawlex設定画面"));
    QCOMPARE(d.font().pointSize(), SMALL_FONT_SIZE);
    QCOMPARE(SettingsDialog::editor_col_headers(),
             (QStringList{"", "表示", "デフォルト", "表示アプリ名", "アプリパス", "参照",
                          "※起動オプション"}));
    QCOMPARE(SettingsDialog::fav_col_headers(), (QStringList{"表示名", "DBパス", "参照"}));
    // All three tables share the same height cap, row height, visible row numbers, whole-row
    // selection and double-click editing.
    for (QTableWidget* t : {d.tbl_editors, d.tbl_bin_editors, d.tbl_favorites}) {
        QCOMPARE(t->maximumHeight(), 120);
        QCOMPARE(t->verticalHeader()->defaultSectionSize(), 24);
        QVERIFY(!t->verticalHeader()->isHidden());
        QCOMPARE(t->selectionBehavior(), QAbstractItemView::SelectRows);
        QVERIFY(t->editTriggers() & QAbstractItemView::DoubleClicked);
    }
    // Column 0 holds the entry key, which is kept but never shown.
    QVERIFY(d.tbl_editors->isColumnHidden(0));
    QCOMPARE(d.tbl_editors->columnWidth(6), 140);
    QCOMPARE(d.btn_up->width(), 32);
    QCOMPARE(d.le_block_ext->width(), 220);
    QCOMPARE(d.cb_click_act->count(), 4);
    QCOMPARE(d.cb_key_act->itemText(3), QStringLiteral("ファイルをコピー"));
    QCOMPARE(SettingsDialog::browse_button(d.tbl_editors, 0)->text(), QStringLiteral("参照"));
    QCOMPARE(SettingsDialog::browse_button(d.tbl_favorites, 0)->text(), QStringLiteral("参照"));
}

// Checks that every field is filled from the sample settings and bookmarks.
void TestSettingsDialog::filled_from_settings()
{
    SettingsDialog d(sample_settings(), nullptr, sample_favorites());
    QCOMPARE(column(d.tbl_favorites, 0), (QStringList{"一つ目", "two"}));
    QCOMPARE(column(d.tbl_favorites, 1), (QStringList{"/db/one.db", "/db/two.db"}));
    QCOMPARE(column(d.tbl_editors, 0), (QStringList{"k1", "k2"}));
    QCOMPARE(column(d.tbl_editors, 3), (QStringList{"Vim", "Kate"}));
    QCOMPARE(column(d.tbl_editors, 6), (QStringList{"+{line}", "-l {line} {file}"}));
    QVERIFY(SettingsDialog::enabled_box(d.tbl_editors, 0)->isChecked());
    QVERIFY(!SettingsDialog::enabled_box(d.tbl_editors, 1)->isChecked());
    // {false, true} because only k2 is stored with "default": true.
    QCOMPARE(default_marks(d.tbl_editors), (std::vector<bool>{false, true}));
    // Missing members of an entry take their defaults.
    QCOMPARE(column(d.tbl_bin_editors, 6), QStringList{""});
    QVERIFY(SettingsDialog::enabled_box(d.tbl_bin_editors, 0)->isChecked());
    QCOMPARE(default_marks(d.tbl_bin_editors), std::vector<bool>{false});
    QCOMPARE(d.le_block_ext->text(), QStringLiteral("exe;sh"));
    QCOMPARE(d.le_default_include->text(), QStringLiteral("c;h"));
    QCOMPARE(d.le_default_exclude->text(), QStringLiteral("o"));
    QCOMPARE(d.le_default_special_dirs->text(), QStringLiteral(".git"));
    QVERIFY(!d.chk_show_os_default->isChecked());
    // The unknown stored action "bogus" shows the same entry as a missing member does (see
    // defaults_for_missing_members).
    QCOMPARE(d.cb_click_act->currentText(), QStringLiteral("何もしない"));  // "bogus"
    QCOMPARE(d.cb_key_act->currentText(), QStringLiteral("ファイルをコピー"));
    // Nothing is produced until save is clicked, so both getters stay empty while the dialog is
    // only open.
    QVERIFY(!d.get_result() && !d.get_favorites());

    // Two stored marks both show until one is ticked again.
    ojson two = sample_settings_json();
    // Loading does not enforce the single-default rule; it acts only when a box is ticked (see
    // default_mark_rule).
    two["editors"][0]["default"] = true;
    SettingsDialog d2(app_settings_from_json(two));
    QCOMPARE(default_marks(d2.tbl_editors), (std::vector<bool>{true, true}));
}

void TestSettingsDialog::defaults_for_missing_members()
{
    // An empty object gives no rows and the built-in defaults checked below.
    SettingsDialog d(app_settings_from_json(ojson::object()));
    QCOMPARE(d.tbl_favorites->rowCount(), 0);
    QCOMPARE(d.tbl_editors->rowCount(), 0);
    QVERIFY(d.chk_show_os_default->isChecked());
    QCOMPARE(d.le_block_ext->text(), QStringLiteral("exe;bat;cmd;ps1;vbs"));
    QCOMPARE(d.le_default_include->text(),
             QStringLiteral("java;jsp;js;sql;xml;bat;htm;html;mac;frm;bas"));
    QCOMPARE(d.le_default_exclude->text(), QStringLiteral("jar;class;obj"));
    QCOMPARE(d.le_default_special_dirs->text(), QStringLiteral(".svn;.git;.hg;.vscode;node_modules"));
    QCOMPARE(d.cb_click_act->currentText(), QStringLiteral("何もしない"));

    // A hand-edited file with odd kinds opens all the same.
    SettingsDialog odd(app_settings_from_json(ojson::parse(
                           R"({"editors": {"x": 1}, "binary_editors": [1, "a", {}],
                               "block_extensions": 5, "show_os_default": "yes"})")),
                       nullptr, bookmarks_from_json(ojson::parse(R"([1, {"name": 2}])")));
    QCOMPARE(odd.tbl_editors->rowCount(), 0);
    QCOMPARE(odd.tbl_bin_editors->rowCount(), 1);
    QCOMPARE(odd.tbl_favorites->rowCount(), 1);
    // A member of the wrong kind reads as its default.
    QCOMPARE(odd.le_block_ext->text(), QStringLiteral("exe;bat;cmd;ps1;vbs"));
    QVERIFY(odd.chk_show_os_default->isChecked());
}

// Edits every kind of field, saves, and compares the JSON of the result member by member.
void TestSettingsDialog::save_round_trip()
{
    SettingsDialog d(sample_settings(), nullptr, sample_favorites());
    // A new row starts enabled and not the default.
    d.btn_add->click();  // a new text editor row
    QCOMPARE(d.tbl_editors->rowCount(), 3);
    QVERIFY(SettingsDialog::enabled_box(d.tbl_editors, 2)->isChecked());
    QVERIFY(!SettingsDialog::default_box(d.tbl_editors, 2)->isChecked());
    // The name keeps its surrounding spaces in the result; the saved value below is " Code ", not
    // "Code". The same holds for block_extensions " exe ; .PS1 ".
    set_cell(d.tbl_editors, 2, 3, QStringLiteral(" Code "));
    set_cell(d.tbl_editors, 2, 4, QStringLiteral("code"));
    set_cell(d.tbl_editors, 2, 6, QStringLiteral("-g {file}:{line}"));
    SettingsDialog::enabled_box(d.tbl_editors, 0)->setChecked(false);
    d.le_block_ext->setText(QStringLiteral(" exe ; .PS1 "));
    d.le_default_include->setText(QStringLiteral("txt"));
    d.chk_show_os_default->setChecked(true);
    // Worked mapping from the expected output: double-click index 2 saves "open_default_editor",
    // and Enter index 1 saves "open_location".
    d.cb_click_act->setCurrentIndex(2);
    d.cb_key_act->setCurrentIndex(1);
    d.btn_fav_add->click();
    set_cell(d.tbl_favorites, 2, 0, QStringLiteral("三"));
    set_cell(d.tbl_favorites, 2, 1, QStringLiteral("rel/three.db"));

    // A valid save accepts the dialog and fills both getters.
    d.btn_save_settings->click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(d.get_result());
    const std::optional<ojson> r = app_settings_to_json(*d.get_result());
    // Exactly the nine members, in their order; the extra member is gone.
    std::vector<std::string> keys;
    // Only the nine known members come out, in a fixed order. "extra_member" from the loaded JSON
    // is dropped.
    for (const auto& [k, v] : r->items())
        keys.push_back(k);
    QCOMPARE(keys, (std::vector<std::string>{"show_os_default", "editors", "binary_editors",
                                             "block_extensions", "dblclick_action", "enter_action",
                                             "default_include_exts", "default_exclude_exts",
                                             "default_special_dirs"}));
    // The new row's key has the form editor_2_<digits>.<digits>. Only its shape can be checked, so
    // the actual key is then copied into the expected JSON.
    const QString new_key = QString::fromStdString((*r)["editors"][2]["key"].get<std::string>());
    QVERIFY2(QRegularExpression(QStringLiteral("^editor_2_\\d+\\.\\d+$")).match(new_key).hasMatch(),
             qPrintable(new_key));
    ojson expected_editors = ojson::parse(R"([
        {"key": "k1", "enabled": false, "default": false, "name": "Vim", "path": "/usr/bin/vim", "option": "+{line}"},
        {"key": "k2", "enabled": false, "default": true, "name": "Kate", "path": "/usr/bin/kate", "option": "-l {line} {file}"},
        {"key": "", "enabled": true, "default": false, "name": " Code ", "path": "code", "option": "-g {file}:{line}"}
    ])");
    expected_editors[2]["key"] = new_key.toStdString();
    QCOMPARE(QString::fromStdString((*r)["editors"].dump()),
             QString::fromStdString(expected_editors.dump()));
    // A binary editor read without enabled/default/option is saved with all six members: enabled
    // true, default false, option "".
    QCOMPARE(QString::fromStdString((*r)["binary_editors"].dump()),
             QStringLiteral(R"([{"key":"b1","enabled":true,"default":false,"name":"Hex","path":"/usr/bin/hx","option":""}])"));
    QCOMPARE(j((*r)["show_os_default"]), j(ojson(true)));
    QCOMPARE(j((*r)["block_extensions"]), j(ojson(" exe ; .PS1 ")));
    QCOMPARE(j((*r)["dblclick_action"]), j(ojson("open_default_editor")));
    QCOMPARE(j((*r)["enter_action"]), j(ojson("open_location")));
    QCOMPARE(j((*r)["default_include_exts"]), j(ojson("txt")));
    QCOMPARE(j((*r)["default_special_dirs"]), j(ojson(".git")));
    // Bookmarks are saved in table order, including the added one with a relative path, each with
    // name before path.
    QCOMPARE(QString::fromStdString(bookmarks_to_json(*d.get_favorites()).dump()),
             QString::fromStdString(ojson::parse(R"([{"name":"一つ目","path":"/db/one.db"},
                 {"name":"two","path":"/db/two.db"},{"name":"三","path":"rel/three.db"}])").dump()));
}

// Each row adds one row to one table with a blank-looking name or path. Ideographic spaces
// (U+3000) and a lone tab count as empty, as does a single space. Both editor tables share one
// message; bookmarks have their own.
void TestSettingsDialog::validation_data()
{
    QTest::addColumn<QString>("table");  // "text", "binary", "fav"
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    const QString names = QStringLiteral("表示名が未入力の行があります");
    const QString favs = QStringLiteral("お気に入りの表示名またはDBパスが未入力の行があります");
    QTest::newRow("ideographic spaces") << "text" << QString::fromUtf8("\u3000\u3000") << "/x"
                                        << names;
    QTest::newRow("empty binary name") << "binary" << "" << "/x" << names;
    // When both name and path are blank in an editor row, the name message is the one shown.
    QTest::newRow("tab only") << "text" << "\t" << "" << names;
    QTest::newRow("bookmark without name") << "fav" << " " << "/db/x.db" << favs;
    QTest::newRow("bookmark without path") << "fav" << "x" << QString::fromUtf8("\u3000") << favs;
}

void TestSettingsDialog::validation()
{
    QFETCH(QString, table);
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(QString, message);
    // Warnings raised while this scope lives are recorded in prompts.fake, where the test counts
    // them and reads their title and text.
    FakePrompterScope prompts;
    SettingsDialog d(sample_settings(), nullptr, sample_favorites());
    // Picks the table and its add button from the data row. The name is column 0 for bookmarks and
    // column 3 for editors, and the path is always the next column.
    QTableWidget* t = table == QLatin1String("fav")      ? d.tbl_favorites
                      : table == QLatin1String("binary") ? d.tbl_bin_editors
                                                         : d.tbl_editors;
    QPushButton* add = table == QLatin1String("fav")      ? d.btn_fav_add
                       : table == QLatin1String("binary") ? d.btn_add_bin
                                                          : d.btn_add;
    add->click();
    const int row = t->rowCount() - 1;
    const int name_col = t == d.tbl_favorites ? 0 : 3;
    set_cell(t, row, name_col, name);
    set_cell(t, row, name_col + 1, path);
    // An unrelated edit, used to check that a refused save keeps everything the user typed.
    d.le_block_ext->setText(QStringLiteral("typed"));
    d.btn_save_settings->click();
    // Exactly one warning is shown, so a failed check reports once rather than once per bad row or
    // field.
    QCOMPARE(prompts.fake.count(QStringLiteral("warning")), 1);
    QCOMPARE(prompts.fake.last(QStringLiteral("warning"))->title, QStringLiteral("警告"));
    QCOMPARE(prompts.fake.last(QStringLiteral("warning"))->text, message);
    // The refused save leaves the result Rejected and both getters empty, with the dialog still
    // usable.
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QVERIFY(!d.get_result() && !d.get_favorites());
    // Every edit is still there to correct.
    QCOMPARE(cell(t, row, name_col), name);
    QCOMPARE(d.le_block_ext->text(), QStringLiteral("typed"));
    // After correcting the same row, the same dialog saves normally.
    set_cell(t, row, name_col, QStringLiteral("fixed"));
    set_cell(t, row, name_col + 1, QStringLiteral("/p"));
    d.btn_save_settings->click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(d.get_result());
}

// The default mark applies per table: ticking one row's box clears the others in that table only.
// The binary table's stored mark survives edits to the text table.
void TestSettingsDialog::default_mark_rule()
{
    ojson s = sample_settings_json();
    s["binary_editors"][0]["default"] = true;
    SettingsDialog d(app_settings_from_json(s));
    // Set programmatically here. With nothing else ticked, there is nothing to clear.
    SettingsDialog::default_box(d.tbl_editors, 1)->setChecked(false);
    QCOMPARE(default_marks(d.tbl_editors), (std::vector<bool>{false, false}));
    d.btn_add->click();
    SettingsDialog::default_box(d.tbl_editors, 0)->setChecked(true);
    QCOMPARE(default_marks(d.tbl_editors), (std::vector<bool>{true, false, false}));
    // Ticking the second row's box, as a user does it.
    QCheckBox* second = SettingsDialog::default_box(d.tbl_editors, 1);
    // click() toggles the box as a user would. Ticking row 1 clears the tick on row 0.
    second->click();
    QCOMPARE(default_marks(d.tbl_editors), (std::vector<bool>{false, true, false}));
    QCOMPARE(default_marks(d.tbl_bin_editors), std::vector<bool>{true});
    // Unticking changes nothing else.
    second->click();
    QCOMPARE(default_marks(d.tbl_editors), (std::vector<bool>{false, false, false}));
}

// The editors are k1 to k4. Deleting takes all selected rows, or the current row when nothing is
// selected.
void TestSettingsDialog::delete_rows()
{
    ojson s = sample_settings_json();
    s["editors"].push_back(ojson::parse(R"({"key": "k3", "name": "Three"})"));
    s["editors"].push_back(ojson::parse(R"({"key": "k4", "name": "Four"})"));
    SettingsDialog d(app_settings_from_json(s), nullptr, sample_favorites());
    QTableWidget* t = d.tbl_editors;
    // Nothing selected and no current row: nothing happens.
    t->setCurrentIndex(QModelIndex());
    t->clearSelection();
    d.btn_del->click();
    QCOMPARE(t->rowCount(), 4);
    // First and third rows selected: both go, the others keep their order.
    t->selectRow(0);
    t->selectionModel()->select(t->model()->index(2, 3),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    d.btn_del->click();
    QCOMPARE(column(t, 0), (QStringList{"k2", "k4"}));
    // No selection, but a current row: that row goes.
    t->setCurrentCell(1, 3, QItemSelectionModel::NoUpdate);
    t->clearSelection();
    d.btn_del->click();
    QCOMPARE(column(t, 0), QStringList{"k2"});
    // Bookmarks alike.
    d.tbl_favorites->selectRow(1);
    d.btn_fav_del->click();
    QCOMPARE(column(d.tbl_favorites, 0), QStringList{"一つ目"});
}

// k3 is appended disabled and without an option, so a swap with Kate shows whether every column
// and both checkboxes move with their row.
void TestSettingsDialog::move_rows()
{
    ojson s = sample_settings_json();
    s["editors"].push_back(ojson::parse(R"({"key": "k3", "name": "Three", "enabled": false})"));
    SettingsDialog d(app_settings_from_json(s), nullptr, sample_favorites());
    QTableWidget* t = d.tbl_editors;
    // Moving the first row up or the last row down changes nothing.
    t->setCurrentCell(0, 4);
    d.btn_up->click();  // first row up: nothing
    QCOMPARE(column(t, 0), (QStringList{"k1", "k2", "k3"}));
    t->setCurrentCell(2, 4);
    d.btn_down->click();  // last row down: nothing
    QCOMPARE(column(t, 0), (QStringList{"k1", "k2", "k3"}));

    // Kate, the disabled default, moves from row 1 to row 2. Its name, option, enabled box and
    // default box all go with it.
    t->setCurrentCell(1, 6);  // Kate: disabled, default
    d.btn_down->click();
    QCOMPARE(column(t, 0), (QStringList{"k1", "k3", "k2"}));
    QCOMPARE(column(t, 3), (QStringList{"Vim", "Three", "Kate"}));
    QCOMPARE(column(t, 6), (QStringList{"+{line}", "", "-l {line} {file}"}));
    QCOMPARE(default_marks(t), (std::vector<bool>{false, false, true}));
    QVERIFY(!SettingsDialog::enabled_box(t, 2)->isChecked());
    QVERIFY(!SettingsDialog::enabled_box(t, 1)->isChecked());
    // The current cell follows the moved row but lands on the name column (3), not the option
    // column (6) it started in. For bookmarks it lands on column 0.
    QCOMPARE(t->currentRow(), 2);
    QCOMPARE(t->currentColumn(), 3);
    // The moved row's boxes still follow the default rule.
    SettingsDialog::default_box(t, 0)->click();
    QCOMPARE(default_marks(t), (std::vector<bool>{true, false, false}));
    SettingsDialog::default_box(t, 2)->click();
    QCOMPARE(default_marks(t), (std::vector<bool>{false, false, true}));

    d.tbl_favorites->setCurrentCell(1, 1);
    d.btn_fav_up->click();
    QCOMPARE(column(d.tbl_favorites, 1), (QStringList{"/db/two.db", "/db/one.db"}));
    QCOMPARE(d.tbl_favorites->currentRow(), 0);
    QCOMPARE(d.tbl_favorites->currentColumn(), 0);

    // The saved order follows the table, so k2 is now the third editor.
    d.btn_save_settings->click();
    QCOMPARE(QString::fromStdString(app_settings_to_json(*d.get_result())["editors"][2]["key"].get<std::string>()),
             QStringLiteral("k2"));
}

// prompts.fake.open_names queues the file names that file-open prompts return.
void TestSettingsDialog::browse_buttons()
{
    FakePrompterScope prompts;
    SettingsDialog d(sample_settings(), nullptr, sample_favorites());
    prompts.fake.open_names = {QStringLiteral("/opt/ed/bin/ed")};
    // The chosen path goes into the path column (4) of the clicked row only.
    SettingsDialog::browse_button(d.tbl_editors, 1)->click();
    QCOMPARE(column(d.tbl_editors, 4), (QStringList{"/usr/bin/vim", "/opt/ed/bin/ed"}));
    const PromptCall* call = prompts.fake.last(QStringLiteral("open"));
    QCOMPARE(call->title, QStringLiteral("エディタアプリを選択"));
    QCOMPARE(call->text, QString());
    QCOMPARE(call->filter, QStringLiteral("実行ファイル (*.exe);;All Files (*)"));
    // The one queued name is used up, so this prompt returns nothing. The dialog treats that as a
    // cancel and keeps the old path.
    SettingsDialog::browse_button(d.tbl_bin_editors, 0)->click();  // cancelled
    QCOMPARE(column(d.tbl_bin_editors, 4), QStringList{"/usr/bin/hx"});

    prompts.fake.open_names = {QStringLiteral("/data/新しい.db")};
    // The bookmark browse uses its own title and a .db filter, and writes the path into column 1
    // of that row.
    SettingsDialog::browse_button(d.tbl_favorites, 0)->click();
    call = prompts.fake.last(QStringLiteral("open"));
    QCOMPARE(call->title, QStringLiteral("DBファイルを選択"));
    QCOMPARE(call->filter, QStringLiteral("DB Files (*.db);;All Files (*)"));
    QCOMPARE(column(d.tbl_favorites, 1), (QStringList{"/data/新しい.db", "/db/two.db"}));
    d.btn_save_settings->click();
    QCOMPARE(j(bookmarks_to_json(*d.get_favorites())[0]["path"]), j(ojson("/data/新しい.db")));
}

// Three ways to leave: the cancel button, Escape, and closing the window. Each leaves the result
// Rejected and produces no settings or bookmarks.
void TestSettingsDialog::cancel_stores_nothing()
{
    for (int how = 0; how < 3; ++how) {
        SettingsDialog d(sample_settings(), nullptr, sample_favorites());
        d.show();
        d.le_block_ext->setText(QStringLiteral("changed"));
        if (how == 0)
            d.btn_cancel_settings->click();
        else if (how == 1)
            QTest::keyClick(&d, Qt::Key_Escape);
        else
            d.close();
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QVERIFY(!d.get_result() && !d.get_favorites());
    }
    // Enter in a text field does not press any button of the dialog.
    SettingsDialog d(sample_settings());
    d.show();
    d.le_block_ext->setFocus();
    QTest::keyClick(d.le_block_ext, Qt::Key_Return);
    QCOMPARE(d.tbl_editors->rowCount(), 2);
    QVERIFY(d.isVisible());
}

// preference.json carries an unknown app_settings member "mine", which MainWindow keeps in
// own_members. Saving from the dialog writes only the known members, so "mine" disappears.
void TestSettingsDialog::window_stores_and_applies()
{
    ScopedWorkDir wd;
    FakePrompterScope prompts;
    FakeLauncherScope launches;
    write_bytes(wd.file(PREFERENCE_PATH),
                R"({"db_path": "trawlex.db", "app_settings": {"mine": [1, 2]}, "favorites": []})");
    MainWindow w;
    QVERIFY(w.app_settings.own_members.contains("mine"));
    const QString file = wd.file(QStringLiteral("a.txt"));
    write_bytes(file, "x\n");
    {
        auto conn = get_conn();
        SQLite::Statement st(*conn, "INSERT INTO FileList (fullpath, filename, extension, codeset) "
                                    "VALUES (?, 'a.txt', 'txt', 'utf-8')");
        bind_text(st, 1, file);
        st.exec();
    }
    // Reloads the file list so that its table shows the inserted row.
    w.filelist()._refresh_fl_table();

    // on_dialog is called with the window's dialog while it is open; the dialog count below shows
    // it ran once. The callback edits the dialog and saves.
    prompts.fake.on_dialog = [](QDialog* dialog) {
        auto* d = qobject_cast<SettingsDialog*>(dialog);
        QVERIFY(d);
        d->cb_click_act->setCurrentText(QStringLiteral("ファイルをコピー"));
        d->btn_fav_add->click();
        d->tbl_favorites->item(0, 0)->setText(QStringLiteral("ブック"));
        d->tbl_favorites->item(0, 1)->setText(QStringLiteral("/db/x.db"));
        d->btn_save_settings->click();
    };
    w.btn_settings->click();
    QCOMPARE(prompts.fake.count(QStringLiteral("dialog")), 1);
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("設定を保存しました"));
    QVERIFY(!w.app_settings.own_members.contains("mine"));
    QCOMPARE(w.app_settings.dblclick_action, QStringLiteral("copy_file"));
    QCOMPARE(w.favorites.size(), size_t(1));

    // preference.json holds the result, in the file's own form.
    const ojson stored = load_preference_json();
    QCOMPARE(j(stored["db_path"]), j(ojson("trawlex.db")));
    QCOMPARE(QString::fromStdString(stored["app_settings"].dump()),
             QString::fromStdString(app_settings_to_json(w.app_settings).dump()));
    QCOMPARE(read_bytes(wd.file(PREFERENCE_PATH)),
             preference_json_text(w._db->path(), app_settings_to_json(w.app_settings),
                                  bookmarks_to_json(w.favorites)));
    QCOMPARE(QString::fromStdString(stored["favorites"].dump()),
             QString::fromStdString(R"([{"name":"ブック","path":"/db/x.db"}])"));

    // The next action reads the new setting.
    w.row_actions()._on_double_click(w.filelist().table(), w.filelist().table()->model()->index(0, 1), 1);
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    QVERIFY(copied);  // a copy that put nothing there fails here, not with a crash
    QCOMPARE(copied->urls(), QList<QUrl>{QUrl::fromLocalFile(file)});
}

// With no preference.json present, cancelling leaves the settings as they were, writes no file and
// changes no status message.
void TestSettingsDialog::window_cancel_and_unchanged_save()
{
    ScopedWorkDir wd;
    FakePrompterScope prompts;
    MainWindow w;
    const ojson before = app_settings_to_json(w.app_settings);
    const QString message_before = w.statusBar()->currentMessage();
    prompts.fake.on_dialog = [](QDialog* dialog) {
        auto* d = qobject_cast<SettingsDialog*>(dialog);
        d->le_block_ext->setText(QStringLiteral("changed"));
        d->btn_cancel_settings->click();
    };
    w._on_open_settings();
    QCOMPARE(j(app_settings_to_json(w.app_settings)), j(before));
    QVERIFY(!QFile::exists(wd.file(PREFERENCE_PATH)));
    QCOMPARE(w.statusBar()->currentMessage(), message_before);

    // Saving without a change still writes the file and says so.
    prompts.fake.on_dialog = [](QDialog* dialog) {
        qobject_cast<SettingsDialog*>(dialog)->btn_save_settings->click();
    };
    w._on_open_settings();
    QVERIFY(QFile::exists(wd.file(PREFERENCE_PATH)));
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("設定を保存しました"));
    QCOMPARE(QString::fromStdString(app_settings_to_json(w.app_settings).dump()),
             QString::fromStdString(DEFAULT_APP_SETTINGS().dump()));

    // 25 bookmarks are saved whole.
    prompts.fake.on_dialog = [](QDialog* dialog) {
        auto* d = qobject_cast<SettingsDialog*>(dialog);
        for (int i = 0; i < 25; ++i) {
            d->btn_fav_add->click();
            d->tbl_favorites->item(i, 0)->setText(QStringLiteral("n%1").arg(i));
            d->tbl_favorites->item(i, 1)->setText(QStringLiteral("p%1.db").arg(i));
        }
        d->btn_save_settings->click();
    };
    w._on_open_settings();
    QCOMPARE(load_preference_json()["favorites"].size(), size_t(25));

    // A failed write says so and keeps the new settings in force.
    QVERIFY(QFile::remove(wd.file(PREFERENCE_PATH)));
    QVERIFY(QDir().mkdir(wd.file(PREFERENCE_PATH)));  // a folder cannot be written as a file
    w.statusBar()->clearMessage();
    prompts.fake.on_dialog = [](QDialog* dialog) {
        auto* d = qobject_cast<SettingsDialog*>(dialog);
        // Index 3 is "ファイルをコピー", which saves as "copy_file". That value stays in force after the
        // failed write, while the error warning is shown.
        d->cb_key_act->setCurrentIndex(3);
        d->btn_save_settings->click();
    };
    w._on_open_settings();
    QCOMPARE(prompts.fake.last(QStringLiteral("warning"))->title, QStringLiteral("エラー"));
    QCOMPARE(w.app_settings.enter_action, QStringLiteral("copy_file"));
    QVERIFY(w.statusBar()->currentMessage() != QStringLiteral("設定を保存しました"));
}

QTEST_MAIN(TestSettingsDialog)
#include "test_settings_dialog.moc"
