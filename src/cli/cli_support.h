#pragma once
// What every command of trawlex-cli shares: exit statuses, errors, output,
// option reading and the database helpers.

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include <QCoreApplication>
#include <QString>
#include <QStringList>

namespace trawlex::cli {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_CANCELLED = 130;
// Done, but lines the pattern could not decide may hold hits the result lacks.
constexpr int EXIT_UNDECIDED = 3;

struct UsageError {
    QString message;
};
// An operation that failed: exit status 1.
struct Failure {
    QString message;
};


void put(FILE* f, const QString& text);
void put_line(FILE* f, const QString& text);
QString s(const char* utf8);

// The translation context of the command line's texts: Cli::tr("...") gives
// the text in the language of the locale (main.cpp installs it).
struct Cli {
    Q_DECLARE_TR_FUNCTIONS(Cli)
};

struct ParsedArgs {
    std::map<QString, QString> values;  // option with a value: the last one given wins
    std::set<QString> flags;
    QStringList positional;

    bool has(const QString& name) const { return flags.count(name) || values.count(name); }
    std::optional<QString> value(const QString& name) const
    {
        const auto it = values.find(name);
        if (it == values.end())
            return std::nullopt;
        return it->second;
    }
};

// `known` maps each long option name (without "--") to whether it takes a
// value. Options may stand anywhere; "--" ends them; "--name=value" works too.
ParsedArgs parse_args(const QStringList& args, const std::map<QString, bool>& known);
// "ROOT_ID:GREP_ID" of the given option.
std::pair<long long, long long> parse_key(const QString& option, const QString& text);

// --db (or the default file), created or brought to the current layout:
// the path every step of the command then works on.
QString open_db(const ParsedArgs& args, bool must_exist);
// --db (or the default file) when it is an existing database of ours; any
// other file is refused and left untouched. `migrate` brings an older file of
// ours to the current layout (for grep, which writes); readers change nothing
// and read through open_read_conn(). With `migrate`, `held` is the connection
// that did it: kept open while the command works, the file's write-ahead log
// is set up and taken down once, not for every connection.
struct ExistingDb {
    QString path;
    std::unique_ptr<SQLite::Database> held;
};
ExistingDb open_existing_db(const ParsedArgs& args, bool migrate);
// Row counts; 0 when they cannot be read, as the window's log counts do.
long long filelist_rows(const QString& db_path);
long long generation_rows(const QString& db_path, long long root_id, long long grep_id);
// UsageError naming --key when the database holds no such grep result.
void require_grep_result(const QString& db_path, const std::pair<long long, long long>& key);
// The text the window's grep target list shows for a generation.
QString grep_target_entry_text(const QString& db_path, long long root_id, long long grep_id);

}  // namespace trawlex::cli
