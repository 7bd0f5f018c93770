#pragma once
// A job's progress as values, and the percentage and text a front end shows
// for them. The texts are made here and only here, so the window, the command
// line and the workers' own text signal all say the same.

#include <array>
#include <optional>

#include <QMetaType>
#include <QString>
#include <QtGlobal>

namespace trawlex {

// The whole percentage reported with a job's progress.
inline int whole_percent(qsizetype done, qsizetype total)
{
    // Divide first, then scale, as the reported figure is defined.
    return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

enum class JobPhase {
    Scanning,    // a build walks: `done` files kept so far (`hits` of them taken unread by a refresh), total unknown
    Scanned,     // a build has walked: `done` files kept
    Writing,     // a build writes row `done` of `total`, `current_file` its name
    Indexing,    // a build has written its `done` rows and writes their index
    Searching,   // a grep has searched file `done` of `total`, `hits` so far
    ReadFailed,  // a grep could not read file `done` of `total`, `current_file` its name
};

struct JobProgress {
    JobPhase phase = JobPhase::Scanning;
    qint64 done = 0;
    qint64 total = 0;
    qint64 hits = 0;
    QString current_file;  // a file name, for the phases that name one
};

// The bar's percentage: 0 while the total is not known.
int progress_percent(const JobProgress& p);
// The text shown beside the bar.
QString progress_text(const JobProgress& p);
// The name of the step a report belongs to ("DB登録", "索引作成"), shown beside
// its text: the texts of two steps can look alike, and a step that sends
// few reports would otherwise look like the end of the one before.
QString progress_phase_name(JobPhase phase);

// progress_text for a stream of reports, one per file: the searching text,
// the one a grep sends for every file, is written in place around its two
// changing numbers instead of being formatted anew. A rare-word grep over
// ten thousand files spent longer formatting these texts than searching.
class ProgressTexts {
public:
    // Valid until the next call; equal to progress_text(p).
    const QString& text(const JobProgress& p);

private:
    static constexpr int kMaxDigits = 20;
    qint64 pieces_total_ = -1;
    // "検索中 %1/%2 ヒット:%3" cut around %1 and %3, the total written in;
    // nothing for a translation that reorders them.
    std::optional<std::array<QString, 3>> pieces_;
    QString text_;
};

}  // namespace trawlex

Q_DECLARE_METATYPE(trawlex::JobProgress)
