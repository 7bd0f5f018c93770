#pragma once
// Item delegates and dialogs of the main window.

#include <QStyledItemDelegate>

#include <functional>
#include <optional>

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include "engine/jobs/progress.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace trawlex::gui {

// Paints a cell's text elided on the left, so that the end of a long path
// (the file name) stays visible. Editing is unchanged.
class ElideLeftDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// Shows every tab character as TAB_REPLACE; the item's text keeps its tabs.
class TabReplaceDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale& locale) const override;
};

// The modal dialog of a background job: a busy indicator or a percentage,
// the latest progress text, a cancel button; at the end the final text, the
// elapsed time and a close button. It cannot be dismissed while the job runs.
class ProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit ProgressDialog(const QString& title, QWidget* parent = nullptr);

    void update_progress(int pct, const QString& msg);
    // The same for a job's typed report; its text is made when shown.
    void update_progress(const JobProgress& progress);
    // The job has ended; `completed` false (cancelled, failed) leaves the bar
    // where the job stopped instead of filling it.
    void set_finished(const QString& msg = QString(), bool completed = true);
    bool is_done() const { return _done; }

    // The milliseconds since the job started, read by tick(); replaceable
    // so that tests need not wait.
    void set_clock(std::function<qint64()> elapsed_ms) { _elapsed_ms = std::move(elapsed_ms); }
    // Shows the time elapsed ("経過 0:12"); a timer calls it every second,
    // also when no progress arrives.
    void tick();
    // "0:12", "1:02:03".
    static QString clock_text(qint64 ms);

    QLabel* _label = nullptr;
    QProgressBar* _bar = nullptr;
    QLabel* _phase_label = nullptr;  // the step the job is in
    QLabel* _time_label = nullptr;
    QPushButton* _btn_cancel = nullptr;
    QPushButton* _btn_close = nullptr;
    bool _done = false;
    QElapsedTimer _start_time;
    // A job reports every file: the label shows the newest text at most once
    // per kLabelIntervalMs, the rest waits in _pending_text (or, as values,
    // in _pending_progress) for the timer.
    static constexpr int kLabelIntervalMs = 50;
    QString _pending_text;
    std::optional<JobProgress> _pending_progress;
    ProgressTexts _texts;
    QElapsedTimer _label_clock;
    QTimer* _label_timer = nullptr;
    QTimer* _tick_timer = nullptr;
    std::function<qint64()> _elapsed_ms;
    std::optional<JobPhase> _phase;

Q_SIGNALS:
    void cancelled();
    // The job has ended and the dialog can be closed.
    void job_ended();

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _on_cancel();
    void _set_percent(int pct);
    QString _pending_label_text();
    void _show_pending_soon();
};

}  // namespace trawlex::gui
