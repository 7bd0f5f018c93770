#include "gui/main_window.h"

#include <QFileInfo>
#include <QLabel>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>

#include "gui/filelist_panel.h"
#include "gui/grep_panel.h"
#include "gui/preview_pane.h"
#include "gui/result_tabs.h"

namespace trawlex::gui {

WindowState MainWindow::_collect_prefs() const
{
    WindowState p;
    _fl->collect_state(p);
    _gr->collect_state(p);
    p.window_width = width();
    p.window_height = height();
    p.preview_open = btn_preview->isChecked();
    p.preview_height = _preview->isVisible() ? _results_split->sizes().value(1, _preview_height) : _preview_height;
    return p;
}

void MainWindow::_apply_prefs()
{
    _loading_prefs = true;
    try {
        _apply_prefs_inner();
    } catch (...) {
        _loading_prefs = false;
        throw;
    }
    _loading_prefs = false;
}

void MainWindow::_apply_prefs_inner()
{
    const WindowState& p = _prefs;

    // 1-8. the panels' inputs; a FileList panel with no folder shows what
    // the stored list was built from (by the command line, or before the
    // field was emptied), which its 更新 then refreshes.
    _fl->apply_state(p);
    if (_fl->folders().isEmpty())
        _fl->fill_from_stored_source();
    _gr->apply_state(p);

    // 9. window size
    resize(p.window_width, p.window_height);

    // 10. panels, and the hit preview
    _fl->_set_fl_collapsed(p.fl_collapsed);
    _gr->_set_gr_collapsed(p.gr_collapsed);
    _preview_height = p.preview_height;
    _set_preview_open(p.preview_open);

    // 11. database label
    _update_db_label();

    // 12. status lines, grep tabs and the FileList table
    _fl->_refresh_fl_status();
    _gr->_refresh_gr_status();
    _tabs->_rebuild_grep_tabs_from_db();
    _fl->_refresh_fl_table();
}

void MainWindow::_update_db_label()
{
    lbl_set_db->setText(QStringLiteral("[DB: ") + QFileInfo(_db->path()).fileName() +
                        QStringLiteral("]"));
}

void MainWindow::_connect_prefs_autosave()
{
    connect(_fl, &FileListPanel::changed, this, &MainWindow::_schedule_prefs_save);
    connect(_gr, &GrepPanel::changed, this, &MainWindow::_schedule_prefs_save);
}

void MainWindow::_schedule_prefs_save()
{
    if (_loading_prefs)
        return;
    _prefs_save_timer->start();
}

void MainWindow::_flush_prefs_save()
{
    _prefs_save_timer->stop();
    if (_loading_prefs)
        return;
    save_prefs_to_db(*_db, window_state_to_json(_collect_prefs()));
    Q_EMIT prefs_saved();
}

}  // namespace trawlex::gui
