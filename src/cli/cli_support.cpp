#include "cli/cli_support.h"

#include <QFileInfo>
#include <SQLiteCpp/SQLiteCpp.h>

#include "engine/constants.h"
#include "engine/store/db.h"
#include "engine/text/text_rules.h"

namespace cli {

void put(FILE* f, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), f);
}

void put_line(FILE* f, const QString& text)
{
    put(f, text + QLatin1Char('\n'));
    std::fflush(f);
}

QString s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}


ParsedArgs parse_args(const QStringList& args, const std::map<QString, bool>& known)
{
    ParsedArgs out;
    bool options_done = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (options_done || arg == QLatin1String("-") || !arg.startsWith(QLatin1Char('-'))) {
            out.positional << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            options_done = true;
            continue;
        }
        if (!arg.startsWith(QLatin1String("--")))
            throw UsageError{s("unknown option '%1'").arg(arg)};
        QString name = arg.mid(2);
        std::optional<QString> inline_value;
        const qsizetype eq = name.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            inline_value = name.mid(eq + 1);
            name = name.left(eq);
        }
        const auto it = known.find(name);
        if (it == known.end())
            throw UsageError{s("unknown option '--%1'").arg(name)};
        if (it->second) {
            if (inline_value) {
                out.values[name] = *inline_value;
            } else {
                if (i + 1 >= args.size())
                    throw UsageError{s("option '--%1' needs a value").arg(name)};
                out.values[name] = args[++i];
            }
        } else {
            if (inline_value)
                throw UsageError{s("option '--%1' takes no value").arg(name)};
            out.flags.insert(name);
        }
    }
    return out;
}

// "ROOT_ID:GREP_ID", both whole numbers from 1.
std::pair<long long, long long> parse_key(const QString& option, const QString& text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() == 2) {
        bool ok_root = false;
        bool ok_grep = false;
        const long long root = parts[0].toLongLong(&ok_root);
        const long long grep = parts[1].toLongLong(&ok_grep);
        if (ok_root && ok_grep && root >= 1 && grep >= 1)
            return {root, grep};
    }
    throw UsageError{s("invalid value '%1' for --%2 (expected ROOT_ID:GREP_ID, for example 1:2)")
                         .arg(text, option)};
}

// ---- database ----------------------------------------------------------------

void open_db(const ParsedArgs& args, bool must_exist)
{
    const QString path = args.value(QStringLiteral("db")).value_or(DEFAULT_DB_PATH);
    if (path.isEmpty())
        throw UsageError{s("--db needs a file name")};
    if (must_exist && !QFileInfo(path).isFile())
        throw Failure{s("database not found: %1").arg(path)};
    set_db_path(path);
    try {
        init_db();
    } catch (const std::exception& e) {
        throw Failure{s("cannot open the database %1: %2").arg(path, QString::fromUtf8(e.what()))};
    }
}

std::unique_ptr<SQLite::Database> open_existing_db(const ParsedArgs& args, bool migrate)
{
    const QString path = args.value(QStringLiteral("db")).value_or(DEFAULT_DB_PATH);
    if (path.isEmpty())
        throw UsageError{s("--db needs a file name")};
    if (!QFileInfo(path).isFile())
        throw Failure{s("database not found: %1").arg(path)};
    set_db_path(path);
    const QString not_ours = s("%1 is not a Trawlex database (it has no FileList and GrepResult tables); "
                               "only filelist creates one").arg(path);
    if (migrate && QFileInfo(path).isWritable() && QFileInfo(QFileInfo(path).absolutePath()).isWritable()) {
        // One connection checks the file and brings it up to date; it writes
        // nothing to a file that is not ours.
        std::unique_ptr<SQLite::Database> conn;
        try {
            conn = init_trawlex_db();
        } catch (const std::exception& e) {
            throw Failure{s("cannot open the database %1: %2").arg(path, QString::fromUtf8(e.what()))};
        }
        if (!conn)
            throw Failure{not_ours};
        return conn;
    }
    bool ours = false;
    try {
        auto conn = get_read_conn();
        ours = is_trawlex_database(*conn);
    } catch (const std::exception& e) {
        throw Failure{s("cannot open the database %1: %2").arg(path, QString::fromUtf8(e.what()))};
    }
    if (!ours)
        throw Failure{not_ours};
    if (!migrate)
        return nullptr;
    try {
        init_db();
    } catch (const std::exception& e) {
        throw Failure{s("cannot open the database %1: %2").arg(path, QString::fromUtf8(e.what()))};
    }
    return nullptr;
}

// A count query; 0 when it cannot be read, as the window's log counts do.
long long count_rows(const char* sql, const std::vector<long long>& binds)
{
    try {
        auto conn = get_read_conn();
        SQLite::Statement st(*conn, sql);
        for (size_t i = 0; i < binds.size(); ++i)
            st.bind(static_cast<int>(i + 1), static_cast<int64_t>(binds[i]));
        if (st.executeStep())
            return st.getColumn(0).getInt64();
    } catch (const std::exception&) {
    }
    return 0;
}

long long generation_rows(long long root_id, long long grep_id)
{
    return count_rows("SELECT COUNT(*) FROM GrepResult WHERE root_id = ? AND grep_id = ?",
                      {root_id, grep_id});
}

// The text the window's grep target list shows for a generation: four spaces
// per level of depth, the "└ " marker below the top level, the whole label.
QString grep_target_entry_text(long long root_id, long long grep_id)
{
    struct Gen {
        std::optional<long long> parent;
        QString word;
    };
    std::map<long long, Gen> gens;
    auto conn = get_read_conn();
    SQLite::Statement st(*conn,
                         "SELECT DISTINCT grep_id, parent_grep_id, grep_word FROM GrepResult "
                         "WHERE root_id = ? AND grep_id IS NOT NULL ORDER BY grep_id");
    st.bind(1, static_cast<int64_t>(root_id));
    while (st.executeStep()) {
        Gen g;
        if (!st.getColumn(1).isNull())
            g.parent = st.getColumn(1).getInt64();
        g.word = column_text(st.getColumn(2)).value_or(QString());
        gens[st.getColumn(0).getInt64()] = g;  // the later row wins, as in the window
    }
    // Walk up the parent links; a damaged database may hold a cycle, so the
    // walk takes at most as many steps as there are generations.
    int depth = 0;
    long long current = grep_id;
    for (size_t steps = 0; steps < gens.size(); ++steps) {
        const auto it = gens.find(current);
        if (it == gens.end() || !it->second.parent)
            break;
        ++depth;
        current = *it->second.parent;
    }
    const auto self = gens.find(grep_id);
    const QString word = self == gens.end() ? QString() : self->second.word;
    QString text(depth * 4, QLatin1Char(' '));
    if (depth > 0)
        text += s("└ ");
    return text + grep_tab_label(root_id, grep_id, word, false);
}

}  // namespace cli
