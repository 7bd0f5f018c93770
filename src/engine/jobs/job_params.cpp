/*
 * Turns a WindowState into the parameters of a FileList build or a grep, or into the first problem
 * found, since each check returns at once. filelist_folders checks the folders on their own;
 * filelist_params checks the two size numbers and the path pattern, then copies the rest of the
 * state; grep_params trims and checks the search text. narrow_grep then points a GrepParams at one
 * earlier generation.
 */
#include "engine/jobs/job_params.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QTime>

#include "engine/search/matching.h"
#include "engine/text/text_rules.h"

namespace trawlex {

namespace {

// Keeps the non-empty entries in their order; an entry of only spaces is kept, as only isEmpty is
// tested.
QStringList given_folders(const WindowState& state)
{
    QStringList folders;
    for (const QString& f : state.folder)
        if (!f.isEmpty())
            folders << f;
    return folders;
}

}  // namespace

std::variant<QStringList, FileListInputError> filelist_folders(const WindowState& state)
{
    const QStringList folders = given_folders(state);
    if (folders.isEmpty())
        return FileListInputError{FileListInputProblem::NoFolder, {}, {}};
    // Every folder is tested, so the error lists all the missing ones; a path that exists but is a
    // file counts as missing too.
    QStringList missing;
    for (const QString& f : folders)
        if (!QFileInfo(f).isDir())
            missing << f;
    if (!missing.isEmpty())
        return FileListInputError{FileListInputProblem::MissingFolders, missing, {}};
    return folders;
}

std::variant<FileListParams, FileListInputError> filelist_params(const WindowState& state)
{
    std::optional<double> size_kb;
    if (state.size_filter_checked) {
        // A text that is not a number yields nothing, which is reported apart from a number out of
        // range.
        size_kb = parse_float_text(state.size_filter_kb);
        if (!size_kb)
            return FileListInputError{FileListInputProblem::SizeNotNumber, {}, {}};
        // Example: 0 and 1.5e9 are refused, 1e9 itself is taken.
        if (!(*size_kb > 0 && *size_kb <= MAX_INPUT_KB))  // NaN too
            return FileListInputError{FileListInputProblem::SizeOutOfRange, {}, {}};
    }
    std::optional<double> import_kb;
    // The same checks as the size filter, each with the import limit's own problem.
    if (state.import_size_limit_checked) {
        import_kb = parse_float_text(state.import_size_limit_kb);
        if (!import_kb)
            return FileListInputError{FileListInputProblem::ImportLimitNotNumber, {}, {}};
        if (!(*import_kb > 0 && *import_kb <= MAX_INPUT_KB))
            return FileListInputError{FileListInputProblem::ImportLimitOutOfRange, {}, {}};
    }
    // A path pattern that does not compile would let every file through and
    // replace the list with one the user did not ask for.
    if (state.path_filter_checked && state.path_filter_regex && !state.path_filter_value.isEmpty())
        if (const std::optional<QString> err = pattern_error(state.path_filter_value))
            return FileListInputError{FileListInputProblem::BadPathPattern, {}, *err};

    FileListParams p;
    // Folders are not checked here, so missing ones pass through.
    p.folders = given_folders(state);
    // Unticked boxes leave the extension lists as FileListParams starts them.
    if (state.include_checked)
        p.include_exts = parse_exts(state.include_exts);
    if (state.exclude_checked)
        p.exclude_exts = parse_exts(state.exclude_exts);
    p.text_only = state.text_only;
    p.import_text = state.import_text;
    p.date_filter = state.date_filter;
    if (p.date_filter) {
        // A date not in yyyy-MM-dd form leaves date_value unset while date_filter stays on; a
        // valid one becomes midnight of that day.
        const QDate date = QDate::fromString(state.date_value, QStringLiteral("yyyy-MM-dd"));
        if (date.isValid())
            p.date_value = QDateTime(date, QTime(0, 0, 0));
    }
    p.date_direction = state.date_direction;
    p.exclude_special_dirs = state.exclude_special_dirs;
    p.special_dirs_list = parse_dir_names(state.special_dirs);
    p.exclude_hidden_files = state.exclude_hidden_files;
    p.path_filter_checked = state.path_filter_checked;
    p.path_filter_value = state.path_filter_value;
    p.path_filter_regex = state.path_filter_regex;
    p.size_filter_checked = state.size_filter_checked;
    // The parsed numbers, not the texts: empty when their box was not ticked.
    p.size_filter_kb = size_kb;
    p.import_size_limit_checked = state.import_size_limit_checked;
    p.import_size_limit_kb = import_kb;
    p.import_office_text = state.import_office_text;
    return p;
}

std::variant<GrepParams, GrepInputProblem> grep_params(const WindowState& state)
{
    // QString::trimmed() removes every white-space character, U+3000 included.
    const QString text = state.search_str.trimmed();
    // Trimming first makes a text of only spaces count as empty.
    if (text.isEmpty())
        return GrepInputProblem::NoText;
    if (!state.use_content && !state.use_filepath)
        return GrepInputProblem::NoTarget;
    // Plain text is never compiled; only regex mode checks the pattern.
    if (state.use_regex && pattern_error(text))
        return GrepInputProblem::BadPattern;
    GrepParams p;
    p.grep_str = text;
    p.use_regex = state.use_regex;
    p.use_cached = state.use_cached;
    p.use_filepath = state.use_filepath;
    p.use_content = state.use_content;
    // Every new grep targets the whole FileList; narrow_grep changes this afterwards.
    p.target_mode = QStringLiteral("filelist");
    return p;
}

void narrow_grep(GrepParams& p, long long root_id, long long grep_id)
{
    // Changes only the target, leaving the text and flags as they were.
    p.target_mode = QStringLiteral("narrow");
    p.target_root_id = root_id;
    p.target_grep_id = grep_id;
}

}  // namespace trawlex
