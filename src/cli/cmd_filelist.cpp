/*
 * Implements the filelist command, which builds or refreshes the FileList. Options are mapped onto
 * a fresh WindowState as the window's widgets would set it; filelist_params and filelist_folders
 * then check that state and derive the job parameters, and any problem they report becomes a usage
 * error. --refresh without folders instead reuses the folders and options stored in the database.
 * Both ways end in run_build, which runs the worker, lists the left-out paths on stderr, appends a
 * job-log record and returns what report_outcome makes of the outcome.
 */
#include "cli/commands.h"

// filelist: builds the FileList from the given folders.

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
#include "engine/jobs/filelist_source.h"
#include "engine/jobs/filelist_worker.h"
#include "engine/jobs/job_log.h"
#include "engine/jobs/job_params.h"
#include "engine/store/window_state.h"

namespace trawlex::cli {

namespace {

QString filelist_problem_text(const FileListInputError& error)
{
    switch (error.problem) {
    case FileListInputProblem::NoFolder:
        return Cli::tr("有効なフォルダを指定してください");
    case FileListInputProblem::MissingFolders:
        return Cli::tr("以下のフォルダが見つかりません:\n") + error.missing.join(QLatin1Char('\n'));
    case FileListInputProblem::SizeNotNumber:
        return Cli::tr("サイズ指定には数値を入力してください");
    case FileListInputProblem::ImportLimitNotNumber:
        return Cli::tr("インポート上限には数値を入力してください");
    case FileListInputProblem::SizeOutOfRange:
        // Both size limits print MAX_INPUT_KB with no decimals; the empty return after the switch
        // covers a problem value outside the enumeration.
        return Cli::tr("サイズ指定には 0 より大きく %1 以下の数値を入力してください").arg(MAX_INPUT_KB, 0, 'f', 0);
    case FileListInputProblem::ImportLimitOutOfRange:
        return Cli::tr("インポート上限には 0 より大きく %1 以下の数値を入力してください").arg(MAX_INPUT_KB, 0, 'f', 0);
    case FileListInputProblem::BadPathPattern:
        return Cli::tr("パスフィルタの正規表現を解釈できません: %1").arg(error.detail);
    }
    return QString();
}

QDate read_date(const QString& option, const QString& text)
{
    // Only the exact yyyy-MM-dd form is accepted after trimming; MM and dd need two digits, so a
    // single-digit month or day is refused.
    const QDate date = QDate::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        throw UsageError{Cli::tr("--%2 の日付 '%1' が正しくありません (YYYY-MM-DD の形で指定してください)").arg(text, option)};
    return date;
}

}  // namespace

namespace {

// What the build could not take, on stderr: the count, and the paths with
// their reasons (the first LEFT_OUT_SHOWN of them unless verbose).
void report_left_out(const std::vector<LeftOut>& left_out, bool verbose)
{
    constexpr size_t LEFT_OUT_SHOWN = 20;
    if (left_out.empty())
        return;
    put_line(stderr, Cli::tr("警告: 読み取れないため %1 件のファイル・フォルダを除外しました").arg(left_out.size()));
    // With 25 left-out entries and no --verbose, 20 are printed, followed by a line saying 5 more
    // exist.
    const size_t shown = verbose ? left_out.size() : std::min(left_out.size(), LEFT_OUT_SHOWN);
    for (size_t i = 0; i < shown; ++i)
        put_line(stderr, s("  %1: %2").arg(left_out[i].path, left_out[i].reason));
    if (shown < left_out.size())
        put_line(stderr, Cli::tr("  ... ほか %1 件 (--verbose ですべて表示)").arg(left_out.size() - shown));
}

int run_build(FileListParams p, const FileListLogInputs& log_inputs, bool verbose)
{
    // The process-log record, gathered before the job starts.
    const JobLogRecord log_record = filelist_log_record(p, log_inputs);
    FileListWorker worker(std::move(p));
    const JobOutcome outcome = run_job(worker);
    report_left_out(outcome.left_out, verbose);
    append_job_log(log_record, outcome);
    return report_outcome(outcome);
}

// --refresh without folders: the folders and options stored with the
// FileList; other folder or option arguments are refused, so that nothing
// given is silently ignored.
int refresh_stored(const ParsedArgs& args)
{
    // Any value option other than --db is refused. The map is ordered, so the alphabetically first
    // offending name is the one reported.
    for (const auto& [name, value] : args.values) {
        if (name != QLatin1String("db"))
            throw UsageError{Cli::tr("フォルダを指定しない --refresh は保存されたフォルダと条件を使います。"
                                     "--%1 を使うにはフォルダも指定してください").arg(name)};
    }
    for (const QString& flag : args.flags) {
        if (flag != QLatin1String("refresh") && flag != QLatin1String("verbose")
            && flag != QLatin1String("no-index"))
            throw UsageError{Cli::tr("フォルダを指定しない --refresh は保存されたフォルダと条件を使います。"
                                     "--%1 を使うにはフォルダも指定してください").arg(flag)};
    }
    // must_exist is false, so a missing database is created, then has no stored source and ends in
    // the usage error below.
    const QString db_path = open_db(args, false);
    std::optional<FileListParams> stored;
    {
        // The connection lives in its own scope, so it is closed before the build opens the
        // database again.
        auto conn = open_conn(db_path);
        stored = stored_filelist_source(*conn);
    }
    if (!stored)
        throw UsageError{Cli::tr("前回の作成時のフォルダと条件が保存されていません。"
                                 "フォルダを指定して作成してください")};
    FileListParams p = std::move(*stored);
    // Only these three fields come from this run; the stored parameters supply everything else.
    p.db_path = db_path;
    p.refresh = true;
    p.build_index = !args.has(QStringLiteral("no-index"));
    const FileListLogInputs log_inputs = filelist_log_inputs(p.log_notes);
    return run_build(std::move(p), log_inputs, args.has(QStringLiteral("verbose")));
}

}  // namespace

int cmd_filelist(const QStringList& argv)
{
    const ParsedArgs args = parse_args(argv, {
        {QStringLiteral("db"), true},
        {QStringLiteral("include"), true},
        {QStringLiteral("exclude"), true},
        {QStringLiteral("all-files"), false},
        {QStringLiteral("no-import"), false},
        {QStringLiteral("import-limit-kb"), true},
        {QStringLiteral("no-office-import"), false},
        {QStringLiteral("modified-since"), true},
        {QStringLiteral("modified-until"), true},
        {QStringLiteral("max-size-kb"), true},
        {QStringLiteral("path-filter"), true},
        {QStringLiteral("path-regex"), false},
        {QStringLiteral("include-special-dirs"), false},
        {QStringLiteral("special-dirs"), true},
        {QStringLiteral("include-hidden-files"), false},
        {QStringLiteral("verbose"), false},
        {QStringLiteral("no-index"), false},
        {QStringLiteral("refresh"), false},
    });
    const bool refresh = args.has(QStringLiteral("refresh"));
    // With folders given, --refresh takes the normal path below and only sets p.refresh.
    if (refresh && args.positional.isEmpty())
        return refresh_stored(args);

    // Like the window's radio buttons, one extension mode at a time.
    const std::optional<QString> include_text = args.value(QStringLiteral("include"));
    const std::optional<QString> exclude_text = args.value(QStringLiteral("exclude"));
    // The two pairs are exclusive, matching the window's single choice of extension mode and date
    // direction.
    if (include_text && exclude_text)
        throw UsageError{Cli::tr("--include と --exclude は同時に指定できません")};
    const std::optional<QString> since = args.value(QStringLiteral("modified-since"));
    const std::optional<QString> until = args.value(QStringLiteral("modified-until"));
    if (since && until)
        throw UsageError{Cli::tr("--modified-since と --modified-until は同時に指定できません")};
    const std::optional<QString> path_filter = args.value(QStringLiteral("path-filter"));
    if (args.has(QStringLiteral("path-regex")) && !path_filter)
        throw UsageError{Cli::tr("--path-regex には --path-filter が必要です")};

    // The options over the state of a new database, read as the window reads
    // its widgets.
    WindowState state;
    state.include_checked = include_text.has_value();
    // An option that is absent leaves its mode unchecked and keeps the default text of a new
    // WindowState.
    state.include_exts = include_text.value_or(state.include_exts);
    state.exclude_checked = exclude_text.has_value();
    state.exclude_exts = exclude_text.value_or(state.exclude_exts);
    if (args.has(QStringLiteral("all-files")))
        state.text_only = false;
    if (args.has(QStringLiteral("no-import")))
        state.import_text = false;
    if (args.has(QStringLiteral("no-office-import")))
        state.import_office_text = false;
    if (args.has(QStringLiteral("include-special-dirs")))
        state.exclude_special_dirs = false;
    state.special_dirs = args.value(QStringLiteral("special-dirs")).value_or(state.special_dirs);
    // The special-folder text is kept for the log.
    const QString special_dirs_text = state.special_dirs;
    if (args.has(QStringLiteral("include-hidden-files")))
        state.exclude_hidden_files = false;

    std::optional<QDate> date;
    if (since) {
        date = read_date(QStringLiteral("modified-since"), *since);
        // The direction is stored as the text that filelist_params reads from the window state.
        state.date_direction = s("以降に限定");
    } else if (until) {
        date = read_date(QStringLiteral("modified-until"), *until);
        state.date_direction = s("以前に限定");
    }
    if (date) {
        state.date_filter = true;
        // The date is written back in canonical yyyy-MM-dd form.
        state.date_value = date->toString(QStringLiteral("yyyy-MM-dd"));
    }

    if (path_filter) {
        state.path_filter_checked = true;
        state.path_filter_value = *path_filter;
        state.path_filter_regex = args.has(QStringLiteral("path-regex"));
    }
    // Size limits stay as text; checking them is left to filelist_params, whose problems include
    // values that are not numbers and values out of range.
    if (const auto kb = args.value(QStringLiteral("max-size-kb"))) {
        state.size_filter_checked = true;
        state.size_filter_kb = *kb;
    }
    if (const auto kb = args.value(QStringLiteral("import-limit-kb"))) {
        state.import_size_limit_checked = true;
        state.import_size_limit_kb = *kb;
    }

    // Folders as the window holds them: normalised, each text once.
    for (const QString& arg : args.positional) {
        if (arg.isEmpty())
            continue;
        // Empty arguments are skipped, and two spellings that normalise to the same text count
        // only once.
        const QString folder = normalize_path(arg);
        if (!state.folder.contains(folder))
            state.folder << folder;
    }

    // derived holds either the parameters or a FileListInputError.
    auto derived = filelist_params(state);
    if (const auto* error = std::get_if<FileListInputError>(&derived))
        throw UsageError{filelist_problem_text(*error)};
    FileListParams p = std::move(std::get<FileListParams>(derived));
    p.build_index = !args.has(QStringLiteral("no-index"));
    p.refresh = refresh;
    // Checked after the parameters for folder problems such as missing folders.
    const auto folders = filelist_folders(state);
    if (const auto* error = std::get_if<FileListInputError>(&folders))
        throw UsageError{filelist_problem_text(*error)};

    // ext_mode is set only when --include or --exclude was given; otherwise it keeps its default.
    FileListLogInputs log_inputs;
    if (include_text)
        log_inputs.ext_mode = ExtensionMode::Include;
    else if (exclude_text)
        log_inputs.ext_mode = ExtensionMode::Exclude;
    log_inputs.include_text = state.include_exts;
    log_inputs.exclude_text = state.exclude_exts;
    log_inputs.special_dirs_text = special_dirs_text;
    p.log_notes = filelist_log_notes(log_inputs);
    // The database is opened, created or migrated only after every check has passed, so invalid
    // input never leaves a new database file behind.
    p.db_path = open_db(args, false);
    return run_build(std::move(p), log_inputs, args.has(QStringLiteral("verbose")));
}

}  // namespace trawlex::cli
