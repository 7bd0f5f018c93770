/*
 * Builds the FileList panel of the window: the folder field, rows of extension, date, size, path,
 * file-kind and import options, the action buttons and the FileList table, with the rules that
 * enable fields from their boxes. collect_state and apply_state copy every option between the
 * widgets and a WindowState, and each input change emits changed so the window state can follow. A
 * build or refresh goes through _start_build: it checks folders and numbers first, then asks the
 * user, then hands a FileListWorker and its log record to the JobStarter. The delete runs on
 * BackgroundWork with a connection opened from the database path, while the CSV export, the status
 * and the table refill read through the shared Database on the GUI thread.
 */
#include "gui/filelist_panel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "engine/jobs/filelist_source.h"
#include "engine/jobs/filelist_worker.h"
#include "engine/jobs/job_params.h"
#include "engine/store/database.h"
#include "engine/store/db.h"
#include "engine/store/filelist_store.h"
#include "engine/search/matching.h"
#include "engine/text/csv.h"
#include "engine/text/numfmt.h"
#include "engine/text/text_rules.h"
#include "gui/background_work.h"
#include "gui/csv_export.h"
#include "gui/dialogs.h"
#include "gui/routed_table.h"
#include "gui/shortcuts.h"
#include "gui/prompt.h"
#include "gui/table_models.h"

