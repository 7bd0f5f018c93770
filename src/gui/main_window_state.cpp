#include "gui/main_window.h"

#include <limits>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

#include "gui/result_tabs.h"

namespace trawlex::gui {

WindowState MainWindow::_collect_prefs() const
{
    WindowState p;
    p.folder = _folders;
    p.include_checked = rb_inc->isChecked();
    p.include_exts = le_inc->text();
    p.exclude_checked = rb_exc->isChecked();
    p.exclude_exts = le_exc->text();
    p.text_only = chk_textonly->isChecked();
    p.import_text = chk_import->isChecked();
    p.import_size_limit_checked = chk_import_size_limit->isChecked();
    p.import_size_limit_kb = le_import_size_limit->text();
    p.import_office_text = chk_import_office->isChecked();
    p.fl_collapsed = _fl_collapsed;
    p.gr_collapsed = _gr_collapsed;
    p.date_filter = chk_date->isChecked();
    p.date_value = de_date->date().toString(QStringLiteral("yyyy-MM-dd"));
    p.date_direction = cb_dir->currentText();
    p.exclude_special_dirs = chk_special_dirs->isChecked();
    p.special_dirs = _special_dirs;
    p.exclude_hidden_files = chk_hidden_files->isChecked();
    p.path_filter_checked = chk_path_filter->isChecked();
    p.path_filter_value = le_path_filter->text();
    p.path_filter_regex = chk_path_regex->isChecked();
    p.size_filter_checked = chk_size_filter->isChecked();
    p.size_filter_kb = le_size_filter->text();
    p.search_str = cb_search->currentText();
    p.use_regex = chk_regex->isChecked();
    p.use_content = chk_content->isChecked();
    p.use_cached = chk_cached->isChecked();
    p.use_filepath = chk_filepath->isChecked();
    p.window_width = width();
    p.window_height = height();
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

    // 1. folders
    _folders = p.folder;
    _update_folder_display();

    // 2. extension mode; a program-made selection emits no click, so the
    // enabled states are set here.
    const bool inc = p.include_checked;
    const bool exc = p.exclude_checked;
    if (inc)
        rb_inc->setChecked(true);
    else if (exc)
        rb_exc->setChecked(true);
    else
        rb_none->setChecked(true);
    le_inc->setText(p.include_exts);
    le_exc->setText(p.exclude_exts);
    le_inc->setEnabled(inc);
    le_exc->setEnabled(exc);

    // 3. file kinds and import
    chk_textonly->setChecked(p.text_only);
    chk_import->setChecked(p.import_text);
    chk_import_size_limit->setChecked(p.import_size_limit_checked);
    le_import_size_limit->setText(p.import_size_limit_kb);
    le_import_size_limit->setEnabled(chk_import_size_limit->isChecked());
    chk_import_office->setChecked(p.import_office_text);

    // 4. date filter
    chk_date->setChecked(p.date_filter);
    const QString date_text = p.date_value;
    if (date_text.isEmpty()) {
        de_date->setDate(QDate::currentDate());
    } else {
        const QDate d = QDate::fromString(date_text, QStringLiteral("yyyy-MM-dd"));
        if (d.isValid())
            de_date->setDate(d);
    }
    const int dir_index = cb_dir->findText(p.date_direction, Qt::MatchExactly);
    if (dir_index >= 0)
        cb_dir->setCurrentIndex(dir_index);
    de_date->setEnabled(chk_date->isChecked());
    cb_dir->setEnabled(chk_date->isChecked());

    // 5. grep inputs
    cb_search->setEditText(p.search_str);
    chk_regex->setChecked(p.use_regex);
    chk_cached->setChecked(p.use_cached);
    chk_filepath->setChecked(p.use_filepath);
    chk_content->setChecked(p.use_content);

    // 6. special folders and hidden files
    chk_special_dirs->setChecked(p.exclude_special_dirs);
    _special_dirs = p.special_dirs;
    chk_hidden_files->setChecked(p.exclude_hidden_files);

    // 7. path filter
    chk_path_filter->setChecked(p.path_filter_checked);
    le_path_filter->setText(p.path_filter_value);
    chk_path_regex->setChecked(p.path_filter_regex);
    le_path_filter->setEnabled(chk_path_filter->isChecked());
    chk_path_regex->setEnabled(chk_path_filter->isChecked());

    // 8. size filter
    chk_size_filter->setChecked(p.size_filter_checked);
    le_size_filter->setText(p.size_filter_kb);
    le_size_filter->setEnabled(chk_size_filter->isChecked());

    // Show the beginning of texts longer than their fields.
    for (QLineEdit* e : {le_inc, le_exc, le_import_size_limit, le_path_filter, le_size_filter})
        e->setCursorPosition(0);

    // 9. window size
    resize(p.window_width, p.window_height);

    // 10. panels
    _set_fl_collapsed(p.fl_collapsed);
    _set_gr_collapsed(p.gr_collapsed);

    // 11. database label
    _update_db_label();

    // 12. status lines, grep tabs and the FileList table
    _refresh_fl_status();
    _refresh_gr_status();
    _tabs->_rebuild_grep_tabs_from_db();
    _refresh_fl_table();
}

void MainWindow::_update_db_label()
{
    lbl_set_db->setText(QStringLiteral("[DB: ") + QFileInfo(_db->path()).fileName() +
                        QStringLiteral("]"));
}

void MainWindow::_connect_prefs_autosave()
{
    auto schedule = [this] { _schedule_prefs_save(); };
    connect(_ext_grp, &QButtonGroup::buttonClicked, this, schedule);
    for (QLineEdit* e : {le_inc, le_exc, le_import_size_limit, le_size_filter, le_path_filter})
        connect(e, &QLineEdit::textChanged, this, schedule);
    for (QCheckBox* c : {chk_textonly, chk_import, chk_import_size_limit, chk_import_office,
                         chk_date, chk_size_filter, chk_path_filter, chk_path_regex,
                         chk_special_dirs, chk_hidden_files, chk_regex, chk_content, chk_cached,
                         chk_filepath})
        connect(c, &QCheckBox::stateChanged, this, schedule);
    connect(de_date, &QDateEdit::dateChanged, this, schedule);
    connect(cb_dir, &QComboBox::currentIndexChanged, this, schedule);
    connect(cb_search, &QComboBox::currentTextChanged, this, schedule);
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
