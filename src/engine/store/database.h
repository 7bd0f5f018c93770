#pragma once
// One database file and the connection of the thread that works on it.
//
// The window holds one for the current set, a command of the command line one
// for its --db file; table models and status reads borrow its connection
// instead of opening one per call. A job on another thread is given the path
// and opens a connection of its own there (a SQLite connection is used by one
// thread at a time), as does anything that must not share a transaction.

#include <memory>
#include <optional>

#include <QString>

namespace SQLite {
class Database;
}

namespace trawlex {

class Database {
public:
    // Names the file; nothing is opened yet.
    explicit Database(QString path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The file, created or brought to the current layout, with the connection
    // that did it kept open. Throws SQLite::Exception (what() is SQLite's
    // message); nothing is kept then.
    static std::shared_ptr<Database> open(const QString& path);

    // Exactly as given (relative paths stay relative to the working folder).
    const QString& path() const { return path_; }

    // The connection, opened at its first use (WAL mode, 5 s busy timeout)
    // and reused after. Use it on the thread that owns this object only.
    // Throws SQLite::Exception when the file cannot be opened.
    SQLite::Database& conn();
    // Closes the connection; the next conn() opens a new one. Called before
    // the file itself is replaced, so that closing later cannot touch the
    // new file's side files.
    void close();

    // Whether a change was committed to the file through another connection
    // (another program, or a job of ours on its own thread) since the last
    // call; the first call after opening only takes the state as seen.
    // Throws SQLite::Exception.
    bool changed_since_last_look();

private:
    QString path_;
    std::unique_ptr<SQLite::Database> conn_;
    std::optional<long long> seen_version_;  // PRAGMA data_version of conn_
};

}  // namespace trawlex