namespace trawlex::gui {

// _special_dirs starts as a default-constructed WindowState's list and has no widget; only
// apply_state replaces it.
FileListPanel::FileListPanel(QWidget* window, const QFont& font, std::shared_ptr<Database> db,
                             BackgroundWork& work, JobStarter start_job)
    : QObject(window), _window(window), _db(std::move(db)), _work(work), _start_job(std::move(start_job)),
      _special_dirs(WindowState().special_dirs)
{
    _build(font);
}

void FileListPanel::_build(const QFont& sf)
{
    auto label = [&sf](const QString& text) {
        auto* l = new QLabel(text);
        l->setFont(sf);
        return l;
    };

    _panel = make_panel_frame(QStringLiteral("FileList"), sf);
    _panel.frame->setObjectName(QStringLiteral("grp_filelist"));
    _panel.toggle->setObjectName(QStringLiteral("btn_fl_toggle"));
    _panel.stack->setObjectName(QStringLiteral("fl_header_stack"));
    _panel.status_copy->setObjectName(QStringLiteral("lbl_fl_status_header"));
    _panel.body->setObjectName(QStringLiteral("fl_body"));
    btn_folder = push_button("btn_folder", tr("対象フォルダ指定"), 120, sf);
    le_folder = line_edit("le_folder", 0, sf);
    // Read-only, so the field only ever shows what _folders holds, set through the chooser or
    // set_folders.
    le_folder->setReadOnly(true);
    _panel.expanded_header->addWidget(btn_folder);
    _panel.expanded_header->addWidget(le_folder, 1);

    {  // 1, extensions
        auto* row = new QHBoxLayout;
        row->addWidget(label(tr("拡張子")));
        rb_none = named(new QRadioButton(tr("指定なし")), "rb_none", sf);
        rb_inc = named(new QRadioButton(tr("対象")), "rb_inc", sf);
        rb_exc = named(new QRadioButton(tr("除外")), "rb_exc", sf);
        le_inc = line_edit("le_inc", 220, sf);
        le_exc = line_edit("le_exc", 220, sf);
        row->addWidget(rb_none);
        row->addSpacing(12);
        row->addWidget(rb_inc);
        row->addWidget(le_inc);
        row->addSpacing(12);
        row->addWidget(rb_exc);
        row->addWidget(le_exc);
        row->addStretch(1);
        _panel.body_layout->addLayout(row);
        // Exclusive, so exactly one mode is checked; collect_state stores it as two flags, with
        // both false meaning rb_none.
        _ext_grp = new QButtonGroup(this);
        _ext_grp->setExclusive(true);
        _ext_grp->addButton(rb_none);
        _ext_grp->addButton(rb_inc);
        _ext_grp->addButton(rb_exc);
        rb_none->setChecked(true);
    }
    {  // 2, date and size
        auto* row = new QHBoxLayout;
        chk_date = named(new QCheckBox(tr("ファイル更新日")), "chk_date", sf);
        de_date = named(new QDateEdit, "de_date", sf);
        de_date->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
        de_date->setCalendarPopup(true);
        de_date->setDate(QDate::currentDate());
        // Its size hint leaves no room for the style sheet's padding and
        // drop-down (6 + 6 + 20 px and the frame): wide digits lost their
        // last character ("2026/12/1").
        de_date->setMinimumWidth(de_date->fontMetrics().horizontalAdvance(QStringLiteral("8888/88/88")) + 44);
        cb_dir = named(new QComboBox, "cb_dir", sf);
        // The stored value (window state, the job's parameter) is the
        // Japanese text whatever the language; the label is translated.
        for (const char* dir : {QT_TR_NOOP("以降に限定"), QT_TR_NOOP("以前に限定")})
            cb_dir->addItem(tr(dir), QString::fromUtf8(dir));
        chk_size_filter = named(new QCheckBox(tr("ファイルサイズ")), "chk_size_filter", sf);
        le_size_filter = line_edit("le_size_filter", 80, sf);
        lbl_size_unit = named(label(tr("KB以下に限定")), "lbl_size_unit", sf);
        row->addWidget(chk_date);
        row->addWidget(de_date);
        row->addWidget(cb_dir);
        row->addSpacing(16);
        row->addWidget(chk_size_filter);
        row->addWidget(le_size_filter);
        row->addWidget(lbl_size_unit);
        row->addStretch(1);
        _panel.body_layout->addLayout(row);
    }
    {  // 3, path filter
        auto* row = new QHBoxLayout;
        chk_path_filter = named(new QCheckBox(tr("パスフィルタ")), "chk_path_filter", sf);
        le_path_filter = line_edit("le_path_filter", 280, sf);
        chk_path_regex = named(new QCheckBox(tr("正規表現指定")), "chk_path_regex", sf);
        row->addWidget(chk_path_filter);
        row->addWidget(le_path_filter);
        row->addWidget(chk_path_regex);
        row->addStretch(1);
        _panel.body_layout->addLayout(row);
    }
    {  // 4, file kinds
        auto* row = new QHBoxLayout;
        chk_textonly = named(
            new QCheckBox(tr("テキスト・エクセル・ワード判定ファイルに限定（それ以外のバイナリを除外）")),
            "chk_textonly", sf);
        chk_special_dirs = named(new QCheckBox(tr("特殊フォルダを除外")), "chk_special_dirs", sf);
        chk_hidden_files = named(new QCheckBox(tr("隠しファイルを除外")), "chk_hidden_files", sf);
        row->addWidget(chk_textonly);
        row->addSpacing(12);
        row->addWidget(chk_special_dirs);
        row->addSpacing(12);
        row->addWidget(chk_hidden_files);
        row->addStretch(1);
        _panel.body_layout->addLayout(row);
    }
    {  // 5, import
        auto* row = new QHBoxLayout;
        chk_import = named(new QCheckBox(tr("テキスト判定の場合内容インポート")), "chk_import", sf);
        chk_import_size_limit =
            named(new QCheckBox(tr("インポートファイルサイズ制限")), "chk_import_size_limit", sf);
        le_import_size_limit = line_edit("le_import_size_limit", 80, sf);
        row->addWidget(chk_import);
        row->addSpacing(16);
        row->addWidget(chk_import_size_limit);
        row->addWidget(le_import_size_limit);
        row->addWidget(label(tr("KB以下に限定")));
        row->addStretch(1);
        _panel.body_layout->addLayout(row);
    }
    {  // 6, office import
        auto* row = new QHBoxLayout;
        chk_import_office = named(
            new QCheckBox(tr("xlsx,docx,xls,docのテキスト内容を抽出しインポート（docは簡易抽出）")),
            "chk_import_office", sf);
        row->addWidget(chk_import_office);
        row->addStretch(1);
        _panel.body_layout->addLayout(row);
    }
    {  // 7, actions
        auto* row = new QHBoxLayout;
        btn_filelist = push_button("btn_filelist", tr("FileList作成"), 120, sf);
        lbl_fl_status = named(label(tr("[未作成]")), "lbl_fl_status", sf);
        btn_fl_csv = push_button("btn_fl_csv", tr("CSV出力"), 72, sf);
        btn_fl_del = push_button("btn_fl_del", tr("削除"), 52, sf);
        btn_fl_refresh = push_button("btn_fl_refresh", tr("更新"), 52, sf);
        btn_fl_refresh->setToolTip(tr("変更・追加されたファイルだけを読み込んで、FileListを作り直します"));
        btn_fl_refresh->setEnabled(false);  // until a FileList is stored
        row->addWidget(btn_filelist);
        row->addWidget(btn_fl_refresh);
        row->addWidget(lbl_fl_status);
        row->addStretch(1);
        row->addWidget(label(tr("FileListを")));
        row->addWidget(btn_fl_csv);
        row->addWidget(btn_fl_del);
        _panel.body_layout->addLayout(row);
    }

    // Flips the remembered state; _set_fl_collapsed also emits changed, so the collapsed flag is
    // saved with the rest of the window state.
    connect(_panel.toggle, &QPushButton::clicked, this, [this] { _set_fl_collapsed(!_collapsed); });
    connect(btn_folder, &QPushButton::clicked, this, [this] { _on_select_folder(); });
    connect(btn_filelist, &QPushButton::clicked, this, [this] { _on_filelist(); });
    connect(btn_fl_refresh, &QPushButton::clicked, this, [this] { _on_fl_refresh(); });
    // Enter in a text input of the panel starts the build as the button
    // does (the inputs are checked and the same question follows).
    for (QLineEdit* input : {le_inc, le_exc, le_size_filter, le_path_filter, le_import_size_limit})
        connect(input, &QLineEdit::returnPressed, this, [this] { _on_filelist(); });
    connect(btn_fl_csv, &QPushButton::clicked, this, [this] { _on_fl_csv(); });
    connect(btn_fl_del, &QPushButton::clicked, this, [this] { _on_fl_del(); });
    // Keys for the folders, the build and the export; the delete has none.
    bind_button_key(_window, QKeySequence(Qt::CTRL | Qt::Key_O), btn_folder);
    bind_button_key(_window, QKeySequence(Qt::CTRL | Qt::Key_B), btn_filelist);
    bind_button_key(_window, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B), btn_fl_csv,
                    tr("FileListをCSV出力"));

