#pragma once
// Database layer, preference file and process log.

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include <QByteArray>
#include <QString>
#include <SQLiteCpp/SQLiteCpp.h>

#include "engine/constants.h"
#include "engine/text/csv.h"
#include "engine/text/text_rules.h"

namespace trawlex {

// ---- Result database -------------------------------------------------------

class Database;

// Whether a connection stays on the thread that opened it. Such a one goes
// without SQLite's per-call lock: a run's own connection, stepped tens of
// thousands of times.
enum class ConnThreads { Any, OneThread };

// A new connection to the database at path, in WAL mode with a 5 s busy
// timeout. Throws SQLite::Exception (what() is SQLite's message).
std::unique_ptr<SQLite::Database> open_conn(const QString& path,
                                            ConnThreads threads = ConnThreads::Any);
// A connection to the database at path for reading only: no schema change,
// no journal-mode change, no write, and no side file left behind. A file we
// may write is opened read-write but query-only, so that SQLite removes its
// -wal and -shm at close as usual; a file we may not write is opened
// read-only, and when it is in write-ahead-log mode with no log beside it
// (all its data in the main file) as immutable, so that nothing is created
// beside it. Throws SQLite::Exception; a missing file is an error.
std::unique_ptr<SQLite::Database> open_read_conn(const QString& path);

// Whether path (or, when it does not exist yet, its folder) lies on a
// network file system: NFS, SMB/CIFS and the like. Such a set is kept in a
// rollback journal instead of the write-ahead log, whose shared memory those
// file systems do not share between machines.
bool on_network_file_system(const QString& path);
// Replaces that probe (tests), or restores the real one when given none.
void set_network_file_system_probe(std::function<bool(const QString&)> probe);
// True when the database has our FileList and GrepResult tables, with the
// columns every version of ours had. Reads only.
bool is_trawlex_database(SQLite::Database& conn);
// Whether the file has a table of that name (older files and other
// software's lack some of ours).
bool has_table(SQLite::Database& conn, const char* name);
// Restarts the AUTOINCREMENT numbering of these tables, which the caller has
// emptied. Other software's files may lack the counters' table (no
// AUTOINCREMENT key): nothing to restart then.
void restart_row_numbers(SQLite::Database& conn, std::initializer_list<const char*> tables);
// Opens a plain connection to db_path and runs wal_checkpoint(TRUNCATE).
void checkpoint_wal(const QString& db_path);
// Gives the free pages of the file back to the file system when they are a
// large part of it (after all results, or an old FileList, were deleted):
// the file is rewritten without them. SQLite reuses free pages by itself,
// so smaller gaps stay. True when it shrank the file. Throws SQLite::Exception.
bool reclaim_free_space(SQLite::Database& conn);
std::set<QString> _existing_columns(SQLite::Database& conn, const QString& table);
// Creates the tables or brings an older file to the current layout, through
// a connection from open_conn.
void init_db(SQLite::Database& conn);
// The same for the file at path when it already has our tables, through one
// connection that first checks them (is_trawlex_database) and writes nothing
// when they are missing: then null. Else that connection, for a caller that
// keeps the file open while it works.
std::unique_ptr<SQLite::Database> init_trawlex_db(const QString& path);

// The FileList build stamp: a counter in the Preference table (whose rows of
// other keys the window state ignores and keeps) that every FileList build
// raises inside its write transaction. A grep compares it with the value it
// started from to notice that its FileIDs now name other files.
extern const char* const FILELIST_STAMP_KEY;
// The stamp, or std::nullopt when no build of ours has set one.
std::optional<QByteArray> read_filelist_stamp(SQLite::Database& conn);
// Raises the stamp; call inside the build's write transaction.
void raise_filelist_stamp(SQLite::Database& conn);

// Text binding and reading that keep the full length (stored text may hold NUL).
void bind_text(SQLite::Statement& st, int index, const QString& text);
void bind_text(SQLite::Statement& st, int index, const std::optional<QString>& text);
void bind_utf8(SQLite::Statement& st, int index, const QByteArray& utf8);
// Null stays null; any other value is read as text of its stored length.
std::optional<QString> column_text(const SQLite::Column& col);
// A column as a CSV field: its full text, or an empty field for null.
CsvField column_csv_field(const SQLite::Column& col);
// Raw UTF-8 bytes of a column (null gives std::nullopt).
std::optional<QByteArray> column_utf8(const SQLite::Column& col);
// Path as SQLiteCpp wants it: UTF-8.
std::string db_path_utf8(const QString& path);

// ---- database sets -----------------------------------------------------------

// Whether two database paths name the same file as the platform compares
// paths: both made absolute and normalised; on Windows letter case is ignored
// and the two separators count alike.
bool same_db_path(const QString& a, const QString& b, PathPlatform platform);
// Removes path if something is there (a dangling link included). Throws
// std::runtime_error naming the path when it cannot be removed.
void remove_if_exists(const QString& path);
// Removes the "-wal" and "-shm" companions of a database file, where they exist.
void remove_db_companions(const QString& db_path);
// Copies the database at source over dest through SQLite's backup interface:
// the copy is written to a temporary file beside dest and renamed into place
// only when complete, so dest is either untouched or a whole copy. dest's
// companions are removed before the rename (a stale log would otherwise be
// replayed into the copy). The copy takes the source's modification time and
// permissions (kept writable by its owner). Throws std::runtime_error with
// SQLite's or the system's message; on failure nothing is left behind.
void copy_db_file(const QString& source, const QString& dest);

// ---- preference.json ---------------------------------------------------------

// Parses JSON text; a discarded value on any failure, including nesting
// deeper than any file of ours has (so later recursive walks stay shallow).
ojson parse_json_bounded(const std::string& text);

// Always an object with "db_path" (text), "app_settings" (object) and
// "favorites" (array of objects). Never throws.
ojson load_preference_json();
// Writes the whole file; throws std::runtime_error on failure.
void save_preference_json(const QString& db_path, const ojson& app_settings,
                          const ojson& favorites = ojson::array());
// The exact text save_preference_json writes (tests and the CLI use it),
// with the line breaks of the given platform.
QByteArray preference_json_text(const QString& db_path, const ojson& app_settings,
                                const ojson& favorites,
                                PathPlatform platform = native_path_platform());
// LF line breaks turned into the platform's (CR LF on Windows).
QByteArray platform_line_breaks(const QByteArray& text, PathPlatform platform);

// ---- process log -------------------------------------------------------------

using LogValue = std::variant<QString, bool, long long, double>;
using LogParams = std::vector<std::pair<QString, LogValue>>;
using LogCount = std::variant<long long, QString>;

QString log_value_text(const LogValue& v);
// One complete record as append_process_log writes it at the given time,
// about a job on the database file db_path.
QByteArray process_log_record(const QString& db_path, const QString& kind, const LogParams& params, const LogCount& count,
                              const QDateTime& when,
                              PathPlatform platform = native_path_platform());
// Appends one record to LOG_PATH; failures are dropped.
void append_process_log(const QString& db_path, const QString& kind, const LogParams& params, const LogCount& count);

// ---- window state in the Preference table ----------------------------------

// The 30 defaults overlaid with what the database stores. Never throws.
ojson load_prefs_from_db(Database& db);
// Writes every key of state in one transaction; failures are dropped.
void save_prefs_to_db(Database& db, const ojson& state);
// The compact value form of the Preference table: ", " between list items,
// every character outside printable ASCII as a \u escape.
std::string encode_pref_value(const ojson& value);

}  // namespace trawlex
