#pragma once
// The settings dialog: bookmarks, the defaults of new databases, the text and
// binary editors, row actions and blocked extensions. It edits copies; only
// "設定を保存" hands a result back, and the main window stores it.

#include <optional>

#include <QDialog>
#include <QStringList>

#include "engine/constants.h"
#include "engine/store/app_settings.h"
#include "gui/gui_constants.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace trawlex::gui {

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    // The headers of the editor and bookmark tables, in the window's language.
    static QStringList editor_col_headers();
    static QStringList fav_col_headers();

    // favorites: the bookmark list.
    SettingsDialog(const AppSettings& app_settings, QWidget* parent = nullptr,
                   const std::vector<Bookmark>& favorites = {});

    // The settings and the language (no members of their own), or absent when the dialog
    // was not saved.
    std::optional<AppSettings> get_result() const { return _result; }
    // The bookmark entries in table order, or absent when not saved.
    std::optional<std::vector<Bookmark>> get_favorites() const { return _favorites_result; }

    // Reads and checks the tables; on success keeps the results and accepts.
    void _on_save();

    QTableWidget* tbl_favorites = nullptr;
    QTableWidget* tbl_editors = nullptr;
    QTableWidget* tbl_bin_editors = nullptr;
    QPushButton* btn_fav_add = nullptr;
    QPushButton* btn_fav_del = nullptr;
    QPushButton* btn_fav_up = nullptr;
    QPushButton* btn_fav_down = nullptr;
    QLineEdit* le_default_include = nullptr;
    QLineEdit* le_default_exclude = nullptr;
    QLineEdit* le_default_special_dirs = nullptr;
    QCheckBox* chk_show_os_default = nullptr;
    QPushButton* btn_add = nullptr;
    QPushButton* btn_del = nullptr;
    QPushButton* btn_up = nullptr;
    QPushButton* btn_down = nullptr;
    QPushButton* btn_add_bin = nullptr;
    QPushButton* btn_del_bin = nullptr;
    QPushButton* btn_up_bin = nullptr;
    QPushButton* btn_down_bin = nullptr;
    QComboBox* cb_click_act = nullptr;
    QComboBox* cb_key_act = nullptr;
    QLineEdit* le_block_ext = nullptr;
    // 自動 / 日本語 / English (item data: the stored value); read at start-up.
    QComboBox* cb_language = nullptr;
    QPushButton* btn_save_settings = nullptr;
    QPushButton* btn_cancel_settings = nullptr;

    // Cells of an editor table (tests read them as a user would see them).
    static QCheckBox* enabled_box(QTableWidget* table, int row);
    static QCheckBox* default_box(QTableWidget* table, int row);
    static QPushButton* browse_button(QTableWidget* table, int row);

private:
    struct EditorRow {
        QString key;
        bool enabled = true;
        bool is_default = false;
        QString name;
        QString path;
        QString option;
    };
    struct FavoriteRow {
        QString name;
        QString path;
    };

    QTableWidget* _make_table(const QStringList& headers);
    void _setup_editor_table(QTableWidget* table);
    void _insert_editor_row(QTableWidget* table, int row, const EditorRow& data);
    EditorRow _editor_row(QTableWidget* table, int row) const;
    void _insert_favorite_row(int row, const FavoriteRow& data);
    FavoriteRow _favorite_row(int row) const;
    void _on_default_toggled(QTableWidget* table, QCheckBox* box, bool checked);
    void _on_browse_editor(QTableWidget* table, QPushButton* button);
    void _on_browse_favorite(QPushButton* button);
    void _delete_rows(QTableWidget* table);
    void _move_row(QTableWidget* table, int delta);
    std::vector<EditorRow> _read_editor_table(QTableWidget* table) const;

    std::optional<QString> _language_stored;
    std::optional<AppSettings> _result;
    std::optional<std::vector<Bookmark>> _favorites_result;
};

}  // namespace trawlex::gui