    // ---- the FileList table ----
    auto* table = named(new RoutedTableView, "table_fl", sf);
    // The model created here is reached again later only by casting table_fl->model() back to
    // RowsModel.
    table_fl = table;
    setup_rows_view(table_fl, new RowsModel(RowTable::FileList, table_fl));
    // Column 1 takes the width left over; it is also the column that ElideLeftDelegate paints, so
    // a long path keeps its end visible.
    table_fl->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    size_columns(table_fl, column_sizes(RowTable::FileList));
    // Row reads that fail inside the model are only reported on the status bar through
    // status_message.
    connect(qobject_cast<RowsModel*>(table_fl->model()), &RowsModel::read_failed, this,
            [this](const QString& e) {
                Q_EMIT status_message(tr("FileListの読み込みに失敗しました: %1").arg(e));
            });
    table_fl->setItemDelegateForColumn(1, new ElideLeftDelegate(table_fl));

    // ---- enable rules: applied now and on every trigger ----
    auto ext_rule = [this] {
        // Each extension field is editable only while its own mode is picked; with rb_none both
        // are disabled.
        le_inc->setEnabled(rb_inc->isChecked());
        le_exc->setEnabled(rb_exc->isChecked());
    };
    connect(_ext_grp, &QButtonGroup::buttonClicked, this, ext_rule);
    // Run once now, so the initial rb_none check leaves both fields disabled before any click.
    ext_rule();
    // follow keeps the given widgets enabled exactly while the box is ticked, once now and again
    // on every stateChanged. The widgets are copied into deps because the initializer_list's array
    // does not outlive this call, while the lambda does.
    auto follow = [this](QCheckBox* box, std::initializer_list<QWidget*> dependents) {
        std::vector<QWidget*> deps(dependents);
        auto apply = [box, deps] {
            for (QWidget* w : deps)
                w->setEnabled(box->isChecked());
        };
        connect(box, &QCheckBox::stateChanged, this, apply);
        apply();
    };
    follow(chk_date, {de_date, cb_dir});
    follow(chk_size_filter, {le_size_filter});
    follow(chk_path_filter, {le_path_filter, chk_path_regex});
    follow(chk_import_size_limit, {le_import_size_limit});

