#include "engine/store/db.h"

// The database layer: connections, the schema and
// its migration, and full-length text binding.

#include <cerrno>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QSaveFile>

#include "engine/text/numfmt.h"

namespace trawlex {

// ---- Result database -------------------------------------------------------

namespace {

std::string quote_identifier(const QString& name)
{
    std::string out = "\"";
    for (char c : name.toStdString()) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

}  // namespace

std::string db_path_utf8(const QString& path)
{
    const QByteArray utf8 = path.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

namespace {

// The journal a set is kept in: the write-ahead log, except on a network
// file system, where it could corrupt a set that two machines open.
const char* journal_mode_pragma(bool network)
{
    return network ? "PRAGMA journal_mode=DELETE" : "PRAGMA journal_mode=WAL";
}

// Page size of a new file. Large pages keep the stored texts (often tens of
// kilobytes each) in few pages: the FileList build writes and checkpoints a
// third fewer bytes and a grep follows short overflow chains.
constexpr int NEW_FILE_PAGE_SIZE = 65536;

void set_up_conn(SQLite::Database& conn, const QString& path)
{
    const bool network = on_network_file_system(path);
    // An empty file takes the new page size before its journal mode is
    // written into it; afterwards only a VACUUM in rollback mode could change
    // it, which flushed the new file a dozen times (a fifth of the time of
    // a FileList build of an empty folder that starts from no file).
    if (conn.execAndGet("PRAGMA page_count").getInt64() == 0)
        conn.exec("PRAGMA page_size=" + std::to_string(NEW_FILE_PAGE_SIZE));
    conn.exec(journal_mode_pragma(network));
    // NORMAL is safe in the write-ahead log only.
    conn.exec(network ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    conn.exec("PRAGMA temp_store=MEMORY");
}

std::function<bool(const QString&)>& network_probe()
{
    static std::function<bool(const QString&)> probe;
    return probe;
}

// Whether SQLite's failure to open or write path comes from a place that
// may not be written: a read-only medium or mount, or a file or folder that
// this user may not write.
bool read_only_place(const QString& path)
{
    const auto unwritable = [](const QByteArray& native) {
        return ::access(native.constData(), W_OK) != 0 && (errno == EROFS || errno == EACCES || errno == EPERM);
    };
    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const QByteArray native = info.exists() ? QFile::encodeName(info.absoluteFilePath()) : folder;
    struct statvfs vfs {};
    if (::statvfs(native.constData(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY))
        return true;
    // The folder too: SQLite writes its journal beside the file.
    return unwritable(native) || (info.exists() && unwritable(folder));
}

void init_db_on(SQLite::Database& conn);

}  // namespace

std::unique_ptr<SQLite::Database> open_conn(const QString& path, ConnThreads threads)
{
    const int flags = SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE
                      | (threads == ConnThreads::OneThread ? SQLite::OPEN_NOMUTEX : 0);
    try {
        auto conn = std::make_unique<SQLite::Database>(db_path_utf8(path), flags, 5000);
        // The first statement is the first real read of the file: a file that is
        // not a database fails here with SQLite's own message.
        set_up_conn(*conn, path);
        return conn;
    } catch (const SQLite::Exception& e) {
        // SQLite says "unable to open database file" for a set on a read-only
        // medium; say why instead.
        const int code = e.getErrorCode() & 0xff;
        if ((code == SQLITE_CANTOPEN || code == SQLITE_READONLY) && read_only_place(path))
            throw SQLite::Exception(
                QCoreApplication::translate("Database", "読み取り専用のため書き込めません (ファイルまたはフォルダが読み取り専用です)")
                    .toStdString(),
                SQLITE_READONLY);
        throw;
    }
}

bool on_network_file_system(const QString& path)
{
    if (network_probe())
        return network_probe()(path);
    const QFileInfo info(path);
    const QByteArray native = QFile::encodeName(info.exists() ? info.absoluteFilePath() : info.absolutePath());
    struct statfs fs {};
    if (::statfs(native.constData(), &fs) != 0)
        return false;
    // The kernel's magic numbers of network file systems (linux/magic.h and
    // the file systems' own headers).
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:        // NFS
    case 0x517BUL:        // SMB
    case 0xFF534D42UL:    // CIFS
    case 0xFE534D42UL:    // SMB2
    case 0x5346414FUL:    // AFS
    case 0x73757245UL:    // Coda
    case 0x01021997UL:    // 9P
    case 0x00C36400UL:    // Ceph
    case 0x0BD00BD0UL:    // Lustre
    case 0x01161970UL:    // GFS2
    case 0x7461636FUL:    // OCFS2
        return true;
    default:
        return false;
    }
}

void set_network_file_system_probe(std::function<bool(const QString&)> probe)
{
    network_probe() = std::move(probe);
}

std::unique_ptr<SQLite::Database> open_read_conn(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::access(native.constData(), W_OK) == 0 && ::access(folder.constData(), W_OK) == 0) {
        auto conn = std::make_unique<SQLite::Database>(db_path_utf8(path), SQLite::OPEN_READWRITE, 5000);
        conn->exec("PRAGMA query_only=ON");
        return conn;
    }
    // Header bytes 18 and 19 are 2 in write-ahead-log mode.
    bool wal_mode = false;
    {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray head = f.read(20);
            wal_mode = head.size() == 20 && head.startsWith(QByteArrayView("SQLite format 3\0", 16))
                       && head[18] == 2 && head[19] == 2;
        }
    }
    if (wal_mode && !QFileInfo::exists(path + QStringLiteral("-wal"))) {
        const QByteArray uri = "file:" + QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), "/")
                               + "?immutable=1";
        return std::make_unique<SQLite::Database>(uri.toStdString(),
                                                  SQLite::OPEN_READONLY | SQLite::OPEN_URI, 5000);
    }
    return std::make_unique<SQLite::Database>(db_path_utf8(path), SQLite::OPEN_READONLY, 5000);
}

