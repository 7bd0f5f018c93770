/*
 * Wires a result table's context menu, double click, mouse release and key press to window
 * handlers, each bound to that table and its path column. On mouse release the table's default
 * handling runs, then the full text of the current row's path cell goes to the status bar. Return
 * and Enter are swallowed, and every other key goes to the table's default handling.
 */
#include "gui/main_window.h"

#include <QStatusBar>

void MainWindow::_route_table_events(RoutedTableView* table, int path_col)
{
    // Without CustomContextMenu the table would not emit customContextMenuRequested.
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QWidget::customContextMenuRequested, this,
            [this, table, path_col](const QPoint& pos) { _on_context_menu(table, pos, path_col); });
    connect(table, &QAbstractItemView::doubleClicked, this,
            [this, table, path_col](const QModelIndex& index) {
                _on_double_click(table, index, path_col);
            });
    // These two are callbacks stored on the table, not signal connections.
    table->mouse_release_handler = [this, table, path_col](QMouseEvent* e) {
        _table_mouse_release(table, e, path_col);
    };
    table->key_press_handler = [this, table, path_col](QKeyEvent* e) {
        _on_table_key_press(table, e, path_col);
    };
}

void MainWindow::_on_context_menu(QTableView* table, const QPoint& pos, int path_col)
{
    Q_UNUSED(table);
    Q_UNUSED(pos);
    Q_UNUSED(path_col);
}

void MainWindow::_on_double_click(QTableView* table, const QModelIndex& index, int path_col)
{
    Q_UNUSED(table);
    Q_UNUSED(index);
    Q_UNUSED(path_col);
}

void MainWindow::_table_mouse_release(QTableView* table, QMouseEvent* event, int path_col)
{
    // Only tables that are also a TableEventSink get their default handling, and it runs before
    // the current index is read below.
    if (auto* sink = dynamic_cast<TableEventSink*>(table))
        sink->default_mouse_release(event);
    // The full path of the current row, which the path column may show elided.
    const QModelIndex current = table->currentIndex();
    if (!current.isValid())
        return;
    // If path_col lies outside the model's columns, the index is invalid and the status bar stays
    // unchanged.
    const QModelIndex path = table->model()->index(current.row(), path_col);
    if (path.isValid())
        statusBar()->showMessage(path.data(Qt::DisplayRole).toString());
}

void MainWindow::_on_table_key_press(QTableView* table, QKeyEvent* event, int path_col)
{
    Q_UNUSED(path_col);
    // Covers both the main Return key and the keypad Enter key.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter belongs to the row action; the table's own handling never sees it.
        event->accept();
        return;
    }
    if (auto* sink = dynamic_cast<TableEventSink*>(table))
        sink->default_key_press(event);
}
