// Database sets and bookmarks: "新規", "保存", "読込" and the bookmark list.
// Every switch saves the window state into the set being left first, and a
// switch that fails leaves the previous set current, so neither the window's
// later autosaves nor preference.json move to a file that did not open.

#include "gui/main_window.h"

#include <exception>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QSignalBlocker>
#include <QStatusBar>

#include "engine/store/database.h"
#include "gui/background_work.h"
#include "gui/prompt.h"

namespace trawlex::gui {

namespace {

const QString DB_FILE_FILTER = QStringLiteral("DB Files (*.db);;All Files (*)");

// Absolute and without "." and ".." parts, in the platform's separators.
QString absolute_path(const QString& path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

QString with_db_suffix(const QString& path)
{
    if (path.endsWith(QStringLiteral(".db"), Qt::CaseInsensitive))
        return path;
    return path + QStringLiteral(".db");
}

// White space as a display name may carry it: Unicode separators (the
// ideographic space among them), the ASCII controls 9-13, and FS to US.
QString trim_name(const QString& s)
{
    auto white = [](QChar c) { return c.isSpace() || (c.unicode() >= 0x1C && c.unicode() <= 0x1F); };
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && white(s.at(b)))
        ++b;
    while (e > b && white(s.at(e - 1)))
        --e;
    return s.mid(b, e - b);
}

// The file name without its last extension; leading dots do not start one.
QString name_without_extension(const QString& file_name)
{
    qsizetype leading = 0;
    while (leading < file_name.size() && file_name.at(leading) == QLatin1Char('.'))
        ++leading;
    const qsizetype dot = file_name.lastIndexOf(QLatin1Char('.'));
    if (dot >= leading && dot > 0)
        return file_name.left(dot);
    return file_name;
}

QString error_text(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// Runs the guarded steps of a switch, which open the new set without
// touching the current one. When a step fails, SQLite's or the system's
// message is returned; the window still holds the set it had, and its state
// was saved before.
template <class Steps>
std::optional<QString> run_switch(Steps steps)
{
    try {
        steps();
        return std::nullopt;
    } catch (const std::exception& e) {
        return error_text(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace

WindowState MainWindow::_new_set_prefs() const
{
    WindowState state;
    state.include_exts = app_settings.default_include_exts;
    state.exclude_exts = app_settings.default_exclude_exts;
    state.special_dirs = app_settings.default_special_dirs;
    return state;
}

void MainWindow::_on_new_db()
{
    const QString proposed =
        QDir(QFileInfo(_db->path()).absolutePath()).filePath(QStringLiteral("trawlex.db"));
    // The question below asks about an existing file: the dialog does not.
    QString path = prompter()->get_save_file_name(this, tr("新規DBを作成"), proposed, DB_FILE_FILTER, false);
    if (path.isEmpty())
        return;
    path = absolute_path(with_db_suffix(path));

    // Asked here also when the file dialog has asked: ".db" may have been
    // appended, and some dialogs do not ask at all.
    const QFileInfo target(path);
    if (target.exists() || target.isSymLink()) {
        const auto answer = prompter()->question(
            this, tr("確認"),
            tr("既に存在するファイルです。上書きして新規DBを作成しますか？") + QLatin1Char('\n') + path,
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }

    _flush_prefs_save();
    const WindowState state = _new_set_prefs();
    std::shared_ptr<Database> opened;
    const auto failure = run_switch([&] {
        // The file replaced may be the current one: its connection closes
        // first (it opens again when next used), or closing it later could
        // remove the new file's log.
        _db->close();
        remove_if_exists(path);
        remove_db_companions(path);
        opened = Database::open(path);
        save_prefs_to_db(*opened, window_state_to_json(state));
        save_preference_file(opened->path(), app_settings, favorites);
    });
    if (failure) {
        prompter()->critical(this, tr("エラー"),
                             tr("新規DB作成に失敗しました:") + QLatin1Char('\n') + *failure);
        return;
    }

    _set_db(std::move(opened));
    _prefs = state;
    _apply_prefs();
    statusBar()->showMessage(tr("新規DB作成完了: ") + _db->path());
}

void MainWindow::_on_save_set()
{
    const QFileInfo current(_db->path());
    const QString current_name =
        current.fileName().isEmpty() ? QStringLiteral("trawlex.db") : current.fileName();
    const QString proposed = QDir(current.absolutePath()).filePath(current_name);
    QString chosen =
        prompter()->get_save_file_name(this, tr("名前を付けてDB保存"), proposed, DB_FILE_FILTER);
    if (chosen.isEmpty())
        return;
    const QString source = absolute_path(_db->path());
    const QString dest = absolute_path(with_db_suffix(chosen));

    // The file dialog asked (if at all) about the name as typed; a file that
    // ".db" makes the target would otherwise be replaced without a word.
    const QFileInfo dest_info(dest);
    if (!chosen.endsWith(QStringLiteral(".db"), Qt::CaseInsensitive) &&
        (dest_info.exists() || dest_info.isSymLink()) &&
        !same_db_path(source, dest, _path_platform)) {
        const auto answer = prompter()->question(
            this, tr("確認"),
            tr("既に存在するファイルです。上書きして保存しますか？") + QLatin1Char('\n') + dest,
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }

    _flush_prefs_save();
    const QFileInfo src_info(source);
    const QFileInfo dst_info(dest);
    const bool same_file = same_db_path(source, dest, _path_platform) ||
                           (dst_info.exists() && src_info.canonicalFilePath() == dst_info.canonicalFilePath());
    const auto failed = [this](const QString& failure) {
        prompter()->critical(this, tr("エラー"), tr("名前を付けて保存に失敗しました:") + QLatin1Char('\n') + failure);
    };
    // Copying a big set takes seconds: off the GUI thread. The window
    // takes no input meanwhile, so the set does not change under the copy.
    _work->run(
        tr("DBを保存中..."),
        [source, dest, same_file] {
            // Latest writes still in the log go into the main file first.
            checkpoint_wal(source);
            if (!same_file)
                copy_db_file(source, dest);
            return true;
        },
        [this, dest, failed](bool) {
            std::shared_ptr<Database> opened;
            const auto failure = run_switch([&] {
                opened = Database::open(dest);
                save_prefs_to_db(*opened, window_state_to_json(_collect_prefs()));
                save_preference_file(opened->path(), app_settings, favorites);
            });
            if (failure) {
                failed(*failure);
                return;
            }
            // The inputs, tables and tabs stay as they are; from now on they
            // belong to the copy.
            _set_db(std::move(opened));
            _update_db_label();
            statusBar()->showMessage(tr("名前を付けて保存完了: ") + _db->path());
        },
        failed);
}

void MainWindow::_on_load_set()
{
    const QString folder = QFileInfo(_db->path()).absolutePath();
    const QString path = prompter()->get_open_file_name(this, tr("既存DB読込（DBファイル選択）"),
                                                        folder, DB_FILE_FILTER);
    if (path.isEmpty())
        return;
    if (!QFileInfo::exists(path)) {
        prompter()->warning(this, tr("警告"), tr("指定されたDBファイルが見つかりません"));
        return;
    }

    _flush_prefs_save();
    WindowState state;
    std::shared_ptr<Database> opened;
    const auto failure = run_switch([&] {
        opened = Database::open(path);
        state = window_state_from_json(load_prefs_from_db(*opened));
        save_preference_file(opened->path(), app_settings, favorites);
    });
    if (failure) {
        prompter()->critical(this, tr("エラー"), tr("読み込み失敗:") + QLatin1Char('\n') + *failure);
        return;
    }

    _set_db(std::move(opened));
    _prefs = state;
    _apply_prefs();
    statusBar()->showMessage(tr("DB読込完了: ") + path);
}

void MainWindow::_refresh_favorites_combo()
{
    const QSignalBlocker blocker(cb_favorites);
    cb_favorites->clear();
    for (const Bookmark& entry : favorites) {
        cb_favorites->addItem(entry.name.value_or(QString()));
        cb_favorites->setItemData(cb_favorites->count() - 1, entry.path.value_or(QString()),
                                  Qt::ToolTipRole);
    }
    cb_favorites->setCurrentIndex(-1);
    cb_favorites->setToolTip(QString());
}

void MainWindow::_upsert_favorite(const QString& path, const QString& name)
{
    std::vector<Bookmark> kept;
    kept.push_back(new_bookmark(path, name));
    for (const Bookmark& entry : favorites) {
        if (!same_db_path(entry.path.value_or(QString()), path, _path_platform))
            kept.push_back(entry);
    }
    if (kept.size() > static_cast<std::size_t>(FAVORITES_MAX))
        kept.resize(static_cast<std::size_t>(FAVORITES_MAX));
    favorites = std::move(kept);
}

void MainWindow::_on_add_favorite()
{
    const QString path = absolute_path(_db->path());
    QString proposed = name_without_extension(QFileInfo(path).fileName());
    if (proposed.isEmpty())
        proposed = path;

    bool ok = false;
    const QString typed = prompter()->get_text(this, tr("お気に入りに追加"),
                                               tr("表示名を入力してください:"), proposed, &ok);
    if (!ok)
        return;
    const QString name = trim_name(typed);
    if (name.isEmpty()) {
        prompter()->warning(this, tr("警告"), tr("表示名を入力してください"));
        return;
    }

    _upsert_favorite(path, name);
    _refresh_favorites_combo();
    try {
        save_preference_file(_db->path(), app_settings, favorites);
    } catch (const std::exception& e) {
        // The bookmark stays in the list and is written at the next occasion
        // (at the latest when the window closes).
        prompter()->critical(this, tr("エラー"),
                             tr("お気に入りの保存に失敗しました:") + QLatin1Char('\n') + error_text(e));
        return;
    }
    statusBar()->showMessage(tr("お気に入りに追加しました: ") + name);
}

void MainWindow::_on_favorite_selected(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= favorites.size())
        return;
    const Bookmark chosen = favorites[static_cast<std::size_t>(index)];
    const QString path = chosen.path.value_or(QString());
    const QString name = chosen.name.value_or(QString());
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        prompter()->warning(this, tr("警告"),
                            tr("お気に入りのDBファイルが見つかりません:") + QLatin1Char('\n') + path);
        _refresh_favorites_combo();
        return;
    }

    _flush_prefs_save();
    // A failed switch moves nothing: the list keeps its order, so the entries
    // of cb_favorites still match the bookmarks one to one.
    const std::vector<Bookmark> previous_favorites = favorites;
    WindowState state;
    std::shared_ptr<Database> opened;
    const auto failure = run_switch([&] {
        opened = Database::open(path);
        state = window_state_from_json(load_prefs_from_db(*opened));
        _upsert_favorite(path, name);
        save_preference_file(opened->path(), app_settings, favorites);
    });
    if (failure) {
        favorites = previous_favorites;
        prompter()->critical(this, tr("エラー"),
                             tr("お気に入りDBの読込に失敗しました:") + QLatin1Char('\n') + *failure);
        return;
    }

    _set_db(std::move(opened));
    _prefs = state;
    _apply_prefs();
    _refresh_favorites_combo();
    statusBar()->showMessage(tr("お気に入りDBに切替完了: ") + path);
}

}  // namespace trawlex::gui
