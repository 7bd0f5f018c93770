#pragma once
// The main window: every control of the program and the handlers behind them.
// Member functions live in one file per concern:
//   main_window.cpp          construction, layout, collapsing panels, resize and close
//   main_window_state.cpp    window state saved per database (collect, apply, autosave)
//   filelist_panel.cpp       FileList panel and table
//   grep_panel.cpp           grep panel
//   main_window_sets.cpp     database sets and bookmarks
//   main_window_settings.cpp the settings dialog

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <set>
#include <utility>
#include <vector>

#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QStringList>
#include <QTableView>
#include <QVariant>

#include "engine/constants.h"
#include "gui/gui_constants.h"
#include "engine/store/db.h"
#include "engine/store/app_settings.h"
#include "engine/store/window_state.h"
#include "engine/jobs/job_params.h"
#include "engine/store/database.h"
#include "engine/store/filelist_store.h"
#include "engine/text/csv.h"
#include "engine/store/grep_tree.h"
#include "engine/jobs/job_log.h"
#include "engine/jobs/job_outcome.h"
#include "engine/jobs/progress.h"
#include "gui/job_runner.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTabWidget;
class QThread;
class QTimer;

namespace trawlex {
class WorkerSignals;
}

namespace trawlex::gui {

class JobRunner;
class ResultTabs;
class RowActions;
class RowsModel;
// Gives a table's key presses and mouse releases to the window's row
// handlers, which decide whether (and when) the table's own handling runs.
// Any RoutedTable, whatever its view class, is reached through this base.
class TableEventSink {
public:
    virtual ~TableEventSink() = default;
    std::function<void(QKeyEvent*)> key_press_handler;
    std::function<void(QMouseEvent*)> mouse_release_handler;
    virtual void default_key_press(QKeyEvent* event) = 0;
    virtual void default_mouse_release(QMouseEvent* event) = 0;
};

template <class View>
class RoutedTable : public View, public TableEventSink {
public:
    using View::View;

    void default_key_press(QKeyEvent* event) override { View::keyPressEvent(event); }
    void default_mouse_release(QMouseEvent* event) override { View::mouseReleaseEvent(event); }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (key_press_handler)
            key_press_handler(event);
        else
            View::keyPressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (mouse_release_handler)
            mouse_release_handler(event);
        else
            View::mouseReleaseEvent(event);
    }
};