bool is_trawlex_database(SQLite::Database& conn)
{
    const std::set<QString> fl = _existing_columns(conn, QStringLiteral("FileList"));
    const std::set<QString> gr = _existing_columns(conn, QStringLiteral("GrepResult"));
    for (const char* col : {"FileID", "fullpath", "filename", "content", "codeset"})
        if (!fl.count(QString::fromLatin1(col)))
            return false;
    for (const char* col : {"ID", "FileID", "content"})
        if (!gr.count(QString::fromLatin1(col)))
            return false;
    return true;
}

bool has_table(SQLite::Database& conn, const char* name)
{
    SQLite::Statement q(conn, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    q.bind(1, name);
    return q.executeStep();
}

void restart_row_numbers(SQLite::Database& conn, std::initializer_list<const char*> tables)
{
    if (!has_table(conn, "sqlite_sequence"))
        return;
    SQLite::Statement q(conn, "DELETE FROM sqlite_sequence WHERE name = ?");
    for (const char* table : tables) {
        q.bind(1, table);
        q.exec();
        q.reset();
    }
}

void checkpoint_wal(const QString& db_path)
{
    // The connection closes when it goes out of scope, also on an exception.
    SQLite::Database conn(db_path_utf8(db_path), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE,
                          5000);
    conn.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

bool reclaim_free_space(SQLite::Database& conn)
{
    const long long free_pages = conn.execAndGet("PRAGMA freelist_count").getInt64();
    const long long pages = conn.execAndGet("PRAGMA page_count").getInt64();
    const long long page_size = conn.execAndGet("PRAGMA page_size").getInt64();
    // Rewriting costs a copy of what stays: worth it for a quarter or more
    // of the file, and not for a few megabytes.
    constexpr long long kMinFreeBytes = 8LL << 20;
    if (free_pages * page_size < kMinFreeBytes || free_pages * 4 < pages)
        return false;
    conn.exec("VACUUM");
    // In write-ahead-log mode the rewritten pages are in the log; the file
    // itself shrinks when they are copied back.
    if (conn.execAndGet("PRAGMA journal_mode").getString() == "wal")
        conn.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return true;
}

std::set<QString> _existing_columns(SQLite::Database& conn, const QString& table)
{
    std::set<QString> names;
    SQLite::Statement st(conn, "PRAGMA table_info(" + quote_identifier(table) + ")");
    while (st.executeStep()) {
        if (auto name = column_text(st.getColumn(1)))
            names.insert(*name);
    }
    return names;
}

namespace {

// A file without tables takes the new page size; true for such a file.
// open_conn gives it to a file that was empty; one that was not (made by
// another program, say) is rebuilt once in rollback mode, as write-ahead-log
// mode fixes the page size. A file that already has tables keeps its own
// page size; when the file is busy elsewhere it simply keeps the default.
bool set_page_size_of_new_file(SQLite::Database& conn)
{
    {
        SQLite::Statement q(conn, "SELECT 1 FROM sqlite_master LIMIT 1");
        if (q.executeStep())
            return false;
    }
    if (conn.execAndGet("PRAGMA page_size").getInt() == NEW_FILE_PAGE_SIZE)
        return true;
    try {
        conn.exec("PRAGMA journal_mode=DELETE");
        conn.exec("PRAGMA page_size=" + std::to_string(NEW_FILE_PAGE_SIZE));
        conn.exec("VACUUM");
    } catch (const SQLite::Exception&) {
    }
    conn.exec(journal_mode_pragma(on_network_file_system(QString::fromStdString(conn.getFilename()))));
    return true;
}

}  // namespace

void init_db(SQLite::Database& conn)
{
    init_db_on(conn);
}

std::unique_ptr<SQLite::Database> init_trawlex_db(const QString& path)
{
    auto conn = std::make_unique<SQLite::Database>(db_path_utf8(path), SQLite::OPEN_READWRITE, 5000);
    if (!is_trawlex_database(*conn))
        return nullptr;
    set_up_conn(*conn, path);
    init_db_on(*conn);
    return conn;
}

namespace {

void init_db_on(SQLite::Database& conn)
{
    // A new file's tables are made in one transaction: one commit instead
    // of one for each statement. IMMEDIATE waits for a writer elsewhere.
    std::optional<SQLite::Transaction> creating;
    if (set_page_size_of_new_file(conn))
        creating.emplace(conn, SQLite::TransactionBehavior::IMMEDIATE);

    conn.exec("CREATE TABLE IF NOT EXISTS Preference ("
              "key TEXT PRIMARY KEY, "
              "value TEXT)");
    conn.exec("CREATE TABLE IF NOT EXISTS FileList ("
              "FileID INTEGER PRIMARY KEY AUTOINCREMENT, "
              "fullpath TEXT, "
              "filename TEXT, "
              "extension TEXT, "
              "modified_at TEXT, "
              "filesize TEXT, "
              "content TEXT, "
              "codeset TEXT, "
              "created_at TEXT)");
    conn.exec("CREATE TABLE IF NOT EXISTS GrepResult ("
              "ID INTEGER PRIMARY KEY AUTOINCREMENT, "
              "FileID INTEGER, "
              "root_id INTEGER, "
              "grep_id INTEGER, "
              "parent_grep_id INTEGER, "
              "grep_word TEXT, "
              "fullpath TEXT, "
              "filename TEXT, "
              "extension TEXT, "
              "charset TEXT, "
              "line_no TEXT, "
              "content TEXT, "
              "created_at TEXT)");

    // Files from earlier versions: added columns go to the end of the table.
    const auto fl_cols = _existing_columns(conn, QStringLiteral("FileList"));
    for (const char* col : {"extension", "modified_at", "filesize", "created_at"}) {
        if (!fl_cols.count(QString::fromLatin1(col)))
            conn.exec(std::string("ALTER TABLE FileList ADD COLUMN ") + col + " TEXT");
    }

    const auto gr_cols = _existing_columns(conn, QStringLiteral("GrepResult"));
    const bool had_root_id = gr_cols.count(QStringLiteral("root_id")) > 0;
    static const std::pair<const char*, const char*> gr_added[] = {
        {"grep_word", "TEXT"}, {"fullpath", "TEXT"},  {"filename", "TEXT"},
        {"extension", "TEXT"}, {"charset", "TEXT"},   {"line_no", "TEXT"},
        {"created_at", "TEXT"}, {"grep_id", "INTEGER"}, {"root_id", "INTEGER"},
        {"parent_grep_id", "INTEGER"},
    };
    for (const auto& [col, type] : gr_added) {
        if (!gr_cols.count(QString::fromLatin1(col)))
            conn.exec(std::string("ALTER TABLE GrepResult ADD COLUMN ") + col + " " + type);
    }

    // The numbering of a new grep (MAX(root_id), MAX(grep_id) of a root), the
    // files of a generation that a narrowing reads and the row counts of one
    // generation all look up GrepResult by generation: without this index each
    // of them reads every stored hit, so a grep would slow down with every
    // result stored before it. Older files get it here too.
    conn.exec("CREATE INDEX IF NOT EXISTS GrepResult_generation "
              "ON GrepResult (root_id, grep_id, FileID)");
    // A grep lists every target's path, and a grep that reads the files
    // their codesets; in the table those sit beside the stored texts (the
    // codeset after them), so the list would read every page of text. This
    // index holds the list alone (and costs little: paths are short). It
    // replaces an index of the paths without the codesets.
    conn.exec("CREATE INDEX IF NOT EXISTS FileList_names "
              "ON FileList (FileID, fullpath, filename, extension, codeset)");
    conn.exec("DROP INDEX IF EXISTS FileList_paths");
    // The back-fill below runs on every open; this index, empty once the
    // back-fill is done, lets it find its rows without reading every hit.
    conn.exec("CREATE INDEX IF NOT EXISTS GrepResult_unnumbered "
              "ON GrepResult (grep_id) WHERE grep_id IS NULL");
    if (creating) {
        creating->commit();
        return;  // no older rows to number
    }

    // Back-fill of generation numbers; committed together, rolled back on failure.
    SQLite::Transaction tx(conn);
    conn.exec("UPDATE GrepResult SET grep_id = 1 WHERE grep_id IS NULL");
    if (!had_root_id) {
        conn.exec("UPDATE GrepResult SET root_id = 1 WHERE root_id IS NULL");
        conn.exec("UPDATE GrepResult SET parent_grep_id = grep_id - 1 "
                  "WHERE parent_grep_id IS NULL AND grep_id IS NOT NULL AND grep_id > 1");
    }
    tx.commit();
}

}  // namespace

const char* const FILELIST_STAMP_KEY = "filelist_build_stamp";

std::optional<QByteArray> read_filelist_stamp(SQLite::Database& conn)
{
    SQLite::Statement q(conn, "SELECT value FROM Preference WHERE key = ?");
    q.bind(1, FILELIST_STAMP_KEY);
    if (!q.executeStep())
        return std::nullopt;
    return column_utf8(q.getColumn(0));
}

void raise_filelist_stamp(SQLite::Database& conn)
{
    // A stamp that is not a number (hand-edited) restarts at 1: any change
    // tells a running grep that the list was replaced.
    SQLite::Statement q(conn,
        "INSERT OR REPLACE INTO Preference (key, value) VALUES (?1, "
        "CAST(COALESCE((SELECT CAST(value AS INTEGER) FROM Preference WHERE key = ?1), 0) + 1 "
        "AS TEXT))");
    q.bind(1, FILELIST_STAMP_KEY);
    q.exec();
}

void bind_text(SQLite::Statement& st, int index, const QString& text)
{
    bind_utf8(st, index, text.toUtf8());
}

void bind_text(SQLite::Statement& st, int index, const std::optional<QString>& text)
{
    if (text)
        bind_text(st, index, *text);
    else
        st.bind(index);
}

void bind_utf8(SQLite::Statement& st, int index, const QByteArray& utf8)
{
    // Statement::bind(int, const std::string&) passes the string's size to
    // sqlite3_bind_text, so embedded NUL characters are kept.
    st.bind(index, std::string(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

std::optional<QString> column_text(const SQLite::Column& col)
{
    if (col.isNull())
        return std::nullopt;
    // getText before getBytes: the byte count is that of the text form.
    const char* data = col.getText();
    const int size = col.getBytes();
    return QString::fromUtf8(data, size);
}

std::optional<QByteArray> column_utf8(const SQLite::Column& col)
{
    if (col.isNull())
        return std::nullopt;
    const char* data = col.getText();
    const int size = col.getBytes();
    return QByteArray(data, size);
}

CsvField column_csv_field(const SQLite::Column& col)
{
    std::optional<QString> t = column_text(col);
    return t ? CsvField{std::move(*t)} : CsvField{};
}

}  // namespace trawlex
