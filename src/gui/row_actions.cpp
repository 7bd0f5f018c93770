/*
 * Turns what the user does on a table row into file actions: the row menu, double click, Enter,
 * Home/End and mouse release. _route_table_events records each table in _tables with its kind and
 * its owner's filter callbacks, and connects the view's signals and, for a TableEventSink, its key
 * and release hooks to the handlers here. Each handler reads cells of the row (path, extension,
 * encoding, line) to pick an open kind and a jump target. It then opens the file with an editor or
 * the OS opener, reveals it, copies it, or filters the table. A filter set from the menu is
 * recorded per table until it is lifted, and the current row is found again by its key after the
 * model resets.
 */
#include "gui/row_actions.h"

#include <algorithm>
#include <memory>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTableView>
#include <QUrl>

#include "gui/open_rules.h"
#include "gui/prompt.h"
#include "gui/routed_table.h"
#include "gui/table_models.h"

namespace trawlex::gui {

namespace {

// Columns read here, by table kind (FL_COL_HEADERS, GR_COL_HEADERS).
constexpr int FL_EXT_COL = 3;
constexpr int FL_ENCODE_COL = 4;
// A grep result has its extension and encoding one column later than the file list, and only grep
// results have a line column; these indices must follow the models' column order.
constexpr int GR_EXT_COL = 4;
constexpr int GR_ENCODE_COL = 5;
constexpr int GR_LINE_COL = 6;

// A path that the opener tools cannot take for an option or a URL: relative
// paths are made absolute (a name such as "-x" or "mailto:x" stays a file).
QString opener_path(const QString& fpath)
{
    return QDir::isAbsolutePath(fpath) ? fpath : QDir::current().absoluteFilePath(fpath);
}

}  // namespace

// The window is the QObject parent, so this object goes with the window; the font is copied, while
// the settings are only referenced.
RowActions::RowActions(QWidget* window, const AppSettings& settings, const QFont& font)
    : QObject(window), _window(window), _settings(settings), _font(font)
{
}

void RowActions::_route_table_events(QTableView* table, int path_col, RowKind kind, RowFilter filter)
{
    // Routing a table again replaces its entry, so any filter recorded through its menu is
    // forgotten; the applied record always starts empty.
    _tables[table] = Routed{kind, std::move(filter), std::nullopt};
    // The entry is erased when the view is destroyed, so a later table at the same address does
    // not pick up a stale kind or filter.
    connect(table, &QObject::destroyed, this, [this, table] { _tables.erase(table); });
    // Without CustomContextMenu the view would not emit customContextMenuRequested.
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QWidget::customContextMenuRequested, this,
            [this, table, path_col](const QPoint& pos) { _on_context_menu(table, pos, path_col); });
    connect(table, &QAbstractItemView::doubleClicked, this,
            [this, table, path_col](const QModelIndex& index) {
                _on_double_click(table, index, path_col);
            });
    // Moving with the keyboard shows the path as a click does. Only while
    // the table has the focus: rows made current by the program (a refill,
    // a lifted filter) must not cover what the status bar says of a job.
    if (QItemSelectionModel* selection = table->selectionModel())
        connect(selection, &QItemSelectionModel::currentChanged, this,
                [this, table, path_col](const QModelIndex& current) {
                    if (current.isValid() && table->hasFocus())
                        _show_current_path(table, path_col);
                });
    // Only a TableEventSink exposes these hooks; other views keep Qt's own key and release
    // handling, so Enter, Home and End behave as Qt defines for them.
    if (auto* sink = dynamic_cast<TableEventSink*>(table)) {
        // The release hook runs the default handling before showing the path, so the current index
        // is already the clicked row.
        sink->mouse_release_handler = [this, table, path_col](QMouseEvent* e) {
            _table_mouse_release(table, e, path_col);
        };
        sink->key_press_handler = [this, table, path_col](QKeyEvent* e) {
            _on_table_key_press(table, e, path_col);
        };
    }
}

// ---- cells -----------------------------------------------------------------------

