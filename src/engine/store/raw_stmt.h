#pragma once
// SQLite statements over the C API, for the jobs' row loops. Text is bound
// without copies (the caller keeps it alive until the step) and with its full
// length; errors carry SQLite's own message.

#include <QByteArrayView>
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

namespace trawlex {

class RawStmt {
public:
    RawStmt(SQLite::Database& db, const char* sql) : db_(db.getHandle())
    {
        const int rc = sqlite3_prepare_v2(db_, sql, -1, &st_, nullptr);
        if (rc != SQLITE_OK)
            throw SQLite::Exception(db_, rc);
    }
    ~RawStmt() { sqlite3_finalize(st_); }
    RawStmt(const RawStmt&) = delete;
    RawStmt& operator=(const RawStmt&) = delete;

    void text(int i, QByteArrayView b)
    {
        check(sqlite3_bind_text64(st_, i, b.isNull() ? "" : b.data(),
                                  static_cast<sqlite3_uint64>(b.size()), SQLITE_STATIC, SQLITE_UTF8));
    }
    void integer(int i, qint64 v) { check(sqlite3_bind_int64(st_, i, v)); }
    void null(int i) { check(sqlite3_bind_null(st_, i)); }
    bool step()
    {
        const int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        SQLite::Exception e(db_, rc);
        sqlite3_reset(st_);
        throw e;
    }
    void reset()
    {
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
    }
    bool is_null(int i) const { return sqlite3_column_type(st_, i) == SQLITE_NULL; }
    qint64 int64(int i) const { return sqlite3_column_int64(st_, i); }
    // Valid until the next step or reset.
    QByteArrayView view(int i) const
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
        const int n = sqlite3_column_bytes(st_, i);
        return p == nullptr ? QByteArrayView() : QByteArrayView(p, n);
    }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            throw SQLite::Exception(db_, rc);
    }
    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
};

}  // namespace trawlex
