#pragma once
// The signal sets of the two background jobs. Every text that reports a
// cancellation contains "キャンセル" and no other final text does.

#include <QObject>
#include <QString>
#include <QVariant>

class WorkerSignals : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void progress(int percent, const QString& message);
    void finished(const QString& message);
    void error(const QString& message);
};

class GrepWorkerSignals : public WorkerSignals {
    Q_OBJECT
public:
    using WorkerSignals::WorkerSignals;
Q_SIGNALS:
    // parent_grep_id is an invalid QVariant for a new lineage.
    void grep_done(int root_id, int grep_id, const QVariant& parent_grep_id, const QString& grep_word);
};
