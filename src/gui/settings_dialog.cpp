/*
 * Builds the settings dialog: a bookmarks table, defaults for a new database, text and binary
 * editor tables, the double-click and Enter actions, blocked extensions and the language. The
 * constructor lays out the blocks, fills them from the given settings and bookmarks, then connects
 * the buttons. Add, delete and move act on table rows; a move reads a row's data, removes the row
 * and rebuilds it with fresh cell widgets. Save validates the names, builds a new AppSettings and
 * bookmark list into _result and _favorites_result, and accepts; cancel only rejects.
 */
#include "gui/settings_dialog.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <tuple>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "engine/language.h"
#include "engine/text/numfmt.h"
#include "gui/dialogs.h"
#include "gui/open_rules.h"
#include "gui/prompt.h"

namespace trawlex::gui {

// The first, empty header belongs to the hidden key column; the ED_ constants below index into
// this list, so their order must match.
QStringList SettingsDialog::editor_col_headers()
{
    return {
        QString(),
        tr("表示"),
        tr("デフォルト"),
        tr("表示アプリ名"),
        tr("アプリパス"),
        tr("参照"),
        tr("※起動オプション"),
    };
}

// Its size of three also lets browse_button tell a bookmarks table from an editor table.
QStringList SettingsDialog::fav_col_headers()
{
    return {
        tr("表示名"),
        tr("DBパス"),
        tr("参照"),
    };
}

namespace {

// Editor table columns.
constexpr int ED_KEY = 0;
// Enabled and default are checkbox cell widgets, browse is a button cell widget; the key, name,
// path and option columns hold text items.
constexpr int ED_ENABLED = 1;
constexpr int ED_DEFAULT = 2;
constexpr int ED_NAME = 3;
constexpr int ED_PATH = 4;
constexpr int ED_BROWSE = 5;
constexpr int ED_OPTION = 6;
// Bookmark table columns.
constexpr int FAV_NAME = 0;
// Bookmarks have a text name and path, then a browse button.
constexpr int FAV_PATH = 1;
constexpr int FAV_BROWSE = 2;

QLabel* header_label(const QString& text, QWidget* parent)
{
    // Bold copy of the label's own font, so it keeps the dialog's smaller size.
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

// A framed block: the frame's column, and the nested column indented under
// its header.
QVBoxLayout* nested_column(QVBoxLayout* frame_column)
{
    auto* column = new QVBoxLayout;
    // An 18 pixel left margin indents the block under its header label.
    column->setContentsMargins(18, 0, 0, 0);
    column->setSpacing(6);
    frame_column->addLayout(column);
    return column;
}

// column is an out parameter: it receives the frame's own layout, which the caller fills.
QFrame* framed_block(QVBoxLayout*& column, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::StyledPanel);
    column = new QVBoxLayout(frame);
    column->setSpacing(6);
    return frame;
}

QPushButton* button(const QString& text, QWidget* parent, int width = 0)
{
    auto* b = new QPushButton(text, parent);
    // Enter in a text field must not press a button of the dialog.
    b->setAutoDefault(false);
    b->setDefault(false);
    // Only a positive width fixes the size; the arrow buttons use 32.
    if (width > 0)
        b->setFixedWidth(width);
    return b;
}

QString item_text(const QTableWidget* table, int row, int col)
{
    // Empty for a cell that has no item.
    const QTableWidgetItem* item = table->item(row, col);
    return item ? item->text() : QString();
}

// The row whose cell widget at col is (or holds) w; -1 when none.
int row_of_cell_widget(const QTableWidget* table, int col, const QWidget* w)
{
    // The row is found when the button is pressed, because moves and deletes change a button's row
    // after its lambda was connected.
    for (int r = 0; r < table->rowCount(); ++r) {
        const QWidget* cell = table->cellWidget(r, col);
        // isAncestorOf also matches a widget inside a container cell, such as a centred checkbox.
        if (cell && (cell == w || cell->isAncestorOf(w)))
            return r;
    }
    return -1;
}

QString generated_key(int row)
{
    using namespace std::chrono;
    // Microseconds since the epoch divided by 1e6 give seconds with a fraction.
    const double now =
        double(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) / 1e6;
    // For row 2 at t seconds this is "editor_2_" plus float_repr(t); the row index keeps the keys
    // generated in one save apart.
    return QStringLiteral("editor_%1_%2").arg(row).arg(float_repr(now));
}

}  // namespace

SettingsDialog::SettingsDialog(const AppSettings& app_settings, QWidget* parent,
                               const std::vector<Bookmark>& favorites)
    : QDialog(parent)
{
    setWindowTitle(tr("Trawlex設定画面"));
    resize(700, 760);
    // Set on the dialog, so every child widget built below inherits the smaller point size.
    QFont small = font();
    small.setPointSize(SMALL_FONT_SIZE);
    setFont(small);

    auto* root = new QVBoxLayout(this);
    root->setSpacing(8);

    // 1. Bookmarks.
    {
        QVBoxLayout* column = nullptr;
        QFrame* frame = framed_block(column, this);
        column->addWidget(header_label(tr("■ブックマークリスト管理"), frame));
        QVBoxLayout* inner = nested_column(column);
        auto* row = new QHBoxLayout;
        btn_fav_add = button(tr("追加"), frame);
        btn_fav_del = button(tr("削除"), frame);
        btn_fav_up = button(QStringLiteral("↑"), frame, 32);
        btn_fav_down = button(QStringLiteral("↓"), frame, 32);
        row->addWidget(btn_fav_add);
        row->addWidget(btn_fav_del);
        row->addWidget(new QLabel(
            tr("「削除」はブックマークから削除するのみです。DB自体は削除されません"),
            frame));
        row->addStretch(1);
        row->addWidget(btn_fav_up);
        row->addWidget(btn_fav_down);
        inner->addLayout(row);
        // The bookmarks table gets the shared table setup, then its own column sizes.
        tbl_favorites = _make_table(fav_col_headers());
        QHeaderView* hh = tbl_favorites->horizontalHeader();
        hh->setSectionResizeMode(QHeaderView::Interactive);
        // The path column takes the spare width; name and browse keep the widths set below.
        hh->setSectionResizeMode(FAV_PATH, QHeaderView::Stretch);
        tbl_favorites->setColumnWidth(FAV_NAME, 160);
        tbl_favorites->setColumnWidth(FAV_BROWSE, 50);
        tbl_favorites->setItemDelegateForColumn(FAV_PATH, new ElideLeftDelegate(tbl_favorites));
        inner->addWidget(tbl_favorites);
        root->addWidget(frame);
    }

    // 2. Defaults of a new database.
    {
        QVBoxLayout* column = nullptr;
        QFrame* frame = framed_block(column, this);
        column->addWidget(header_label(tr("■ 新規DB作成時のデフォルト値"), frame));
        QVBoxLayout* inner = nested_column(column);
        auto* row1 = new QHBoxLayout;
        le_default_include = new QLineEdit(frame);
        le_default_exclude = new QLineEdit(frame);
        row1->addWidget(new QLabel(tr("拡張子　対象"), frame));
        row1->addWidget(le_default_include);
        row1->addSpacing(8);
        row1->addWidget(new QLabel(tr("除外"), frame));
        row1->addWidget(le_default_exclude);
        row1->addWidget(new QLabel(tr(";で複数指定"), frame));
        inner->addLayout(row1);
        auto* row2 = new QHBoxLayout;
        le_default_special_dirs = new QLineEdit(frame);
        row2->addWidget(new QLabel(tr("特殊フォルダ　"), frame));
        row2->addWidget(le_default_special_dirs);
        row2->addWidget(new QLabel(tr(";で複数指定"), frame));
        inner->addLayout(row2);
        root->addWidget(frame);
    }

    // 3. Row menu, editors and row actions.
    {
        QVBoxLayout* column = nullptr;
        QFrame* frame = framed_block(column, this);
        column->addWidget(
            header_label(tr("■ ListViewコンテキストメニュー設定"), frame));
        QVBoxLayout* inner = nested_column(column);
        chk_show_os_default =
            new QCheckBox(tr("「OSの既定アプリで開く」を表示"), frame);
        inner->addWidget(chk_show_os_default);

        // The lambda fills the five out parameters, so each block's buttons and table land in
        // their own members; it captures frame and inner by reference.
        auto editor_block = [&](const QString& title, const QString& note, QPushButton*& add,
                                QPushButton*& del, QPushButton*& up, QPushButton*& down,
                                QTableWidget*& table) {
            auto* row = new QHBoxLayout;
            add = button(tr("追加"), frame);
            del = button(tr("削除"), frame);
            up = button(QStringLiteral("↑"), frame, 32);
            down = button(QStringLiteral("↓"), frame, 32);
            row->addWidget(new QLabel(title, frame));
            row->addWidget(add);
            row->addWidget(del);
            row->addStretch(1);
            row->addWidget(new QLabel(note, frame));
            row->addWidget(up);
            row->addWidget(down);
            inner->addLayout(row);
            table = _make_table(editor_col_headers());
            // Editor tables need the column setup that bookmarks do not, such as the hidden key
            // column.
            _setup_editor_table(table);
            inner->addWidget(table);
        };
        editor_block(tr("●テキストエディタ"),
                     tr("※プレースホルダ: {file}=ファイルパス  {line}=行番号  "
                                    "{column}=列番号"),
                     btn_add, btn_del, btn_up, btn_down, tbl_editors);
        editor_block(tr("●バイナリエディタ"),
                     tr("※プレースホルダ: {file}=ファイルパス  "
                                    "{offset}=バイナリオフセット"),
                     btn_add_bin, btn_del_bin, btn_up_bin, btn_down_bin, tbl_bin_editors);
        inner->addWidget(new QLabel(
            tr("●拡張子xlsx,docx,xls,docは「OS既定アプリで開く」のみの表示"), frame));

        column->addWidget(header_label(tr("■マウス・キーボード操作"), frame));
        QVBoxLayout* actions = nested_column(column);
        auto* row = new QHBoxLayout;
        cb_click_act = new QComboBox(frame);
        cb_key_act = new QComboBox(frame);
        // 160 pixels, or wider where the font would clip the longest label
        // (padding, drop-down button and frame take about 40).
        int list_width = 160;
        // For example, a label measuring 150 pixels widens both lists to 190; if every label is
        // narrower, 160 stays.
        for (const auto& choice : ROW_ACTION_CHOICES)
            list_width = std::max(list_width, fontMetrics().horizontalAdvance(tr(choice.label)) + 40);
        // Both lists get the same choices in the same order, each item carrying choice.key as its
        // data, which saving reads back.
        for (QComboBox* cb : {cb_click_act, cb_key_act}) {
            cb->setFixedWidth(list_width);
            for (const auto& choice : ROW_ACTION_CHOICES)
                cb->addItem(tr(choice.label), choice.key);
        }
        row->addWidget(new QLabel(tr("行ダブルクリック"), frame));
        row->addWidget(cb_click_act);
        row->addWidget(new QLabel(tr("エンターキー押下"), frame));
        row->addWidget(cb_key_act);
        row->addStretch(1);
        actions->addLayout(row);
        column->addStretch(1);
        // Stretch factor 1 gives this frame any extra height of the dialog.
        root->addWidget(frame, 1);
    }

    // 4. Blocked extensions.
    {
        auto* row = new QHBoxLayout;
        le_block_ext = new QLineEdit(this);
        le_block_ext->setFixedWidth(220);
        row->addWidget(
            new QLabel(tr("起動防止拡張子（「OS規定アプリで開く」を無効化）"), this));
        row->addWidget(le_block_ext);
        row->addWidget(new QLabel(tr(";で複数指定"), this));
        row->addStretch(1);
        root->addLayout(row);
    }

    // 5. The window's language.
    {
        auto* row = new QHBoxLayout;
        cb_language = new QComboBox(this);
        // The object name lets the language list be found by name.
        cb_language->setObjectName(QStringLiteral("cb_language"));
        // Each language names itself, as language lists do.
        cb_language->addItem(tr("自動"), LANGUAGE_AUTO);
        cb_language->addItem(QStringLiteral("日本語"), LANGUAGE_JA);
        cb_language->addItem(QStringLiteral("English"), LANGUAGE_EN);
        row->addWidget(new QLabel(tr("言語"), this));
        row->addWidget(cb_language);
        row->addWidget(new QLabel(tr("(再起動後に反映)"), this));
        row->addStretch(1);
        root->addLayout(row);
    }

    // 6. Save and cancel.
    {
        auto* row = new QHBoxLayout;
        btn_save_settings = button(tr("設定を保存"), this);
        btn_cancel_settings = button(tr("キャンセル"), this);
        row->addStretch(1);
        row->addWidget(btn_save_settings);
        row->addWidget(btn_cancel_settings);
        root->addLayout(row);
    }

    // Filling.
    const AppSettings& settings = app_settings;
    // Bookmarks are appended in their given order; a missing name or path becomes an empty cell.
    for (const Bookmark& fav : favorites)
        _insert_favorite_row(tbl_favorites->rowCount(),
                             {fav.name.value_or(QString()), fav.path.value_or(QString())});
    le_default_include->setText(settings.default_include_exts);
    le_default_exclude->setText(settings.default_exclude_exts);
    le_default_special_dirs->setText(settings.default_special_dirs);
    le_block_ext->setText(settings.block_extensions);
    // Show each list from its start.
    for (QLineEdit* le : {le_default_include, le_default_exclude, le_default_special_dirs,
                          le_block_ext})
        le->setCursorPosition(0);
    chk_show_os_default->setChecked(settings.show_os_default);
    // A stored key matching no choice selects index 0, the first choice.
    auto action_index = [&](const QString& stored) {
        for (int i = 0; i < int(ROW_ACTION_CHOICES.size()); ++i)
            if (ROW_ACTION_CHOICES[size_t(i)].key == stored)
                return i;
        return 0;  // "何もしない"
    };
    // The stored value is kept so that saving can tell whether Auto should be written.
    _language_stored = settings.language;
    const std::optional<Language> fixed = language_of_setting(settings.language);
    // A value that names no fixed language, absent or unknown, shows as Auto at index 0.
    cb_language->setCurrentIndex(!fixed ? 0 : *fixed == Language::Japanese ? 1 : 2);
    cb_click_act->setCurrentIndex(action_index(settings.dblclick_action));
    cb_key_act->setCurrentIndex(action_index(settings.enter_action));
    // Each table is paired with its list; shown() and marked_default() give the flags for the
    // checkboxes.
    for (auto [table, list] : {std::pair{tbl_editors, &settings.editors},
                               std::pair{tbl_bin_editors, &settings.binary_editors}}) {
        for (const EditorEntry& entry : *list)
            _insert_editor_row(table, table->rowCount(),
                               {entry.key.value_or(QString()), entry.shown(),
                                entry.marked_default(), entry.name.value_or(QString()),
                                entry.path.value_or(QString()), entry.option.value_or(QString())});
    }

    // Row operations.
    for (auto [table, add, del, up, down] :
         {std::tuple{tbl_editors, btn_add, btn_del, btn_up, btn_down},
          std::tuple{tbl_bin_editors, btn_add_bin, btn_del_bin, btn_up_bin, btn_down_bin}}) {
        // t is a plain copy captured by each lambda, so the buttons of each block act on their own
        // table.
        QTableWidget* t = table;
        connect(add, &QPushButton::clicked, this,
                [this, t] { _insert_editor_row(t, t->rowCount(), EditorRow{}); });
        connect(del, &QPushButton::clicked, this, [this, t] { _delete_rows(t); });
        connect(up, &QPushButton::clicked, this, [this, t] { _move_row(t, -1); });
        connect(down, &QPushButton::clicked, this, [this, t] { _move_row(t, +1); });
    }
    connect(btn_fav_add, &QPushButton::clicked, this,
            [this] { _insert_favorite_row(tbl_favorites->rowCount(), FavoriteRow{}); });
    connect(btn_fav_del, &QPushButton::clicked, this, [this] { _delete_rows(tbl_favorites); });
    connect(btn_fav_up, &QPushButton::clicked, this, [this] { _move_row(tbl_favorites, -1); });
    connect(btn_fav_down, &QPushButton::clicked, this, [this] { _move_row(tbl_favorites, +1); });
    connect(btn_save_settings, &QPushButton::clicked, this, [this] { _on_save(); });
    // Cancel only rejects, leaving _result and _favorites_result as they were.
    connect(btn_cancel_settings, &QPushButton::clicked, this, &QDialog::reject);
}

// ---- tables ------------------------------------------------------------------------

QTableWidget* SettingsDialog::_make_table(const QStringList& headers)
{
    auto* table = new QTableWidget(0, int(headers.size()), this);
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->setVisible(true);
    // Fixed 24 pixel rows, with row numbers shown.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(24);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Cells are edited only on double click or the edit key, not on a single click.
    table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // Caps each table's height, so further rows scroll.
    table->setMaximumHeight(120);
    return table;
}

void SettingsDialog::_setup_editor_table(QTableWidget* table)
{
    QHeaderView* hh = table->horizontalHeader();
    hh->setSectionResizeMode(QHeaderView::Interactive);
    hh->setSectionResizeMode(ED_NAME, QHeaderView::Stretch);
    hh->setSectionResizeMode(ED_PATH, QHeaderView::Stretch);
    // The key column is hidden but still read and written as items.
    table->setColumnWidth(ED_KEY, 0);
    table->setColumnHidden(ED_KEY, true);
    // The headers are bold, with padding; a column is never narrower than its
    // header text.
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    auto width_for = [&](int col, int width) {
        // For example, a header measuring 40 pixels gives max(46, 54) = 54 for the enabled column.
        return std::max(width, fm.horizontalAdvance(editor_col_headers()[col]) + 14);
    };
    table->setColumnWidth(ED_ENABLED, width_for(ED_ENABLED, 46));
    table->setColumnWidth(ED_DEFAULT, width_for(ED_DEFAULT, 60));
    table->setColumnWidth(ED_BROWSE, 50);
    table->setColumnWidth(ED_OPTION, 140);
}

QCheckBox* SettingsDialog::enabled_box(QTableWidget* table, int row)
{
    // The cell is the centring container; the checkbox is its child.
    QWidget* cell = table->cellWidget(row, ED_ENABLED);
    return cell ? cell->findChild<QCheckBox*>() : nullptr;
}

QCheckBox* SettingsDialog::default_box(QTableWidget* table, int row)
{
    QWidget* cell = table->cellWidget(row, ED_DEFAULT);
    return cell ? cell->findChild<QCheckBox*>() : nullptr;
}

QPushButton* SettingsDialog::browse_button(QTableWidget* table, int row)
{
    // A three-column table is the bookmarks one, anything else an editor table.
    const int col = table->columnCount() == fav_col_headers().size() ? FAV_BROWSE : ED_BROWSE;
    return qobject_cast<QPushButton*>(table->cellWidget(row, col));
}

void SettingsDialog::_insert_editor_row(QTableWidget* table, int row, const EditorRow& data)
{
    // Text columns get items even when empty, so item_text and browsing find them.
    table->insertRow(row);
    table->setItem(row, ED_KEY, new QTableWidgetItem(data.key));
    table->setItem(row, ED_NAME, new QTableWidgetItem(data.name));
    table->setItem(row, ED_PATH, new QTableWidgetItem(data.path));
    table->setItem(row, ED_OPTION, new QTableWidgetItem(data.option));

    auto centred_box = [&](int col, bool checked) {
        auto* cell = new QWidget;
        auto* layout = new QHBoxLayout(cell);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setAlignment(Qt::AlignCenter);
        auto* box = new QCheckBox(cell);
        box->setAccessibleName(editor_col_headers()[col]);
        box->setChecked(checked);  // before the default rule is connected
        layout->addWidget(box);
        table->setCellWidget(row, col, cell);
        return box;
    };
    centred_box(ED_ENABLED, data.enabled);
    QCheckBox* def = centred_box(ED_DEFAULT, data.is_default);
    // Each default box clears the other rows' default boxes when it is checked.
    connect(def, &QCheckBox::toggled, this,
            [this, table, def](bool checked) { _on_default_toggled(table, def, checked); });

    // Created without a parent; setCellWidget takes ownership, so it is deleted with the row.
    QPushButton* browse = button(tr("参照"), nullptr);
    table->setCellWidget(row, ED_BROWSE, browse);
    // The lambda passes the button, not a row index, so the row is looked up when it is pressed.
    connect(browse, &QPushButton::clicked, this,
            [this, table, browse] { _on_browse_editor(table, browse); });
}

SettingsDialog::EditorRow SettingsDialog::_editor_row(QTableWidget* table, int row) const
{
    EditorRow r;
    r.key = item_text(table, row, ED_KEY);
    const QCheckBox* en = enabled_box(table, row);
    const QCheckBox* def = default_box(table, row);
    // A row without its checkboxes reads as enabled and not default.
    r.enabled = en ? en->isChecked() : true;
    r.is_default = def ? def->isChecked() : false;
    r.name = item_text(table, row, ED_NAME);
    r.path = item_text(table, row, ED_PATH);
    r.option = item_text(table, row, ED_OPTION);
    return r;
}

void SettingsDialog::_insert_favorite_row(int row, const FavoriteRow& data)
{
    // A bookmark row is built the same way as an editor row, with text items and a browse button
    // widget.
    tbl_favorites->insertRow(row);
    tbl_favorites->setItem(row, FAV_NAME, new QTableWidgetItem(data.name));
    tbl_favorites->setItem(row, FAV_PATH, new QTableWidgetItem(data.path));
    QPushButton* browse = button(tr("参照"), nullptr);
    tbl_favorites->setCellWidget(row, FAV_BROWSE, browse);
    connect(browse, &QPushButton::clicked, this, [this, browse] { _on_browse_favorite(browse); });
}

SettingsDialog::FavoriteRow SettingsDialog::_favorite_row(int row) const
{
    return {item_text(tbl_favorites, row, FAV_NAME), item_text(tbl_favorites, row, FAV_PATH)};
}

void SettingsDialog::_on_default_toggled(QTableWidget* table, QCheckBox* box, bool checked)
{
    // Unchecking leaves the others alone, so a table may have no default; each setChecked(false)
    // below re-enters here and returns at once.
    if (!checked)
        return;
    for (int r = 0; r < table->rowCount(); ++r) {
        QCheckBox* other = default_box(table, r);
        if (other && other != box)
            other->setChecked(false);
    }
}

void SettingsDialog::_on_browse_editor(QTableWidget* table, QPushButton* button)
{
    const int row = row_of_cell_widget(table, ED_BROWSE, button);
    if (row < 0)
        return;
    // Cancelling the file dialog gives an empty path, which keeps the old one.
    const QString path = prompter()->get_open_file_name(
        this, tr("エディタアプリを選択"), QString(),
        tr("実行ファイル (*.exe);;All Files (*)"));
    if (path.isEmpty())
        return;
    // The path item may be missing; it is created then.
    if (QTableWidgetItem* item = table->item(row, ED_PATH))
        item->setText(path);
    else
        table->setItem(row, ED_PATH, new QTableWidgetItem(path));
}

void SettingsDialog::_on_browse_favorite(QPushButton* button)
{
    const int row = row_of_cell_widget(tbl_favorites, FAV_BROWSE, button);
    if (row < 0)
        return;
    // The chosen database path replaces the row's path; an empty result from the dialog changes
    // nothing.
    const QString path = prompter()->get_open_file_name(this, tr("DBファイルを選択"),
                                                        QString(),
                                                        QStringLiteral("DB Files (*.db);;All Files (*)"));
    if (path.isEmpty())
        return;
    if (QTableWidgetItem* item = tbl_favorites->item(row, FAV_PATH))
        item->setText(path);
    else
        tbl_favorites->setItem(row, FAV_PATH, new QTableWidgetItem(path));
}

void SettingsDialog::_delete_rows(QTableWidget* table)
{
    std::set<int> rows;
    // selectedIndexes gives one index per selected cell, so a set keeps each row once.
    for (const QModelIndex& index : table->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    // Without a selection the current row is deleted; with neither, nothing is.
    if (rows.empty() && table->currentRow() >= 0)
        rows.insert(table->currentRow());
    // Removing from the highest row down keeps the lower indices valid: for rows {1, 3}, row 3
    // goes first, then row 1.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        table->removeRow(*it);
}

void SettingsDialog::_move_row(QTableWidget* table, int delta)
{
    const int row = table->currentRow();
    const int target = row + delta;
    // For example, up on row 0 gives target -1 and nothing moves.
    if (row < 0 || target < 0 || target >= table->rowCount())
        return;
    // Removing a row deletes its cell widgets, so the data is read first and the row is rebuilt at
    // target with new checkboxes and browse button.
    if (table == tbl_favorites) {
        const FavoriteRow data = _favorite_row(row);
        table->removeRow(row);
        _insert_favorite_row(target, data);
        // The current cell follows the moved row, so repeated presses keep moving it.
        table->setCurrentCell(target, FAV_NAME);
    } else {
        const EditorRow data = _editor_row(table, row);
        table->removeRow(row);
        _insert_editor_row(table, target, data);
        table->setCurrentCell(target, ED_NAME);
    }
}

std::vector<SettingsDialog::EditorRow> SettingsDialog::_read_editor_table(QTableWidget* table) const
{
    std::vector<EditorRow> rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        EditorRow row = _editor_row(table, r);
        // Existing keys are kept; only empty ones get a generated key, which is not written back
        // to the table.
        if (row.key.isEmpty())
            row.key = generated_key(r);
        rows.push_back(std::move(row));
    }
    return rows;
}

// ---- saving ------------------------------------------------------------------------

void SettingsDialog::_on_save()
{
    // Both tables are read before any check; a refused save leaves the tables as they were.
    const std::vector<EditorRow> editors = _read_editor_table(tbl_editors);
    const std::vector<EditorRow> bin_editors = _read_editor_table(tbl_bin_editors);
    for (const auto* list : {&editors, &bin_editors})
        for (const EditorRow& row : *list)
            if (row.name.trimmed().isEmpty()) {
                prompter()->warning(this, tr("警告"),
                                    tr("表示名が未入力の行があります"));
                return;
            }
    std::vector<FavoriteRow> favs;
    for (int r = 0; r < tbl_favorites->rowCount(); ++r)
        favs.push_back(_favorite_row(r));
    // A bookmark needs both a name and a path after trimming.
    for (const FavoriteRow& fav : favs)
        if (fav.name.trimmed().isEmpty() || fav.path.trimmed().isEmpty()) {
            prompter()->warning(
                this, tr("警告"),
                tr("お気に入りの表示名またはDBパスが未入力の行があります"));
            return;
        }

    // Each table row becomes an EditorEntry field by field, in table order.
    auto entries = [](const std::vector<EditorRow>& rows) {
        std::vector<EditorEntry> list;
        for (const EditorRow& row : rows) {
            EditorEntry e;
            e.key = row.key;
            e.enabled = row.enabled;
            e.is_default = row.is_default;
            e.name = row.name;
            e.path = row.path;
            e.option = row.option;
            list.push_back(std::move(e));
        }
        return list;
    };
    // By the item's key: the label is in the window's language.
    auto action_key = [](const QComboBox* cb) {
        const QString key = cb->currentData().toString();
        // An item without data saves as "none".
        return key.isEmpty() ? QStringLiteral("none") : key;
    };
    // A default-constructed AppSettings: fields not assigned here keep their default values.
    AppSettings result;
    result.show_os_default = chk_show_os_default->isChecked();
    result.editors = entries(editors);
    result.binary_editors = entries(bin_editors);
    result.block_extensions = le_block_ext->text();
    result.dblclick_action = action_key(cb_click_act);
    result.enter_action = action_key(cb_key_act);
    result.default_include_exts = le_default_include->text();
    result.default_exclude_exts = le_default_exclude->text();
    result.default_special_dirs = le_default_special_dirs->text();
    // Auto stays unwritten in a file that never chose (or holds a value of
    // another version): choosing nothing changes nothing there.
    const QString language = cb_language->currentData().toString();
    // With Auto chosen and a stored value that names no fixed language, that value, absent or
    // unknown, is written back unchanged; otherwise the chosen value is written, so Auto replaces
    // a stored fixed language.
    result.language = language == LANGUAGE_AUTO && !language_of_setting(_language_stored)
                          ? _language_stored
                          : std::optional<QString>(language);

    std::vector<Bookmark> fav_list;
    for (const FavoriteRow& fav : favs) {
        Bookmark e;
        e.name = fav.name;
        e.path = fav.path;
        fav_list.push_back(std::move(e));
    }
    // The results are stored before accept, so the caller can read them once exec returns.
    _result = std::move(result);
    _favorites_result = std::move(fav_list);
    accept();
}

}  // namespace trawlex::gui
