// Background jobs and their progress dialog.
#include "gui/main_window.h"

#include <QComboBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>

#include "engine/jobs/filelist_worker.h"
#include "engine/jobs/worker_signals.h"
#include "gui/dialogs.h"
#include "gui/prompt.h"

namespace {

// A count for the process log; 0 when it cannot be read.
long long count_or_zero(const char* sql, const std::vector<long long>& binds)
{
    try {
        auto conn = get_conn();
        SQLite::Statement q(*conn, sql);
        for (size_t i = 0; i < binds.size(); ++i)
            q.bind(static_cast<int>(i + 1), static_cast<int64_t>(binds[i]));
        if (q.executeStep())
            return q.getColumn(0).getInt64();
    } catch (const std::exception&) {
    }
    return 0;
}

}  // namespace

void MainWindow::_run_worker(QObject* worker, WorkerSignals* signals, const QString& title,
                             QWidget* result_tab)
{
    if (_thread && _thread->isRunning()) {
        delete worker;
        prompter()->warning(this, tr("警告"), tr("処理中です"));
        return;
    }
    // The previous job's thread has ended; its objects make way for this job's.
    delete _progress_dlg;
    _progress_dlg = nullptr;
    delete _worker;
    delete _thread;

    _worker = worker;
    _pending_active_tab = result_tab;
    _thread = new QThread;
    worker->moveToThread(_thread);
    // The signal set lives on this thread, so its signals, emitted on the
    // worker thread, reach the handlers queued and in order.
    connect(signals, &WorkerSignals::progress, this, &MainWindow::_on_progress);
    connect(signals, &WorkerSignals::finished, this, &MainWindow::_on_finished);
    connect(signals, &WorkerSignals::error, this, &MainWindow::_on_error);
    connect(_thread, &QThread::started, worker, [worker] {
        QMetaObject::invokeMethod(worker, "run", Qt::DirectConnection);
    });

    _progress_dlg = new ProgressDialog(title, this);
    // Direct: the flag is set on this thread at the moment of the click.
    connect(_progress_dlg, &ProgressDialog::cancelled, this, [worker] {
        QMetaObject::invokeMethod(worker, "cancel", Qt::DirectConnection);
    }, Qt::DirectConnection);

    _thread->start();
    prompter()->exec_dialog(_progress_dlg);
}

void MainWindow::_end_worker_thread()
{
    if (!_thread)
        return;
    _thread->quit();
    _thread->wait();
}

void MainWindow::_on_progress(int pct, const QString& msg)
{
    if (_progress_dlg)
        _progress_dlg->update_progress(pct, msg);
}

void MainWindow::_on_finished(const QString& msg)
{
    _end_worker_thread();
    _gr_status_cache.clear();
    if (_progress_dlg)
        _progress_dlg->set_finished(msg);
    QStringList notes;
    if (_pending_job_note)
        notes << *_pending_job_note;
    _pending_job_note.reset();
    // Files the build had to leave out for a reason its rows cannot show.
    if (const auto* build = qobject_cast<const FileListWorker*>(_worker)) {
        if (!build->left_out().empty())
            notes << tr("読み取れないため %1 件のファイル・フォルダを除外しました").arg(build->left_out().size());
    }
    statusBar()->showMessage(notes.isEmpty() ? msg : msg + QStringLiteral("  ／  ") + notes.join(QStringLiteral("  ／  ")));
    _refresh_fl_status();
    _refresh_gr_status();
    _refresh_fl_table();
    const bool cancelled = msg.contains(QStringLiteral("キャンセル"));

    if (_pending_grep_root_id && _pending_grep_id) {
        const GrepKey key{*_pending_grep_root_id, *_pending_grep_id};
        const std::optional<long long> parent = _pending_grep_parent_id;
        const QString word = _pending_grep_word.value_or(QString());
        // A key can meet an existing tab only when that tab's generation
        // stored no rows (numbers come from the stored rows). That tab, and
        // anything made from it, is stale: the new generation gets a tab of
        // its own, with its own label, word, parent and place.
        for (const auto& entry : _grep_tabs)
            if (entry.first == key) {
                for (const GrepKey& stale : _collect_subtree_keys(key))
                    _remove_grep_tab(stale);
                _refresh_grep_target_combo();
                break;
            }
        QTableView* table = _get_or_create_grep_tab(key.first, key.second, word, parent);
        _populate_grep_tab(key.first, key.second);
        result_tabs->setCurrentWidget(table);
        if (_pending_log_kind == QStringLiteral("Grep実行") && _pending_log_params) {
            const LogCount count =
                cancelled ? LogCount{QStringLiteral("キャンセル")}
                          : LogCount{count_or_zero("SELECT COUNT(*) FROM GrepResult "
                                                   "WHERE root_id = ? AND grep_id = ?",
                                                   {key.first, key.second})};
            append_process_log(*_pending_log_kind, *_pending_log_params, count);
        }
        const int index = cb_grep_target->findData(grep_key_variant(key));
        if (index >= 0)
            cb_grep_target->setCurrentIndex(index);
        _pending_grep_root_id.reset();
        _pending_grep_id.reset();
        _pending_grep_parent_id.reset();
        _pending_grep_word.reset();
    } else {
        if (!cancelled)
            _clear_all_grep_tabs();
        if (_pending_active_tab) {
            result_tabs->setCurrentWidget(_pending_active_tab);
            _pending_active_tab = nullptr;
        }
        if (_pending_log_kind == QStringLiteral("FileList作成") && _pending_log_params) {
            const LogCount count =
                cancelled ? LogCount{QStringLiteral("キャンセル")}
                          : LogCount{count_or_zero("SELECT COUNT(*) FROM FileList", {})};
            append_process_log(*_pending_log_kind, *_pending_log_params, count);
        }
    }
    _pending_log_kind.reset();
    _pending_log_params.reset();
}

void MainWindow::_on_error(const QString& msg)
{
    _end_worker_thread();
    _pending_job_note.reset();
    _gr_status_cache.clear();
    if (_progress_dlg)
        _progress_dlg->set_finished(tr("エラー: ") + msg);
    prompter()->critical(this, tr("エラー"), msg);
}
