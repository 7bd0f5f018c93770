/*
 * Runs the SQL behind the FileList operations: counting and deleting the list, keeping the two
 * refresh tables, exporting the list as CSV and summing both result tables. Refresh data is valid
 * only while its stored version equals REFRESH_DATA_VERSION and its stored stamp equals
 * trigram::filelist_stamp of the list stored now. read_refresh_data therefore goes through
 * read_refresh_source for that check before it reads any status row. delete_filelist opens its own
 * transaction, while clear_refresh_data and write_refresh_source run inside the caller's.
 */
#include "engine/store/filelist_store.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "engine/index/trigram_index.h"
#include "engine/store/db.h"
#include "engine/text/csv.h"

namespace trawlex {

StoredCount filelist_count(SQLite::Database& conn)
{
    StoredCount out;
    // COUNT(*) without GROUP BY yields one row even for an empty table, with MAX null.
    SQLite::Statement q(conn, "SELECT COUNT(*), MAX(created_at) FROM FileList");
    if (q.executeStep()) {
        out.rows = q.getColumn(0).getInt64();
        // A null MAX (no rows, or no created_at set) becomes an empty last_created.
        out.last_created = column_text(q.getColumn(1)).value_or(QString());
    }
    return out;
}

void delete_filelist(SQLite::Database& conn)
{
    // The Transaction rolls back when it is destroyed without commit, so a throw from any later
    // step leaves every table as it was.
    SQLite::Transaction tx(conn);
    conn.exec("DELETE FROM FileList");
    // Hits name FileIDs, which the restart below lets a new list hand out again, so they must go
    // with the list.
    conn.exec("DELETE FROM GrepResult");
    // The statuses describe the deleted list; clearing them keeps a later refresh from reusing
    // them.
    clear_refresh_data(conn);
    restart_row_numbers(conn, {"FileList", "GrepResult"});
    tx.commit();
}

// The version of what a refresh reuses: raised when detection, decoding or
// extraction change, so that texts read by an older reader are read again.
constexpr int REFRESH_DATA_VERSION = 1;

// IF NOT EXISTS makes repeated calls harmless; FileListSource is kept to the single row id 1,
// while FileListStatus has one row per path and no key.
void create_refresh_tables(SQLite::Database& conn)
{
    conn.exec("CREATE TABLE IF NOT EXISTS FileListSource ("
              "id INTEGER PRIMARY KEY, version INTEGER, filelist_stamp TEXT, source TEXT)");
    conn.exec("CREATE TABLE IF NOT EXISTS FileListStatus ("
              "fullpath TEXT, file_id INTEGER, size INTEGER, mtime_ns INTEGER, ctime_ns INTEGER)");
}

void clear_refresh_data(SQLite::Database& conn)
{
    // Creating first lets the DELETEs run on an older file that lacks these tables.
    create_refresh_tables(conn);
    conn.exec("DELETE FROM FileListSource");
    conn.exec("DELETE FROM FileListStatus");
}

void write_refresh_source(SQLite::Database& conn, const QByteArray& source, const std::string& list_stamp)
{
    // The fixed id 1 with OR REPLACE keeps at most one source row: a second write replaces the
    // first.
    SQLite::Statement q(conn,
                        "INSERT OR REPLACE INTO FileListSource (id, version, filelist_stamp, source) "
                        "VALUES (1, ?, ?, ?)");
    q.bind(1, REFRESH_DATA_VERSION);
    q.bind(2, list_stamp);
    bind_utf8(q, 3, source);
    q.exec();
}

std::optional<QByteArray> read_refresh_source(SQLite::Database& conn)
{
    // Either table missing (an older version's file) gives nothing instead of an SQL error.
    if (!conn.tableExists("FileListSource") || !conn.tableExists("FileListStatus"))
        return std::nullopt;
    SQLite::Statement src(conn, "SELECT version, filelist_stamp, source FROM FileListSource WHERE id = 1");
    // No row, another version, a null stamp or a stamp differing from the current list's all mean
    // the source belongs elsewhere, so nothing is returned.
    if (!src.executeStep() || src.getColumn(0).getInt() != REFRESH_DATA_VERSION
        || src.getColumn(1).isNull() || src.getColumn(1).getString() != trigram::filelist_stamp(conn))
        return std::nullopt;
    // A null source column still counts as found and gives empty bytes.
    return column_utf8(src.getColumn(2)).value_or(QByteArray());
}

std::optional<StoredRefreshData> read_refresh_data(SQLite::Database& conn)
{
    std::optional<QByteArray> source = read_refresh_source(conn);
    if (!source)
        return std::nullopt;
    StoredRefreshData out;
    out.source = std::move(*source);
    out.list_stamp = trigram::filelist_stamp(conn);
    // A row deleted since (or holding another path) is no row to take, nor
    // one that two paths claim (an edited file): each row is taken once.
    SQLite::Statement q(conn,
                        "SELECT s.fullpath, s.file_id, s.size, s.mtime_ns, s.ctime_ns FROM FileListStatus s "
                        "LEFT JOIN FileList f ON f.FileID = s.file_id "
                        "WHERE s.file_id IS NULL OR (f.fullpath = s.fullpath AND s.file_id NOT IN "
                        "(SELECT file_id FROM FileListStatus WHERE file_id IS NOT NULL "
                        "GROUP BY file_id HAVING COUNT(*) > 1))");
    // Example: a status row with null file_id (left out as not text) is always kept; a.txt with
    // file_id 7 is kept only when FileList row 7 has the path a.txt and no other status row also
    // claims 7.
    while (q.executeStep()) {
        StoredFileStatus st;
        if (!q.getColumn(1).isNull())
            st.file_id = q.getColumn(1).getInt64();
        st.size = q.getColumn(2).getInt64();
        st.mtime_ns = q.getColumn(3).getInt64();
        st.ctime_ns = q.getColumn(4).getInt64();
        // A null path becomes the empty key; QHash::insert replaces an earlier entry with the same
        // path.
        out.files.insert(column_text(q.getColumn(0)).value_or(QString()), st);
    }
    return out;
}

void write_filelist_csv(SQLite::Database& conn, const QString& path)
{
    SQLite::Statement q(conn,
                        "SELECT FileID, fullpath, filename, extension, modified_at, filesize, "
                        "codeset FROM FileList ORDER BY FileID");
    CsvWriter csv(path, {QStringLiteral("FileID"), QStringLiteral("fullpath"),
                         QStringLiteral("filename"), QStringLiteral("extension"),
                         QStringLiteral("modified_at"), QStringLiteral("filesize"),
                         QStringLiteral("codeset")});
    while (q.executeStep()) {
        // One default field for FileID, filled only when the column is not null.
        CsvRow row(1);
        if (!q.getColumn(0).isNull())
            row[0].emplace<long long>(q.getColumn(0).getInt64());
        // Columns 1 to 6 follow through column_csv_field, which turns null into an empty field.
        for (int c = 1; c < 7; ++c)
            row.push_back(column_csv_field(q.getColumn(c)));
        csv.write_row(row);
    }
    csv.close();
}

StoreTotals read_store_totals(SQLite::Database& conn)
{
    StoreTotals t;
    // COUNT(content) skips null texts; casting to BLOB makes LENGTH count bytes, not characters;
    // COALESCE turns the null SUM of an empty table into 0; the INTEGER cast also sums sizes
    // stored as text.
    SQLite::Statement fl(conn,
                         "SELECT COUNT(*), COUNT(content), "
                         "COALESCE(SUM(LENGTH(CAST(content AS BLOB))), 0), "
                         "COALESCE(SUM(CAST(filesize AS INTEGER)), 0) FROM FileList");
    // Aggregates without GROUP BY always give one row, so the step's result is not checked.
    fl.executeStep();
    t.filelist_rows = fl.getColumn(0).getInt64();
    t.imported_files = fl.getColumn(1).getInt64();
    t.imported_text_bytes = fl.getColumn(2).getInt64();
    t.file_bytes = fl.getColumn(3).getInt64();
    SQLite::Statement gr(conn, "SELECT COUNT(*) FROM GrepResult");
    gr.executeStep();
    t.grep_rows = gr.getColumn(0).getInt64();
    // A generation is a distinct (root_id, grep_id) pair; DISTINCT treats nulls as equal, so rows
    // lacking these keys add one pair per distinct combination.
    SQLite::Statement gens(conn, "SELECT COUNT(*) FROM (SELECT DISTINCT root_id, grep_id FROM GrepResult)");
    gens.executeStep();
    t.grep_generations = gens.getColumn(0).getInt64();
    return t;
}

}  // namespace trawlex
