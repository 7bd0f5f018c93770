#pragma once
// The main window: the top bar (database sets, bookmarks, settings) above the
// FileList panel, the grep panel and the result tabs, with a job runner for
// the FileList builds and greps. Each panel owns its controls and state; the
// window composes them, passes the database set they work on, connects what
// one panel does to what the others show, and keeps the window state.
// Member functions live in one file per concern:
//   main_window.cpp          construction, composition, resize and close
//   main_window_state.cpp    window state saved per database (collect, apply, autosave)
//   main_window_sets.cpp     database sets and bookmarks
//   main_window_settings.cpp the settings dialog

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QMainWindow>
#include <QString>

#include "engine/constants.h"
#include "engine/jobs/job_log.h"
#include "engine/jobs/job_outcome.h"
#include "engine/jobs/job_params.h"
#include "engine/jobs/progress.h"
#include "engine/store/app_settings.h"
#include "engine/store/database.h"
#include "engine/store/db.h"
#include "engine/store/filelist_store.h"
#include "engine/store/grep_tree.h"
#include "engine/store/window_state.h"
#include "engine/text/csv.h"
#include "gui/gui_constants.h"
#include "gui/routed_table.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSplitter;
class QTimer;
class QToolButton;

namespace trawlex::gui {

class FileListPanel;
class GrepPanel;
class BackgroundWork;
class JobRunner;
class PreviewPane;
class ResultTabs;
class RowActions;
class RowsModel;

// The start-up database could not be opened or created; what() names the
// path and SQLite's message.
class StartupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Throws StartupError when the start-up database cannot be opened or
    // created; nothing of the window is left behind then.
    MainWindow();
    ~MainWindow() override;

    // Constructs the window; on a StartupError shows the critical box (through
    // the prompt seam) and returns null, so the caller can end with an error.
    static std::unique_ptr<MainWindow> create();

    // ---- the parts ----
    FileListPanel& filelist() { return *_fl; }
    const FileListPanel& filelist() const { return *_fl; }
    GrepPanel& grep() { return *_gr; }
    ResultTabs& tabs() { return *_tabs; }
    const ResultTabs& tabs() const { return *_tabs; }
    PreviewPane& preview() { return *_preview; }
    RowActions& row_actions() { return *_rows; }
    JobRunner& jobs() { return *_jobs; }
    // Database work that runs off the GUI thread; busy() while any is pending.
    BackgroundWork& background() { return *_work; }

    // ---- state (constructor step 7) ----
    AppSettings app_settings;
    std::vector<Bookmark> favorites;
    bool _startup_db_fallback = false;
    // The current database set: every table page, status read and job of the
    // window works on it. Replaced only by a set that opened.
    std::shared_ptr<Database> _db;
    WindowState _prefs;
    bool _loading_prefs = true;
    QTimer* _prefs_save_timer = nullptr;

    // ---- widgets of the top bar ----
    QPushButton* btn_new_db = nullptr;
    QPushButton* btn_set_save = nullptr;
    QPushButton* btn_set_load = nullptr;
    QLabel* lbl_set_db = nullptr;
    QPushButton* btn_fav_add = nullptr;
    QComboBox* cb_favorites = nullptr;
    QPushButton* btn_settings = nullptr;

    // ---- construction (main_window.cpp) ----
    void _build_ui();
    // Makes db the current set of the window and of its panels.
    void _set_db(std::shared_ptr<Database> db);
    // The model of the FileList table or of a result table.
    static RowsModel* _rows_model(QTableView* table);
    // A job that did not fail has ended: the status bar, the status lines,
    // the tables and the tabs follow what it did.
    void _on_job_finished(const QString& status, const JobOutcome& outcome);
    // When another program (the command line, a second window) changed the
    // set since the window last looked, shows what it holds now: the
    // FileList, its status and the tabs made again from the stored results.
    // Looked at when the window becomes active and every few seconds; not
    // while a job of ours runs (its end refreshes everything anyway).
    void _check_set_changed();
    // Takes what the set holds now as seen: after the window's own jobs and
    // when a set is opened.
    void _take_set_as_seen();
    // Gives the space of a replaced FileList and its results back to the
    // file system, off the GUI thread.
    void _reclaim_free_space();

    // ---- window state (main_window_state.cpp) ----
    WindowState _collect_prefs() const;
    void _apply_prefs();
    void _apply_prefs_inner();
    void _connect_prefs_autosave();
    void _schedule_prefs_save();
    void _flush_prefs_save();
    void _update_db_label();

    // ---- database sets and bookmarks (main_window_sets.cpp) ----
    void _on_new_db();
    void _on_save_set();
    void _on_load_set();
    void _on_add_favorite();
    void _on_favorite_selected(int index);
    void _refresh_favorites_combo();
    void _upsert_favorite(const QString& path, const QString& name);
    // The window state a new set starts with: the defaults, with the
    // extension lists and special folders taken from the settings.
    WindowState _new_set_prefs() const;
    // How paths of database files are compared (bookmarks, save under the
    // same name); the native rule, replaceable so tests can check Windows'.
    PathPlatform _path_platform = native_path_platform();

    // ---- settings (main_window_settings.cpp) ----
    void _on_open_settings();

Q_SIGNALS:
    // Emitted after each write of the window state into the database.
    void prefs_saved();

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    FileListPanel* _fl = nullptr;
    GrepPanel* _gr = nullptr;
    ResultTabs* _tabs = nullptr;
    RowActions* _rows = nullptr;
    JobRunner* _jobs = nullptr;
    BackgroundWork* _work = nullptr;
    // The hit preview under the result tabs, its toggle and their splitter.
    PreviewPane* _preview = nullptr;
    QToolButton* btn_preview = nullptr;
    QSplitter* _results_split = nullptr;
    int _preview_height = WindowState{}.preview_height;
    void _set_preview_open(bool open);
    void _update_preview();
    // The tab shown when the running job ends, when it is no grep.
    QWidget* _pending_active_tab = nullptr;
};

}  // namespace trawlex::gui
