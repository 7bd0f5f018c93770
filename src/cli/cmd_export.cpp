/*
 * Implements the export command. The first word picks filelist or grep; the rest is parsed with
 * --db (plus --key for grep) and exactly one output path. The database must already exist and is
 * only read, and with --key the key is checked against it before any file is written. Exceptions
 * while writing become a Failure prefixed with the output path.
 */
#include "cli/commands.h"

// export: the FileList or grep results as CSV, as the window writes them.

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QTime>

#include "cli/cli_support.h"
#include "cli/job_runner.h"
#include "engine/constants.h"
#include "engine/store/db.h"
#include "engine/store/filelist_store.h"
#include "engine/store/grep_store.h"
#include "engine/text/csv.h"
#include "engine/text/numfmt.h"
#include "engine/text/text_rules.h"

namespace trawlex::cli {

int cmd_export(const QStringList& argv)
{
    if (argv.isEmpty())
        throw UsageError{Cli::tr("export には filelist か grep を指定してください")};
    const QString what = argv[0];
    const QStringList rest = argv.mid(1);
    // --key is known only for grep, so "export filelist --key 1:2" fails as an unknown option.
    std::map<QString, bool> known = {{QStringLiteral("db"), true}};
    if (what == QLatin1String("grep"))
        known[QStringLiteral("key")] = true;
    else if (what != QLatin1String("filelist"))
        throw UsageError{Cli::tr("不明な出力対象です: %1 (filelist か grep を指定してください)").arg(what)};
    const ParsedArgs args = parse_args(rest, known);
    if (args.positional.size() != 1 || args.positional[0].isEmpty())
        throw UsageError{Cli::tr("export %1 には出力ファイル (OUT.csv) を1つ指定してください").arg(what)};
    const QString out = args.positional[0];
    std::optional<std::pair<long long, long long>> key;
    // The key is read before the database is opened, so a malformed key fails without touching the
    // file.
    if (const auto k = args.value(QStringLiteral("key")))
        key = parse_key(QStringLiteral("key"), *k);

    const ExistingDb db = open_existing_db(args, false);
    if (key)
        require_grep_result(db.path, *key);
    try {
        const auto conn = open_read_conn(db.path);
        if (what == QLatin1String("filelist")) {
            write_filelist_csv(*conn, out);
            put_line(stdout, Cli::tr("FileList CSV出力: ") + out);
        } else if (key) {
            write_generation_csv(*conn, *key, out);
            put_line(stdout, Cli::tr("Grep結果 CSV出力: ") + out);
        } else {
            write_grep_results_csv(*conn, out);
            put_line(stdout, Cli::tr("GrepResult CSV出力: ") + out);
        }
    } catch (const std::exception& e) {
        throw Failure{s("%1: %2").arg(out, QString::fromUtf8(e.what()))};
    }
    return EXIT_OK;
}

}  // namespace trawlex::cli
