/*
 * Builds and runs the main window. The constructor reads the preference file, opens the start-up
 * database (turning any failure into StartupError) and reads the saved window state from it. It
 * then creates the autosave timer, the JobRunner and BackgroundWork, builds the widgets and starts
 * a two-second poll for changes made by other programs. _build_ui creates the panels, giving each
 * the shared database and a callback that runs its jobs through the JobRunner, and connects their
 * signals so that what one panel does refreshes the others. Job ends come back through
 * _on_job_finished, which takes the set as seen before refreshing so that the window's own writes
 * are not reported as another program's.
 */
#include "gui/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QKeySequence>
#include <QResizeEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "engine/store/app_paths.h"
#include "engine/store/database.h"
#include "engine/store/db.h"
#include "gui/background_work.h"
#include "gui/dialogs.h"
#include "gui/filelist_panel.h"
#include "gui/filter_bar.h"
#include "gui/grep_panel.h"
#include "gui/job_runner.h"
#include "gui/logo.h"
#include "gui/panel_frame.h"
#include "gui/preview_pane.h"
#include "gui/prompt.h"
#include "gui/result_tabs.h"
#include "gui/row_actions.h"
#include "gui/table_models.h"

namespace trawlex::gui {

namespace {

// Where the start-up database lies: the remembered one, or the default one
// when the remembered file's folder is gone.
struct StartupDb {
    QString path;
    // True when the remembered folder was missing; the constructor then reports the default
    // database on the status bar.
    bool fallback = false;
};

StartupDb choose_startup_db(const PreferenceFile& pref)
{
    // An empty path would open a private temporary database; treat it as absent.
    // A relative one lies beside preference.json, in the files folder.
    const QString remembered = files_path(pref.db_path.isEmpty() ? DEFAULT_DB_PATH : pref.db_path);
    // Resolving to an absolute path first, then taking its folder, gives the parent of the
    // database file: "sets/a.db" beside preference.json yields that files folder's "sets". Only
    // the folder is checked, so a missing file in an existing folder is still handed to
    // Database::open.
    const QString folder = QFileInfo(QFileInfo(remembered).absoluteFilePath()).absolutePath();
    if (!QFileInfo(folder).isDir())
        return {files_path(DEFAULT_DB_PATH), true};
    return {remembered, false};
}

}  // namespace

// The order matters: the database must be open before the window state is read from it and before
// the panels are built, since each panel is given _db.
MainWindow::MainWindow()
{
    // 2. Application settings and bookmarks.
    const PreferenceFile pref = load_preference_file();
    app_settings = pref.app_settings;
    favorites = pref.favorites;

    // 3-4. The database set.
    const StartupDb db = choose_startup_db(pref);
    _startup_db_fallback = db.fallback;
    // Any std::exception from opening becomes a StartupError carrying the absolute path and the
    // message; create() turns it into the error box and a null window.
    try {
        _db = Database::open(db.path);
    } catch (const std::exception& e) {
        const QString text = tr("データベースを開けませんでした。") + QLatin1Char('\n') +
                             QFileInfo(db.path).absoluteFilePath() + QStringLiteral("\n\n") +
                             QString::fromUtf8(e.what());
        throw StartupError(text.toStdString());
    }

    // 5-6.
    _prefs = window_state_from_json(load_prefs_from_db(*_db));
    setWindowTitle(QStringLiteral("Trawlex"));

    // 7. State members that need more than their in-class initial value.
    _loading_prefs = true;
    _prefs_save_timer = new QTimer(this);
    _prefs_save_timer->setSingleShot(true);
    // Single-shot, so it fires once, 400 ms after it is started, into _flush_prefs_save, and does
    // not repeat.
    _prefs_save_timer->setInterval(400);
    connect(_prefs_save_timer, &QTimer::timeout, this, &MainWindow::_flush_prefs_save);

    // Parented to the window, but the destructor deletes it explicitly so that it goes before the
    // panels.
    _jobs = new JobRunner(this);
    _work = new BackgroundWork(this);
    connect(_jobs, &JobRunner::job_finished, this, &MainWindow::_on_job_finished);

    // 8-11.
    _build_ui();
    _connect_prefs_autosave();
    _refresh_favorites_combo();
    _apply_prefs();

    // Taken before the poll starts, so the first check does not report the state at opening as a
    // change.
    _take_set_as_seen();  // the state seen at start
    auto* change_timer = new QTimer(this);
    // Every 2 s; _check_set_changed returns at once while a job or background work is running.
    change_timer->setInterval(2000);
    connect(change_timer, &QTimer::timeout, this, &MainWindow::_check_set_changed);
    change_timer->start();

    // 12.
    if (_startup_db_fallback)
        statusBar()->showMessage(
            tr("前回のDBフォルダが見つからないため、既定のDB(%1)で起動しました").arg(_db->path()));
}

// A job may still be sending progress and results to the panels. Deleting the runner here, before
// QObject deletes the children, cancels the job and waits for its thread.
MainWindow::~MainWindow()
{
    // A job still running is cancelled and its thread waited for while the
    // panels it reports to are still there.
    delete _jobs;
}

// Only StartupError is caught; any other exception from the constructor passes on to the caller.
std::unique_ptr<MainWindow> MainWindow::create()
{
    try {
        return std::make_unique<MainWindow>();
    } catch (const StartupError& e) {
        prompter()->critical(nullptr, tr("エラー"), QString::fromUtf8(e.what()));
        return nullptr;
    }
}

void MainWindow::_build_ui()
{
    const QFont sf = small_font();
    auto label = [&sf](const QString& text) {
        auto* l = new QLabel(text);
        l->setFont(sf);
        return l;
    };

    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(6, 4, 6, 4);
    column->setSpacing(4);

    // ---- top bar ----
    auto* top = new QHBoxLayout;
    auto* logo = new QLabel;
    QPixmap logo_pixmap;
    // If decoding fails the pixmap is null, and the label below keeps a fixed 100 x 30 so the top
    // bar's layout does not shift.
    logo_pixmap.loadFromData(QByteArray::fromBase64(QByteArray(APP_LOGO_PNG_BASE64)), "PNG");
    logo->setPixmap(logo_pixmap);
    logo->setFixedSize(logo_pixmap.isNull() ? QSize(100, 30) : logo_pixmap.size());
    logo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    top->addWidget(logo, 0, Qt::AlignLeft | Qt::AlignVCenter);
    top->addSpacing(8);
    btn_new_db = push_button("btn_new_db", tr("新規"), 45, sf);
    btn_set_save = push_button("btn_set_save", tr("保存"), 45, sf);
    btn_set_load = push_button("btn_set_load", tr("読込"), 45, sf);
    top->addWidget(btn_new_db);
    top->addWidget(btn_set_save);
    top->addWidget(btn_set_load);
    top->addSpacing(8);
    lbl_set_db = named(label(QString()), "lbl_set_db", sf);
    top->addWidget(lbl_set_db);
    top->addSpacing(8);
    btn_fav_add = push_button("btn_fav_add", tr("ブックマークに追加"), std::max(110, QFontMetrics(sf).horizontalAdvance(tr("ブックマークに追加")) + 28), sf);  // text + the theme's 10 px padding each side + slack
    top->addWidget(btn_fav_add);
    top->addSpacing(8);
    top->addWidget(label(tr("ブックマーク呼出し")));
    cb_favorites = named(new QComboBox, "cb_favorites", sf);
    cb_favorites->setEditable(false);
    cb_favorites->setFixedWidth(150);
    top->addWidget(cb_favorites);
    top->addStretch(1);
    btn_settings = push_button("btn_settings", QStringLiteral("\u2699"), 32, sf);
    btn_settings->setToolTip(tr("設定"));
    top->addWidget(btn_settings);
    column->addLayout(top);

    connect(btn_new_db, &QPushButton::clicked, this, [this] { _on_new_db(); });
    connect(btn_set_save, &QPushButton::clicked, this, [this] { _on_save_set(); });
    connect(btn_set_load, &QPushButton::clicked, this, [this] { _on_load_set(); });
    connect(btn_fav_add, &QPushButton::clicked, this, [this] { _on_add_favorite(); });
    connect(cb_favorites, &QComboBox::activated, this,
            [this](int index) { _on_favorite_selected(index); });
    connect(btn_settings, &QPushButton::clicked, this, [this] { _on_open_settings(); });

    auto* separator = new QFrame;
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    column->addWidget(separator);

    // ---- the parts ----
    auto show_status = [this](const QString& text) { statusBar()->showMessage(text); };
    _rows = new RowActions(this, app_settings, sf);
    connect(_rows, &RowActions::status_message, this, show_status);
    _tabs = new ResultTabs(this, sf, _db, *_work);
    _fl = new FileListPanel(this, sf, _db, *_work,
                            [this](QObject* worker, WorkerSignals* signals, const QString& title,
                                   JobLogRecord log) {
                                // A FileList job names its table as the tab to show when it ends.
                                // _on_job_finished switches to it only when the outcome carries no
                                // generation.
                                _pending_active_tab = _fl->table();
                                _jobs->_run_worker(worker, signals, title, std::move(log));
                            });
    _gr = new GrepPanel(this, sf, _db, *_tabs, *_work,
                        [this](QObject* worker, WorkerSignals* signals, const QString& title,
                               JobLogRecord log) {
                            // A grep shows its own generation when it ends, so no tab is pending;
                            // this also clears one left by an earlier job.
                            _pending_active_tab = nullptr;
                            _jobs->_run_worker(worker, signals, title, std::move(log));
                        });
    column->addWidget(_fl->frame());
    column->addWidget(_gr->frame());

    // ---- result tabs and the FileList table ----
    _rows->_route_table_events(_fl->table(), 1, RowKind::FileList, _fl->row_filter());
    _tabs->set_filelist_table(_fl->table());
    connect(_tabs, &ResultTabs::table_created, this, [this](QTableView* table) {
        // The tab's filter, found through its table: the tab is made after it.
        RowFilter filter;
        // The key is looked up on every call. For a table that belongs to no grep tab, active is
        // false, apply returns false and clear does nothing.
        filter.active = [this, table] {
            const auto key = _tabs->_grep_key_for_table(table);
            return key && _tabs->filter_of(*key).active();
        };
        filter.apply = [this, table](int col, const QString& value) {
            const auto key = _tabs->_grep_key_for_table(table);
            if (key)
                _tabs->set_filter(*key, {col, value});
            return key.has_value();
        };
        filter.clear = [this, table] {
            if (const auto key = _tabs->_grep_key_for_table(table))
                _tabs->set_filter(*key, {});
        };
        _rows->_route_table_events(table, 2, RowKind::GrepResult, filter);
    });
    // ---- the hit preview, under the result tabs ----
    _preview = new PreviewPane(sf);
    _preview->setVisible(false);
    _results_split = new QSplitter(Qt::Vertical);
    _results_split->setObjectName(QStringLiteral("results_split"));
    _results_split->setChildrenCollapsible(false);
    _results_split->addWidget(_tabs->widget());
    _results_split->addWidget(_preview);
    // Extra height goes to the result tabs; the preview keeps its height when the window grows.
    _results_split->setStretchFactor(0, 1);
    _results_split->setStretchFactor(1, 0);
    column->addWidget(_results_split, 1);
    btn_preview = new QToolButton;
    btn_preview->setObjectName(QStringLiteral("btn_preview"));
    btn_preview->setFont(sf);
    btn_preview->setText(tr("プレビュー"));
    btn_preview->setToolTip(tr("選択したヒットの前後を表示します (F4)"));
    btn_preview->setCheckable(true);
    btn_preview->setAutoRaise(true);
    // The filter bar (shown while the current table is filtered) and the
    // preview's toggle share the tabs' corner.
    auto* corner = new QWidget;
    corner->setObjectName(QStringLiteral("result_corner"));
    auto* corner_row = new QHBoxLayout(corner);
    corner_row->setContentsMargins(0, 0, 0, 0);
    corner_row->setSpacing(4);
    corner_row->addWidget(new FilterBar(_tabs->widget(), *_rows));
    corner_row->addWidget(btn_preview);
    _tabs->widget()->setCornerWidget(corner, Qt::TopRightCorner);
    auto* toggle_preview = new QAction(this);
    toggle_preview->setShortcut(QKeySequence(Qt::Key_F4));
    toggle_preview->setShortcutContext(Qt::WindowShortcut);
    addAction(toggle_preview);
    connect(toggle_preview, &QAction::triggered, btn_preview, &QToolButton::click);
    connect(btn_preview, &QToolButton::toggled, this, [this](bool open) {
        _set_preview_open(open);
        _schedule_prefs_save();
    });
    // The height is recorded only while the pane is visible, so the zero size of a hidden pane is
    // never saved.
    connect(_results_split, &QSplitter::splitterMoved, this, [this] {
        if (_preview->isVisible()) {
            // value(1, fallback) keeps the previous height when the splitter reports no second
            // size.
            _preview_height = _results_split->sizes().value(1, _preview_height);
            _schedule_prefs_save();
        }
    });
    connect(_tabs, &ResultTabs::current_hit_changed, this, [this] { _update_preview(); });
    connect(_tabs, &ResultTabs::hit_moved, _rows, &RowActions::show_current_path);

    // ---- what one part does, the others show ----
    connect(_tabs, &ResultTabs::tabs_changed, _gr, &GrepPanel::_refresh_grep_target_combo);
    connect(_tabs, &ResultTabs::current_changed, _gr, &GrepPanel::_refresh_gr_status);
    connect(_tabs, &ResultTabs::generations_deleted, this, [this] {
        _gr->forget_counts();
        _gr->_refresh_gr_status();
    });
    connect(_fl, &FileListPanel::filelist_deleted, this, [this] {
        _gr->forget_counts();
        _gr->_refresh_gr_status();
        _tabs->_clear_all_grep_tabs();
    });
    connect(_gr, &GrepPanel::results_deleted, this, [this] {
        _fl->_refresh_fl_status();
        _tabs->_clear_all_grep_tabs();
    });
    // A failed job may have left the stored counts stale, so the grep panel drops them.
    connect(_jobs, &JobRunner::job_failed, _gr, [this] { _gr->forget_counts(); });
    connect(_tabs, &ResultTabs::status_message, this, show_status);
    connect(_fl, &FileListPanel::status_message, this, show_status);
    connect(_gr, &GrepPanel::status_message, this, show_status);

    statusBar()->setFont(sf);
    statusBar()->showMessage(QStringLiteral("ready"));
    // While work runs off the GUI thread: what it is, and a moving bar.
    auto* busy_label = new QLabel;
    busy_label->setObjectName(QStringLiteral("lbl_busy"));
    busy_label->setFont(sf);
    auto* busy_bar = new QProgressBar;
    busy_bar->setObjectName(QStringLiteral("busy_bar"));
    // A 0..0 range makes the bar an indeterminate busy indicator.
    busy_bar->setRange(0, 0);
    busy_bar->setMaximumWidth(120);
    busy_bar->setMaximumHeight(14);
    busy_bar->setTextVisible(false);
    statusBar()->addPermanentWidget(busy_label);
    statusBar()->addPermanentWidget(busy_bar);
    busy_label->hide();
    busy_bar->hide();
    // Shown only for work that lasts: most pieces end before a bar could be seen.
    auto* busy_delay = new QTimer(this);
    busy_delay->setSingleShot(true);
    busy_delay->setInterval(150);
    // busy() is read again at timeout, so work that ended just as the timer fired shows no bar.
    connect(busy_delay, &QTimer::timeout, this, [this, busy_label, busy_bar] {
        busy_label->setVisible(_work->busy());
        busy_bar->setVisible(_work->busy());
    });
    connect(_work, &BackgroundWork::busy_changed, this,
            [this, busy_label, busy_bar, busy_delay](bool busy, const QString& what) {
                busy_label->setText(what);
                // Example: a piece lasting 100 ms starts the 150 ms timer, and its end stops the
                // timer first, so the bar never appears. A piece lasting 1 s shows the bar after
                // 150 ms.
                if (busy) {
                    if (!busy_bar->isVisible() && !busy_delay->isActive())
                        busy_delay->start();
                    return;
                }
                busy_delay->stop();
                busy_label->hide();
                busy_bar->hide();
                _take_set_as_seen();  // our own writes are not another program's
            });
}

// The button is the single source: a call that differs from its state only flips the button, and
// the toggled handler calls back here with the same value.
void MainWindow::_set_preview_open(bool open)
{
    if (btn_preview->isChecked() != open) {
        btn_preview->setChecked(open);  // comes back here through its toggled()
        return;
    }
    // The pane is already in the requested state, so nothing is placed again or saved twice.
    if (_preview->isHidden() != open)
        return;
    if (!open) {
        // The height is taken before hiding, while the splitter still reports the pane's size.
        _preview_height = _results_split->sizes().value(1, _preview_height);
        _preview->setVisible(false);
        return;
    }
    _preview->setVisible(true);
    // The pane takes its height from the result tabs alone; again once the
    // window has its size, when it is opened before the window is shown.
    auto place = [this] {
        const int total = _results_split->height();
        if (total <= 0 || _preview->isHidden())
            return;
        // At most half: the hits stay the larger part.
        const int pane = std::clamp(_preview_height, 60, std::max(60, total / 2));
        _results_split->setSizes({std::max(0, total - pane), pane});
        // The selected hit stays in sight in the shorter table.
        if (auto* table = qobject_cast<QTableView*>(_tabs->widget()->currentWidget()))
            if (table->currentIndex().isValid())
                table->scrollTo(table->currentIndex());
    };
    place();
    // Run once more after the event loop has laid out the window, when the splitter has its real
    // height.
    QTimer::singleShot(0, this, place);
    _update_preview();
}

void MainWindow::_update_preview()
{
    // Called on every change of the current hit and when the pane opens.
    _preview->show_hit(_db->path(), _tabs->current_hit_id());
}

// _db is replaced before the set is taken as seen, so the look reads the new set and not the old
// one.
void MainWindow::_set_db(std::shared_ptr<Database> db)
{
    _db = std::move(db);
    _take_set_as_seen();  // what the set holds as it is opened
    _tabs->set_db(_db);
    _fl->set_db(_db);
    _gr->set_db(_db);
}

RowsModel* MainWindow::_rows_model(QTableView* table)
{
    // Null for a null table, or for a table whose model is not a RowsModel.
    return table ? qobject_cast<RowsModel*>(table->model()) : nullptr;
}

void MainWindow::_take_set_as_seen()
{
    // The result is discarded; only the look itself counts, so that a later check compares against
    // now.
    try {
        _db->changed_since_last_look();
    } catch (const std::exception&) {
        // Looked at again by the next check.
    }
}

void MainWindow::_reclaim_free_space()
{
    // The work opens its own connection from the path captured now, so a set opened later does not
    // change which file is compacted. Its result is ignored, and the empty failure handler leaves
    // the status bar unchanged.
    _work->run(
        tr("空き領域を整理中..."), [path = _db->path()] { return reclaim_free_space(*open_conn(path)); },
        [](bool) {},
        // The set stays whole and usable; it only keeps its size until the
        // next try. The status bar keeps the build's message.
        {});
}

void MainWindow::_check_set_changed()
{
    // Our own job or background write would show up as a change; its end takes the set as seen
    // instead.
    if (_jobs->running() || _work->busy())
        return;
    bool changed = false;
    try {
        changed = _db->changed_since_last_look();
    } catch (const std::exception&) {
        return;  // a set that cannot be read now says so at its next use
    }
    if (!changed)
        return;
    // Counts are dropped before the status lines are refreshed, and the tabs are rebuilt before
    // the grep target combo that lists them.
    _gr->forget_counts();
    _fl->_refresh_fl_status();
    _fl->_refresh_fl_table();
    _tabs->_rebuild_grep_tabs_from_db();
    _gr->_refresh_grep_target_combo();
    _gr->_refresh_gr_status();
    statusBar()->showMessage(tr("他のプログラムがこのDBを変更したため、表示を更新しました"));
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Also checked on activation, so returning from another program shows its changes without
    // waiting for the poll.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        _check_set_changed();
}

void MainWindow::_on_job_finished(const QString& status, const JobOutcome& outcome)
{
    // Done first, so the next poll does not report the job's own writes as another program's
    // change.
    _take_set_as_seen();  // the job's own changes are not another program's
    _gr->forget_counts();
    statusBar()->showMessage(status);
    _fl->_refresh_fl_status();
    _gr->_refresh_gr_status();
    _fl->_refresh_fl_table();

    // An outcome with a generation is a grep: its results are shown as a tab and the grep panel
    // takes the outcome.
    if (outcome.generation) {
        _tabs->show_generation(*outcome.generation);
        _gr->_on_grep_done(outcome);
    } else {
        // A non-grep job that was not cancelled clears every grep tab; a cancelled one leaves them
        // as they were.
        if (!outcome.cancelled())
            _tabs->_clear_all_grep_tabs();
        // Only a FileList build that completed frees space, and it does so in the background after
        // the tables are refreshed.
        if (outcome.done() && outcome.kind == JobKind::FileListBuild)
            _reclaim_free_space();
        if (_pending_active_tab) {
            _tabs->widget()->setCurrentWidget(_pending_active_tab);
            _pending_active_tab = nullptr;
        }
    }
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // Each resize only schedules the save; the single-shot timer writes the window state later,
    // not on every resize step.
    _schedule_prefs_save();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Any pending window state is written to the database before closing, and then the preference
    // file is saved with the current set's path, the settings and the bookmarks.
    _flush_prefs_save();
    try {
        save_preference_file(_db->path(), app_settings, favorites);
    } catch (const std::exception&) {
        // The window closes all the same; there is nobody left to tell.
    }
    QMainWindow::closeEvent(event);
}

}  // namespace trawlex::gui
