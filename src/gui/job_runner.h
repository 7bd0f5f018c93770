#pragma once
// A background job of the window: its worker on a thread of its own under the
// modal progress dialog, the process-log record it writes when it ends, and
// how it ended, told to the owner by a signal.

#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>

#include "engine/jobs/job_log.h"
#include "engine/jobs/job_outcome.h"
#include "engine/jobs/progress.h"

class QThread;
class QWidget;

namespace trawlex {
class WorkerSignals;
}

namespace trawlex::gui {

class ProgressDialog;

class JobRunner : public QObject {
    Q_OBJECT
public:
    // Dialogs and message boxes of the jobs open over `window`.
    explicit JobRunner(QWidget* window);
    // A runner destroyed during a job cancels it and waits for its thread
    // before the worker goes.
    ~JobRunner() override;

    // Runs worker (a QObject with the slots run() and cancel(), whose
    // signal set is signals) on a new thread under the progress dialog;
    // takes ownership of the worker. `log` is appended to the process log
    // when the job ends without an error. Returns when the dialog has closed.
    void _run_worker(QObject* worker, WorkerSignals* signals, const QString& title,
                     std::optional<JobLogRecord> log = std::nullopt);

    bool running() const;
    // The last job's dialog (kept after the job, until the next one starts).
    ProgressDialog* progress_dialog() const;
    // The running job's process-log record, gathered when it started.
    const std::optional<JobLogRecord>& pending_log() const { return _pending_log; }

Q_SIGNALS:
    // A job that did not fail has ended: `status` is the text for the status
    // bar (the worker's final text and what the job could not do), `outcome`
    // what it did. The log record is written after the owner has handled it.
    void job_finished(const QString& status, const JobOutcome& outcome);
    // A job has failed; the error box has been shown.
    void job_failed(const QString& msg);

private:
    void _on_progress(const JobProgress& progress);
    void _on_job_ended(const JobOutcome& outcome);
    void _on_finished(const QString& msg);
    void _on_error(const QString& msg);
    // Ends the job's thread: asks its event loop to quit and waits for it.
    void _end_worker_thread();

    QWidget* _window;
    QThread* _thread = nullptr;
    QObject* _worker = nullptr;
    QPointer<ProgressDialog> _progress_dlg;
    std::optional<JobLogRecord> _pending_log;
    // How the running job ended: sent by its worker just before the final
    // text, which _on_finished or _on_error then handles from it.
    std::optional<JobOutcome> _job_outcome;
};

}  // namespace trawlex::gui
