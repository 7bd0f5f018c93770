// Background jobs and their progress dialog.
#include "gui/job_runner.h"

#include <QStringList>
#include <QThread>
#include <QWidget>

#include "engine/jobs/worker_signals.h"
#include "gui/dialogs.h"
#include "gui/prompt.h"

namespace trawlex::gui {

JobRunner::JobRunner(QWidget* window) : QObject(window), _window(window) {}

JobRunner::~JobRunner()
{
    // The modal progress dialog keeps a user from closing the window during a
    // job; a window destroyed by its owner all the same cancels the job and
    // waits for its thread before the worker goes.
    if (running() && _worker)
        QMetaObject::invokeMethod(_worker, "cancel", Qt::DirectConnection);
    _end_worker_thread();
    delete _worker;
    delete _thread;
}

ProgressDialog* JobRunner::progress_dialog() const
{
    return _progress_dlg;
}

bool JobRunner::running() const
{
    return _thread && _thread->isRunning();
}

void JobRunner::_run_worker(QObject* worker, WorkerSignals* signals, const QString& title,
                            std::optional<JobLogRecord> log)
{
    if (running()) {
        delete worker;
        prompter()->warning(_window, tr("警告"), tr("処理中です"));
        return;
    }
    // The previous job's thread has ended; its objects make way for this job's.
    delete _progress_dlg;
    _progress_dlg = nullptr;
    delete _worker;
    delete _thread;

    _worker = worker;
    _pending_log = std::move(log);
    _thread = new QThread;
    worker->moveToThread(_thread);
    // The signal set lives on this thread, so its signals, emitted on the
    // worker thread, reach the handlers queued and in order.
    _job_outcome.reset();
    connect(signals, &WorkerSignals::progressed, this, &JobRunner::_on_progress);
    connect(signals, &WorkerSignals::ended, this, &JobRunner::_on_job_ended);
    connect(signals, &WorkerSignals::finished, this, &JobRunner::_on_finished);
    connect(signals, &WorkerSignals::error, this, &JobRunner::_on_error);
    connect(_thread, &QThread::started, worker, [worker] {
        QMetaObject::invokeMethod(worker, "run", Qt::DirectConnection);
    });

    _progress_dlg = new ProgressDialog(title, _window);
    // Direct: the flag is set on this thread at the moment of the click.
    connect(_progress_dlg, &ProgressDialog::cancelled, this, [worker] {
        QMetaObject::invokeMethod(worker, "cancel", Qt::DirectConnection);
    }, Qt::DirectConnection);

    _thread->start();
    prompter()->exec_dialog(_progress_dlg);
}

void JobRunner::_end_worker_thread()
{
    if (!_thread)
        return;
    _thread->quit();
    _thread->wait();
}

void JobRunner::_on_progress(const JobProgress& progress)
{
    if (_progress_dlg)
        _progress_dlg->update_progress(progress);
}

void JobRunner::_on_job_ended(const JobOutcome& outcome)
{
    _job_outcome = outcome;
}

void JobRunner::_on_finished(const QString& msg)
{
    _end_worker_thread();
    // ended came just before this text, queued in order from the same thread.
    // A worker that sends no outcome is taken as done with nothing written.
    const JobOutcome outcome = _job_outcome.value_or(JobOutcome{});
    _job_outcome.reset();
    if (_progress_dlg)
        _progress_dlg->set_finished(msg, !outcome.cancelled());
    // What the job could not do that its result alone would not tell.
    QStringList notes;
    if (outcome.bad_pattern)
        notes << (outcome.kind == JobKind::Grep
                      ? tr("正規表現に誤りがあるため、内容・パスとも一致しません: %1")
                      : tr("パスフィルタの正規表現に誤りがあるため、絞り込みませんでした: %1"))
                     .arg(*outcome.bad_pattern);
    if (outcome.undecided_lines > 0)
        notes << tr("正規表現の計算量が上限を超えたため %1 行を判定できませんでした (ヒットが欠けている可能性があります)")
                     .arg(outcome.undecided_lines);
    if (outcome.index_error)
        notes << tr("索引を作成できませんでした (Grepは索引を使わずに検索します): %1").arg(*outcome.index_error);
    // Files the build had to leave out for a reason its rows cannot show.
    if (!outcome.left_out.empty())
        notes << tr("読み取れないため %1 件のファイル・フォルダを除外しました").arg(outcome.left_out.size());
    Q_EMIT job_finished(notes.isEmpty() ? msg : msg + tr("  ／  ") + notes.join(tr("  ／  ")),
                        outcome);
    if (_pending_log)
        append_job_log(*_pending_log, outcome);
    _pending_log.reset();
}

void JobRunner::_on_error(const QString& msg)
{
    _end_worker_thread();
    _job_outcome.reset();
    _pending_log.reset();  // a failed job leaves no record
    if (_progress_dlg)
        _progress_dlg->set_finished(tr("エラー: ") + msg, false);
    Q_EMIT job_failed(msg);
    prompter()->critical(_window, tr("エラー"), msg);
}

}  // namespace trawlex::gui