// The FileList table and every grep result table: a view over a RowsModel.
using RoutedTableView = RoutedTable<QTableView>;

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

    // ---- state (constructor step 7) ----
    AppSettings app_settings;
    std::vector<Bookmark> favorites;
    bool _startup_db_fallback = false;
    // The current database set: every table page, status read and job of the
    // window works on it. Replaced only by a set that opened.
    std::shared_ptr<Database> _db;
    WindowState _prefs;

    // Runs the FileList builds and greps; owned by the window (a child object).
    JobRunner* _jobs = nullptr;
    // The tab shown when the running job ends, when it is no grep.
    QWidget* _pending_active_tab = nullptr;
    std::optional<int> _fl_filter_col;
    std::optional<QString> _fl_filter_val;
    QStringList _folders;
    QString _special_dirs;
    // The FileList tab and one tab per grep generation; a child object.
    ResultTabs* _tabs = nullptr;
    // What the user does with a row of any table; a child object.
    RowActions* _rows = nullptr;
    // A generation's row count and latest created_at for the grep status, by
    // database path, generation and the largest hit ID at the time (counting
    // a million hits scans them all; every change of the window's own drops
    // the cache).
    std::map<std::tuple<QString, GrepKey, long long>, StoredCount> _gr_status_cache;
    bool _loading_prefs = true;
    QTimer* _prefs_save_timer = nullptr;
    bool _fl_collapsed = false;
    bool _gr_collapsed = false;

    // ---- widgets ----
    // top bar
    QPushButton* btn_new_db = nullptr;
    QPushButton* btn_set_save = nullptr;
    QPushButton* btn_set_load = nullptr;
    QLabel* lbl_set_db = nullptr;
    QPushButton* btn_fav_add = nullptr;
    QComboBox* cb_favorites = nullptr;
    QPushButton* btn_settings = nullptr;
    // FileList panel
    QFrame* grp_filelist = nullptr;
    QPushButton* btn_fl_toggle = nullptr;
    QStackedWidget* fl_header_stack = nullptr;
    QLabel* lbl_fl_status_header = nullptr;
    QPushButton* btn_folder = nullptr;
    QLineEdit* le_folder = nullptr;
    QWidget* fl_body = nullptr;
    QRadioButton* rb_none = nullptr;
    QRadioButton* rb_inc = nullptr;
    QLineEdit* le_inc = nullptr;
    QRadioButton* rb_exc = nullptr;
    QLineEdit* le_exc = nullptr;
    QButtonGroup* _ext_grp = nullptr;
    QCheckBox* chk_date = nullptr;
    QDateEdit* de_date = nullptr;
    QComboBox* cb_dir = nullptr;
    QCheckBox* chk_size_filter = nullptr;
    QLineEdit* le_size_filter = nullptr;
    QLabel* lbl_size_unit = nullptr;
    QCheckBox* chk_path_filter = nullptr;
    QLineEdit* le_path_filter = nullptr;
    QCheckBox* chk_path_regex = nullptr;
    QCheckBox* chk_textonly = nullptr;
    QCheckBox* chk_special_dirs = nullptr;
    QCheckBox* chk_hidden_files = nullptr;
    QCheckBox* chk_import = nullptr;
    QCheckBox* chk_import_size_limit = nullptr;
    QLineEdit* le_import_size_limit = nullptr;
    QCheckBox* chk_import_office = nullptr;
    QPushButton* btn_filelist = nullptr;
    QLabel* lbl_fl_status = nullptr;
    QPushButton* btn_fl_csv = nullptr;
    QPushButton* btn_fl_del = nullptr;
    // Grep panel
    QFrame* grp_grep = nullptr;
    QPushButton* btn_gr_toggle = nullptr;
    QStackedWidget* gr_header_stack = nullptr;
    QLabel* lbl_gr_status_header = nullptr;
    QComboBox* cb_grep_target = nullptr;
    QWidget* gr_body = nullptr;
    QComboBox* cb_search = nullptr;
    QCheckBox* chk_regex = nullptr;
    QCheckBox* chk_content = nullptr;
    QCheckBox* chk_cached = nullptr;
    QCheckBox* chk_filepath = nullptr;
    QPushButton* btn_grep = nullptr;
    QLabel* lbl_gr_status = nullptr;
    QPushButton* btn_gr_csv = nullptr;
    QPushButton* btn_gr_del = nullptr;
    // results
    RoutedTableView* table_fl = nullptr;

    // ---- construction and panels (main_window.cpp) ----
    void _build_ui();
    void _set_fl_collapsed(bool collapsed);
    void _set_gr_collapsed(bool collapsed);
    QFont _small_font() const;

    // ---- window state (main_window_state.cpp) ----
    WindowState _collect_prefs() const;
    void _apply_prefs();
    void _apply_prefs_inner();
    void _connect_prefs_autosave();
    void _schedule_prefs_save();
    void _flush_prefs_save();
    void _update_db_label();

    // ---- FileList panel (main_window_filelist.cpp) ----
    void _on_select_folder();
    void _update_folder_display();
    void _on_filelist();
    void _on_fl_csv();
    void _on_fl_del();
    void _refresh_fl_table(std::optional<int> filter_col = std::nullopt,
                           std::optional<QString> filter_val = std::nullopt);
    void _refresh_fl_status();
    static QString _format_ts(const QString& raw);
    static std::set<QString> _parse_exts(const QString& text);
    static std::set<QString> _parse_dir_names(const QString& text);
    static QString _filelist_problem_text(const FileListInputError& error);
    // The folder of the current database file, where exports are proposed.
    QString _db_folder() const;
    // The frame of every CSV export: asks for the file (file_name proposed
    // in the database's folder), lets `write` fill it, and says in the
    // status bar where it went or why it failed; `label` names the export.
    void _export_csv(const QString& caption, const QString& file_name, const QString& label,
                     const std::function<void(const QString& path)>& write);

    // ---- grep panel (grep_panel.cpp) ----
    void _on_grep();
    // The end of a grep that did not fail: its generation's tab, made,
    // filled, shown and selected as the next target.
    void _on_grep_done(const JobOutcome& outcome);
    void _on_gr_csv();
    void _on_gr_del();
    void _refresh_gr_status();
    static QString _grep_tab_label(long long root_id, long long grep_id,
                                   const QString& grep_word = QString(), bool truncate = true);
    void _refresh_grep_target_combo();
    // The model of the FileList table or of a result table.
    static RowsModel* _rows_model(QTableView* table);

    // ---- result tabs ----
    ResultTabs& tabs() { return *_tabs; }
    const ResultTabs& tabs() const { return *_tabs; }
    // Makes db the current set of the window and of its panels.
    void _set_db(std::shared_ptr<Database> db);

    // ---- background jobs ----
    JobRunner& jobs() { return *_jobs; }
    // A job that did not fail has ended: the status bar, the status lines,
    // the tables and the tabs follow what it did.
    void _on_job_finished(const QString& status, const JobOutcome& outcome);

    // ---- row actions ----
    RowActions& row_actions() { return *_rows; }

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
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace trawlex::gui
