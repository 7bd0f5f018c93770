/*
 * Prints the database's row counts and stored sizes as key=value lines on stdout. The values are
 * read by read_store_totals over a read connection.
 */
#include "cli/commands.h"

// stats: row counts and the size of the stored text.

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QTime>

#include "cli/cli_support.h"
#include "cli/job_runner.h"
#include "engine/constants.h"
#include "engine/store/db.h"
#include "engine/store/filelist_store.h"
#include "engine/text/csv.h"
#include "engine/text/numfmt.h"
#include "engine/text/text_rules.h"

namespace trawlex::cli {

int cmd_stats(const QStringList& argv)
{
    const ParsedArgs args = parse_args(argv, {{QStringLiteral("db"), true}});
    // Takes no positional argument; only --db is accepted.
    if (!args.positional.isEmpty())
        throw UsageError{Cli::tr("stats は引数を取りません")};
    const ExistingDb db = open_existing_db(args, false);
    try {
        const StoreTotals t = read_store_totals(*open_read_conn(db.path));
        // Six key=value lines in one write, easy for scripts to split on '='.
        put_line(stdout, s("filelist_rows=%1\nimported_files=%2\nimported_text_bytes=%3\n"
                           "file_bytes=%4\ngrep_rows=%5\ngrep_generations=%6")
                             .arg(t.filelist_rows)
                             .arg(t.imported_files)
                             .arg(t.imported_text_bytes)
                             .arg(t.file_bytes)
                             .arg(t.grep_rows)
                             .arg(t.grep_generations));
    } catch (const std::exception& e) {
        // Read errors become Failure, exit status 1.
        throw Failure{QString::fromUtf8(e.what())};
    }
    return EXIT_OK;
}

}  // namespace trawlex::cli