    // ---- every input change is a change of the window state ----
    auto changed_now = [this] { Q_EMIT changed(); };
    // textChanged, stateChanged, dateChanged and currentIndexChanged also fire on changes made by
    // the program, so apply_state emits changed too. Only the button group's click stays silent
    // then.
    connect(_ext_grp, &QButtonGroup::buttonClicked, this, changed_now);
    for (QLineEdit* e : {le_inc, le_exc, le_import_size_limit, le_size_filter, le_path_filter})
        connect(e, &QLineEdit::textChanged, this, changed_now);
    for (QCheckBox* c : {chk_textonly, chk_import, chk_import_size_limit, chk_import_office,
                         chk_date, chk_size_filter, chk_path_filter, chk_path_regex,
                         chk_special_dirs, chk_hidden_files})
        connect(c, &QCheckBox::stateChanged, this, changed_now);
    connect(de_date, &QDateEdit::dateChanged, this, changed_now);
    connect(cb_dir, &QComboBox::currentIndexChanged, this, changed_now);
}

QTableView* FileListPanel::table() const
{
    return table_fl;
}

// Only swaps the pointer. The refill and the CSV export copy _db before using it, and the delete
// captures the path when it starts.
void FileListPanel::set_db(std::shared_ptr<Database> db)
{
    _db = std::move(db);
}

// Gives the table's filter operations to the caller as closures over this panel. apply reads the
// rows again with the filter and returns _filter.active() afterwards, which a failed read leaves
// as it was before.
RowFilter FileListPanel::row_filter()
{
    RowFilter f;
    f.active = [this] { return _filter.active(); };
    // The refill sets the filter when it has read the rows, not before.
    f.apply = [this](int col, const QString& value) {
        _refresh_fl_table(col, value);
        return _filter.active();
    };
    // A refill with no column or value lifts any filter as well.
    f.clear = [this] { _refresh_fl_table(); };
    return f;
}

void FileListPanel::_set_fl_collapsed(bool collapsed)
{
    _collapsed = collapsed;
    set_panel_collapsed(_panel, collapsed);
    Q_EMIT changed();
}

// ---- window state ----------------------------------------------------------------

void FileListPanel::collect_state(WindowState& p) const
{
    // Copies every option as shown, with typed texts unparsed; the date is stored as yyyy-MM-dd
    // and the direction as the combo's item data, the untranslated text.
    p.folder = _folders;
    p.include_checked = rb_inc->isChecked();
    p.include_exts = le_inc->text();
    p.exclude_checked = rb_exc->isChecked();
    p.exclude_exts = le_exc->text();
    p.text_only = chk_textonly->isChecked();
    p.import_text = chk_import->isChecked();
    p.import_size_limit_checked = chk_import_size_limit->isChecked();
    p.import_size_limit_kb = le_import_size_limit->text();
    p.import_office_text = chk_import_office->isChecked();
    p.fl_collapsed = _collapsed;
    p.date_filter = chk_date->isChecked();
    p.date_value = de_date->date().toString(QStringLiteral("yyyy-MM-dd"));
    p.date_direction = cb_dir->currentData().toString();
    p.exclude_special_dirs = chk_special_dirs->isChecked();
    // No widget edits this list: it passes through from the last apply_state, or from the default.
    p.special_dirs = _special_dirs;
    p.exclude_hidden_files = chk_hidden_files->isChecked();
    p.path_filter_checked = chk_path_filter->isChecked();
    p.path_filter_value = le_path_filter->text();
    p.path_filter_regex = chk_path_regex->isChecked();
    p.size_filter_checked = chk_size_filter->isChecked();
    p.size_filter_kb = le_size_filter->text();
}