const RowActions::Routed* RowActions::_routed(const QTableView* table) const
{
    const auto it = _tables.find(table);
    // The pointer stays valid until the table is routed again or destroyed.
    return it == _tables.end() ? nullptr : &it->second;
}

bool RowActions::_is_filelist(const QTableView* table) const
{
    const Routed* routed = _routed(table);
    // A table never routed counts as a grep result, so its cells are read with the GR_ indices.
    return routed && routed->kind == RowKind::FileList;
}

std::optional<QString> RowActions::_cell_text(QTableView* table, int row, int col) const
{
    // rowAt and columnAt give -1 outside any cell; such positions yield null instead of reaching
    // the model.
    if (!table || !table->model() || row < 0 || col < 0)
        return std::nullopt;
    const QModelIndex index = table->model()->index(row, col);
    if (!index.isValid())
        return std::nullopt;
    const QVariant v = index.data(Qt::DisplayRole);
    if (!v.isValid())
        return std::nullopt;  // a QTableWidget cell without an item
    return v.toString();
}

QString RowActions::_open_kind_for_row(QTableView* table, int row) const
{
    const bool fl = _is_filelist(table);
    // Missing cells become empty strings, leaving open_kind to decide what an empty extension or
    // encoding means.
    return open_kind(_cell_text(table, row, fl ? FL_EXT_COL : GR_EXT_COL).value_or(QString()),
                     _cell_text(table, row, fl ? FL_ENCODE_COL : GR_ENCODE_COL)
                         .value_or(QString()));
}

std::optional<QString> RowActions::_line_no_for_jump(QTableView* table, int row) const
{
    // File list rows carry no line column, so they never jump to a line.
    if (_is_filelist(table))
        return std::nullopt;
    const std::optional<QString> line = _cell_text(table, row, GR_LINE_COL);
    if (!line)
        return std::nullopt;
    // A missing encoding cell is read as empty here, whereas the offset below needs both cells to
    // exist.
    return jump_line(_cell_text(table, row, GR_ENCODE_COL).value_or(QString()), *line);
}

std::optional<QString> RowActions::_offset_for_jump(QTableView* table, int row) const
{
    if (_is_filelist(table))
        return std::nullopt;
    const std::optional<QString> line = _cell_text(table, row, GR_LINE_COL);
    const std::optional<QString> encode = _cell_text(table, row, GR_ENCODE_COL);
    // Either cell missing gives no offset, so the binary editor opens without one.
    if (!line || !encode)
        return std::nullopt;
    return jump_offset(*encode, *line);
}

// ---- settings read at every action ------------------------------------------

std::vector<EditorEntry> RowActions::_enabled_editors() const
{
    // The flag picks the list: false for the text editors, true for the binary ones; nothing is
    // cached, so each call sees the settings as they are now.
    return _settings.enabled_editors(false);
}

std::vector<EditorEntry> RowActions::_enabled_binary_editors() const
{
    return _settings.enabled_editors(true);
}

std::optional<EditorEntry> RowActions::_default_editor() const
{
    return _settings.default_editor(false);
}

std::optional<EditorEntry> RowActions::_default_binary_editor() const
{
    return _settings.default_editor(true);
}

bool RowActions::_is_open_blocked(const QString& fpath) const
{
    // Either test alone blocks the OS opener.
    return extension_blocked(fpath, _settings.block_extensions) ||
           launches_program(fpath);
}

// ---- opening ---------------------------------------------------------------------

bool RowActions::_warn_if_missing(const QString& fpath)
{
    // Checked at action time because a result row can outlive the file it names.
    if (QFileInfo::exists(fpath))
        return false;
    prompter()->warning(_window, tr("ファイルが見つかりません"),
                        tr("以下のファイルは既に存在しません:\n%1").arg(fpath));
    return true;
}

