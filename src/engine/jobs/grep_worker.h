#pragma once
// The grep run: searches the FileList, or the files of an earlier generation,
// and stores every hit as a new generation.

#include <atomic>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "engine/jobs/filelist_worker.h"  // MAX_STORED_TEXT_BYTES
#include "engine/jobs/worker_signals.h"

namespace trawlex {

struct GrepParams {
    // The database file the job works on; the job opens its own connections
    // to it on its thread.
    QString db_path = DEFAULT_DB_PATH;
    QString grep_str;
    bool use_regex = false;
    QString target_mode = QStringLiteral("filelist");
    std::optional<long long> target_root_id;
    std::optional<long long> target_grep_id;
    bool use_cached = true;
    bool use_filepath = true;
    bool use_content = true;
    // Longest hit text stored, in UTF-8 bytes: a longer line (a file of one
    // huge line, read from disk) is stored cut to it, as SQLite holds no row
    // over about 1 GB. Lowered only by tests.
    qint64 hit_text_cap = MAX_STORED_TEXT_BYTES;
};

class GrepWorker : public QObject, public GrepParams {
    Q_OBJECT
public:
    explicit GrepWorker(GrepParams params, QObject* parent = nullptr);
    std::unique_ptr<GrepWorkerSignals> signals;

    // Set by cancel(); the run's searches ask it between lines.
    const std::atomic<bool>& cancel_flag() const { return cancelled_; }

public Q_SLOTS:
    void run();
    void cancel();

private:
    std::atomic<bool> cancelled_{false};
};

}  // namespace trawlex