void FileListPanel::apply_state(const WindowState& p)
{
    // 1. folders
    _folders = p.folder;
    _update_folder_display();

    // 2. extension mode; a program-made selection emits no click, so the
    // enabled states are set here.
    const bool inc = p.include_checked;
    // When both flags are stored, include wins; when neither is, rb_none is picked.
    const bool exc = p.exclude_checked;
    if (inc)
        rb_inc->setChecked(true);
    else if (exc)
        rb_exc->setChecked(true);
    else
        rb_none->setChecked(true);
    le_inc->setText(p.include_exts);
    le_exc->setText(p.exclude_exts);
    le_inc->setEnabled(inc);
    le_exc->setEnabled(exc);

    // 3. file kinds and import
    chk_textonly->setChecked(p.text_only);
    chk_import->setChecked(p.import_text);
    chk_import_size_limit->setChecked(p.import_size_limit_checked);
    le_import_size_limit->setText(p.import_size_limit_kb);
    // The enabled state is set from the box directly, because stateChanged does not fire when the
    // box already had the stored value.
    le_import_size_limit->setEnabled(chk_import_size_limit->isChecked());
    chk_import_office->setChecked(p.import_office_text);

    // 4. date filter
    chk_date->setChecked(p.date_filter);
    const QString date_text = p.date_value;
    // An empty stored date means today; a text that does not parse leaves the date edit as it was.
    if (date_text.isEmpty()) {
        de_date->setDate(QDate::currentDate());
    } else {
        const QDate d = QDate::fromString(date_text, QStringLiteral("yyyy-MM-dd"));
        if (d.isValid())
            de_date->setDate(d);
    }
    // Looked up by item data, the untranslated text, so a saved value still matches in another
    // language; an unknown value keeps the current choice.
    const int dir_index = cb_dir->findData(p.date_direction);
    if (dir_index >= 0)
        cb_dir->setCurrentIndex(dir_index);
    de_date->setEnabled(chk_date->isChecked());
    cb_dir->setEnabled(chk_date->isChecked());

    // 6. special folders and hidden files
    chk_special_dirs->setChecked(p.exclude_special_dirs);
    _special_dirs = p.special_dirs;
    chk_hidden_files->setChecked(p.exclude_hidden_files);

    // 7. path filter
    chk_path_filter->setChecked(p.path_filter_checked);
    le_path_filter->setText(p.path_filter_value);
    chk_path_regex->setChecked(p.path_filter_regex);
    le_path_filter->setEnabled(chk_path_filter->isChecked());
    chk_path_regex->setEnabled(chk_path_filter->isChecked());

    // 8. size filter
    chk_size_filter->setChecked(p.size_filter_checked);
    le_size_filter->setText(p.size_filter_kb);
    le_size_filter->setEnabled(chk_size_filter->isChecked());

    // Show the beginning of texts longer than their fields.
    for (QLineEdit* e : {le_inc, le_exc, le_import_size_limit, le_path_filter, le_size_filter})
        e->setCursorPosition(0);
}

// ---- folders -----------------------------------------------------------------------

void FileListPanel::set_folders(const QStringList& folders)
{
    // Takes the list as given, without the normalising and duplicate check that the chooser
    // applies.
    _folders = folders;
    _update_folder_display();
    Q_EMIT changed();
}

