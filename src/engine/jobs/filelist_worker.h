#pragma once
// The FileList build: walks the folders, filters, detects and imports, and
// replaces the FileList in one transaction.

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "engine/constants.h"
#include "engine/jobs/job_outcome.h"
#include "engine/jobs/worker_signals.h"
#include "engine/store/filelist_store.h"

namespace trawlex {

// The largest text stored in one FileList row, in bytes. SQLite refuses a
// value (and a row) over its length limit, 1,000,000,000 bytes as built by
// Debian, and one such file would fail the whole build; the margin leaves
// room for the row's other columns. A longer text (a file's decoded text or
// an Office file's extracted text) is stored as null, like the text of a file
// over the import limit.
constexpr qint64 MAX_STORED_TEXT_BYTES = 1'000'000'000 - (qint64{1} << 20);

struct FileListParams {
    // The database file the job works on; the job opens its own connections
    // to it on its thread.
    QString db_path = DEFAULT_DB_PATH;
    QStringList folders;
    std::set<QString> include_exts;
    std::set<QString> exclude_exts;
    bool text_only = true;
    bool import_text = true;
    bool date_filter = false;
    std::optional<QDateTime> date_value;
    QString date_direction = QStringLiteral("以降に限定");
    bool exclude_special_dirs = false;
    std::optional<std::set<QString>> special_dirs_list;
    bool exclude_hidden_files = false;
    bool path_filter_checked = false;
    QString path_filter_value;
    bool path_filter_regex = false;
    bool size_filter_checked = false;
    std::optional<double> size_filter_kb;
    bool import_size_limit_checked = false;
    std::optional<double> import_size_limit_kb;
    bool import_office_text = false;
    // The trigram index of the stored texts, written with the list. Without
    // it greps search every stored text; the database is smaller.
    bool build_index = true;
    // MAX_STORED_TEXT_BYTES; lowered only by tests.
    qint64 stored_text_cap = MAX_STORED_TEXT_BYTES;
    // A refresh: the same list as a build, but a file whose path, size,
    // modification and change times equal those stored with the FileList is
    // taken from its stored row unread. Stored data of other folders or
    // options (or none) make it a build, and the outcome says why.
    bool refresh = false;
    // What the front end knows of the build beyond these options (the texts
    // of its log record), stored with the list for a later refresh.
    QVariantMap log_notes;
};

// The result of reading one non-Office file.
struct ScanResult {
    std::optional<QString> encoding;    // std::nullopt: not text
    std::optional<QByteArray> content;  // decoded text as UTF-8, or null
    int read_error = 0;                 // errno when the file could not be opened or read
};

class FileListWorker : public QObject, public FileListParams {
    Q_OBJECT
public:
    explicit FileListWorker(FileListParams params, QObject* parent = nullptr);
    std::unique_ptr<WorkerSignals> signals;

    ScanResult _scan_file(const QString& fpath, qint64 size) const;
    // What the last run left out, in walk order; complete once run() has
    // emitted finished (also after a cancellation, for the part walked).
    // The outcome sent by ended carries the same list.
    const std::vector<LeftOut>& left_out() const { return left_out_; }

public Q_SLOTS:
    void run();
    void cancel();

private:
    // The stored data a refresh compares with; none, with the reason, when
    // there is none or it was built from other folders or options.
    std::optional<StoredRefreshData> stored_for_refresh(std::optional<QString>& full_build_reason) const;

    std::atomic<bool> cancelled_{false};
    std::vector<LeftOut> left_out_;
};

}  // namespace trawlex
