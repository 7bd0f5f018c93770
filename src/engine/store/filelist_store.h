#pragma once
// Reads and writes of the FileList table for the front ends: its count, its
// deletion, its CSV export, and the totals of both result tables.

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
