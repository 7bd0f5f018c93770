/*
 * A thread started by the constructor waits until asked_ or closing_ is set, clears asked_ and
 * runs a passive checkpoint outside the lock. copy_again and the destructor only set their flag
 * under mutex_ and notify; a pending close wins over a pending ask.
 */
#include "engine/store/log_copier.h"

#include <exception>
#include <memory>

#include <SQLiteCpp/SQLiteCpp.h>

#include "engine/store/db.h"

namespace trawlex {

// thread_ is declared after the mutex and flags, so they exist before loop starts running on it.
LogCopier::LogCopier(const QString& db_path)
    : thread_([this, db_path] { loop(db_path); })
{
}

LogCopier::~LogCopier()
{
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void LogCopier::copy_again()
{
    {
        std::lock_guard lock(mutex_);
        asked_ = true;
    }
    wake_.notify_one();
}

void LogCopier::loop(const QString& db_path)
{
    std::unique_ptr<SQLite::Database> conn;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return asked_ || closing_; });
            if (closing_)
                return;
            asked_ = false;
        }
        try {
            // The connection is opened on the copier's own thread and kept; a failed open is tried
            // again at the next ask.
            if (!conn)
                conn = open_conn(db_path);
            conn->exec("PRAGMA wal_checkpoint(PASSIVE)");
        } catch (const std::exception&) {
            // A busy or unwritable file is copied at a later commit.
        }
    }
}

}  // namespace trawlex
