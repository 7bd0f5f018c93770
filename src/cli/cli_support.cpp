/*
 * Shared plumbing of the trawlex-cli commands: UTF-8 output to C streams, a long-option parser,
 * the ROOT_ID:GREP_ID key reader, and the steps that find, check, create or migrate the database
 * file. Bad input surfaces as UsageError and failed operations as Failure. Database exceptions are
 * wrapped into a Failure naming the path, except in the row counters, which answer 0. A command
 * first settles its path with open_db or open_existing_db, then opens its own connections on that
 * path.
 */
#include "cli/cli_support.h"

#include <QFileInfo>
#include <SQLiteCpp/SQLiteCpp.h>

#include "engine/constants.h"
#include "engine/store/app_paths.h"
#include "engine/store/db.h"
#include "engine/store/filelist_store.h"
#include "engine/store/grep_store.h"
#include "engine/text/text_rules.h"

namespace trawlex::cli {

// Writes the UTF-8 bytes exactly as they are, with no newline added and no flush.
void put(FILE* f, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), f);
}

void put_line(FILE* f, const QString& text)
{
    put(f, text + QLatin1Char('\n'));
    // Flushed after every line, so each line shows at once even when the stream is buffered, as it
    // is for a pipe.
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
        // A lone "-" and any word not starting with '-' are positional, and after "--" every word
        // is; for example ["--db=x.db", "a", "--", "--b"] gives values {db: "x.db"} and positional
        // ["a", "--b"].
        if (options_done || arg == QLatin1String("-") || !arg.startsWith(QLatin1Char('-'))) {
            out.positional << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            options_done = true;
            continue;
        }
        // Only the long form exists, so a short option such as "-v" is refused.
        if (!arg.startsWith(QLatin1String("--")))
            throw UsageError{Cli::tr("不明なオプションです: %1").arg(arg)};
        QString name = arg.mid(2);
        std::optional<QString> inline_value;
        // The split is at the first '=', so "--path-filter=a=b" gives the value "a=b".
        const qsizetype eq = name.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            inline_value = name.mid(eq + 1);
            name = name.left(eq);
        }
        const auto it = known.find(name);
        if (it == known.end())
            throw UsageError{Cli::tr("不明なオプションです: --%1").arg(name)};
        if (it->second) {
            if (inline_value) {
                out.values[name] = *inline_value;
            } else {
                // The following word is taken whatever it looks like, so "--db --verbose" makes
                // "--verbose" the database path; a repeated option overwrites its earlier value.
                if (i + 1 >= args.size())
                    throw UsageError{Cli::tr("オプション --%1 には値が必要です").arg(name)};
                out.values[name] = args[++i];
            }
        } else {
            // A flag written with "=value" is refused, and a flag given twice is stored once.
            if (inline_value)
                throw UsageError{Cli::tr("オプション --%1 は値を取りません").arg(name)};
            out.flags.insert(name);
        }
    }
    return out;
}

// "ROOT_ID:GREP_ID", both whole numbers from 1.
std::pair<long long, long long> parse_key(const QString& option, const QString& text)
{
    // There must be exactly one ':' and both parts must be whole numbers of at least 1: " 1:2 "
    // gives {1, 2}, while "0:2", "1:2:3" and "1:x" all throw.
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() == 2) {
        bool ok_root = false;
        bool ok_grep = false;
        const long long root = parts[0].toLongLong(&ok_root);
        const long long grep = parts[1].toLongLong(&ok_grep);
        if (ok_root && ok_grep && root >= 1 && grep >= 1)
            return {root, grep};
    }
    throw UsageError{Cli::tr("--%2 の値 '%1' が正しくありません (ROOT_ID:GREP_ID の形で指定してください。例: 1:2)")
                         .arg(text, option)};
}

// ---- database ----------------------------------------------------------------

