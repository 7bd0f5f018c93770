#pragma once
// The rows of the FileList table and of a grep result table as the window
// shows them: the keys of the rows (FileID or ID) in table order, optionally
// filtered by one column, and the display texts of a page of those rows.

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "engine/store/grep_tree.h"

namespace SQLite {
class Database;
}

namespace trawlex {

enum class RowTable { FileList, GrepResult };

// The number of stored columns a table shows (display columns 1, 2, ...;
// column 0 is the running number, not stored).
int row_columns(RowTable table);

// The keys of the FileList rows in FileID order, or of one generation's hits
// in ID order; with a filter, only the rows whose cell in filter_col (1 or
// more; the number column keeps every row) shows a text equal to filter_val
// when both are lower-cased. Throws std::exception (SQLite's message) on a
// database error.
std::vector<int64_t> read_filelist_keys(SQLite::Database& conn,
                                        std::optional<int> filter_col = std::nullopt,
                                        const QString& filter_val = QString());
std::vector<int64_t> read_grep_keys(SQLite::Database& conn, const GrepKey& key,
                                    std::optional<int> filter_col = std::nullopt,
                                    const QString& filter_val = QString());

// The display texts of keys[first, first + count), one list of row_columns()
// texts per row, in key order; a key no longer stored gives an empty list.
// Throws std::exception (SQLite's message) on a database error.
std::vector<QStringList> read_row_page(SQLite::Database& conn, RowTable table,
                                       const std::vector<int64_t>& keys, size_t first, size_t count);

}  // namespace trawlex
