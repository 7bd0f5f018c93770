#include "cli/commands.h"

// stats: row counts and the size of the stored text.

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QTime>
#include <SQLiteCpp/SQLiteCpp.h>

#include "cli/cli_support.h"
#include "cli/job_runner.h"
#include "engine/constants.h"
#include "engine/store/db.h"
#include "engine/text/csv.h"
#include "engine/text/numfmt.h"
#include "engine/text/text_rules.h"

namespace cli {

int cmd_stats(const QStringList& argv)
{
    const ParsedArgs args = parse_args(argv, {{QStringLiteral("db"), true}});
    if (!args.positional.isEmpty())
        throw UsageError{s("stats takes no arguments")};
    open_existing_db(args, false);
    try {
        auto conn = get_read_conn();
        SQLite::Statement fl(*conn,
                             "SELECT COUNT(*), COUNT(content), "
                             "COALESCE(SUM(LENGTH(CAST(content AS BLOB))), 0), "
                             "COALESCE(SUM(CAST(filesize AS INTEGER)), 0) FROM FileList");
        fl.executeStep();
        SQLite::Statement gr(*conn, "SELECT COUNT(*) FROM GrepResult");
        gr.executeStep();
        SQLite::Statement gens(*conn,
                               "SELECT COUNT(*) FROM (SELECT DISTINCT root_id, grep_id FROM GrepResult)");
        gens.executeStep();
        put_line(stdout, s("filelist_rows=%1\nimported_files=%2\nimported_text_bytes=%3\n"
                           "file_bytes=%4\ngrep_rows=%5\ngrep_generations=%6")
                             .arg(fl.getColumn(0).getInt64())
                             .arg(fl.getColumn(1).getInt64())
                             .arg(fl.getColumn(2).getInt64())
                             .arg(fl.getColumn(3).getInt64())
                             .arg(gr.getColumn(0).getInt64())
                             .arg(gens.getColumn(0).getInt64()));
    } catch (const std::exception& e) {
        throw Failure{QString::fromUtf8(e.what())};
    }
    return EXIT_OK;
}

}  // namespace cli
