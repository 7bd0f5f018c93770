/*
 * Runs one grep from the command line. The options are laid over a default WindowState, and
 * grep_params turns that into either GrepParams or an input problem, which becomes a usage error.
 * With --narrow, the named earlier generation must have rows; its target text labels the log, and
 * narrow_grep limits the params to it. The log record is built from the params before they move
 * into GrepWorker. The worker then runs through run_job, and the record is appended with the
 * outcome. With --show, the new generation's hits are printed before report_outcome prints the
 * final message and gives the exit status.
 */
#include "cli/commands.h"

// grep: one grep run over the FileList or one earlier generation.

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QTime>
#include <SQLiteCpp/SQLiteCpp.h>

#include "cli/cli_support.h"
#include "cli/job_runner.h"
#include "engine/constants.h"
#include "engine/store/db.h"
#include "engine/search/matching.h"
#include "engine/text/csv.h"
#include "engine/text/numfmt.h"
#include "engine/text/text_rules.h"
#include "engine/jobs/grep_worker.h"
#include "cli/show.h"
#include "engine/jobs/job_log.h"
#include "engine/jobs/job_params.h"
#include "engine/store/window_state.h"

namespace trawlex::cli {

int cmd_grep(const QStringList& argv)
{
    const ParsedArgs args = parse_args(argv, {
        {QStringLiteral("db"), true},
        {QStringLiteral("regex"), false},
        {QStringLiteral("narrow"), true},
        {QStringLiteral("no-content"), false},
        {QStringLiteral("no-cache"), false},
        {QStringLiteral("no-path"), false},
        {QStringLiteral("show"), false},
    });
    // At most one search string is allowed; none leaves search_str empty for grep_params to judge.
    if (args.positional.size() > 1)
        throw UsageError{Cli::tr("grep には検索文字列を1つ指定してください (空白を含む文字列は引用符で囲んでください)")};
    // The options over the state of a new database, read as the window reads
    // its widgets.
    WindowState state;
    state.search_str = args.positional.isEmpty() ? QString() : args.positional[0];
    if (args.has(QStringLiteral("regex")))
        state.use_regex = true;
    if (args.has(QStringLiteral("no-content")))
        state.use_content = false;
    if (args.has(QStringLiteral("no-cache")))
        state.use_cached = false;
    if (args.has(QStringLiteral("no-path")))
        state.use_filepath = false;
    // grep_params gives a variant: either the GrepParams, or the GrepInputProblem that stops the
    // run.
    auto derived = grep_params(state);
    if (const auto* problem = std::get_if<GrepInputProblem>(&derived)) {
        if (*problem == GrepInputProblem::NoText)
            throw UsageError{Cli::tr("検索文字列を入力してください")};
        if (*problem == GrepInputProblem::BadPattern)
            throw UsageError{Cli::tr("正規表現を解釈できません: %1").arg(pattern_error(state.search_str.trimmed()).value_or(QString()))};
        // Any problem other than NoText and BadPattern ends here, with the message for both search
        // targets switched off.
        throw UsageError{Cli::tr("「内容Grep」と「ファイルパスGrep」が両方Noのため、検索対象がありません。\n"
                           "いずれか一方は有効にしてください。")};
    }
    GrepParams p = std::move(std::get<GrepParams>(derived));
    std::optional<std::pair<long long, long long>> narrow;
    // The key is parsed before the database is opened, so its text is checked before any file is
    // touched.
    if (const auto key = args.value(QStringLiteral("narrow")))
        narrow = parse_key(QStringLiteral("narrow"), *key);

    const ExistingDb db = open_existing_db(args, true);
    p.db_path = db.path;

    QString target_text = QStringLiteral("FileList");
    if (narrow) {
        const auto [root_id, grep_id] = *narrow;
        // A generation with no rows counts as absent, so --narrow naming a generation that was
        // never run or holds no rows is a usage error.
        if (generation_rows(db.path, root_id, grep_id) == 0)
            throw UsageError{Cli::tr("--narrow %1:%2: 絞り込むGrep結果 %3 がデータベースにありません")
                                 .arg(root_id)
                                 .arg(grep_id)
                                 .arg(grep_tab_label(root_id, grep_id, QString(), false))};
        try {
            target_text = grep_target_entry_text(db.path, root_id, grep_id);
        } catch (const std::exception& e) {
            // Engine errors become Failure, which main turns into exit status 1.
            throw Failure{QString::fromUtf8(e.what())};
        }
        narrow_grep(p, root_id, grep_id);
    }

    GrepLogInputs log_inputs;
    log_inputs.target_label = target_text;
    // Built now, while p is still whole, because p moves into the worker below.
    const JobLogRecord log_record = grep_log_record(p, log_inputs);

    // Kept aside because p is moved into the worker on the next line, and --show still needs the
    // path.
    const QString db_path = p.db_path;
    GrepWorker worker(std::move(p));
    const JobOutcome outcome = run_job(worker);
    // Appended for whatever outcome run_job gives, before any hits or the final message are
    // printed.
    append_job_log(log_record, outcome);
    // The hits before the final message, as show prints them: a cancelled
    // grep's too, which are kept.
    if (args.has(QStringLiteral("show")) && outcome.generation) {
        try {
            ShowOptions options;
            options.colour = colour_wanted(QStringLiteral("auto"));
            print_generation(*open_read_conn(db_path), outcome.generation->key, options);
        } catch (const std::exception& e) {
            throw Failure{QString::fromUtf8(e.what())};
        }
    }
    return report_outcome(outcome);
}

}  // namespace trawlex::cli
