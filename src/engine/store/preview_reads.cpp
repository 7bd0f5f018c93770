/*
 * read_preview_hit fetches one GrepResult row by ID, then its file's FileList row. It tries the
 * stored FileID while that row still has the same path, else the newest row with that path.
 * StoredTextReader opens FileList.content as a read-only blob and serves byte ranges of it.
 */
#include "engine/store/preview_reads.h"

#include <algorithm>
#include <stdexcept>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "engine/store/raw_stmt.h"

namespace trawlex {

namespace {

QString text_at(const RawStmt& st, int col)
{
    // A NULL column gives a null QString, not an empty one.
    const QByteArrayView v = st.view(col);
    return v.isNull() ? QString() : QString::fromUtf8(v);
}

// The FileList columns the preview compares with the file. typeof() does
// not read a big text's pages; whether the text is empty is seen when its
// reader opens.
constexpr const char* FILELIST_COLUMNS =
    "SELECT FileID, fullpath, modified_at, filesize, codeset, typeof(content) IN ('text', 'blob') FROM FileList ";

void take_filelist_row(PreviewHit& hit, RawStmt& q)
{
    hit.file_id = q.int64(0);
    hit.modified_at = q.view(2).toByteArray();
    if (!q.is_null(3)) {
        bool ok = false;
        // filesize is parsed from its text form; a value that does not parse leaves filesize unset
        // rather than 0.
        const qint64 size = q.view(3).toLongLong(&ok);
        if (ok)
            hit.filesize = size;
    }
    hit.codeset = text_at(q, 4);
    // Column 5 is the typeof() test: 1 when content holds a text or a blob.
    hit.stored_text = q.int64(5) != 0;
}

}  // namespace

std::optional<PreviewHit> read_preview_hit(SQLite::Database& conn, qint64 hit_id)
{
    RawStmt q(conn, "SELECT FileID, fullpath, charset, line_no, grep_word, content FROM GrepResult WHERE ID = ?");
    q.integer(1, hit_id);
    if (!q.step())
        return std::nullopt;
    PreviewHit hit;
    const bool has_file_id = !q.is_null(0);
    const qint64 file_id = has_file_id ? q.int64(0) : 0;
    hit.path = text_at(q, 1);
    hit.charset = text_at(q, 2);
    hit.location = text_at(q, 3);
    hit.word = text_at(q, 4);
    hit.content = text_at(q, 5);
    const QByteArray path8 = hit.path.toUtf8();
    if (has_file_id) {
        RawStmt f(conn, (std::string(FILELIST_COLUMNS) + "WHERE FileID = ?").c_str());
        f.integer(1, file_id);
        // The path check rejects a FileID that a rebuilt FileList gave to another file.
        if (f.step() && f.view(1) == QByteArrayView(path8)) {
            take_filelist_row(hit, f);
            return hit;
        }
    }
    // A FileList built again since the grep numbers its files anew.
    RawStmt f(conn, (std::string(FILELIST_COLUMNS) + "WHERE fullpath = ? ORDER BY FileID DESC LIMIT 1").c_str());
    f.text(1, path8);
    if (f.step())
        take_filelist_row(hit, f);
    // Without any FileList row the hit is still returned, with file_id unset and stored_text
    // false.
    return hit;
}

StoredTextReader::StoredTextReader(SQLite::Database& conn, qint64 file_id)
{
    // Flag 0 opens the blob read-only; SQLite fails this when the row is missing or content is
    // neither text nor blob.
    const int rc = sqlite3_blob_open(conn.getHandle(), "main", "FileList", "content", file_id, 0, &blob_);
    if (rc != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(conn.getHandle());
        if (blob_ != nullptr)
            sqlite3_blob_close(blob_);
        blob_ = nullptr;
        throw std::runtime_error(message);
    }
    size_ = sqlite3_blob_bytes(blob_);
}

StoredTextReader::~StoredTextReader()
{
    if (blob_ != nullptr)
        sqlite3_blob_close(blob_);
}

qint64 StoredTextReader::read(char* buf, qint64 n, qint64 offset)
{
    if (offset >= size_ || n <= 0)
        return 0;
    // The count is clipped to the bytes left, e.g. size 100, offset 90, n 64 reads 10; a range
    // past the end would make sqlite3_blob_read fail.
    const qint64 count = std::min(n, size_ - offset);
    const int rc = sqlite3_blob_read(blob_, buf, int(count), int(offset));
    if (rc != SQLITE_OK)
        throw std::runtime_error(sqlite3_errstr(rc));
    return count;
}

}  // namespace trawlex