void RowActions::_open_with_editor(const QString& fpath, const EditorEntry& editor,
                                   const std::optional<QString>& line_no,
                                   const std::optional<QString>& offset_no)
{
    // A missing name or path reads as empty; an empty path ends here with a warning, before any
    // command is built.
    const QString name = editor.name.value_or(QString());
    const QString program = editor.path.value_or(QString());
    if (program.isEmpty()) {
        prompter()->warning(_window, tr("エラー"), name + tr(" のパスが設定されていません"));
        return;
    }
    QString error;
    try {
        // Only one of line_no and offset_no is set by the callers, depending on whether the row
        // opens as text or binary.
        const EditorCommand cmd =
            editor_command(program, editor.option.value_or(QString()), fpath, line_no, offset_no);
        // On success nothing is shown; on failure start_detached fills error, which falls through
        // to the warning below.
        if (launcher()->start_detached(cmd.program, cmd.args, QString(), &error))
            return;
    } catch (const OptionSplitError& e) {
        // editor_command throws OptionSplitError for an option string it cannot split; its text is
        // translated in the OptionSplit context and shown the same way as a failed start.
        error = QCoreApplication::translate("OptionSplit", e.what());
    }
    _warn_start_failed(name + tr(" の起動に失敗しました:") + QLatin1Char('\n') + error, program,
                       fpath);
}

void RowActions::_warn_start_failed(const QString& message, const QString& program,
                                    const QString& fpath)
{
    // The system's reason alone ("No such file or directory") does not say
    // whether the program or the file is missing: both are named.
    prompter()->warning(_window, tr("エラー"),
                        message + QStringLiteral("\n\n") + tr("プログラム: %1").arg(program) +
                            QLatin1Char('\n') + tr("ファイル: %1").arg(fpath));
}

void RowActions::_open_with_os_default(const QString& fpath)
{
    // Callers hide or skip this for blocked files; checked again here because a
    // program in a searched tree must never be started by a mere "open".
    if (launches_program(fpath))
        return;
    QString error;
    bool ok = false;
#if defined(Q_OS_WIN)
    // On Windows the normalized path goes to the URL handler, which gives no reason on failure, so
    // only a generic warning names the file.
    ok = launcher()->open_url(QUrl::fromLocalFile(normalize_path(fpath, PathPlatform::Windows)));
    if (!ok)
        prompter()->warning(_window, tr("エラー"), tr("ファイルを開けませんでした:\n%1").arg(fpath));
#else
#if defined(Q_OS_MACOS)
    const QString program = QStringLiteral("open");
#else
    const QString program = QStringLiteral("xdg-open");
#endif
    // Elsewhere the desktop's opener runs as a detached process with the absolute path as its only
    // argument.
    ok = launcher()->start_detached(program, {opener_path(fpath)}, QString(), &error);
    if (!ok)
        _warn_start_failed(error, program, fpath);
#endif
}

void RowActions::_open_file_location(const QString& fpath)
{
    // Revealing needs the file itself, so a vanished file stops with the missing-file warning.
    if (_warn_if_missing(fpath))
        return;
    QString error;
    bool ok = false;
#if defined(Q_OS_WIN)
    const QString program = QStringLiteral("explorer");
    // "/select," and the path are separate arguments; explorer opens the folder with the file
    // selected.
    ok = launcher()->start_detached(
        program, {QStringLiteral("/select,"), normalize_path(fpath, PathPlatform::Windows)},
        QString(), &error);
#elif defined(Q_OS_MACOS)
    const QString program = QStringLiteral("open");
    // -R makes open reveal the file in its folder instead of opening it.
    ok = launcher()->start_detached(program, {QStringLiteral("-R"), opener_path(fpath)}, QString(),
                                    &error);
#else
    const QString program = QStringLiteral("xdg-open");
    // xdg-open cannot select a file, so the containing folder is opened instead.
    ok = launcher()->start_detached(program, {QFileInfo(opener_path(fpath)).absolutePath()},
                                    QString(), &error);
#endif
    if (!ok)
        _warn_start_failed(error, program, fpath);
}

