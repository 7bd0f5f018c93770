#pragma once
// The jobs' parameters, derived in one place from the window state: the
// window reads its widgets into a WindowState, the command line its options
// and the defaults. Each front end turns a problem into its own words.

#include <variant>

#include <QStringList>

#include "engine/jobs/filelist_worker.h"
#include "engine/jobs/grep_worker.h"
#include "engine/store/window_state.h"

namespace trawlex {

enum class FileListInputProblem {
    NoFolder,              // no folder given
    MissingFolders,        // some given folders are not folders (listed)
    SizeNotNumber,         // the size filter's text is not a number
    ImportLimitNotNumber,  // the import limit's text is not a number
    SizeOutOfRange,        // the size filter is not in (0, MAX_INPUT_KB]
    ImportLimitOutOfRange, // the import limit is not in (0, MAX_INPUT_KB]
    BadPathPattern,        // the path filter's regular expression does not compile
};

// The largest size filter and import limit taken, in KB (about a terabyte):
// anything above is a slip of the keyboard, not a limit.
inline constexpr double MAX_INPUT_KB = 1e9;

struct FileListInputError {
    FileListInputProblem problem;
    QStringList missing;  // for MissingFolders, in the given order
    QString detail;       // for BadPathPattern: the pattern's error
};

// The folders to walk (the non-empty entries of state.folder), or the
// problem when there are none or some are not folders.
std::variant<QStringList, FileListInputError> filelist_folders(const WindowState& state);

// The build's parameters. The two numbers are read only when their boxes are
// ticked, and must lie in (0, MAX_INPUT_KB]; a path pattern must compile; the
// folders are taken as they are (filelist_folders checks them).
std::variant<FileListParams, FileListInputError> filelist_params(const WindowState& state);

enum class GrepInputProblem {
    NoText,    // the search text is empty once trimmed
    NoTarget,  // neither the contents nor the paths are searched
    BadPattern,  // a regular expression that does not compile (pattern_error tells why)
};

// A grep over the FileList with the state's search text (trimmed) and flags.
std::variant<GrepParams, GrepInputProblem> grep_params(const WindowState& state);

// Narrows p to the files of one earlier generation.
void narrow_grep(GrepParams& p, long long root_id, long long grep_id);

}  // namespace trawlex
