/*
 * Maps a grep result table back to its key and builds the status line for one grep result set.
 * _grep_key_for_table looks the widget up in _grep_tabs. _refresh_gr_status uses the current tab's
 * key. When the current tab is not a grep tab, it falls back to the key of the GrepResult row with
 * the highest ID. It then counts that key's rows and writes the latest timestamp, the count and
 * the tab label to both labels.
 */
#include "gui/main_window.h"

#include <QLabel>
#include <QTabWidget>

#include "engine/text/text_rules.h"

void MainWindow::_on_grep()
{
}

void MainWindow::_on_gr_csv()
{
}

void MainWindow::_on_gr_del()
{
}

void MainWindow::_on_tab_bar_context_menu(const QPoint& pos)
{
    Q_UNUSED(pos);
}

std::optional<GrepKey> MainWindow::_grep_key_for_table(const QWidget* widget) const
{
    // A null widget, such as a tab widget with no current page, yields no key.
    if (!widget)
        return std::nullopt;
    // A linear search by pointer identity; the first match is returned.
    for (const auto& [key, table] : _grep_tabs)
        if (table == widget)
            return key;
    return std::nullopt;
}

void MainWindow::_refresh_gr_status()
{
    QString text = tr("[未作成]");
    try {
        std::optional<GrepKey> key = _grep_key_for_table(result_tabs->currentWidget());
        auto conn = get_conn();
        if (!key) {
            // With the FileList tab current: the generation of the hit written last.
            SQLite::Statement q(*conn,
                                "SELECT root_id, grep_id FROM GrepResult ORDER BY ID DESC LIMIT 1");
            // If either column of that row is NULL, the key stays empty and the placeholder is
            // shown.
            if (q.executeStep() && !q.getColumn(0).isNull() && !q.getColumn(1).isNull())
                key = GrepKey{q.getColumn(0).getInt64(), q.getColumn(1).getInt64()};
        }
        if (key) {
            SQLite::Statement q(*conn,
                                "SELECT COUNT(*), MAX(created_at) FROM GrepResult "
                                "WHERE root_id = ? AND grep_id = ?");
            // The first half of the key binds to root_id and the second to grep_id, matching the
            // two placeholders in order.
            q.bind(1, static_cast<int64_t>(key->first));
            q.bind(2, static_cast<int64_t>(key->second));
            if (q.executeStep()) {
                const long long n = q.getColumn(0).getInt64();
                // A key with no stored rows keeps the placeholder.
                if (n > 0) {
                    // A key with no recorded word gets an empty word in its label.
                    const auto word = _grep_word.find(*key);
                    const QString label =
                        grep_tab_label(key->first, key->second,
                                       word == _grep_word.end() ? QString() : word->second, false);
                    text = QStringLiteral("[ %1  %2件 (%3) ]")
                               .arg(_format_ts(column_text(q.getColumn(1)).value_or(QString())))
                               .arg(n)
                               .arg(label);
                }
            }
        }
    } catch (const std::exception&) {
        // Any SQLite error falls back to the placeholder text.
        text = tr("[未作成]");
    }
    lbl_gr_status->setText(text);
    lbl_gr_status_header->setText(text);
}

void MainWindow::_rebuild_grep_tabs_from_db()
{
}

void MainWindow::_populate_grep_tab(long long root_id, long long grep_id,
                                    std::optional<int> filter_col,
                                    std::optional<QString> filter_val)
{
    // filled by the grep tab work
    Q_UNUSED(root_id);
    Q_UNUSED(grep_id);
    Q_UNUSED(filter_col);
    Q_UNUSED(filter_val);
}
