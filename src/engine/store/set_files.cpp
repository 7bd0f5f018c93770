#include "engine/store/db.h"

// Database set files: the same-file test, removal with the log companions,
// and a copy that never leaves a half-written file that looks like a database.

#include <filesystem>
#include <stdexcept>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <sqlite3.h>

namespace trawlex {


bool same_db_path(const QString& a, const QString& b, PathPlatform platform)
{
    return path_compare_form(a, platform) == path_compare_form(b, platform);
}

namespace {

std::runtime_error file_error(const QString& format, const QString& path, const QString& reason)
{
    return std::runtime_error(format.arg(QDir::toNativeSeparators(path), reason).toStdString());
}

std::filesystem::path fs_path(const QString& path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    const QByteArray name = QFile::encodeName(path);
    return std::filesystem::path(std::string(name.constData(), static_cast<std::size_t>(name.size())));
#endif
}

// SQLite's message for a failed backup, read from the destination connection
// (sqlite3_backup_finish leaves it there).
std::string backup_error(sqlite3* dest, int rc)
{
    const int code = sqlite3_errcode(dest);
    if (code != SQLITE_OK && code != SQLITE_DONE)
        return sqlite3_errmsg(dest);
    return sqlite3_errstr(rc);
}

}  // namespace

void remove_if_exists(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return;
    QFile f(path);
    if (!f.remove())
        throw file_error(QCoreApplication::translate("Files", "%1 を削除できません: %2"), path, f.errorString());
}

void remove_db_companions(const QString& db_path)
{
    remove_if_exists(db_path + QStringLiteral("-wal"));
    remove_if_exists(db_path + QStringLiteral("-shm"));
}

void copy_db_file(const QString& source, const QString& dest)
{
    QString tmp_path;
    {
        QTemporaryFile tmp(dest + QStringLiteral(".tmp-XXXXXX"));
        tmp.setAutoRemove(false);
        if (!tmp.open())
            throw file_error(QCoreApplication::translate("Files", "%1 に書き込めません: %2"), dest, tmp.errorString());
        tmp_path = tmp.fileName();
    }
    auto discard_tmp = [&tmp_path] {
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            QFile::remove(tmp_path + QLatin1String(suffix));
    };

    try {
        {
            // Read-write without create: a source that vanished is an error,
            // not an empty database.
            SQLite::Database src(db_path_utf8(source), SQLite::OPEN_READWRITE, 5000);
            SQLite::Database dst(db_path_utf8(tmp_path), SQLite::OPEN_READWRITE, 5000);
            sqlite3_backup* backup =
                sqlite3_backup_init(dst.getHandle(), "main", src.getHandle(), "main");
            if (!backup)
                throw std::runtime_error(sqlite3_errmsg(dst.getHandle()));
            const int rc = sqlite3_backup_step(backup, -1);
            const int finish_rc = sqlite3_backup_finish(backup);
            if (rc != SQLITE_DONE)
                throw std::runtime_error(backup_error(dst.getHandle(), rc));
            if (finish_rc != SQLITE_OK)
                throw std::runtime_error(backup_error(dst.getHandle(), finish_rc));
        }

        // The copy takes the source's times and permissions, as a file copy
        // would; its owner keeps write access, because work continues in it.
        const QFileInfo src_info(source);
        {
            QFile f(tmp_path);
            if (f.open(QIODevice::ReadWrite)) {
                f.setFileTime(src_info.lastModified(), QFileDevice::FileModificationTime);
                f.setFileTime(src_info.lastRead(), QFileDevice::FileAccessTime);
            }
        }
        QFile::setPermissions(tmp_path, src_info.permissions() | QFileDevice::WriteOwner);

        // A stale log beside dest would be replayed into the copy.
        remove_db_companions(dest);
        std::error_code ec;
        std::filesystem::rename(fs_path(tmp_path), fs_path(dest), ec);
        if (ec)
            throw file_error(QCoreApplication::translate("Files", "%1 に書き込めません: %2"), dest,
                             QString::fromLocal8Bit(ec.message().c_str()));
    } catch (...) {
        discard_tmp();
        throw;
    }
}

}  // namespace trawlex
