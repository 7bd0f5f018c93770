#pragma once
// What the user does with a row of the FileList table or of a result table:
// row menu, double click, Enter and mouse release, and the opens behind them.
// One object serves every table; the settings are read at every action, so a
// change in the settings dialog applies at once.

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QFont>
#include <QObject>
#include <QString>

#include "engine/store/app_settings.h"

class QKeyEvent;
class QModelIndex;
class QMouseEvent;
class QPoint;
class QTableView;
class QWidget;

namespace trawlex::gui {

// Which columns a table has: the FileList's or a grep result's.
enum class RowKind { FileList, GrepResult };

// What the row menu's filter entries do with a table; the table's owner
// keeps the filter.
struct RowFilter {
    // Whether a filter is set now (the menu offers to lift it).
    std::function<bool()> active;
    // Keeps only the rows whose column holds value; false when the table
    // cannot be filtered.
    std::function<bool(int col, const QString& value)> apply;
    std::function<void()> clear;
};

// What a table's column filter shows now: the column's header, the value,
// the rows shown and the rows of the whole table.
struct FilterView {
    QString header;
    QString value;
    qsizetype shown = 0;
    qsizetype total = 0;
};

class RowActions : public QObject {
    Q_OBJECT
public:
    // Menus and messages open over `window`; menus use `font`. `settings`
    // must outlive this object.
    RowActions(QWidget* window, const AppSettings& settings, const QFont& font);

    // The current row's path in the status bar, as a click shows it: for a
    // move the user asked for from anywhere in the window (F3).
    void show_current_path(QTableView* table);

    // Hands a table's context menu, double click, mouse release and key press
    // to the handlers below, with the table's path column, its kind and its
    // filter. Takes any view; key press and mouse release are routed when it
    // is a RoutedTable. A table never routed is read as a result table.
    void _route_table_events(QTableView* table, int path_col, RowKind kind,
                             RowFilter filter = {});

    // ---- events ----
    void _on_context_menu(QTableView* table, const QPoint& pos, int path_col);
    void _on_double_click(QTableView* table, const QModelIndex& index, int path_col);
    void _table_mouse_release(QTableView* table, QMouseEvent* event, int path_col);
    void _on_table_key_press(QTableView* table, QKeyEvent* event, int path_col);

    // ---- actions ----
    void _run_row_action(const QString& action_key, QTableView* table, int row,
                         const QString& fpath);
    void _open_file_default_action(QTableView* table, int row, const QString& fpath);
    void _open_with_editor(const QString& fpath, const EditorEntry& editor,
                           const std::optional<QString>& line_no,
                           const std::optional<QString>& offset_no);
    void _open_with_os_default(const QString& fpath);
    void _open_file_location(const QString& fpath);
    void _copy_file_to_clipboard(const QString& fpath);

    // ---- filters ----
    // The table's filter as set through its menu; null when none is set.
    std::optional<FilterView> filter_view(const QTableView* table) const;
    // Lifts the table's filter; the row that was current stays current
    // and in view once the whole table is shown again.
    void clear_filter(QTableView* table);

Q_SIGNALS:
    void status_message(const QString& text);
    // A table's filter was set or lifted.
    void filter_changed(QTableView* table);

private:
    struct AppliedFilter {
        QString header;
        QString value;
        qsizetype total = 0;  // the rows shown before the filter
    };
    struct Routed {
        RowKind kind = RowKind::GrepResult;
        RowFilter filter;
        std::optional<AppliedFilter> applied;
    };
    const Routed* _routed(const QTableView* table) const;
    bool _is_filelist(const QTableView* table) const;
    // "office", "binary" or "text".
    QString _open_kind_for_row(QTableView* table, int row) const;
    std::optional<QString> _line_no_for_jump(QTableView* table, int row) const;
    std::optional<QString> _offset_for_jump(QTableView* table, int row) const;
    // Blocked for the OS default application: a listed extension, or (outside
    // Windows) a file the desktop's opener would run as a program.
    bool _is_open_blocked(const QString& fpath) const;
    std::vector<EditorEntry> _enabled_editors() const;
    std::vector<EditorEntry> _enabled_binary_editors() const;
    std::optional<EditorEntry> _default_editor() const;
    std::optional<EditorEntry> _default_binary_editor() const;
    // The text of a cell, or null when the row has no such cell.
    std::optional<QString> _cell_text(QTableView* table, int row, int col) const;
    // Shows the missing-file warning and returns true when fpath is gone.
    bool _warn_if_missing(const QString& fpath);
    // The warning of a program that could not be started for fpath: the
    // message, then the program and the file.
    void _warn_start_failed(const QString& message, const QString& program, const QString& fpath);
    // The current row's path in the status bar.
    void _show_current_path(QTableView* table, int path_col);
    // Makes row current again, found by its key, when the table's rows are
    // next replaced (a filter set or lifted).
    void _keep_row_across_refill(QTableView* table, int row, int column);

    QWidget* _window;
    const AppSettings& _settings;
    QFont _font;
    std::map<const QTableView*, Routed> _tables;
};

}  // namespace trawlex::gui
