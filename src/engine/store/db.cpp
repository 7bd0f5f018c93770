#include "engine/store/db.h"

#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string>

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include "engine/text/numfmt.h"

// ---- Result database -------------------------------------------------------

namespace {

// The current database path. Set on the GUI thread; workers read it once when
// they open their connection, so a mutex is all the sharing needs.
std::mutex g_db_path_mutex;
QString& db_path_storage()
{
    static QString path = DEFAULT_DB_PATH;
    return path;
}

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

void set_db_path(const QString& path)
{
    std::lock_guard<std::mutex> lock(g_db_path_mutex);
    db_path_storage() = path;
}

QString get_db_path()
{
    std::lock_guard<std::mutex> lock(g_db_path_mutex);
    return db_path_storage();
}

std::string db_path_utf8(const QString& path)
{
    const QByteArray utf8 = path.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

std::unique_ptr<SQLite::Database> get_conn()
{
    auto conn = std::make_unique<SQLite::Database>(
        db_path_utf8(get_db_path()), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000);
    // The first statement is the first real read of the file: a file that is
    // not a database fails here with SQLite's own message.
    conn->exec("PRAGMA journal_mode=WAL");
    conn->exec("PRAGMA synchronous=NORMAL");
    conn->exec("PRAGMA temp_store=MEMORY");
    return conn;
}

void checkpoint_wal(const QString& db_path)
{
    // The connection closes when it goes out of scope, also on an exception.
    SQLite::Database conn(db_path_utf8(db_path), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE,
                          5000);
    conn.exec("PRAGMA wal_checkpoint(TRUNCATE)");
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

// Page size of a new file. Large pages keep the stored texts (often tens of
// kilobytes each) in few pages: the FileList build writes and checkpoints a
// third fewer bytes and a grep follows short overflow chains.
constexpr int NEW_FILE_PAGE_SIZE = 65536;

// A file without tables takes the new page size. get_conn has already put it
// in write-ahead-log mode, which fixes the page size, so the empty file is
// rebuilt once in rollback mode. A file that already has tables keeps its own
// page size; when the file is busy elsewhere it simply keeps the default.
void set_page_size_of_new_file(SQLite::Database& conn)
{
    {
        SQLite::Statement q(conn, "SELECT 1 FROM sqlite_master LIMIT 1");
        if (q.executeStep())
            return;
    }
    try {
        conn.exec("PRAGMA journal_mode=DELETE");
        conn.exec("PRAGMA page_size=" + std::to_string(NEW_FILE_PAGE_SIZE));
        conn.exec("VACUUM");
    } catch (const SQLite::Exception&) {
    }
    conn.exec("PRAGMA journal_mode=WAL");
}

}  // namespace

void init_db()
{
    auto conn = get_conn();
    set_page_size_of_new_file(*conn);

    conn->exec("CREATE TABLE IF NOT EXISTS Preference ("
               "key TEXT PRIMARY KEY, "
               "value TEXT)");
    conn->exec("CREATE TABLE IF NOT EXISTS FileList ("
               "FileID INTEGER PRIMARY KEY AUTOINCREMENT, "
               "fullpath TEXT, "
               "filename TEXT, "
               "extension TEXT, "
               "modified_at TEXT, "
               "filesize TEXT, "
               "content TEXT, "
               "codeset TEXT, "
               "created_at TEXT)");
    conn->exec("CREATE TABLE IF NOT EXISTS GrepResult ("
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
    const auto fl_cols = _existing_columns(*conn, QStringLiteral("FileList"));
    for (const char* col : {"extension", "modified_at", "filesize", "created_at"}) {
        if (!fl_cols.count(QString::fromLatin1(col)))
            conn->exec(std::string("ALTER TABLE FileList ADD COLUMN ") + col + " TEXT");
    }

    const auto gr_cols = _existing_columns(*conn, QStringLiteral("GrepResult"));
    const bool had_root_id = gr_cols.count(QStringLiteral("root_id")) > 0;
    static const std::pair<const char*, const char*> gr_added[] = {
        {"grep_word", "TEXT"}, {"fullpath", "TEXT"},  {"filename", "TEXT"},
        {"extension", "TEXT"}, {"charset", "TEXT"},   {"line_no", "TEXT"},
        {"created_at", "TEXT"}, {"grep_id", "INTEGER"}, {"root_id", "INTEGER"},
        {"parent_grep_id", "INTEGER"},
    };
    for (const auto& [col, type] : gr_added) {
        if (!gr_cols.count(QString::fromLatin1(col)))
            conn->exec(std::string("ALTER TABLE GrepResult ADD COLUMN ") + col + " " + type);
    }

    // The numbering of a new grep (MAX(root_id), MAX(grep_id) of a root), the
    // files of a generation that a narrowing reads and the row counts of one
    // generation all look up GrepResult by generation: without this index each
    // of them reads every stored hit, so a grep would slow down with every
    // result stored before it. Older files get it here too.
    conn->exec("CREATE INDEX IF NOT EXISTS GrepResult_generation "
               "ON GrepResult (root_id, grep_id, FileID)");
    // A grep lists every target's path; in the table those sit beside the
    // stored texts, so the list would read every page of text. This index
    // holds the list alone (and costs little: paths are short).
    conn->exec("CREATE INDEX IF NOT EXISTS FileList_paths "
               "ON FileList (FileID, fullpath, filename, extension)");
    // The back-fill below runs on every open; this index, empty once the
    // back-fill is done, lets it find its rows without reading every hit.
    conn->exec("CREATE INDEX IF NOT EXISTS GrepResult_unnumbered "
               "ON GrepResult (grep_id) WHERE grep_id IS NULL");

    // Back-fill of generation numbers; committed together, rolled back on failure.
    SQLite::Transaction tx(*conn);
    conn->exec("UPDATE GrepResult SET grep_id = 1 WHERE grep_id IS NULL");
    if (!had_root_id) {
        conn->exec("UPDATE GrepResult SET root_id = 1 WHERE root_id IS NULL");
        conn->exec("UPDATE GrepResult SET parent_grep_id = grep_id - 1 "
                   "WHERE parent_grep_id IS NULL AND grep_id IS NOT NULL AND grep_id > 1");
    }
    tx.commit();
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

// ---- preference.json ---------------------------------------------------------

namespace {

constexpr int kMaxJsonDepth = 200;

// Parses JSON text; a discarded value on any failure, including nesting
// deeper than any file of ours has (so later recursive walks stay shallow).
ojson parse_json_bounded(const std::string& text)
{
    bool too_deep = false;
    ojson::parser_callback_t cb = [&too_deep](int depth, ojson::parse_event_t, ojson&) {
        if (depth > kMaxJsonDepth)
            too_deep = true;
        return !too_deep;
    };
    ojson parsed = ojson::parse(text, cb, false);
    if (too_deep)
        return ojson(ojson::value_t::discarded);
    return parsed;
}

// Members of an entry whose kind is wrong are dropped, so that every reader
// finds them either of the right kind or missing.
ojson clean_entry(const ojson& entry, std::initializer_list<const char*> texts,
                  std::initializer_list<const char*> flags)
{
    ojson out = ojson::object();
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        const std::string& key = it.key();
        bool keep = true;
        for (const char* t : texts)
            if (key == t && !it.value().is_string())
                keep = false;
        for (const char* f : flags)
            if (key == f && !it.value().is_boolean())
                keep = false;
        if (keep)
            out[key] = it.value();
    }
    return out;
}

ojson clean_editor_list(const ojson& list)
{
    ojson out = ojson::array();
    for (const auto& e : list)
        if (e.is_object())
            out.push_back(clean_entry(e, {"key", "name", "path", "option"}, {"enabled", "default"}));
    return out;
}

ojson clean_favorites(const ojson& list)
{
    ojson out = ojson::array();
    for (const auto& e : list)
        if (e.is_object())
            out.push_back(clean_entry(e, {"name", "path"}, {}));
    return out;
}

}  // namespace

ojson load_preference_json()
{
    ojson result = DEFAULT_PREFERENCE_JSON();
    try {
        QFile f(PREFERENCE_PATH);
        if (!f.exists())
            return result;
        if (!f.open(QIODevice::ReadOnly))
            return result;
        QByteArray bytes = f.readAll();
        if (f.error() != QFileDevice::NoError)
            return result;
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);

        const ojson data =
            parse_json_bounded(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        if (data.is_discarded() || !data.is_object())
            return result;

        if (auto it = data.find("db_path"); it != data.end() && it->is_string())
            result["db_path"] = *it;

        if (auto it = data.find("app_settings"); it != data.end() && it->is_object()) {
            ojson& settings = result["app_settings"];
            const ojson& defaults = DEFAULT_APP_SETTINGS();
            for (auto m = it->begin(); m != it->end(); ++m) {
                const std::string& key = m.key();
                const ojson& value = m.value();
                auto def = defaults.find(key);
                if (def == defaults.end()) {
                    settings[key] = value;  // a member of its own travels with the settings
                } else if (def->is_array()) {
                    if (value.is_array())
                        settings[key] = clean_editor_list(value);
                } else if (def->is_boolean()) {
                    if (value.is_boolean())
                        settings[key] = value;
                } else if (def->is_string()) {
                    if (value.is_string())
                        settings[key] = value;
                }
            }
        }

        if (auto it = data.find("favorites"); it != data.end() && it->is_array())
            result["favorites"] = clean_favorites(*it);
        return result;
    } catch (...) {
        return DEFAULT_PREFERENCE_JSON();
    }
}

QByteArray platform_line_breaks(const QByteArray& text, PathPlatform platform)
{
    if (platform != PathPlatform::Windows)
        return text;
    QByteArray out = text;
    out.replace("\n", "\r\n");
    return out;
}

QByteArray preference_json_text(const QString& db_path, const ojson& app_settings,
                                const ojson& favorites, PathPlatform platform)
{
    ojson root = ojson::object();
    root["db_path"] = db_path.toStdString();
    root["app_settings"] = app_settings;
    root["favorites"] = favorites.is_null() ? ojson::array() : favorites;
    const std::string text = root.dump(2, ' ', false, ojson::error_handler_t::replace);
    return platform_line_breaks(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                platform);
}

void save_preference_json(const QString& db_path, const ojson& app_settings,
                          const ojson& favorites)
{
    const QByteArray bytes = preference_json_text(db_path, app_settings, favorites);
    // Written beside the file and moved into place, so a failed write never
    // leaves a half-written preference.json.
    QSaveFile f(PREFERENCE_PATH);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error(
            QStringLiteral("%1 に書き込めません: %2").arg(PREFERENCE_PATH, f.errorString()).toStdString());
    if (f.write(bytes) != bytes.size() || !f.commit())
        throw std::runtime_error(
            QStringLiteral("%1 に書き込めません: %2").arg(PREFERENCE_PATH, f.errorString()).toStdString());
}

// ---- process log -------------------------------------------------------------

QString log_value_text(const LogValue& v)
{
    if (const auto* s = std::get_if<QString>(&v))
        return *s;
    if (const auto* b = std::get_if<bool>(&v))
        return *b ? QStringLiteral("True") : QStringLiteral("False");
    if (const auto* i = std::get_if<long long>(&v))
        return QString::number(*i);
    return float_repr(std::get<double>(v));
}

QByteArray process_log_record(const QString& kind, const LogParams& params, const LogCount& count,
                              const QDateTime& when, PathPlatform platform)
{
    QString text;
    text += QString(60, QLatin1Char('=')) + QLatin1Char('\n');
    text += QLatin1Char('[') + kind + QStringLiteral("]  ") +
            when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char('\n');
    text += QStringLiteral("DB: ") + get_db_path() + QLatin1Char('\n');
    for (const auto& [name, value] : params)
        text += name + QStringLiteral(": ") + log_value_text(value) + QLatin1Char('\n');
    const QString count_text = std::holds_alternative<long long>(count)
                                   ? QString::number(std::get<long long>(count))
                                   : std::get<QString>(count);
    text += QStringLiteral("件数: ") + count_text + QLatin1Char('\n');
    text += QLatin1Char('\n');
    return platform_line_breaks(text.toUtf8(), platform);
}

void append_process_log(const QString& kind, const LogParams& params, const LogCount& count)
{
    try {
        const QByteArray record =
            process_log_record(kind, params, count, QDateTime::currentDateTime());
        QFile f(LOG_PATH);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        f.write(record);
        f.close();
    } catch (...) {
        // The log never reports a failure.
    }
}

// ---- window state in the Preference table ----------------------------------

namespace {

void encode_string(std::string& out, const std::string& utf8)
{
    static const char hex[] = "0123456789abcdef";
    const QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    out.push_back('"');
    for (QChar qc : s) {
        const char16_t c = qc.unicode();
        switch (c) {
        case u'"': out += "\\\""; break;
        case u'\\': out += "\\\\"; break;
        case u'\b': out += "\\b"; break;
        case u'\f': out += "\\f"; break;
        case u'\n': out += "\\n"; break;
        case u'\r': out += "\\r"; break;
        case u'\t': out += "\\t"; break;
        default:
            if (c >= 0x20 && c <= 0x7E) {
                out.push_back(static_cast<char>(c));
            } else {
                // UTF-16 code units: a character beyond the BMP becomes its
                // two surrogate escapes.
                out += "\\u";
                out.push_back(hex[(c >> 12) & 0xF]);
                out.push_back(hex[(c >> 8) & 0xF]);
                out.push_back(hex[(c >> 4) & 0xF]);
                out.push_back(hex[c & 0xF]);
            }
        }
    }
    out.push_back('"');
}

void encode_value(std::string& out, const ojson& v)
{
    switch (v.type()) {
    case ojson::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        break;
    case ojson::value_t::number_integer:
        out += std::to_string(v.get<std::int64_t>());
        break;
    case ojson::value_t::number_unsigned:
        out += std::to_string(v.get<std::uint64_t>());
        break;
    case ojson::value_t::number_float: {
        const double d = v.get<double>();
        if (std::isnan(d))
            out += "NaN";
        else if (std::isinf(d))
            out += d < 0 ? "-Infinity" : "Infinity";
        else
            out += float_repr(d).toStdString();
        break;
    }
    case ojson::value_t::string:
        encode_string(out, v.get_ref<const std::string&>());
        break;
    case ojson::value_t::array: {
        out.push_back('[');
        bool first = true;
        for (const auto& item : v) {
            if (!first)
                out += ", ";
            first = false;
            encode_value(out, item);
        }
        out.push_back(']');
        break;
    }
    case ojson::value_t::object: {
        out.push_back('{');
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first)
                out += ", ";
            first = false;
            encode_string(out, it.key());
            out += ": ";
            encode_value(out, it.value());
        }
        out.push_back('}');
        break;
    }
    default:
        out += "null";
        break;
    }
}

}  // namespace

std::string encode_pref_value(const ojson& value)
{
    std::string out;
    encode_value(out, value);
    return out;
}

ojson load_prefs_from_db()
{
    ojson state = DEFAULT_PREFS();
    try {
        auto conn = get_conn();
        SQLite::Statement st(*conn, "SELECT key, value FROM Preference");
        while (st.executeStep()) {
            const auto key = column_utf8(st.getColumn(0));
            const auto raw = column_utf8(st.getColumn(1));
            if (!key || !raw)
                continue;  // a null value leaves the default in place
            const std::string k(key->constData(), static_cast<std::size_t>(key->size()));
            if (!state.contains(k))
                continue;
            const std::string text(raw->constData(), static_cast<std::size_t>(raw->size()));
            ojson decoded = parse_json_bounded(text);
            if (decoded.is_discarded())
                state[k] = QString::fromUtf8(*raw).toStdString();  // not JSON: the stored text
            else
                state[k] = std::move(decoded);
        }
    } catch (...) {
        return DEFAULT_PREFS();
    }
    return state;
}

void save_prefs_to_db(const ojson& state)
{
    if (!state.is_object())
        return;
    try {
        auto conn = get_conn();
        SQLite::Transaction tx(*conn);
        SQLite::Statement st(*conn, "INSERT OR REPLACE INTO Preference (key, value) VALUES (?, ?)");
        for (auto it = state.begin(); it != state.end(); ++it) {
            st.reset();
            st.bind(1, it.key());
            st.bind(2, encode_pref_value(it.value()));
            st.exec();
        }
        tx.commit();
    } catch (...) {
        // Nothing of this save remains (the transaction rolls back) and the
        // next change tries again.
    }
}
