#pragma once
// The process-log record of a job: its parameters, gathered when the job
// starts from what it was given, and its count, taken from how it ended. The
// window and the command line both log through these, so a build or a grep
// with the same parameters leaves the same record whichever started it.

#include <QString>

#include "engine/jobs/filelist_worker.h"
#include "engine/jobs/grep_worker.h"
#include "engine/jobs/job_outcome.h"
#include "engine/store/db.h"

namespace trawlex {

struct JobLogRecord {
    QString kind;  // "FileList作成" or "Grep実行"
    LogParams params;
    QString db_path;  // the database the job works on, for the record's "DB:" line

    bool operator==(const JobLogRecord&) const = default;
};

// Which of the extension lists the user chose; the build's parameters hold
// the parsed lists only, and an empty list cannot tell the mode.
enum class ExtensionMode { None, Include, Exclude };

// What only the front end knows of a build: the texts as the user typed them.
struct FileListLogInputs {
    ExtensionMode ext_mode = ExtensionMode::None;
    QString include_text;
    QString exclude_text;
    QString special_dirs_text;
    // The error of a path pattern that does not compile, written after the
    // filter's text. The command line warns on stderr instead and its
    // records have never carried it.
    bool note_bad_pattern = true;
};

// What only the front end knows of a grep.
struct GrepLogInputs {
    // The target as the grep target list shows it: "FileList", or the
    // generation's entry with its indentation and marker.
    QString target_label;
    // The error of a pattern that does not compile, written after the word;
    // as for a build, the command line's records go without it.
    bool note_bad_pattern = true;
};

JobLogRecord filelist_log_record(const FileListParams& p, const FileListLogInputs& in);
JobLogRecord grep_log_record(const GrepParams& p, const GrepLogInputs& in);

// The count line's value: the rows the job wrote, or "キャンセル"; with the
// number of lines a grep could not decide beside it when there are any.
LogCount job_log_count(const JobOutcome& outcome);

// Appends the record with the outcome's count; a failed job writes none.
// Failures to write are dropped, as for every record.
void append_job_log(const JobLogRecord& record, const JobOutcome& outcome);

}  // namespace trawlex
