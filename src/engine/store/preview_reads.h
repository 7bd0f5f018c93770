#pragma once
// What the preview of a grep hit reads from the database: the hit with the
// FileList row of its file, and that row's stored text in pieces (a stored
// text can be hundreds of megabytes; the preview needs a few lines of it).

#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>

struct sqlite3_blob;

namespace SQLite {
class Database;
}

namespace trawlex {

struct PreviewHit {
    QString path;
    QString charset;   // the hit's charset column ("Bin", "xlsx", "utf-8", ...)
    QString location;  // its line/offset column
    QString word;
    QString content;
    // The FileList row of the file (by the hit's FileID while it still holds
    // the same path, else by the path); null when the FileList has none.
    std::optional<qint64> file_id;
    QByteArray modified_at;
    std::optional<qint64> filesize;
    QString codeset;
    bool stored_text = false;  // the row holds a text (perhaps empty)
};

// The hit with this ID, or null when there is none. Throws std::exception
// (SQLite's message) on a database error.
std::optional<PreviewHit> read_preview_hit(SQLite::Database& conn, qint64 hit_id);

// The stored text of a FileList row, read a piece at a time through SQLite's
// incremental I/O. Throws std::exception when the row holds no text.
class StoredTextReader {
public:
    StoredTextReader(SQLite::Database& conn, qint64 file_id);
    ~StoredTextReader();
    StoredTextReader(const StoredTextReader&) = delete;
    StoredTextReader& operator=(const StoredTextReader&) = delete;

    qint64 size() const { return size_; }
    // Up to n bytes from offset into buf; the count read (0 at the end).
    // Throws std::exception on a read error.
    qint64 read(char* buf, qint64 n, qint64 offset);

private:
    sqlite3_blob* blob_ = nullptr;
    qint64 size_ = 0;
};

}  // namespace trawlex