namespace {

QString db_path_of(const ParsedArgs& args)
{
    // The --db value is used when given, else files_path(DEFAULT_DB_PATH); "--db=" yields an empty
    // path, which is refused.
    const QString path = args.value(QStringLiteral("db")).value_or(files_path(DEFAULT_DB_PATH));
    if (path.isEmpty())
        throw UsageError{Cli::tr("--db にはファイル名を指定してください")};
    return path;
}

Failure cannot_open(const QString& path, const std::exception& e)
{
    return Failure{Cli::tr("データベース %1 を開けません: %2").arg(path, QString::fromUtf8(e.what()))};
}

// A read-write connection lets init_db create the tables or update the layout; any exception
// becomes a Failure naming the path.
void create_or_migrate(const QString& path)
{
    try {
        init_db(*open_conn(path));
    } catch (const std::exception& e) {
        throw cannot_open(path, e);
    }
}

}  // namespace

// With must_exist the path has to be an existing regular file; without it the path goes to
// create_or_migrate even when nothing is there yet.
QString open_db(const ParsedArgs& args, bool must_exist)
{
    const QString path = db_path_of(args);
    if (must_exist && !QFileInfo(path).isFile())
        throw Failure{Cli::tr("データベースが見つかりません: %1").arg(path)};
    create_or_migrate(path);
    return path;
}

ExistingDb open_existing_db(const ParsedArgs& args, bool migrate)
{
    const QString path = db_path_of(args);
    if (!QFileInfo(path).isFile())
        throw Failure{Cli::tr("データベースが見つかりません: %1").arg(path)};
    const QString not_ours = Cli::tr("%1 はTrawlexのデータベースではありません (FileListとGrepResultの表がありません)。"
                                     "データベースを作成するのは filelist だけです").arg(path);
    // The folder must be writable too, because SQLite puts the write-ahead log's side files next
    // to the database.
    if (migrate && QFileInfo(path).isWritable() && QFileInfo(QFileInfo(path).absolutePath()).isWritable()) {
        // One connection checks the file and brings it up to date; it writes
        // nothing to a file that is not ours.
        std::unique_ptr<SQLite::Database> conn;
        try {
            conn = init_trawlex_db(path);
        } catch (const std::exception& e) {
            throw cannot_open(path, e);
        }
        // A null connection from init_trawlex_db means the file lacks the FileList and GrepResult
        // tables.
        if (!conn)
            throw Failure{not_ours};
        return {path, std::move(conn)};
    }
    // The read-only check runs first. If migration was asked for but the file or its folder is not
    // writable, create_or_migrate still follows, and a failure there becomes cannot_open.
    bool ours = false;
    try {
        ours = is_trawlex_database(*open_read_conn(path));
    } catch (const std::exception& e) {
        throw cannot_open(path, e);
    }
    if (!ours)
        throw Failure{not_ours};
    if (migrate)
        create_or_migrate(path);
    return {path, nullptr};
}

// Every exception gives 0, so an empty table and an unreadable one look the same.
long long filelist_rows(const QString& db_path)
{
    try {
        return filelist_count(*open_read_conn(db_path)).rows;
    } catch (const std::exception&) {
    }
    return 0;
}

long long generation_rows(const QString& db_path, long long root_id, long long grep_id)
{
    try {
        return generation_count(*open_read_conn(db_path), {root_id, grep_id}).rows;
    } catch (const std::exception&) {
    }
    return 0;
}

void require_grep_result(const QString& db_path, const std::pair<long long, long long>& key)
{
    // A generation with zero rows counts as missing, just like a key that does not exist.
    if (generation_rows(db_path, key.first, key.second) == 0)
        throw UsageError{Cli::tr("--key %1:%2: データベースにGrep結果 %3 がありません")
                             .arg(key.first)
                             .arg(key.second)
                             .arg(grep_tab_label(key.first, key.second, QString(), false))};
}

QString grep_target_entry_text(const QString& db_path, long long root_id, long long grep_id)
{
    const Lineage lineage = read_lineage(*open_read_conn(db_path), root_id);
    const GrepKey key{root_id, grep_id};
    const auto word = lineage.words.find(key);
    // A generation without a stored word gets an empty word.
    return grep_target_text(lineage.parents, key, word == lineage.words.end() ? QString() : word->second);
}

}  // namespace trawlex::cli
