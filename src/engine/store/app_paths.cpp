// Where preference.json, Trawlex.log and the default trawlex.db lie.

#include "engine/store/app_paths.h"

#include <stdexcept>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace trawlex {

namespace {

// Set once at start-up, before any thread starts; read-only afterwards.
QString& folder_setting()
{
    // An empty text here stands for the working folder.
    static QString folder;
    return folder;
}

}  // namespace

QString user_data_folder(const QProcessEnvironment& env)
{
    const QString xdg = env.value(QStringLiteral("XDG_DATA_HOME"));
    // A relative XDG_DATA_HOME such as "data" is skipped, and HOME=/home/u then gives
    // /home/u/.local/share/Trawlex; cleanPath drops a doubled slash such as "/x/" + "/Trawlex".
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg + QStringLiteral("/Trawlex"));
    const QString home = env.value(QStringLiteral("HOME"));
    if (!home.isEmpty() && QDir::isAbsolutePath(home))
        return QDir::cleanPath(home + QStringLiteral("/.local/share/Trawlex"));
    return {};
}

QString choose_files_folder(bool data_folder_option, const QProcessEnvironment& env)
{
    if (!data_folder_option)
        return {};
    const QString folder = user_data_folder(env);
    if (folder.isEmpty())
        throw std::runtime_error(
            QCoreApplication::translate("Files", "データフォルダが決まりません: XDG_DATA_HOME も HOME も絶対パスではありません")
                .toStdString());
    return folder;
}

void use_files_folder(const QString& folder)
{
    // An empty folder skips both checks and an existing folder skips mkpath; the throw comes
    // before the assignment, so a failure leaves the earlier setting.
    if (!folder.isEmpty() && !QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        throw std::runtime_error(QCoreApplication::translate("Files", "データフォルダ %1 を作成できません").arg(folder).toStdString());
    folder_setting() = folder;
}

QString files_folder()
{
    return folder_setting();
}

QString files_path(const QString& name)
{
    const QString& folder = folder_setting();
    // With the working folder in use, the name comes back unchanged.
    if (folder.isEmpty())
        return name;
    // QDir::filePath leaves an absolute name as it is.
    return QDir(folder).filePath(name);
}

}  // namespace trawlex