void RowActions::_copy_file_to_clipboard(const QString& fpath)
{
    if (_warn_if_missing(fpath))
        return;
    // setMimeData takes ownership of the QMimeData, so it is allocated here and never deleted
    // here.
    auto* data = new QMimeData;
    const QUrl url = QUrl::fromLocalFile(fpath);
    data->setUrls({url});
#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
    // GNOME-style file managers paste only this form as a copy of the file.
    data->setData(QStringLiteral("x-special/gnome-copied-files"),
                  QByteArray("copy\n") + url.toEncoded());
#endif
    QApplication::clipboard()->setMimeData(data);
    Q_EMIT status_message(tr("ファイルをコピーしました: ") + fpath);
}

void RowActions::_open_file_default_action(QTableView* table, int row, const QString& fpath)
{
    if (_warn_if_missing(fpath))
        return;
    // Only "binary" and "text" have default editors; any other kind, such as office, skips
    // straight to the OS opener.
    const QString kind = _open_kind_for_row(table, row);
    std::optional<EditorEntry> editor;
    if (kind == QLatin1String("binary"))
        editor = _default_binary_editor();
    else if (kind == QLatin1String("text"))
        editor = _default_editor();
    if (editor) {
        // A text editor gets the row's line number, a binary editor its byte offset.
        if (kind == QLatin1String("text"))
            _open_with_editor(fpath, *editor, _line_no_for_jump(table, row), std::nullopt);
        else
            _open_with_editor(fpath, *editor, std::nullopt, _offset_for_jump(table, row));
        return;
    }
    // Without a default editor the OS opener is used only when the setting shows it and the file
    // is not blocked; otherwise nothing happens and nothing is shown.
    if (_settings.show_os_default && !_is_open_blocked(fpath))
        _open_with_os_default(fpath);
}

void RowActions::_run_row_action(const QString& action_key, QTableView* table, int row,
                                 const QString& fpath)
{
    // Any other key, such as "none", does nothing.
    if (action_key == QLatin1String("open_location"))
        _open_file_location(fpath);
    else if (action_key == QLatin1String("open_default_editor"))
        _open_file_default_action(table, row, fpath);
    else if (action_key == QLatin1String("copy_file"))
        _copy_file_to_clipboard(fpath);
}

// ---- filters -----------------------------------------------------------------------

std::optional<FilterView> RowActions::filter_view(const QTableView* table) const
{
    const Routed* routed = _routed(table);
    // The owner may have lifted the filter by itself (a refill after a job).
    if (!routed || !routed->applied || !routed->filter.active || !routed->filter.active() ||
        !table->model())
        return std::nullopt;
    const AppliedFilter& a = *routed->applied;
    // shown is read live from the model, total is the count recorded when the filter was set; for
    // example 12 shown of 340.
    return FilterView{a.header, a.value, table->model()->rowCount(), a.total};
}

void RowActions::clear_filter(QTableView* table)
{
    const auto it = _tables.find(table);
    if (it == _tables.end())
        return;
    // The record is dropped first, so filter_view reports no filter even when the owner gives no
    // clear callback.
    it->second.applied.reset();
    // The callback is copied, so the call below does not rely on the map entry staying unchanged
    // while the owner refills the table.
    const RowFilter filter = it->second.filter;
    if (!filter.clear)
        return;
    const QModelIndex current = table->currentIndex();
    // The current row is remembered before clear, because the refill it causes replaces the rows
    // that hold the current index.
    if (current.isValid())
        _keep_row_across_refill(table, current.row(), current.column());
    filter.clear();
    Q_EMIT filter_changed(table);
}

void RowActions::_keep_row_across_refill(QTableView* table, int row, int column)
{
    // The row is found again by its key once the table's rows are back,
    // which may be later than the filter's call returns.
    auto* model = qobject_cast<RowsModel*>(table->model());
    // Only a RowsModel carries row keys; for any other model, or a row past its keys, the row is
    // not kept.
    if (!model || row < 0 || size_t(row) >= model->keys().size())
        return;
    const int64_t key = model->keys()[size_t(row)];
    // The lambda captures the shared pointer that holds its own connection, so it can disconnect
    // itself on its first run; later resets leave the current row alone.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(model, &QAbstractItemModel::modelReset, table, [table, model, key, column, once] {
        QObject::disconnect(*once);
        const std::vector<int64_t>& keys = model->keys();
        const auto found = std::find(keys.begin(), keys.end(), key);
        // A row filtered out by the refill is not found; the connection is already gone, so
        // nothing waits for it any longer.
        if (found == keys.end())
            return;
        const QModelIndex index = model->index(int(found - keys.begin()), column);
        table->setCurrentIndex(index);
        table->scrollTo(index, QAbstractItemView::PositionAtCenter);
    });
}

