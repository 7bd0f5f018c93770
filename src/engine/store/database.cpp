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
}

}  // namespace trawlex
