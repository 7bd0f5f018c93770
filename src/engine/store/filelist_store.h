#pragma once
// Reads and writes of the FileList table for the front ends: its count, its
// deletion, its CSV export, and the totals of both result tables.

#include <optional>
#include <string>

#include <QByteArray>
#include <QHash>
#include <QString>

namespace SQLite {
class Database;
}

namespace trawlex {

// How many rows a table (or one grep generation) holds and the newest
// created_at among them (empty when there is none or it is null).
struct StoredCount {
    long long rows = 0;
    QString last_created;
};
// Throws std::exception (SQLite's message).
StoredCount filelist_count(SQLite::Database& conn);

// Empties FileList and GrepResult in one transaction (hits name FileIDs that
// a new list reuses) and restarts both numberings. Throws std::exception;
// nothing changes then.
void delete_filelist(SQLite::Database& conn);

// What a refresh compares the files it walks with, stored beside the FileList
// in the same transaction: the build's folders and options (source, written
// and read by filelist_source.h), the list's stamp (trigram::filelist_stamp)
// when it was written, and every file the build took or left out as not text,
// with its status then. Older versions neither write nor read these tables; a
// list they wrote has another stamp.
struct StoredFileStatus {
    qint64 size = 0;
    qint64 mtime_ns = 0;
    qint64 ctime_ns = 0;
    std::optional<qint64> file_id;  // none: left out as not text
};
struct StoredRefreshData {
    QByteArray source;
    std::string list_stamp;  // of the FileList it belongs to
    QHash<QString, StoredFileStatus> files;  // by full path
};
// Creates the tables where missing; inside or outside a transaction.
void create_refresh_tables(SQLite::Database& conn);
// The stored data when it belongs to the FileList stored now; nothing for a
// database without it (an older version's) or when the list was written by
// someone else. A file whose row is gone is left out of `files`. Throws
// std::exception (SQLite's message).
std::optional<StoredRefreshData> read_refresh_data(SQLite::Database& conn);
// The stored source alone, on the same terms.
std::optional<QByteArray> read_refresh_source(SQLite::Database& conn);
// Empties the tables; inside the caller's transaction.
void clear_refresh_data(SQLite::Database& conn);
// Writes the source and the list's stamp; inside the build's transaction,
// after its rows.
void write_refresh_source(SQLite::Database& conn, const QByteArray& source, const std::string& list_stamp);

// Writes the FileList as CSV to path, row by row in FileID order (the list
// can be large). Throws std::exception (SQLite's or the file's message).
void write_filelist_csv(SQLite::Database& conn, const QString& path);

// What the two tables hold, for the command line's statistics.
struct StoreTotals {
    long long filelist_rows = 0;
    long long imported_files = 0;       // rows with a stored text
    long long imported_text_bytes = 0;  // UTF-8 bytes of the stored texts
    long long file_bytes = 0;           // the listed files' sizes
    long long grep_rows = 0;
    long long grep_generations = 0;
};
// Throws std::exception (SQLite's message).
StoreTotals read_store_totals(SQLite::Database& conn);

}  // namespace trawlex
