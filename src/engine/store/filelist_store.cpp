#include "engine/store/filelist_store.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "engine/store/db.h"
#include "engine/text/csv.h"

namespace trawlex {

StoredCount filelist_count(SQLite::Database& conn)
{
    StoredCount out;
    SQLite::Statement q(conn, "SELECT COUNT(*), MAX(created_at) FROM FileList");
    if (q.executeStep()) {
        out.rows = q.getColumn(0).getInt64();
        out.last_created = column_text(q.getColumn(1)).value_or(QString());
    }
    return out;
}

void delete_filelist(SQLite::Database& conn)
{
    SQLite::Transaction tx(conn);
    conn.exec("DELETE FROM FileList");
    conn.exec("DELETE FROM GrepResult");
    restart_row_numbers(conn, {"FileList", "GrepResult"});
    tx.commit();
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
        CsvRow row(1);
        if (!q.getColumn(0).isNull())
            row[0].emplace<long long>(q.getColumn(0).getInt64());
        for (int c = 1; c < 7; ++c)
            row.push_back(column_csv_field(q.getColumn(c)));
        csv.write_row(row);
    }
    csv.close();
}

StoreTotals read_store_totals(SQLite::Database& conn)
{
    StoreTotals t;
    SQLite::Statement fl(conn,
                         "SELECT COUNT(*), COUNT(content), "
                         "COALESCE(SUM(LENGTH(CAST(content AS BLOB))), 0), "
                         "COALESCE(SUM(CAST(filesize AS INTEGER)), 0) FROM FileList");
    fl.executeStep();
    t.filelist_rows = fl.getColumn(0).getInt64();
    t.imported_files = fl.getColumn(1).getInt64();
    t.imported_text_bytes = fl.getColumn(2).getInt64();
    t.file_bytes = fl.getColumn(3).getInt64();
    SQLite::Statement gr(conn, "SELECT COUNT(*) FROM GrepResult");
    gr.executeStep();
    t.grep_rows = gr.getColumn(0).getInt64();
    SQLite::Statement gens(conn, "SELECT COUNT(*) FROM (SELECT DISTINCT root_id, grep_id FROM GrepResult)");
    gens.executeStep();
    t.grep_generations = gens.getColumn(0).getInt64();
    return t;
}

}  // namespace trawlex