void FileListPanel::_on_select_folder()
{
    // The chooser opens at the last folder of the current list, then at each folder just picked.
    QString start = _folders.isEmpty() ? QString() : _folders.last();
    QStringList chosen;
    // Repeats until the user cancels the chooser or answers anything but Yes. A cancel in the
    // first round leaves the folders untouched; a later one keeps those chosen so far. The result
    // replaces the old list rather than adding to it.
    for (;;) {
        const QString dir = prompter()->get_existing_directory(_window, tr("フォルダ選択"), start);
        if (dir.isEmpty()) {
            if (chosen.isEmpty())
                return;
            break;
        }
        // Normalised before the duplicate check, so the same folder reached by two spellings is
        // kept once.
        const QString folder = normalize_path(dir);
        if (!chosen.contains(folder))
            chosen << folder;
        start = folder;
        const auto answer =
            prompter()->question(_window, tr("確認"), tr("さらに追加でフォルダを指定しますか？"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            break;
    }
    set_folders(chosen);
}

// With three folders the field shows the first path followed by "...and other 2 folder(s)"; the
// tooltip lists all of them, one per line.
void FileListPanel::_update_folder_display()
{
    if (_folders.isEmpty())
        le_folder->clear();
    else if (_folders.size() == 1)
        le_folder->setText(_folders.first());
    else
        le_folder->setText(_folders.first() +
                           QStringLiteral(" ...and other %1 folder(s)").arg(_folders.size() - 1));
    // Keeps the start of a long path in view instead of its end.
    le_folder->setCursorPosition(0);
    le_folder->setToolTip(_folders.join(QLatin1Char('\n')));
}

std::set<QString> FileListPanel::_parse_exts(const QString& text)
{
    return parse_exts(text);
}

std::set<QString> FileListPanel::_parse_dir_names(const QString& text)
{
    return parse_dir_names(text);
}

// Turns the engine's input check into a warning text. MissingFolders lists each folder not found
// on its own line, and the range texts show MAX_INPUT_KB with no decimals.
QString FileListPanel::_filelist_problem_text(const FileListInputError& error)
{
    switch (error.problem) {
    case FileListInputProblem::NoFolder:
        return tr("有効なフォルダを指定してください");
    case FileListInputProblem::MissingFolders:
        return tr("以下のフォルダが見つかりません:") + QLatin1Char('\n') +
               error.missing.join(QLatin1Char('\n'));
    case FileListInputProblem::SizeNotNumber:
        return tr("サイズ指定には数値を入力してください");
    case FileListInputProblem::ImportLimitNotNumber:
        return tr("インポート上限には数値を入力してください");
    case FileListInputProblem::SizeOutOfRange:
        return tr("サイズ指定には 0 より大きく %1 以下の数値を入力してください").arg(MAX_INPUT_KB, 0, 'f', 0);
    case FileListInputProblem::ImportLimitOutOfRange:
        return tr("インポート上限には 0 より大きく %1 以下の数値を入力してください").arg(MAX_INPUT_KB, 0, 'f', 0);
    case FileListInputProblem::BadPathPattern:
        return tr("パスフィルタの正規表現を解釈できません: %1").arg(error.detail);
    }
    return QString();
}

void FileListPanel::_on_filelist()
{
    _start_build(false);
}

void FileListPanel::_on_fl_refresh()
{
    _start_build(true);
}

std::optional<FileListParams> FileListPanel::_stored_source() const
{
    // Reads the source of the stored FileList through the shared connection; any exception counts
    // the same as no record.
    try {
        return stored_filelist_source(_db->conn());
    } catch (const std::exception&) {
        return std::nullopt;  // unreadable: a refresh finds the same and reads every file
    }
}

// The refresh confirmation says how much will be read. With no stored source, or one that
// same_filelist_source finds different from p, every file is read again; otherwise unchanged files
// keep their previous content.
QString FileListPanel::_refresh_question(const FileListParams& p) const
{
    const std::optional<FileListParams> stored = _stored_source();
    QString how = tr("変更のないファイルは読み込まず、前回の内容を使います。");
    if (!stored)
        how = tr("前回の作成時の情報がないため、すべてのファイルを読み込みます。");
    else if (!same_filelist_source(*stored, p))
        how = tr("フォルダまたは条件が前回と異なるため、すべてのファイルを読み込みます。");
    return tr("FileListを更新します。") + QLatin1Char('\n') + how + QLatin1Char('\n')
           + tr("現在のGrep結果は削除されます。") + QLatin1Char('\n') + tr("よろしいですか？");
}

// Collects the current state, lays the stored source over it with apply_filelist_source and
// applies the result, so whatever that call leaves alone keeps its shown value. Returns false and
// changes nothing when there is no readable source.
bool FileListPanel::fill_from_stored_source()
{
    const std::optional<FileListParams> stored = _stored_source();
    if (!stored)
        return false;  // none, or unreadable: the panel stays as it is
    WindowState state;
    collect_state(state);
    apply_filelist_source(*stored, state);
    apply_state(state);
    // apply_state sets _folders without emitting anything, so this signal also covers a folder
    // change.
    Q_EMIT changed();
    return true;
}

void FileListPanel::_start_build(bool refresh)
{
    // A refresh with no folder given (the list built by the command line, or
    // the field emptied) refreshes what is stored, and shows it first.
    if (refresh && _folders.isEmpty())
        fill_from_stored_source();

    // 1-2. Folders.
    WindowState state;
    // The checks read the same WindowState that collect_state would save, so the build follows
    // exactly what the panel shows.
    collect_state(state);
    const auto given = filelist_folders(state);
    // Either folders or a FileListInputError comes back; an error shows its warning and nothing
    // more happens, so nothing is deleted.
    if (const auto* error = std::get_if<FileListInputError>(&given)) {
        prompter()->warning(_window, tr("警告"), _filelist_problem_text(*error));
        return;
    }

    // 4-5. The worker's parameters; the numbers typed are read only when
    // their boxes are ticked. Checked before the question that warns of
    // the deletion, so that a slip is told before anything is asked.
    auto derived = filelist_params(state);
    if (const auto* error = std::get_if<FileListInputError>(&derived)) {
        prompter()->warning(_window, tr("警告"), _filelist_problem_text(*error));
        return;
    }

    // The database path and the refresh flag are added after the checks, since neither is an
    // option of the panel.
    FileListParams p = std::move(std::get<FileListParams>(derived));
    p.db_path = _db->path();
    p.refresh = refresh;

    // 3. Confirmation. A refresh uses the panel's folders and options, what
    // the user sees; it tells when they make it read every file.
    const QString question = refresh ? _refresh_question(p)
                                     : tr("FileListを作成します。") + QLatin1Char('\n') +
                                           tr("現在のFileList・Grep結果は削除されます。") + QLatin1Char('\n') +
                                           tr("よろしいですか？");
    // No is the default, so Enter does not confirm a build that deletes the current lists.
    if (prompter()->question(_window, tr("確認"), question, QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::No) != QMessageBox::Yes)
        return;

    // 6. The process-log record, from the parameters and the texts as typed.
    FileListLogInputs log_inputs;
    // With rb_none neither branch runs, and ext_mode keeps the default of FileListLogInputs.
    if (rb_inc->isChecked())
        log_inputs.ext_mode = ExtensionMode::Include;
    else if (rb_exc->isChecked())
        log_inputs.ext_mode = ExtensionMode::Exclude;
    log_inputs.include_text = le_inc->text();
    log_inputs.exclude_text = le_exc->text();
    log_inputs.special_dirs_text = _special_dirs;
    // The log record is made from p before log_notes is added and before p is moved into the
    // worker.
    JobLogRecord log = filelist_log_record(p, log_inputs);
    p.log_notes = filelist_log_notes(log_inputs);

    // The worker is made with new and handed over as a raw pointer, together with its signals
    // object and the title shown while it runs.
    auto* worker = new FileListWorker(std::move(p));
    // 7.
    _start_job(worker, worker->signals.get(), refresh ? tr("FileList更新中") : tr("FileList作成中"),
               std::move(log));
}

// The path is made absolute first, so a relative database path still gives a full folder for the
// save dialog to start in.
QString FileListPanel::_db_folder() const
{
    return QFileInfo(QFileInfo(_db->path()).absoluteFilePath()).absolutePath();
}

void FileListPanel::_on_fl_csv()
{
    // A local copy of the shared pointer keeps this Database alive for the write even if set_db
    // replaces _db while the dialog is open.
    const std::shared_ptr<Database> db = _db;
    const QString status =
        export_csv(_window, _db_folder(), tr("FileList CSV保存"), QStringLiteral("filelist.csv"),
                   QStringLiteral("FileList"),
                   [&db](const QString& path) { write_filelist_csv(db->conn(), path); });
    // An empty status means the user cancelled, and nothing is shown.
    if (!status.isEmpty())
        Q_EMIT status_message(status);
}

void FileListPanel::_on_fl_del()
{
    // Enter must not delete: No is the default.
    if (prompter()->question(_window, tr("確認"), tr("FileListを削除しますか?"),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    // The delete holds input while it runs on BackgroundWork. It opens its own connection from the
    // path captured now, rather than sharing _db's connection with the GUI thread.
    _work.run(
        tr("FileListを削除中..."),
        [path = _db->path()] {
            const auto conn = open_conn(path);
            delete_filelist(*conn);
            // An empty set gives its space back. Done already when this
            // fails: the failure is not the delete's.
            try {
                reclaim_free_space(*conn);
            } catch (const std::exception&) {
            }
            // The value carries nothing; the work only needs a result type so that done can be
            // called.
            return true;
        },
        [this](bool) {
            // Back on the GUI thread, the status label and refresh button follow the now empty
            // store, listeners hear of the deletion, and the table drops its rows.
            _refresh_fl_status();
            Q_EMIT filelist_deleted();
            qobject_cast<RowsModel*>(table_fl->model())->clear();
            Q_EMIT status_message(tr("FileList・GrepResult 削除完了"));
        },
        [this](const QString& e) {
            // On failure the table and the status label keep what they showed.
            Q_EMIT status_message(tr("FileList・GrepResult 削除に失敗しました: %1").arg(e));
        });
}

void FileListPanel::_refresh_fl_table(std::optional<int> filter_col, std::optional<QString> filter_val)
{
    // Read the keys first, so that a database error leaves the table as it was.
    std::vector<int64_t> keys;
    const std::shared_ptr<Database> db = _db;
    try {
        // A filter needs both a column and a value; with either missing, the whole list is read.
        const bool filtering = filter_col && filter_val;
        keys = read_filelist_keys(db->conn(), filtering ? filter_col : std::nullopt,
                                  filtering ? *filter_val : QString());
    } catch (const std::exception& e) {
        Q_EMIT status_message(tr("FileListの読み込みに失敗しました: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    // The filter is what the table shows: a refill of the whole list lifts it.
    const bool filtering = filter_col && filter_val;
    _filter = filtering ? TableFilter{filter_col, filter_val} : TableFilter{};
    // The model gets the shared Database together with the keys, and its rows are replaced only
    // after the read has succeeded.
    qobject_cast<RowsModel*>(table_fl->model())->set_rows(db, std::move(keys));
}

// Shows the stored creation time and row count, or [未作成] when there are no rows or the count
// cannot be read. The refresh button is enabled only while rows exist, and the collapsed header
// gets the same text.
void FileListPanel::_refresh_fl_status()
{
    QString text = tr("[未作成]");
    bool listed = false;
    try {
        const StoredCount stored = filelist_count(_db->conn());
        listed = stored.rows > 0;
        if (listed)
            text = tr("[ %1  %2件 ]").arg(format_ts(stored.last_created)).arg(stored.rows);
    } catch (const std::exception&) {
        text = tr("[未作成]");
    }
    btn_fl_refresh->setEnabled(listed);
    lbl_fl_status->setText(text);
    _panel.status_copy->setText(text);
}


}  // namespace trawlex::gui
