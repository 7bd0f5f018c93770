#pragma once
// How a background job ended, as values: what the front ends decide from
// (cancelled or not, which generation to show, what to log) instead of
// reading it back from the final text.

#include <optional>
#include <vector>

#include <QMetaType>
#include <QString>
#include <QtGlobal>

#include "engine/store/grep_tree.h"  // GrepGeneration: the key, parent and word

namespace trawlex {

// A file or folder that the build left out for a reason the list cannot
// show: a name that is not UTF-8, a path too long, a folder or file that
// cannot be read (a file that cannot be read is only left out when the
// build keeps text files only; otherwise it is stored as "Binary").
struct LeftOut {
    QString path;
    QString reason;

    bool operator==(const LeftOut&) const = default;
};

enum class JobKind { FileListBuild, Grep };
enum class JobStatus { Done, Cancelled, Failed };

struct JobOutcome {
    JobKind kind = JobKind::FileListBuild;
    JobStatus status = JobStatus::Done;
    // The rows the job wrote: a build's FileList rows (none when cancelled,
    // as a cancelled build changes nothing), a grep's hit rows of its
    // generation (kept when cancelled).
    qint64 rows = 0;
    // A grep that did not fail: the generation it wrote (its key, its parent's
    // grep_id, none for a new lineage, and its word), also when cancelled.
    std::optional<GrepGeneration> generation;
    // What a build left out, in walk order (also the part walked before a
    // cancellation).
    std::vector<LeftOut> left_out;
    // The error of a pattern that does not compile: a build's path filter
    // (it then filters nothing out) or a grep's regular expression (it then
    // matches no text).
    std::optional<QString> bad_pattern;
    // Lines of a grep that its pattern could not decide within the pattern
    // engine's limits (it backtracks without end there): they may hold hits
    // that the result lacks.
    qint64 undecided_lines = 0;
    // A build whose list was written but whose index was not (the disk filled,
    // memory ran out): SQLite's or the system's message. The list stands
    // whole and greps scan the stored texts instead.
    std::optional<QString> index_error;
    // A refresh that did not fail: the files it read and those it took
    // from the stored list unread.
    struct RefreshCounts {
        qint64 read = 0;
        qint64 reused = 0;
    };
    std::optional<RefreshCounts> refresh;
    // A refresh that read every file, and why: no stored data, or other
    // folders or options than the stored ones.
    std::optional<QString> full_build_reason;
    // The final text the job shows: the finished text, or the error message.
    QString text;

    bool done() const { return status == JobStatus::Done; }
    bool cancelled() const { return status == JobStatus::Cancelled; }
    bool failed() const { return status == JobStatus::Failed; }
};


// Registers JobOutcome and JobProgress for queued connections; cheap to
// repeat, and done by every worker's constructor.
void register_job_types();

}  // namespace trawlex

Q_DECLARE_METATYPE(trawlex::JobOutcome)
