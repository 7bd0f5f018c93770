#pragma once
// Helpers shared by the test suites.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <memory>

#include "engine/constants.h"
#include "engine/jobs/grep_worker.h"
#include "engine/store/db.h"

namespace trawlex::testing {

// Path of a file under tests/fixtures.
QString fixture_path(const QString& name);
// Writes bytes to path (creating folders); fails the process loudly if it cannot.
void write_bytes(const QString& path, const QByteArray& bytes);
QByteArray read_bytes(const QString& path);

// Waits until the clock tick has passed every change made so far. A refresh
// reads a file changed within the tick of the build that listed it again
// whatever happens; tests that count what a refresh reads change files, then
// wait.
void pass_clock_tick();

// A cached content grep of the whole FileList.
GrepParams cached_grep(const QString& text, bool regex, bool filepath);

// The database file the running test works on: "trawlex.db" in the work
// folder unless the test names another. The engine keeps no current
// database; these name the tests' one so that checks can reach it briefly.
void set_db_path(const QString& path);
QString get_db_path();
// A new connection to it, as a job's own.
std::unique_ptr<SQLite::Database> get_conn(ConnThreads threads = ConnThreads::Any);
std::unique_ptr<SQLite::Database> get_read_conn();
// Creates or migrates it.
// The engine's overloads stay callable beside these.
using trawlex::init_db;
using trawlex::load_prefs_from_db;
using trawlex::save_prefs_to_db;

void init_db();
// The window state stored in it, and a save to it.
ojson load_prefs_from_db();
void save_prefs_to_db(const ojson& state);

// Makes a temporary folder the working folder for its lifetime, and makes
// "trawlex.db" inside it the tests' database.
class ScopedWorkDir {
public:
    ScopedWorkDir();
    ~ScopedWorkDir();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }
private:
    QTemporaryDir dir_;
    QString old_cwd_;
    QString old_db_;
};

}  // namespace trawlex::testing