// ---- events ------------------------------------------------------------------------

void RowActions::_on_context_menu(QTableView* table, const QPoint& pos, int path_col)
{
    // A right click below the last row gives -1 and no menu.
    const int row = table->rowAt(pos.y());
    if (row < 0)
        return;
    // col is -1 past the last column; value is then empty and the filter entry does nothing.
    const int col = table->columnAt(pos.x());
    const QString fpath = _cell_text(table, row, path_col).value_or(QString());
    const QString value = _cell_text(table, row, col).value_or(QString());
    const QString kind = _open_kind_for_row(table, row);
    // Only a text row gets a line number and only a binary row an offset, matching the editor list
    // chosen below.
    const std::optional<QString> line_no =
        kind == QLatin1String("text") ? _line_no_for_jump(table, row) : std::nullopt;
    const std::optional<QString> offset_no =
        kind == QLatin1String("binary") ? _offset_for_jump(table, row) : std::nullopt;
    const bool blocked = _is_open_blocked(fpath);

    const Routed* routed = _routed(table);
    const RowFilter* filter = routed ? &routed->filter : nullptr;
    // A filter counts as set only when the owner's active callback exists and returns true.
    const bool filtered = filter && filter->active && filter->active();

    QMenu menu(_window);
    menu.setFont(_font);
    QAction* act_copy_path = menu.addAction(tr("ファイルパスをコピー"));
    QAction* act_copy_file = menu.addAction(tr("ファイルをコピー"));
    QAction* act_location = menu.addAction(tr("ファイルの場所を開く"));

    const bool show_os = _settings.show_os_default && !blocked;
    std::vector<EditorEntry> editors;
    if (kind == QLatin1String("text"))
        editors = _enabled_editors();
    else if (kind == QLatin1String("binary"))
        editors = _enabled_binary_editors();
    // The separator appears only when the open group below has at least one entry.
    if (show_os || !editors.empty())
        menu.addSeparator();
    // Entries not added stay null; chosen is non-null after the check below, so a null entry never
    // matches.
    QAction* act_os = show_os ? menu.addAction(tr("OS既定のアプリで開く")) : nullptr;
    // The EditorEntry pointers point into editors, which lives until this function returns, after
    // the menu has closed.
    std::vector<std::pair<QAction*, const EditorEntry*>> editor_actions;
    for (const EditorEntry& editor : editors)
        editor_actions.emplace_back(
            menu.addAction(tr("%1で開く").arg(editor.name.value_or(QString()))), &editor);
    menu.addSeparator();
    // The menu offers either setting a filter or lifting it, never both.
    QAction* act_filter = filtered ? nullptr : menu.addAction(tr("この値でフィルタ"));
    QAction* act_unfilter = filtered ? menu.addAction(tr("フィルタ解除")) : nullptr;

    // Blocks until the menu closes; null when it is dismissed without a choice.
    QAction* chosen = prompter()->exec_menu(&menu, table->viewport()->mapToGlobal(pos));
    if (!chosen)
        return;

    if (chosen == act_copy_path) {
        // The path text is copied even when the file no longer exists.
        QApplication::clipboard()->setText(fpath);
    } else if (chosen == act_copy_file) {
        _copy_file_to_clipboard(fpath);
    } else if (chosen == act_location) {
        _open_file_location(fpath);
    } else if (chosen == act_os) {
        if (!_warn_if_missing(fpath))
            _open_with_os_default(fpath);
    } else if (chosen == act_filter) {
        // With no column under the click or no apply callback, the choice is dropped.
        if (col < 0 || !filter || !filter->apply)
            return;
        const QString header =
            table->model()->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString();
        // Counted before apply; the entry is offered only while no filter is set, so this is the
        // whole table.
        const qsizetype total = table->model()->rowCount();
        // The clicked row holds the value: it stays the current one.
        _keep_row_across_refill(table, row, col);
        // When apply refuses, nothing is recorded and no signal is sent, though the row-keeping
        // handler still waits for the next reset.
        if (!filter->apply(col, value))
            return;
        // operator[] finds the existing entry, because filter is non-null only for a routed table.
        _tables[table].applied = AppliedFilter{header, value, total};
        Q_EMIT filter_changed(table);
        Q_EMIT status_message(tr("フィルタ中: [%1] = %2").arg(header, value));
    } else if (chosen == act_unfilter) {
        clear_filter(table);
        Q_EMIT status_message(tr("フィルタ解除"));
    } else {
        // The chosen action is matched against each editor entry; at most one matches.
        for (const auto& [action, editor] : editor_actions) {
            if (chosen != action)
                continue;
            if (!_warn_if_missing(fpath))
                _open_with_editor(fpath, *editor, line_no, offset_no);
            break;
        }
    }
}

