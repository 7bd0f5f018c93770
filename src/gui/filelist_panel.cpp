#include "gui/main_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QStatusBar>

#include "engine/jobs/filelist_worker.h"
#include "engine/jobs/job_params.h"
#include "engine/store/database.h"
#include "engine/store/filelist_store.h"
#include "engine/search/matching.h"
#include "engine/text/csv.h"
#include "engine/text/numfmt.h"
#include "engine/text/text_rules.h"
#include "gui/csv_export.h"
#include "gui/prompt.h"
#include "gui/result_tabs.h"
#include "gui/table_models.h"

namespace trawlex::gui {

void MainWindow::_on_select_folder()
{
    QString start = _folders.isEmpty() ? QString() : _folders.last();
    QStringList chosen;
    for (;;) {
        const QString dir = prompter()->get_existing_directory(this, tr("フォルダ選択"), start);
        if (dir.isEmpty()) {
            if (chosen.isEmpty())
                return;
            break;
        }
        const QString folder = normalize_path(dir);
        if (!chosen.contains(folder))
            chosen << folder;
        start = folder;
        const auto answer =
            prompter()->question(this, tr("確認"), tr("さらに追加でフォルダを指定しますか？"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            break;
    }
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
    le_folder->setCursorPosition(0);
    le_folder->setToolTip(_folders.join(QLatin1Char('\n')));
}

std::set<QString> MainWindow::_parse_exts(const QString& text)
{
    return parse_exts(text);
}

std::set<QString> MainWindow::_parse_dir_names(const QString& text)
{
    return parse_dir_names(text);
}

QString MainWindow::_filelist_problem_text(const FileListInputError& error)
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

void MainWindow::_on_filelist()
{
    // 1-2. Folders.
    const WindowState state = _collect_prefs();
    const auto given = filelist_folders(state);
    if (const auto* error = std::get_if<FileListInputError>(&given)) {
        prompter()->warning(this, tr("警告"), _filelist_problem_text(*error));
        return;
    }

    // 4-5. The worker's parameters; the numbers typed are read only when
    // their boxes are ticked. Checked before the question that warns of
    // the deletion, so that a slip is told before anything is asked.
    auto derived = filelist_params(state);
    if (const auto* error = std::get_if<FileListInputError>(&derived)) {
        prompter()->warning(this, tr("警告"), _filelist_problem_text(*error));
        return;
    }

    // 3. Confirmation.
    const QString question = tr("FileListを作成します。") + QLatin1Char('\n') +
                             tr("現在のFileList・Grep結果は削除されます。") + QLatin1Char('\n') +
                             tr("よろしいですか？");
    if (prompter()->question(this, tr("確認"), question, QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::No) != QMessageBox::Yes)
        return;
    FileListParams p = std::move(std::get<FileListParams>(derived));
    p.db_path = _db->path();

    // 6. The process-log record, from the parameters and the texts as typed.
    FileListLogInputs log_inputs;
    if (rb_inc->isChecked())
        log_inputs.ext_mode = ExtensionMode::Include;
    else if (rb_exc->isChecked())
        log_inputs.ext_mode = ExtensionMode::Exclude;
    log_inputs.include_text = le_inc->text();
    log_inputs.exclude_text = le_exc->text();
    log_inputs.special_dirs_text = _special_dirs;
    JobLogRecord log = filelist_log_record(p, log_inputs);

    auto* worker = new FileListWorker(std::move(p));
    // 7.
    _pending_active_tab = table_fl;
    _jobs->_run_worker(worker, worker->signals.get(), tr("FileList作成中"), std::move(log));
}

QString MainWindow::_db_folder() const
{
    return QFileInfo(QFileInfo(_db->path()).absoluteFilePath()).absolutePath();
}

void MainWindow::_export_csv(const QString& caption, const QString& file_name, const QString& label,
                             const std::function<void(const QString& path)>& write)
{
    const QString status = export_csv(this, _db_folder(), caption, file_name, label, write);
    if (!status.isEmpty())
        statusBar()->showMessage(status);
}

void MainWindow::_on_fl_csv()
{
    _export_csv(tr("FileList CSV保存"), QStringLiteral("filelist.csv"), QStringLiteral("FileList"),
                [this](const QString& path) { write_filelist_csv(_db->conn(), path); });
}

void MainWindow::_on_fl_del()
{
    if (prompter()->question(this, tr("確認"), tr("FileListを削除しますか?"),
                             QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    try {
        delete_filelist(_db->conn());
    } catch (const std::exception& e) {
        statusBar()->showMessage(tr("FileList・GrepResult 削除に失敗しました: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    _gr_status_cache.clear();
    _refresh_fl_status();
    _refresh_gr_status();
    _tabs->_clear_all_grep_tabs();
    _rows_model(table_fl)->clear();
    statusBar()->showMessage(tr("FileList・GrepResult 削除完了"));
}

void MainWindow::_refresh_fl_table(std::optional<int> filter_col, std::optional<QString> filter_val)
{
    // Read the keys first, so that a database error leaves the table as it was.
    std::vector<int64_t> keys;
    const std::shared_ptr<Database> db = _db;
    try {
        const bool filtering = filter_col && filter_val;
        keys = read_filelist_keys(db->conn(), filtering ? filter_col : std::nullopt,
                                  filtering ? *filter_val : QString());
    } catch (const std::exception& e) {
        statusBar()->showMessage(tr("FileListの読み込みに失敗しました: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    _rows_model(table_fl)->set_rows(db, std::move(keys));
}

void MainWindow::_refresh_fl_status()
{
    QString text = tr("[未作成]");
    try {
        const StoredCount stored = filelist_count(_db->conn());
        if (stored.rows > 0)
            text = QStringLiteral("[ %1  %2件 ]").arg(_format_ts(stored.last_created)).arg(stored.rows);
    } catch (const std::exception&) {
        text = tr("[未作成]");
    }
    lbl_fl_status->setText(text);
    lbl_fl_status_header->setText(text);
}

QString MainWindow::_format_ts(const QString& raw)
{
    return format_ts(raw);
}

}  // namespace trawlex::gui
