#pragma once
// The FileList panel: the folders and filters of a FileList build, the
// build's start, its status line, its export and delete, and the FileList
// table (shown as the first result tab) with its column filter.

#include <functional>
#include <memory>
#include <optional>
#include <set>

#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>

#include "engine/jobs/job_log.h"
#include "engine/jobs/job_params.h"
#include "engine/store/window_state.h"
#include "gui/panel_frame.h"
#include "gui/result_tabs.h"
#include "gui/routed_table.h"
#include "gui/row_actions.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;
class QWidget;

namespace trawlex {
class Database;
class WorkerSignals;
}

namespace trawlex::gui {

class BackgroundWork;

class FileListPanel : public QObject {
    Q_OBJECT
public:
    // Runs a job's worker (taking ownership) under the progress dialog and
    // returns when it has ended; the record is logged when it ends.
    using JobStarter = std::function<void(QObject* worker, WorkerSignals* signals,
                                          const QString& title, JobLogRecord log)>;

    // Dialogs open over `window`; controls use `font`; reads, exports and
    // deletes go through db.
    // The delete runs on `work`.
    FileListPanel(QWidget* window, const QFont& font, std::shared_ptr<Database> db, BackgroundWork& work,
                  JobStarter start_job);

    // The panel's frame and the FileList table, for the window's layout.
    QFrame* frame() const { return _panel.frame; }
    QTableView* table() const;
    void set_db(std::shared_ptr<Database> db);

    // ---- window state ----
    // Writes the panel's inputs into their members of state.
    void collect_state(WindowState& state) const;
    // Shows the panel's members of state (the collapse state apart).
    void apply_state(const WindowState& state);
    bool collapsed() const { return _collapsed; }
    void _set_fl_collapsed(bool collapsed);
    const QStringList& folders() const { return _folders; }
    // Fills the panel with the folders and options the stored FileList was
    // built with (by the window or the command line); false, the panel as
    // it was, when none are stored.
    bool fill_from_stored_source();
    void set_folders(const QStringList& folders);
    // The folder names left out when "特殊フォルダを除外" is ticked; set by the
    // window state, shown by no control.
    const QString& special_dirs() const { return _special_dirs; }
    void set_special_dirs(const QString& names) { _special_dirs = names; }
    // The FileList table's column filter.
    const TableFilter& filter() const { return _filter; }
    // What the row menu's filter entries do with the FileList table.
    RowFilter row_filter();

    // ---- handlers ----
    void _on_select_folder();
    void _update_folder_display();
    void _on_filelist();
    // The build that takes unchanged files from the stored list unread.
    void _on_fl_refresh();
    void _on_fl_csv();
    void _on_fl_del();
    void _refresh_fl_table(std::optional<int> filter_col = std::nullopt,
                           std::optional<QString> filter_val = std::nullopt);
    void _refresh_fl_status();
    static std::set<QString> _parse_exts(const QString& text);
    static std::set<QString> _parse_dir_names(const QString& text);
    static QString _filelist_problem_text(const FileListInputError& error);

Q_SIGNALS:
    // An input or the collapse state changed (the window state is to be saved).
    void changed();
    // The FileList and every grep result were deleted.
    void filelist_deleted();
    void status_message(const QString& text);

private:
    void _build(const QFont& font);
    void _start_build(bool refresh);
    QString _refresh_question(const FileListParams& p) const;
    // The folders and options of the stored FileList; none when there are
    // none or they cannot be read.
    std::optional<FileListParams> _stored_source() const;
    QString _db_folder() const;

    QWidget* _window;
    std::shared_ptr<Database> _db;
    BackgroundWork& _work;
    JobStarter _start_job;
    PanelFrame _panel;
    QStringList _folders;
    QString _special_dirs;
    TableFilter _filter;
    bool _collapsed = false;

    QPushButton* btn_folder = nullptr;
    QLineEdit* le_folder = nullptr;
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
    QPushButton* btn_fl_refresh = nullptr;
    QLabel* lbl_fl_status = nullptr;
    QPushButton* btn_fl_csv = nullptr;
    QPushButton* btn_fl_del = nullptr;
    QTableView* table_fl = nullptr;
};

}  // namespace trawlex::gui
