/*
 * Gives the tests file helpers, a clock wait, prefilled grep parameters and one shared database
 * path that the connection and prefs helpers open by name. The path lives in a function-local
 * static, so set_db_path changes what every later get_conn, init_db or prefs call opens.
 * ScopedWorkDir saves the working folder and that path on construction and puts both back on
 * destruction.
 */
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "engine/store/database.h"
#include "engine/store/db.h"

namespace trawlex::testing {

void pass_clock_tick()
{
    // Every change so far has a change time at or before the precise clock
    // now (finer than the tick where the kernel gives precise file times);
    // the refresh compares them with the tick clock, which lags behind.
    struct timespec start {};
    ::clock_gettime(CLOCK_REALTIME, &start);
    // Polls the coarse clock every 200 microseconds; for example, a start of 5.000300 s waits
    // until the coarse clock reads past it.
    for (;;) {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        // Only a strictly later coarse time ends the wait; an equal time is still within the same
        // tick.
        if (now.tv_sec > start.tv_sec || (now.tv_sec == start.tv_sec && now.tv_nsec > start.tv_nsec))
            return;
        QThread::usleep(200);
    }
}

GrepParams cached_grep(const QString& text, bool regex, bool filepath)
{
    GrepParams p;
    p.db_path = get_db_path();
    p.grep_str = text;
    p.use_regex = regex;
    p.target_mode = QStringLiteral("filelist");
    p.use_cached = true;
    p.use_filepath = filepath;
    p.use_content = true;
    return p;
}

QString fixture_path(const QString& name)
{
    return QStringLiteral(TRAWLEX_FIXTURES) + QLatin1Char('/') + name;
}

void write_bytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A short write is treated like a failed open, so a test never runs on a partial file.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::abort();
    }
}

QByteArray read_bytes(const QString& path)
{
    QFile f(path);
    // A missing or unreadable file reads as empty, the same as an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

namespace {

QString& test_db_path()
{
    // Initialised on first call, so the default holds until a test sets another path.
    static QString path = DEFAULT_DB_PATH;
    return path;
}

}  // namespace

void set_db_path(const QString& path)
{
    test_db_path() = path;
}

QString get_db_path()
{
    return test_db_path();
}

std::unique_ptr<SQLite::Database> get_conn(ConnThreads threads)
{
    return open_conn(get_db_path(), threads);
}

std::unique_ptr<SQLite::Database> get_read_conn()
{
    return open_read_conn(get_db_path());
}

void init_db()
{
    init_db(*get_conn());
}

ojson load_prefs_from_db()
{
    Database db(get_db_path());
    return load_prefs_from_db(db);
}

void save_prefs_to_db(const ojson& state)
{
    Database db(get_db_path());
    save_prefs_to_db(db, state);
}

ScopedWorkDir::ScopedWorkDir()
    : old_cwd_(QDir::currentPath()), old_db_(get_db_path())
{
    QDir::setCurrent(dir_.path());
    // The default path is set after the folder change, so each scope starts on a fresh database.
    set_db_path(DEFAULT_DB_PATH);
}

ScopedWorkDir::~ScopedWorkDir()
{
    QDir::setCurrent(old_cwd_);
    set_db_path(old_db_);
}

}  // namespace trawlex::testing
