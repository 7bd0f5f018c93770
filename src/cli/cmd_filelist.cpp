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
#include "engine/jobs/filelist_worker.h"
#include "engine/jobs/job_log.h"

namespace cli {

namespace {

double read_kb(const ParsedArgs& args, const QString& option, const char* message)
{
    const std::optional<double> kb = parse_float_text(*args.value(option));
    if (!kb)
        throw UsageError{s(message)};
    return *kb;
}

QDate read_date(const QString& option, const QString& text)
{
    const QDate date = QDate::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        throw UsageError{s("invalid date '%1' for --%2 (expected YYYY-MM-DD)").arg(text, option)};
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
    put_line(stderr, s("警告: 読み取れないため %1 件のファイル・フォルダを除外しました").arg(left_out.size()));
    const size_t shown = verbose ? left_out.size() : std::min(left_out.size(), LEFT_OUT_SHOWN);
    for (size_t i = 0; i < shown; ++i)
        put_line(stderr, s("  %1: %2").arg(left_out[i].path, left_out[i].reason));
    if (shown < left_out.size())
        put_line(stderr, s("  ... ほか %1 件 (--verbose ですべて表示)").arg(left_out.size() - shown));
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
    });

    // Like the window's radio buttons, one extension mode at a time.
    const std::optional<QString> include_text = args.value(QStringLiteral("include"));
    const std::optional<QString> exclude_text = args.value(QStringLiteral("exclude"));
    if (include_text && exclude_text)
        throw UsageError{s("--include and --exclude cannot be used together")};
    const std::optional<QString> since = args.value(QStringLiteral("modified-since"));
    const std::optional<QString> until = args.value(QStringLiteral("modified-until"));
    if (since && until)
        throw UsageError{s("--modified-since and --modified-until cannot be used together")};
    const std::optional<QString> path_filter = args.value(QStringLiteral("path-filter"));
    if (args.has(QStringLiteral("path-regex")) && !path_filter)
        throw UsageError{s("--path-regex needs --path-filter")};

    FileListParams p;
    p.include_exts = include_text ? parse_exts(*include_text) : std::set<QString>{};
    p.exclude_exts = exclude_text ? parse_exts(*exclude_text) : std::set<QString>{};
    p.text_only = args.has(QStringLiteral("all-files")) ? false : default_pref_bool("text_only");
    p.import_text = args.has(QStringLiteral("no-import")) ? false : default_pref_bool("import_text");
    p.import_office_text = args.has(QStringLiteral("no-office-import"))
                               ? false
                               : default_pref_bool("import_office_text");
    p.build_index = !args.has(QStringLiteral("no-index"));
    p.exclude_special_dirs = args.has(QStringLiteral("include-special-dirs"))
                                 ? false
                                 : default_pref_bool("exclude_special_dirs");
    const QString special_dirs_text =
        args.value(QStringLiteral("special-dirs")).value_or(default_pref_text("special_dirs"));
    p.special_dirs_list = parse_dir_names(special_dirs_text);
    p.exclude_hidden_files = args.has(QStringLiteral("include-hidden-files"))
                                 ? false
                                 : default_pref_bool("exclude_hidden_files");

    p.date_direction = default_pref_text("date_direction");
    std::optional<QDate> date;
    if (since) {
        date = read_date(QStringLiteral("modified-since"), *since);
        p.date_direction = s("以降に限定");
    } else if (until) {
        date = read_date(QStringLiteral("modified-until"), *until);
        p.date_direction = s("以前に限定");
    }
    if (date) {
        p.date_filter = true;
        p.date_value = QDateTime(*date, QTime(0, 0));
    }

    if (path_filter) {
        p.path_filter_checked = true;
        p.path_filter_value = *path_filter;
        p.path_filter_regex = args.has(QStringLiteral("path-regex"));
    }
    if (args.has(QStringLiteral("max-size-kb"))) {
        p.size_filter_checked = true;
        p.size_filter_kb = read_kb(args, QStringLiteral("max-size-kb"),
                                   "サイズ指定には数値を入力してください");
    }
    if (args.has(QStringLiteral("import-limit-kb"))) {
        p.import_size_limit_checked = true;
        p.import_size_limit_kb = read_kb(args, QStringLiteral("import-limit-kb"),
                                         "インポート上限には数値を入力してください");
    }

    // Folders as the window holds them: normalised, each text once.
    for (const QString& arg : args.positional) {
        if (arg.isEmpty())
            continue;
        const QString folder = normalize_path(arg);
        if (!p.folders.contains(folder))
            p.folders << folder;
    }
    if (p.folders.isEmpty())
        throw UsageError{s("有効なフォルダを指定してください")};
    QStringList missing;
    for (const QString& folder : p.folders)
        if (!QFileInfo(folder).isDir())
            missing << folder;
    if (!missing.isEmpty())
        throw UsageError{s("以下のフォルダが見つかりません:\n") + missing.join(QLatin1Char('\n'))};

    // The process-log record, gathered before the job starts.
    FileListLogInputs log_inputs;
    if (include_text)
        log_inputs.ext_mode = ExtensionMode::Include;
    else if (exclude_text)
        log_inputs.ext_mode = ExtensionMode::Exclude;
    log_inputs.include_text = include_text.value_or(default_pref_text("include_exts"));
    log_inputs.exclude_text = exclude_text.value_or(default_pref_text("exclude_exts"));
    log_inputs.special_dirs_text = special_dirs_text;
    log_inputs.note_bad_pattern = false;  // warned about on stderr below
    const JobLogRecord log_record = filelist_log_record(p, log_inputs);

    // A path pattern that does not compile lets every file through.
    if (p.path_filter_regex) {
        if (const std::optional<QString> err = pattern_error(p.path_filter_value))
            put_line(stderr, s("警告: パスフィルタの正規表現を解釈できません: %1\n"
                               "  パスフィルタなしで作成します").arg(*err));
    }

    open_db(args, false);

    FileListWorker worker(std::move(p));
    const JobOutcome outcome = run_job(worker);
    report_left_out(outcome.left_out, args.has(QStringLiteral("verbose")));
    append_job_log(log_record, outcome);
    return report_outcome(outcome);
}

}  // namespace cli