void RowActions::_on_double_click(QTableView* table, const QModelIndex& index, int path_col)
{
    if (!index.isValid())
        return;
    const int row = index.row();
    const std::optional<QString> fpath = _cell_text(table, row, path_col);
    // A row without a path cell runs nothing.
    if (fpath)
        _run_row_action(_settings.dblclick_action, table, row, *fpath);
}

void RowActions::_table_mouse_release(QTableView* table, QMouseEvent* event, int path_col)
{
    // Qt's own release handling runs first so that selection and current index follow the click.
    if (auto* sink = dynamic_cast<TableEventSink*>(table))
        sink->default_mouse_release(event);
    _show_current_path(table, path_col);
}

void RowActions::show_current_path(QTableView* table)
{
    // The path column is 1 in the file list and 2 in a grep result or an unrouted table.
    _show_current_path(table, _is_filelist(table) ? 1 : 2);
}

void RowActions::_show_current_path(QTableView* table, int path_col)
{
    // The full path of the current row, which the path column may show elided.
    const QModelIndex current = table->currentIndex();
    if (!current.isValid())
        return;
    if (const std::optional<QString> fpath = _cell_text(table, current.row(), path_col))
        Q_EMIT status_message(*fpath);
}

void RowActions::_on_table_key_press(QTableView* table, QKeyEvent* event, int path_col)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter belongs to the row action, with any modifiers; the table's own
        // handling never sees it, also when nothing runs.
        event->accept();
        // Enter without a current row still ends here, already accepted.
        const QModelIndex current = table->currentIndex();
        if (!current.isValid())
            return;
        const int row = current.row();
        if (const std::optional<QString> fpath = _cell_text(table, row, path_col))
            _run_row_action(_settings.enter_action, table, row, *fpath);
        return;
    }
    auto* sink = dynamic_cast<TableEventSink*>(table);
    if (!sink)
        return;
    // Whole rows are selected: Home and End go to the first and last row
    // (the table's own would go to the first and last cell of the row).
    if ((event->key() == Qt::Key_Home || event->key() == Qt::Key_End) &&
        !(event->modifiers() & Qt::ControlModifier) &&
        table->selectionBehavior() == QAbstractItemView::SelectRows) {
        // The copy carries Ctrl as well, which the base view reads as Ctrl+Home or Ctrl+End: End
        // moves to the last row, not the last cell; its acceptance is copied back.
        QKeyEvent to_row(event->type(), event->key(), event->modifiers() | Qt::ControlModifier,
                         event->text(), event->isAutoRepeat(), ushort(event->count()));
        sink->default_key_press(&to_row);
        event->setAccepted(to_row.isAccepted());
        return;
    }
    // Every other key goes to the view's default handling unchanged.
    sink->default_key_press(event);
}

}  // namespace trawlex::gui
