#pragma once
// The signal sets of the two background jobs. Every text that reports a
// cancellation contains "キャンセル" and no other final text does; the
// typed signals say the same without text to read.

#include <QMetaMethod>
#include <QObject>
#include <QString>
#include <QVariant>

#include "engine/jobs/job_outcome.h"
#include "engine/jobs/progress.h"

namespace trawlex {

class WorkerSignals : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether anyone listens to progress(): a job reporting every file makes
    // the text only then.
    bool wants_progress_text() const
    {
        return isSignalConnected(QMetaMethod::fromSignal(&WorkerSignals::progress));
    }

Q_SIGNALS:
    void progress(int percent, const QString& message);
    // Emitted just before progress, with the values its text is made of.
    void progressed(const JobProgress& progress);
    // Emitted just before finished or error (and after grep_done).
    void ended(const JobOutcome& outcome);
    void finished(const QString& message);
    void error(const QString& message);
};

// Sends a job's progress: progressed always, and progress with its text
// when someone listens to it (asked once, when the job starts).
class ProgressReport {
public:
    explicit ProgressReport(WorkerSignals& signals)
        : signals_(signals), with_text_(signals.wants_progress_text())
    {
    }
    void operator()(const JobProgress& p)
    {
        Q_EMIT signals_.progressed(p);
        if (with_text_)
            Q_EMIT signals_.progress(progress_percent(p), texts_.text(p));
    }

private:
    WorkerSignals& signals_;
    const bool with_text_;
    ProgressTexts texts_;
};

class GrepWorkerSignals : public WorkerSignals {
    Q_OBJECT
public:
    using WorkerSignals::WorkerSignals;
Q_SIGNALS:
    // parent_grep_id is an invalid QVariant for a new lineage.
    void grep_done(int root_id, int grep_id, const QVariant& parent_grep_id, const QString& grep_word);
};

}  // namespace trawlex
