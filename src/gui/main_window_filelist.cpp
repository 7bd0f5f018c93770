/*
 * Lets the user pick one or more folders and shows them in a single line edit. It also reads the
 * database's FileList table into the file-list table widget and its two status labels. Picking
 * folders loops over a directory dialog and a yes/no question, then replaces _folders, refreshes
 * the line edit and schedules a preferences save. The table refresh reads every row before it
 * touches the widget, then can keep only the rows whose chosen column matches a value, ignoring
 * case.
 */
#include "gui/main_window.h"

#include <array>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include "gui/prompt.h"
#include "engine/text/text_rules.h"

void MainWindow::_on_select_folder()
{
    // The dialog opens in the last folder already chosen, and after each pick it opens in the
    // folder just picked.
    QString start = _folders.isEmpty() ? QString() : _folders.last();
    QStringList chosen;
    for (;;) {
        const QString dir = prompter()->get_existing_directory(this, tr("フォルダ選択"), start);
        if (dir.isEmpty()) {
            // Cancelling before any pick leaves _folders as it was. Cancelling later keeps the
            // folders picked so far.
            if (chosen.isEmpty())
                return;
            break;
        }
        const QString folder = normalize_path(dir);
        // The check runs after normalize_path, so the same folder picked twice is kept once.
        if (!chosen.contains(folder))
            chosen << folder;
        start = folder;
        const auto answer =
            prompter()->question(this, tr("確認"), tr("さらに追加でフォルダを指定しますか？"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            break;
    }
    // The new picks replace the old list; they are not added to it.
    _folders = chosen;
    _update_folder_display();
    _schedule_prefs_save();
}

void MainWindow::_update_folder_display()
{
    if (_folders.isEmpty())
        le_folder->clear();
    else if (_folders.size() == 1)
        le_folder->setText(_folders.first());
    else
        le_folder->setText(_folders.first() +
                           QStringLiteral(" ...and other %1 folder(s)").arg(_folders.size() - 1));
    // Moving the cursor to 0 keeps the start of a long path in view.
    le_folder->setCursorPosition(0);
    le_folder->setToolTip(_folders.join(QLatin1Char('\n')));
}

void MainWindow::_on_filelist()
{
}

void MainWindow::_on_fl_csv()
{
}

void MainWindow::_on_fl_del()
{
}

void MainWindow::_refresh_fl_table(std::optional<int> filter_col, std::optional<QString> filter_val)
{
    // Read everything first, so that a database error leaves the table as it was.
    std::vector<std::array<std::optional<QString>, 6>> rows;
    try {
        auto conn = get_conn();
        // printf('%,d') adds thousands separators to the size inside SQL. A NULL size stays NULL
        // and later shows as an empty cell.
        SQLite::Statement q(*conn,
                            "SELECT fullpath, filename, extension, codeset, modified_at, "
                            "CASE WHEN filesize IS NULL THEN NULL ELSE printf('%,d', filesize) END "
                            "FROM FileList ORDER BY FileID");
        while (q.executeStep()) {
            std::array<std::optional<QString>, 6> r;
            for (int c = 0; c < 6; ++c)
                r[size_t(c)] = column_text(q.getColumn(c));
            // Column 4 (modified_at) is reformatted in place. A NULL value is passed to _format_ts
            // as an empty string.
            r[4] = _format_ts(r[4].value_or(QString()));
            rows.push_back(std::move(r));
        }
    } catch (const std::exception&) {
        return;
    }

    // filter_col counts from 1 over the six data columns, because widget column 0 holds the row
    // number. For example, 2 compares filename. A missing or out-of-range column turns filtering
    // off.
    const bool filtering = filter_col && filter_val && *filter_col >= 1 && *filter_col <= 6;
    const QString wanted = filtering ? filter_val->toLower() : QString();

    table_fl->setUpdatesEnabled(false);
    table_fl->clearContents();
    table_fl->setRowCount(0);
    std::vector<const std::array<std::optional<QString>, 6>*> kept;
    kept.reserve(rows.size());
    for (const auto& r : rows) {
        // The test is whole-value equality after lowercasing, not a substring search. A NULL cell
        // compares as an empty string.
        if (filtering && r[size_t(*filter_col - 1)].value_or(QString()).toLower() != wanted)
            continue;
        kept.push_back(&r);
    }
    table_fl->setRowCount(int(kept.size()));
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    for (int i = 0; i < int(kept.size()); ++i) {
        // The row number counts only the kept rows, so it stays 1..n even after filtering.
        auto* no = new QTableWidgetItem(QString::number(i + 1));
        no->setTextAlignment(left);
        table_fl->setItem(i, 0, no);
        for (int c = 0; c < 6; ++c) {
            auto* item = new QTableWidgetItem((*kept[size_t(i)])[size_t(c)].value_or(QString()));
            // Only data column 5 (the formatted size, widget column 6) is right-aligned.
            item->setTextAlignment(c == 5 ? right : left);
            table_fl->setItem(i, c + 1, item);
        }
    }
    table_fl->setUpdatesEnabled(true);
}

void MainWindow::_refresh_fl_status()
{
    QString text = tr("[未作成]");
    try {
        auto conn = get_conn();
        SQLite::Statement q(*conn, "SELECT COUNT(*), MAX(created_at) FROM FileList");
        if (q.executeStep()) {
            const long long n = q.getColumn(0).getInt64();
            // With no rows the placeholder text stays.
            if (n > 0)
                text = QStringLiteral("[ %1  %2件 ]")
                           .arg(_format_ts(column_text(q.getColumn(1)).value_or(QString())))
                           .arg(n);
        }
    } catch (const std::exception&) {
        // A connection or query failure shows the same placeholder as an empty list.
        text = tr("[未作成]");
    }
    lbl_fl_status->setText(text);
    lbl_fl_status_header->setText(text);
}

QString MainWindow::_format_ts(const QString& raw)
{
    return format_ts(raw);
}
