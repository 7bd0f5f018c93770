#include "gui/main_window.h"

#include <QStatusBar>

#include "gui/prompt.h"
#include "gui/settings_dialog.h"

namespace trawlex::gui {

// The settings dialog behind the "⚙" button.

void MainWindow::_on_open_settings()
{
    SettingsDialog dlg(app_settings, this, favorites);
    if (prompter()->exec_dialog(&dlg) != QDialog::Accepted)
        return;
    const std::optional<AppSettings> result = dlg.get_result();
    if (!result)
        return;
    // Replaced whole: members the file carried beyond the nine end here. The
    // row handlers read these at every action, so they apply at once.
    app_settings = *result;
    favorites = dlg.get_favorites().value_or(std::vector<Bookmark>());
    try {
        save_preference_file(_db->path(), app_settings, favorites);
    } catch (const std::exception& e) {
        // The settings stay in force for this run; the user learns they were not kept.
        prompter()->warning(this, tr("エラー"),
                            tr("設定ファイルを保存できませんでした:\n%1")
                                .arg(QString::fromUtf8(e.what())));
        _refresh_favorites_combo();
        return;
    }
    _refresh_favorites_combo();
    statusBar()->showMessage(tr("設定を保存しました"));
}

}  // namespace trawlex::gui
