#include "engine/store/database.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "engine/store/db.h"

namespace trawlex {

Database::Database(QString path) : path_(std::move(path)) {}

Database::~Database() = default;

std::shared_ptr<Database> Database::open(const QString& path)
{
    auto db = std::make_shared<Database>(path);
    init_db(db->conn());
    return db;
}

SQLite::Database& Database::conn()
{
    if (!conn_)
        conn_ = open_conn(path_);
    return *conn_;
}

void Database::close()
{
    conn_.reset();
    seen_version_.reset();  // a new connection counts anew
}

bool Database::changed_since_last_look()
{
    // After close(), the next conn() opens a new connection, whose data_version cannot be compared
    // with the old one.
    if (!conn_)
        seen_version_.reset();
    const long long version = conn().execAndGet("PRAGMA data_version").getInt64();
    // No earlier reading means no change: 7 then 8 gives true, and a first 7 gives false.
    const bool changed = seen_version_ && *seen_version_ != version;
    seen_version_ = version;
    return changed;
}

}  // namespace trawlex
