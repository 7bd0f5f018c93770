#pragma once
// The grep panel: the search text and its options, the target (the FileList
// or a result tab's generation), the grep's start, its status line, and the
// export and delete of all grep results.

#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <tuple>

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>

#include "engine/jobs/job_log.h"
#include "engine/jobs/job_outcome.h"
#include "engine/store/grep_tree.h"
#include "engine/store/filelist_store.h"
#include "engine/store/window_state.h"
#include "gui/panel_frame.h"

class QAbstractItemModel;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace trawlex {
class Database;
class WorkerSignals;
}

namespace trawlex::gui {

class BackgroundWork;
class ResultTabs;

class GrepPanel : public QObject {
    Q_OBJECT
public:
    // Runs a job's worker (taking ownership) under the progress dialog and
    // returns when it has ended; the record is logged when it ends.
    using JobStarter = std::function<void(QObject* worker, WorkerSignals* signals,
                                          const QString& title, JobLogRecord log)>;

    // Dialogs open over `window`; controls use `font`; reads, exports and
    // deletes go through db, the deletes on `work`. The targets and the
    // status follow `tabs`.
    GrepPanel(QWidget* window, const QFont& font, std::shared_ptr<Database> db,
              const ResultTabs& tabs, BackgroundWork& work, JobStarter start_job);

    QFrame* frame() const { return _panel.frame; }
    void set_db(std::shared_ptr<Database> db);

    // ---- window state ----
    void collect_state(WindowState& state) const;
    // Shows the panel's members of state (the collapse state apart).
    void apply_state(const WindowState& state);
    bool collapsed() const { return _collapsed; }
    void _set_gr_collapsed(bool collapsed);

    // ---- handlers ----
    void _on_grep();
    // The end of a grep that did not fail: its generation selected as the
    // next target (its tab has been made).
    void _on_grep_done(const JobOutcome& outcome);
    void _on_gr_csv();
    void _on_gr_del();
    void _refresh_gr_status();
    void _refresh_grep_target_combo();
    // Counts read before a change of the results are stale.
    void forget_counts()
    {
        _gr_status_cache.clear();
        _target_counts.clear();
        _update_target_line();
    }
    // "検索対象: FileList (1,234 ファイル)" or "検索対象: #1.2: word (56 件)": what
    // grep実行 searches, shown beside it. A grep makes its own generation
    // the next target, so a second grep narrows unless the user picks
    // FileList again; the line keeps that in sight.
    void _update_target_line();

Q_SIGNALS:
    // An input or the collapse state changed (the window state is to be saved).
    void changed();
    // Every grep result was deleted.
    void results_deleted();
    void status_message(const QString& text);

private:
    void _build(const QFont& font);

    QWidget* _window;
    std::shared_ptr<Database> _db;
    BackgroundWork& _work;
    const ResultTabs& _tabs;
    JobStarter _start_job;
    PanelFrame _panel;
    bool _collapsed = false;
    // A generation's row count and latest created_at for the status, by
    // database path, generation and the largest hit ID at the time (counting
    // a million hits scans them all; every change of the window's own drops
    // the cache).
    std::map<std::tuple<QString, GrepKey, long long>, StoredCount> _gr_status_cache;
    // Rows of the targets for the target line, by generation (none for the
    // FileList); dropped with the status counts.
    std::map<std::optional<GrepKey>, long long> _target_counts;
    // The model of the target's tab, followed for its fillings.
    QPointer<QAbstractItemModel> _target_model;

    QComboBox* cb_grep_target = nullptr;
    QComboBox* cb_search = nullptr;
    QCheckBox* chk_regex = nullptr;
    QCheckBox* chk_content = nullptr;
    QCheckBox* chk_cached = nullptr;
    QCheckBox* chk_filepath = nullptr;
    QPushButton* btn_grep = nullptr;
    QLabel* lbl_grep_target = nullptr;
    QLabel* lbl_gr_status = nullptr;
    QPushButton* btn_gr_csv = nullptr;
    QPushButton* btn_gr_del = nullptr;
};

}  // namespace trawlex::gui
