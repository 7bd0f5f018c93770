#include "engine/jobs/filelist_worker.h"

// The FileList build: the walk with its filters, the helper threads that read,
// detect and decode files ahead of the walk, and the write of the new list,
// or (a refresh) its changes to the stored list. One piece past the usual
// size: the refresh is the build with a different first and last step, and
// shares its walk, its rows and its index writer, which are private to it.

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include "engine/constants.h"
#include "engine/jobs/file_reading.h"
#include "engine/jobs/filelist_source.h"
#include "engine/jobs/job_threads.h"
#include "engine/store/raw_stmt.h"
#include "engine/jobs/text_arena.h"
#include "engine/jobs/time_stamps.h"
#include "engine/index/trigram_index.h"
#include "engine/office/office_docs.h"
#include "engine/store/db.h"
#include "engine/store/log_copier.h"
#include "engine/store/filelist_store.h"
#include "engine/text/encoding_utils.h"
#include "engine/search/matching.h"
#include "engine/text/text_rules.h"

namespace trawlex {

FileListWorker::FileListWorker(FileListParams params, QObject* parent)
    : QObject(parent), FileListParams(std::move(params)),
      signals(std::make_unique<WorkerSignals>())
{
    register_job_types();
}

void FileListWorker::cancel()
{
    cancelled_.store(true);
}

namespace {

// Text is wanted when it is imported, the file is within the import limit and
// its bytes could be stored at all.
bool wants_content(const FileListParams& p, qint64 size)
{
    if (!p.import_text)
        return false;
    if (p.import_size_limit_checked && p.import_size_limit_kb
        && static_cast<double>(size) > *p.import_size_limit_kb * 1024.0)
        return false;
    return size <= p.stored_text_cap;
}

// The decoded text, or null when it cannot be decoded or is too long to store.
std::optional<QByteArray> decode_for_storing(const QByteArray& data, const QString& encoding, qint64 cap)
{
    if (data.size() > cap)
        return std::nullopt;
    try {
        QByteArray text = decode_replace_to_utf8(data, encoding);
        if (text.size() > cap)
            return std::nullopt;
        return text;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

ScanResult unreadable(const RegularFile& file)
{
    ScanResult r;
    r.read_error = file.error();
    return r;
}

}  // namespace

ScanResult FileListWorker::_scan_file(const QString& fpath, qint64 size) const
{
    const bool want = wants_content(*this, size);
    RegularFile file(fpath);
    if (!file.ok())
        return unreadable(file);
    // Detection first, on the sample alone: a file that is not text is never
    // read further, however large it is.
    QByteArray data;
    if (!file.read_to(data, DETECT_SAMPLE_BYTES))
        return unreadable(file);
    std::optional<QString> enc = _guess_encoding_from_bytes(data);
    if (!enc)
        return {};
    ScanResult r;
    r.encoding = enc;
    if (want) {
        // One byte past the cap shows a file that has grown too long since
        // its status was read, without reading all of it.
        if (!file.read_to(data, stored_text_cap + 1))
            return unreadable(file);
        r.content = decode_for_storing(data, *enc, stored_text_cap);
    }
    return r;
}

namespace {

// A kept file, its texts already in the UTF-8 form they are written in.
struct KeptRow {
    QByteArray fullpath;
    QByteArray filename;
    QByteArray extension;
    QByteArray modified_at;
    QByteArray codeset;
    qint64 filesize = 0;
    qint64 mtime_ns = 0;
    qint64 ctime_ns = 0;  // -1: changed too recently to be compared later
    // A refresh: the stored row of this unchanged file (its codeset and text
    // stay there, unread), or the row its path had before it changed.
    std::optional<qint64> stored_id;
    std::optional<qint64> old_id;
    std::optional<QByteArray> content;
    bool empty_text = false;  // content is stored and empty (kept after it is written)
};

struct Cancelled {};

// FileListWorker::_scan_file, with a text that is kept read into the arena:
// the same result, and the stored text (valid UTF-8 without a BOM, the usual
// case) stays in the arena's memory without a copy.
ScanResult scan_file_into(const FileListWorker& w, const QString& fpath, qint64 size, TextArena& arena)
{
    if (!wants_content(w, size))
        return w._scan_file(fpath, size);
    RegularFile file(fpath);
    if (!file.ok())
        return unreadable(file);
    if (file.size() <= 0 || file.size() > TextArena::kLargestText)
        return w._scan_file(fpath, size);
    const auto cap = static_cast<size_t>(file.size());
    char* buf = arena.alloc(cap);
    if (buf == nullptr)
        return w._scan_file(fpath, size);
    // Detection first, on the sample alone, as in _scan_file.
    const qint64 first = std::min<qint64>(file.size(), DETECT_SAMPLE_BYTES);
    qint64 got = file.read_full(buf, first);
    ScanResult r;
    if (got >= 0)
        r.encoding = _guess_encoding_from_bytes(QByteArrayView(buf, got));
    if (!r.encoding) {
        arena.release_last(buf, cap);
        return got < 0 ? unreadable(file) : ScanResult{};
    }
    if (got == first && first < file.size()) {
        const qint64 more = file.read_full(buf + got, file.size() - got);
        if (more < 0) {
            arena.release_last(buf, cap);
            return unreadable(file);
        }
        got += more;
    }
    if (static_cast<size_t>(got) == cap) {
        // The file may have grown since it was opened: then read it the usual way.
        char probe[1];
        const qint64 n = file.read_full(probe, 1);
        if (n != 0) {
            arena.release_last(buf, cap);
            return n < 0 ? unreadable(file) : w._scan_file(fpath, size);
        }
    }
    const QByteArray data = QByteArray::fromRawData(buf, static_cast<qsizetype>(got));
    r.content = decode_for_storing(data, *r.encoding, w.stored_text_cap);
    if (!r.content || r.content->constData() != buf)
        arena.release_last(buf, cap);
    return r;
}

// Starts the kernel writing the write-ahead log's new pages to disk while
// the rows are still being written. The list's commit is copied into the
// file at once, and that copy first flushes the log: with nothing written
// ahead it waited for all of the list's text (135 MB for /usr/include,
// about 0.2 s here) with no other work to do. Only a hint: the flushes that
// make the commit safe stay SQLite's own. The log holds no lock of SQLite's
// (those are on the file and its shared-memory index), so a descriptor of
// our own can be closed without dropping one.
class LogWriteback {
public:
    explicit LogWriteback(std::string log_path) : path_(std::move(log_path)) {}
    ~LogWriteback()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    LogWriteback(const LogWriteback&) = delete;
    LogWriteback& operator=(const LogWriteback&) = delete;

    void start()
    {
#ifdef Q_OS_LINUX
        if (fd_ < 0)
            fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);  // made by the first pages written
        if (fd_ >= 0)
            ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    }

private:
    std::string path_;
    int fd_ = -1;
};

// One file that passed the filters of the walk, waiting for its contents to be
// read, detected and decoded.
struct ScanJob {
    QString fpath;
    QString name;
    QString ext;
    qint64 size = 0;
    time_t mtime = 0;
    qint64 mtime_ns = 0;
    qint64 ctime_ns = 0;
    bool regular = false;
    bool office = false;  // read on the worker thread, at its turn
    // A refresh: unchanged since the stored list, which holds its row, or
    // left it out as not text.
    std::optional<qint64> stored_id;
    bool stored_not_text = false;
    std::optional<qint64> old_id;  // changed since: the row its path had
    ScanResult result;
    std::exception_ptr error;
    bool done = false;  // guarded by the threads' mutex
};

// Reads and detects files ahead of the worker thread (see JobThreads).
class ScanThreads {
public:
    // The texts kept live in arenas, one per thread, which must outlive them.
    ScanThreads(const FileListWorker& worker, std::vector<std::unique_ptr<TextArena>>& arenas)
        : worker_(worker)
    {
        const unsigned cores = helper_thread_count();
        while (arenas.size() < cores)
            arenas.push_back(std::make_unique<TextArena>());
        std::vector<TextArena*> per_thread;
        for (unsigned k = 0; k < cores; ++k)
            per_thread.push_back(arenas[k].get());
        pool_.start(cores, [this, per_thread](unsigned k) { loop(*per_thread[k]); });
    }

    void submit(std::vector<ScanJob*>& jobs) { pool_.submit(jobs); }
    bool is_done(const ScanJob& job) { return pool_.is_done(job); }
    void wait(const ScanJob& job) { pool_.wait(job); }

private:
    using Pool = JobThreads<ScanJob, ScanJob*>;

    void loop(TextArena& arena)
    {
        while (ScanJob* job = pool_.take()) {
            try {
                job->result = scan_file_into(worker_, job->fpath, job->size, arena);
            } catch (...) {
                job->error = std::current_exception();
            }
            pool_.finish(*job);
        }
    }

    const FileListWorker& worker_;
    Pool pool_;  // last: joined before the members above go
};


// The folders to walk: each given folder once, and none that lies inside
// another given folder (its files come with the outer one).
QStringList folders_to_walk(const QStringList& folders, QChar sep)
{
    QStringList forms;
    forms.reserve(folders.size());
    for (const QString& f : folders)
        forms << path_compare_form(f);
    QStringList walked;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        bool skip = false;
        for (qsizetype j = 0; j < i && !skip; ++j)
            skip = forms[j] == forms[i];
        for (qsizetype j = 0; j < folders.size() && !skip; ++j) {
            if (j == i || forms[j] == forms[i])
                continue;
            const QString prefix = forms[j].endsWith(sep) ? forms[j] : forms[j] + sep;
            skip = forms[i].startsWith(prefix);
        }
        if (!skip)
            walked << folders[i];
    }
    return walked;
}

// The filters that need no file contents, fixed for the whole build.
class WalkFilter {
public:
    explicit WalkFilter(const FileListParams& p) : p_(p)
    {
        if (p.exclude_special_dirs) {
            if (p.special_dirs_list && !p.special_dirs_list->empty()) {
                for (const QString& d : *p.special_dirs_list)
                    special_.insert(d);
            } else {
                for (const QString& d : SPECIAL_DIRS)
                    special_.insert(d);
            }
        }
        path_filter_on_ = p.path_filter_checked && !p.path_filter_value.isEmpty();
        path_needle_ = p.path_filter_value.toLower();
        if (path_filter_on_ && p.path_filter_regex) {
            try {
                path_re_ = Pattern(p.path_filter_value).regex();
            } catch (const std::exception&) {
                path_filter_on_ = false;  // a bad pattern filters nothing out
            }
        }
        if (p.date_filter && p.date_value && p.date_value->isValid())
            date_us_ = p.date_value->toMSecsSinceEpoch() * 1000;
        date_after_ = p.date_direction == QStringLiteral("以降に限定");
    }

    bool enters(const QString& dir_name) const { return !special_.contains(dir_name); }

    // Name, extension and path, before the file's status is asked for.
    bool keeps_path(const QString& name, const QString& ext, const QString& fpath) const
    {
        if (p_.exclude_hidden_files && name.startsWith(QLatin1Char('.')))
            return false;
        if (!p_.include_exts.empty()) {
            if (p_.include_exts.count(ext) == 0)
                return false;
        } else if (!p_.exclude_exts.empty() && p_.exclude_exts.count(ext) != 0) {
            return false;
        }
        if (path_filter_on_) {
            if (path_re_)
                return path_re_->match(fpath).hasMatch();
            return fpath.toLower().contains(path_needle_);
        }
        return true;
    }

    // Size and modification time.
    bool keeps_status(const struct stat& st) const
    {
        const auto size = static_cast<double>(st.st_size);
        if (p_.size_filter_checked && p_.size_filter_kb && size > *p_.size_filter_kb * 1024.0)
            return false;
        if (date_us_) {
            const qint64 mtime_us = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000
                                    + (static_cast<qint64>(st.st_mtim.tv_nsec) + 500) / 1000;
            if (date_after_ ? mtime_us < *date_us_ : mtime_us > *date_us_)
                return false;
        }
        return true;
    }

private:
    const FileListParams& p_;
    QSet<QString> special_;
    bool path_filter_on_ = false;
    QString path_needle_;
    std::optional<QRegularExpression> path_re_;
    std::optional<qint64> date_us_;
    bool date_after_ = true;
};

// One build: walk, filter and scan into rows kept in memory, then write them.
class FileListBuild {
public:
    // stored: what a refresh compares with (none for a build).
    FileListBuild(FileListWorker& worker, const std::atomic<bool>& cancelled,
                  std::vector<LeftOut>& left_out, const StoredRefreshData* stored)
        : w_(worker), cancelled_(cancelled), left_out_(left_out), report_(*worker.signals), filter_(worker),
          posix_(native_path_platform() != PathPlatform::Windows),
          sep_(posix_ ? QLatin1Char('/') : QLatin1Char('\\')), stored_(stored), scanners_(worker, arenas_)
    {
    }

    qint64 files_read() const { return files_read_; }
    qint64 files_reused() const { return files_reused_; }

    // Top-down walk in listing order, nothing sorted; the files that pass the
    // filters are read on the helper threads and taken back in walk order.
    void scan(const QStringList& tops)
    {
        for (const QString& top : tops) {
            std::vector<QString> stack{top};
            while (!stack.empty()) {
                const QString dir = std::move(stack.back());
                stack.pop_back();
                walk_folder(dir, stack);
            }
        }
        take_ready(true);
    }

    qsizetype count() const { return static_cast<qsizetype>(rows_.size()); }

    void report_scanned() { report_({JobPhase::Scanned, count(), 0, 0, QString()}); }

    // The index is made beside the writing of the rows; it stops when they
    // are not written.
    struct StopIndex {
        FileListBuild& build;
        ~StopIndex() { build.stop_index(); }
    };

    // Replaces FileList (and empties GrepResult) in one transaction; false
    // when cancelled (nothing changed then), with `cancelled_at` the rows
    // gone through.
    bool write(qsizetype& cancelled_at)
    {
        if (stored_ != nullptr)
            return write_refresh(cancelled_at);
        const qsizetype total = count();
        auto conn = open_conn(w_.db_path);
        std::string list_stamp;
        StopIndex stop_index{*this};
        if (w_.build_index)
            conn->exec("PRAGMA wal_autocheckpoint=0");  // write_index copies the pages
        conn->exec("BEGIN");
        try {
            clear_tables(*conn);
            raise_filelist_stamp(*conn);  // greps still running on the old list stop
            file_ids_.clear();
            const QByteArray created_at = local_ts(std::time(nullptr));
            // A text over this SQLite's own limit (a build with a lower one)
            // is stored as null rather than failing the build.
            text_limit_ = std::min<qint64>(
                w_.stored_text_cap,
                sqlite3_limit(conn->getHandle(), SQLITE_LIMIT_LENGTH, -1) - STORED_ROW_MARGIN);
            RawStmt ins(*conn,
                "INSERT INTO FileList (fullpath, filename, extension, modified_at, filesize, "
                "content, codeset, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
            if (w_.build_index)
                start_index();
            LogWriteback writeback(conn->getFilename() + "-wal");
            qsizetype batch_start = 0;
            for (qsizetype i = 0; i < total; ++i) {
                if (cancelled_.load()) {
                    conn->exec("ROLLBACK");
                    cancelled_at = i;
                    return false;
                }
                if (i + 1 - batch_start >= BATCH_SIZE) {
                    insert_rows(*conn, ins, batch_start, i + 1, created_at);
                    batch_start = i + 1;
                    writeback.start();
                }
                if ((i + 1) % 50 == 0 || i + 1 == total)
                    report_({JobPhase::Writing, i + 1, total, 0,
                             QString::fromUtf8(rows_[static_cast<size_t>(i)].filename)});
            }
            insert_rows(*conn, ins, batch_start, total, created_at);
            write_statuses(*conn);
            list_stamp = seal_list(*conn, w_.build_index);
            conn->exec("COMMIT");
        } catch (...) {
            try {
                conn->exec("ROLLBACK");
            } catch (...) {
            }
            throw;
        }
        if (w_.build_index)
            index_committed_list(*conn, total, list_stamp);
        return true;
    }

    // A refresh's write: the stored list changed in place into the list a
    // build would write, in one transaction as a build's (false when
    // cancelled; nothing changed then). Unchanged rows stay as they are,
    // changed files' rows are rewritten where they stand, and only rows
    // that must move to keep the walk order (after a new file between rows
    // numbered without a gap) are renumbered; FileIDs may then have gaps
    // where files went. When any row changed, the index is made anew: from
    // the stored index for the files kept (their blocks and posting lists
    // carried over) and from the texts read for the rest; from every stored
    // text when there is no stored index to carry.
    bool write_refresh(qsizetype& cancelled_at)
    {
        const qsizetype total = count();
        auto conn = open_conn(w_.db_path);
        std::string list_stamp;
        StopIndex stop_index{*this};
        if (w_.build_index)
            conn->exec("PRAGMA wal_autocheckpoint=0");  // write_index copies the pages
        conn->exec("BEGIN");
        bool rebuild_index = false;
        try {
            // The rows to keep are those read when the walk began.
            if (trigram::filelist_stamp(*conn) != stored_->list_stamp)
                throw std::runtime_error(
                    FileListWorker::tr("FileListが更新中に他から変更されました。もう一度実行してください")
                        .toStdString());
            trigram::drop_list_guards(*conn);
            conn->exec("DELETE FROM GrepResult");
            restart_row_numbers(*conn, {"GrepResult"});
            raise_filelist_stamp(*conn);  // greps still running on the old list stop
            const QByteArray created_at = local_ts(std::time(nullptr));
            text_limit_ = std::min<qint64>(
                w_.stored_text_cap,
                sqlite3_limit(conn->getHandle(), SQLITE_LIMIT_LENGTH, -1) - STORED_ROW_MARGIN);

            const std::vector<Placed> placed = place_rows();
            qint64 kept = 0;
            for (const Placed& p : placed)
                kept += p.how == Placed::Keep ? 1 : 0;
            qint64 old_rows = 0;
            {
                SQLite::Statement q(*conn, "SELECT COUNT(*) FROM FileList");
                if (q.executeStep())
                    old_rows = q.getColumn(0).getInt64();
            }
            const bool changed = kept != total || old_rows != kept;
            rebuild_index = w_.build_index && (changed || !index_is_current(*conn));
            std::optional<trigram::StoredIndex> carried;
            if (rebuild_index) {
                if (readers_beside_writer(*conn))
                    carried = trigram::read_stored_index(*conn);
                if (carried)
                    patch_ = plan_patch(*conn, *carried, placed, old_rows);
                if (patch_) {
                    for (size_t i = 0; i < rows_.size(); ++i)
                        if (placed[i].how == Placed::Keep)
                            rows_[i].empty_text = carried->empty_text(*rows_[i].stored_id);
                    carrying_stamp_ = carried->list_stamp();
                } else {
                    if (carried)
                        carry_stored_index(std::move(*carried), placed);
                    else
                        load_stored_texts(*conn, placed);
                    start_index();
                }
            }
            // Rows that move keep their texts under a number of their own
            // (negative, used by no row) until their place is free.
            {
                RawStmt aside(*conn, "UPDATE FileList SET FileID = -FileID WHERE FileID = ?");
                for (size_t i = 0; i < placed.size(); ++i) {
                    if (placed[i].how == Placed::Move) {
                        aside.integer(1, *rows_[i].stored_id);
                        aside.step();
                        aside.reset();
                    }
                }
            }
            conn->exec("CREATE TEMP TABLE refresh_kept (id INTEGER PRIMARY KEY)");
            {
                RawStmt keep(*conn, "INSERT INTO refresh_kept (id) VALUES (?)");
                for (const Placed& p : placed) {
                    if (p.how == Placed::Keep || p.how == Placed::Update) {
                        keep.integer(1, p.id);
                        keep.step();
                        keep.reset();
                    }
                }
            }
            conn->exec("DELETE FROM FileList WHERE FileID > 0 AND FileID NOT IN (SELECT id FROM refresh_kept)");
            conn->exec("DROP TABLE temp.refresh_kept");

            RawStmt update(*conn,
                "UPDATE FileList SET fullpath = ?, filename = ?, extension = ?, modified_at = ?, filesize = ?, "
                "content = ?, codeset = ?, created_at = ? WHERE FileID = ?");
            RawStmt insert(*conn,
                "INSERT INTO FileList (fullpath, filename, extension, modified_at, filesize, content, codeset, "
                "created_at, FileID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
            RawStmt move(*conn, "UPDATE FileList SET FileID = ? WHERE FileID = ?");
            file_ids_.clear();
            for (qsizetype i = 0; i < total; ++i) {
                if (cancelled_.load()) {
                    conn->exec("ROLLBACK");
                    cancelled_at = i;
                    return false;
                }
                KeptRow& r = rows_[static_cast<size_t>(i)];
                const Placed& p = placed[static_cast<size_t>(i)];
                if (p.how == Placed::Update || p.how == Placed::Insert) {
                    RawStmt& st = p.how == Placed::Update ? update : insert;
                    bind_row(st, r, created_at);
                    st.integer(9, p.id);
                    st.step();
                    st.reset();
                } else if (p.how == Placed::Move) {
                    move.integer(1, p.id);
                    move.integer(2, -*r.stored_id);
                    move.step();
                    move.reset();
                }
                file_ids_.push_back(p.id);
                if ((i + 1) % 50 == 0 || i + 1 == total)
                    report_({JobPhase::Writing, i + 1, total, 0, QString::fromUtf8(r.filename)});
            }
            clear_refresh_data(*conn);
            write_statuses(*conn);
            if (carrying_ || patch_)
                trigram::set_aside_for_refresh(*conn, carrying_stamp_);  // its lists carried or patched below
            else if (!w_.build_index || rebuild_index)
                trigram::clear(*conn);  // rebuilt below, or none wanted (as a build without one)
            list_stamp = seal_list(*conn, rebuild_index && !carrying_ && !patch_);
            conn->exec("COMMIT");
        } catch (...) {
            try {
                conn->exec("ROLLBACK");
            } catch (...) {
            }
            throw;
        }
        if (rebuild_index)
            index_committed_list(*conn, total, list_stamp);
        return true;
    }

    const std::optional<QString>& index_failure() const { return index_failure_; }

private:
    // The index of the texts, made on threads of its own while the rows are
    // written, and written in a transaction of its own right after the
    // list's (write_index). Its work (splitting, folding, inverting and
    // merging) then runs beside the writing of the rows, which keeps one
    // processor busy, and beside the copy of the list's pages from the
    // write-ahead log into the file, which waits on the disk; done before the
    // list's commit, on two cores, it made the build half as long again. A
    // build stopped between the two transactions leaves the new list without
    // an index, which greps take as no index; never an index of another list
    // (the stamp is checked). Cancelled once the list is written, the list
    // stays, without an index.
    void start_index()
    {
        indexer_ = std::thread([this] {
            try {
                index_complete_ = index_.add_texts(
                    rows_.size(),
                    [this](size_t i) { return index_view(rows_[i].content); },
                    helper_thread_count(),
                    [this] { return index_stopped_.load() || cancelled_.load(); });
                if (index_complete_)
                    index_.seal();  // the lists merge while the list's pages are copied
            } catch (...) {
                index_error_ = std::current_exception();
            }
        });
    }

    void stop_index()
    {
        index_stopped_ = true;
        if (indexer_.joinable())
            indexer_.join();
    }

    // The last steps of the list's transaction, for a build and a refresh
    // alike: the guards that catch later edits of the rows, then the stamp
    // that the index and the next refresh are checked against, stored with
    // the folders and options, and, when an index of every text is written
    // after it (not one carried over, whose lists are set aside), its mark.
    // Gives the stamp.
    std::string seal_list(SQLite::Database& conn, bool index_to_come)
    {
        trigram::create_list_guards(conn);
        std::string stamp = trigram::filelist_stamp(conn);
        write_refresh_source(conn, encode_filelist_source(w_), stamp);
        if (index_to_come)
            trigram::expect_index(conn, stamp);
        return stamp;
    }

    // The list is committed: a failure from here on leaves it whole and
    // without an index (cleared or set aside with the old list), which greps
    // take as no index. Reported as such, not as a failed build.
    void index_committed_list(SQLite::Database& conn, qsizetype total, const std::string& list_stamp)
    {
        if (total > 0)  // an empty list's index takes no time worth a step
            report_({JobPhase::Indexing, total, total, 0, QString()});
        try {
            write_index(conn, list_stamp);
        } catch (const std::exception& e) {
            index_failure_ = QString::fromUtf8(e.what());
        }
    }

    void write_index(SQLite::Database& conn, const std::string& list_stamp)
    {
        std::optional<LogCopier> copier(std::in_place, w_.db_path);  // the list's pages, meanwhile
        const auto write_file_rows = [&] {
            std::vector<QByteArrayView> paths;
            std::vector<bool> empty_texts;
            paths.reserve(rows_.size());
            empty_texts.reserve(rows_.size());
            for (const KeptRow& row : rows_) {
                paths.emplace_back(row.fullpath);
                empty_texts.push_back(row.empty_text);
            }
            trigram::write_file_rows(conn, file_ids_, paths, empty_texts);
        };
        if (!patch_) {
            indexer_.join();
            if (index_error_)
                std::rethrow_exception(index_error_);
        }
        // Cancelled after the list's commit: the list stays, without an
        // index, even when the index's work was already done.
        if ((!patch_ && !index_complete_) || cancelled_.load())
            return;
        if (patch_) {
            SQLite::Transaction tx(conn, SQLite::TransactionBehavior::IMMEDIATE);
            if (patch_->write(conn, list_stamp))
                write_file_rows();
            tx.commit();
        } else if (carrying_) {
            // In transactions of the writer's own, each copied while the next
            // is written.
            index_.write(conn, file_ids_, list_stamp, [&copier] { copier->copy_again(); }, write_file_rows);
        } else {
            // Written beside the copy, which a writer does not wait for.
            // Not when another program edited the rows since their commit.
            SQLite::Transaction tx(conn, SQLite::TransactionBehavior::IMMEDIATE);
            if (trigram::index_to_come(conn, list_stamp) && index_.write(conn, file_ids_, list_stamp))
                write_file_rows();
            tx.commit();
        }
        copier.reset();
        try {
            conn.exec("PRAGMA wal_checkpoint(PASSIVE)");  // the index's own pages
        } catch (const std::exception&) {
            // Copied at a later commit; the index is written.
        }
    }

    // Lists one folder, filters its files and pushes its subfolders, last
    // first, so that they are walked in listing order.
    void walk_folder(const QString& dir, std::vector<QString>& stack)
    {
        const QByteArray native = QFile::encodeName(dir);
        DIR* d = ::opendir(native.constData());
        if (d == nullptr) {
            note_failure(dir, errno);  // skipped with its subtree
            return;
        }
        QStringList files;
        QStringList subdirs;
        while (struct dirent* ent = ::readdir(d)) {
            const char* nm = ent->d_name;
            if (std::strcmp(nm, ".") == 0 || std::strcmp(nm, "..") == 0)
                continue;
            bool is_dir = false;
            bool is_link = false;
            if (ent->d_type == DT_DIR) {
                is_dir = true;
            } else if (ent->d_type == DT_LNK || ent->d_type == DT_UNKNOWN) {
                QByteArray full = native;
                full += '/';
                full += nm;
                struct stat st {};
                if (::stat(full.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
                    is_dir = true;
                    struct stat lst {};
                    is_link = ::lstat(full.constData(), &lst) == 0 && S_ISLNK(lst.st_mode);
                }
            }
            const QString name = QFile::decodeName(nm);
            if (!is_utf8(nm)) {
                // The name cannot be written to the list, nor opened again
                // from its text: left out, with or without its subtree.
                left_out_.push_back({(dir.endsWith(sep_) ? dir : dir + sep_) + name,
                                     FileListWorker::tr("名前がUTF-8ではありません")});
                continue;
            }
            if (!is_dir)
                files << name;
            else if (!is_link && filter_.enters(name))
                subdirs << name;  // links to folders are listed but not entered
        }
        ::closedir(d);
        // On POSIX, normalising "folder/name" keeps the folder's normal form
        // and appends the name (a directory entry is never empty, "." or ".."
        // and holds no "/"), and the comparison form is the normal form; so
        // the folder is normalised once, not every path. Not for "/" and
        // paths starting "//", whose leading slashes the joined path changes.
        QString join_prefix;
        if (posix_ && dir.startsWith(QLatin1Char('/')) && !dir.startsWith(QLatin1String("//"))
            && dir != QLatin1String("/")) {
            join_prefix = normalize_path(dir);
            if (!join_prefix.endsWith(QLatin1Char('/')))
                join_prefix += QLatin1Char('/');
        }
        for (const QString& name : files)
            filter_file(dir, join_prefix, name);
        scanners_.submit(to_submit_);
        take_ready(false);
        const QString prefix = dir.endsWith(sep_) ? dir : dir + sep_;
        for (auto it = subdirs.crbegin(); it != subdirs.crend(); ++it)
            stack.push_back(prefix + *it);
    }

    // The filters that need no file contents; a file that passes them waits
    // for the helper threads. join_prefix, when not empty, is the folder's
    // normal form ending in "/": joined with a file name it is the joined
    // path's normal form.
    void filter_file(const QString& dir, const QString& join_prefix, const QString& name)
    {
        if (cancelled_.load())
            throw Cancelled{};
        const QString fpath = join_prefix.isEmpty() ? normalize_path(dir + sep_ + name)
                                                    : join_prefix + name;
        const QString key = join_prefix.isEmpty() ? path_compare_form(fpath) : fpath;
        if (seen_.contains(key))
            return;
        seen_.insert(key);
        const QString ext = file_extension(name);
        if (!filter_.keeps_path(name, ext, fpath))
            return;
        struct stat st {};
        if (::stat(QFile::encodeName(fpath).constData(), &st) != 0) {
            note_failure(fpath, errno);
            return;
        }
        if (!filter_.keeps_status(st))
            return;
        auto job = std::make_unique<ScanJob>();
        job->fpath = fpath;
        job->name = name;
        job->ext = ext;
        job->size = static_cast<qint64>(st.st_size);
        job->mtime = st.st_mtim.tv_sec;
        job->mtime_ns = ns(st.st_mtim);
        job->ctime_ns = ns(st.st_ctim);
        // A file changed within the clock tick of its status could change
        // again in the same tick without another change time: never
        // compared later (the same rule as git's racy entries).
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (job->ctime_ns >= ns(now))
            job->ctime_ns = -1;
        job->regular = S_ISREG(st.st_mode);
        job->office = OFFICE_EXTS.contains(ext);
        if (stored_ != nullptr && job->ctime_ns >= 0) {
            const auto it = stored_->files.constFind(fpath);
            if (it != stored_->files.cend() && it->size == job->size && it->mtime_ns == job->mtime_ns
                && it->ctime_ns == job->ctime_ns) {
                job->stored_id = it->file_id;
                job->stored_not_text = !it->file_id;
            } else if (it != stored_->files.cend()) {
                job->old_id = it->file_id;
            }
        }
        if (job->office || job->stored_id || job->stored_not_text)
            job->done = true;  // no helper involved: read or taken at its turn
        else
            to_submit_.push_back(job.get());
        jobs_.push_back(std::move(job));
    }

    // The rest of a file's handling, in walk order, once the helpers have
    // read it: Office text, the text-only rule, and the row kept.
    void take_file(ScanJob& job)
    {
        if (cancelled_.load())
            throw Cancelled{};
        if (job.error)
            std::rethrow_exception(job.error);
        KeptRow row;
        if (job.stored_not_text) {
            // Not read and not a row: counted neither way.
            not_text_.push_back({job.fpath.toUtf8(), job.size, job.mtime_ns, job.ctime_ns});
            return;
        }
        if (job.stored_id) {
            ++files_reused_;
            row.stored_id = job.stored_id;
        } else if (job.office) {
            ++files_read_;
            row.codeset = job.ext.toUtf8();
            if (w_.import_office_text && job.regular) {
                auto it = OFFICE_EXTRACTORS.find(job.ext);
                if (it != OFFICE_EXTRACTORS.end() && it->second != nullptr) {
                    std::optional<QString> text = it->second(job.fpath);
                    if (text) {
                        QByteArray utf8 = text->toUtf8();
                        // Too long to store: the row without text.
                        if (utf8.size() <= w_.stored_text_cap)
                            row.content = std::move(utf8);
                    }
                }
            }
        } else {
            ++files_read_;
            if (!keep_scanned(job, row))
                return;
        }
        row.fullpath = job.fpath.toUtf8();
        row.filename = job.name.toUtf8();
        row.extension = job.ext.toUtf8();
        row.modified_at = local_ts(job.mtime);
        row.filesize = job.size;
        row.mtime_ns = job.mtime_ns;
        row.ctime_ns = job.ctime_ns;
        row.old_id = job.old_id;
        rows_.push_back(std::move(row));
        if (rows_.size() % 200 == 0)
            report_({JobPhase::Scanning, count(), 0, stored_ != nullptr ? files_reused_ : 0, QString()});
    }

    // A non-Office file's row from what the helpers read; false when it is
    // left out (not text while only text files are kept).
    bool keep_scanned(ScanJob& job, KeptRow& row)
    {
        ScanResult& r = job.result;
        if (w_.text_only && !r.encoding) {
            if (r.read_error != 0)
                note_failure(job.fpath, r.read_error);
            else
                not_text_.push_back({job.fpath.toUtf8(), job.size, job.mtime_ns, job.ctime_ns});
            return false;
        }
        row.codeset = r.encoding ? r.encoding->toUtf8() : QByteArrayLiteral("Binary");
        row.content = std::move(r.content);
        return true;
    }

    // The status of every file taken or left out as not text, for the next
    // refresh; after the rows, which give the FileIDs.
    void write_statuses(SQLite::Database& conn)
    {
        RawStmt ins(conn,
                    "INSERT INTO FileListStatus (fullpath, file_id, size, mtime_ns, ctime_ns) "
                    "VALUES (?, ?, ?, ?, ?)");
        const auto put = [&ins](QByteArrayView path, std::optional<qint64> id, qint64 size, qint64 m, qint64 c) {
            ins.text(1, path);
            if (id)
                ins.integer(2, *id);
            else
                ins.null(2);
            ins.integer(3, size);
            ins.integer(4, m);
            ins.integer(5, c);
            ins.step();
            ins.reset();
        };
        for (size_t i = 0; i < rows_.size(); ++i) {
            const KeptRow& r = rows_[i];
            put(r.fullpath, file_ids_[i], r.filesize, r.mtime_ns, r.ctime_ns);
        }
        for (const NotText& f : not_text_)
            put(f.path, std::nullopt, f.size, f.mtime_ns, f.ctime_ns);
    }

    static qint64 ns(const struct timespec& t)
    {
        return static_cast<qint64>(t.tv_sec) * 1000000000 + static_cast<qint64>(t.tv_nsec);
    }

    // Where a refresh puts a row: its stored row as it is, its old row
    // rewritten, its stored row moved, or a new row; at FileID id.
    struct Placed {
        enum How { Keep, Update, Move, Insert } how = Insert;
        qint64 id = 0;
    };

    // FileIDs ascending in walk order, as many rows as can keep their
    // number: a row keeps its (or its path's old) number when that is above
    // the number before it, otherwise it takes the next number, which a
    // later row may then have to give up.
    std::vector<Placed> place_rows() const
    {
        std::vector<Placed> out;
        out.reserve(rows_.size());
        qint64 prev = 0;
        for (const KeptRow& r : rows_) {
            const std::optional<qint64> own = r.stored_id ? r.stored_id : r.old_id;
            Placed p;
            if (own && *own > prev) {
                p.how = r.stored_id ? Placed::Keep : Placed::Update;
                p.id = *own;
            } else {
                p.how = r.stored_id ? Placed::Move : Placed::Insert;
                p.id = prev + 1;
            }
            prev = p.id;
            out.push_back(p);
        }
        return out;
    }

    // The index takes the blocks and lists of the rows taken unread from
    // the stored index, which holds their texts' (unchanged) already.
    void carry_stored_index(trigram::StoredIndex stored, const std::vector<Placed>& placed)
    {
        std::vector<qint64> stored_ids(rows_.size(), 0);
        for (size_t i = 0; i < rows_.size(); ++i) {
            if (placed[i].how != Placed::Keep && placed[i].how != Placed::Move)
                continue;
            stored_ids[i] = *rows_[i].stored_id;
            rows_[i].empty_text = stored.empty_text(stored_ids[i]);
        }
        carrying_stamp_ = stored.list_stamp();
        carrying_ = true;
        index_.carry(std::move(stored), std::move(stored_ids), [path = w_.db_path] { return open_conn(path); });
    }

    // A row's text as the index takes it (trigram::row_blocks): none when
    // it is not stored.
    QByteArrayView index_view(const std::optional<QByteArray>& t) const
    {
        if (!t || t->size() > text_limit_)
            return {};
        return t->isEmpty() ? trigram::empty_text() : QByteArrayView(*t);
    }

    // The stored index changed in place rather than written anew, when
    // every stored row stays where it is and only a few changed (with many,
    // writing it anew costs no more): nothing otherwise.
    std::optional<trigram::IndexPatch> plan_patch(SQLite::Database& conn, const trigram::StoredIndex& stored,
                                                  const std::vector<Placed>& placed, qint64 old_rows)
    {
        if (old_rows != static_cast<qint64>(rows_.size()))
            return std::nullopt;
        std::vector<size_t> updated;
        for (size_t i = 0; i < placed.size(); ++i) {
            if (placed[i].how == Placed::Update)
                updated.push_back(i);
            else if (placed[i].how != Placed::Keep)
                return std::nullopt;
        }
        if (updated.size() * 10 > rows_.size())
            return std::nullopt;
        // The old texts, as the stored index was made from them.
        RawStmt q(conn, "SELECT content FROM FileList WHERE FileID = ?");
        std::vector<trigram::IndexPatch::Changed> changed;
        changed.reserve(updated.size());
        for (size_t i : updated) {
            trigram::IndexPatch::Changed c;
            c.file_id = placed[i].id;
            q.integer(1, c.file_id);
            if (q.step() && !q.is_null(0))
                c.old_text = q.view(0).toByteArray();
            q.reset();
            c.new_text = index_view(rows_[i].content);
            changed.push_back(std::move(c));
        }
        return trigram::IndexPatch::plan(stored, changed);
    }

    // Whether other connections may read while this one writes (the
    // write-ahead log): the index's merge threads read the carried lists
    // meanwhile. A set on a network file system is in rollback mode, where a
    // reader and the writer's spilled pages would wait on each other; its
    // refresh splits the stored texts again instead.
    static bool readers_beside_writer(SQLite::Database& conn)
    {
        SQLite::Statement q(conn, "PRAGMA journal_mode");
        return q.executeStep() && q.getColumn(0).getString() == "wal";
    }

    // The stored texts of the rows taken unread, for the index.
    void load_stored_texts(SQLite::Database& conn, const std::vector<Placed>& placed)
    {
        RawStmt q(conn, "SELECT content FROM FileList WHERE FileID = ?");
        for (size_t i = 0; i < rows_.size(); ++i) {
            KeptRow& r = rows_[i];
            if (placed[i].how != Placed::Keep && placed[i].how != Placed::Move)
                continue;
            if (cancelled_.load())
                return;  // the write loop rolls back
            q.integer(1, *r.stored_id);
            if (q.step() && !q.is_null(0)) {
                r.content = q.view(0).toByteArray();
                r.empty_text = r.content->isEmpty();
            }
            q.reset();
        }
    }

    // Whether the stored index belongs to the FileList stored now.
    static bool index_is_current(SQLite::Database& conn)
    {
        try {
            return trigram::index_row_has(conn, trigram::filelist_stamp(conn));
        } catch (const std::exception&) {
            return false;
        }
    }

    // Columns 1 to 8 of a row as a build writes them.
    void bind_row(RawStmt& st, KeptRow& r, const QByteArray& created_at)
    {
        st.text(1, r.fullpath);
        st.text(2, r.filename);
        st.text(3, r.extension);
        st.text(4, r.modified_at);
        st.integer(5, r.filesize);
        if (r.content && r.content->size() <= text_limit_) {
            st.text(6, *r.content);
            r.empty_text = r.content->isEmpty();
        } else {
            st.null(6);
        }
        st.text(7, r.codeset);
        st.text(8, created_at);
    }

    // Takes back every file already read, or (wait) all of them.
    void take_ready(bool wait)
    {
        while (!jobs_.empty()) {
            ScanJob& job = *jobs_.front();
            if (wait)
                scanners_.wait(job);
            else if (!scanners_.is_done(job))
                return;
            take_file(job);
            jobs_.pop_front();
        }
    }

    // A path that could not be listed, read or opened, with the reason. One
    // that has gone (removed while walking, a link to nothing) is no loss.
    void note_failure(const QString& path, int err)
    {
        if (err == ENOENT || err == ENOTDIR)
            return;
        QString reason;
        if (err == EACCES || err == EPERM)
            reason = FileListWorker::tr("アクセスが拒否されました");
        else if (err == ENAMETOOLONG)
            reason = FileListWorker::tr("パスが長すぎます");
        else if (err == ELOOP)
            reason = FileListWorker::tr("シンボリックリンクが循環しています");
        else
            reason = QString::fromLocal8Bit(std::strerror(err));
        left_out_.push_back({path, reason});
    }

    static bool is_utf8(const char* name)
    {
        const char* p = name;
        while (*p != 0 && static_cast<unsigned char>(*p) < 0x80)
            ++p;
        if (*p == 0)
            return true;
        return QUtf8StringView(name).isValidUtf8();
    }

    static void clear_tables(SQLite::Database& conn)
    {
        trigram::drop_list_guards(conn);
        conn.exec("DELETE FROM GrepResult");
        conn.exec("DELETE FROM FileList");
        clear_refresh_data(conn);
        trigram::clear(conn);
        restart_row_numbers(conn, {"FileList", "GrepResult"});
    }

    void insert_rows(SQLite::Database& conn, RawStmt& ins, qsizetype from, qsizetype to,
                     const QByteArray& created_at)
    {
        for (qsizetype k = from; k < to; ++k) {
            KeptRow& r = rows_[static_cast<size_t>(k)];
            bind_row(ins, r, created_at);
            ins.step();
            ins.reset();
            if (!w_.build_index)
                r.content.reset();  // written: its memory is no longer needed
            file_ids_.push_back(conn.getLastInsertRowid());
        }
    }

    // Room for a row's other columns beside its text under SQLite's limit.
    static constexpr qint64 STORED_ROW_MARGIN = qint64{1} << 20;

    FileListWorker& w_;
    const std::atomic<bool>& cancelled_;
    std::vector<LeftOut>& left_out_;
    ProgressReport report_;
    qint64 text_limit_ = MAX_STORED_TEXT_BYTES;
    const WalkFilter filter_;
    const bool posix_;
    const QChar sep_;
    std::vector<std::unique_ptr<TextArena>> arenas_;  // before rows_: holds their texts
    std::vector<KeptRow> rows_;
    trigram::IndexWriter index_;     // of rows_ by their place
    std::optional<QString> index_failure_;  // write: the index not written
    std::thread indexer_;            // fills index_ (start_index)
    std::atomic<bool> index_stopped_{false};
    bool index_complete_ = false;    // written by indexer_
    std::exception_ptr index_error_; // written by indexer_
    std::vector<qint64> file_ids_;   // of rows_ written, by their place
    bool carrying_ = false;          // a refresh's index carries the stored one's lists
    std::optional<trigram::IndexPatch> patch_;  // or changes them in place
    std::string carrying_stamp_;     // the stamp of the list they were made for
    QSet<QString> seen_;
    // Files that passed the filters, in walk order, not yet taken back.
    std::deque<std::unique_ptr<ScanJob>> jobs_;
    std::vector<ScanJob*> to_submit_;
    // A refresh: the stored data the walk compares with.
    const StoredRefreshData* stored_ = nullptr;
    qint64 files_read_ = 0;
    qint64 files_reused_ = 0;
    // Files left out as not text (only text files kept), compared by the
    // next refresh too: a folder of images is not read again.
    struct NotText {
        QByteArray path;
        qint64 size = 0;
        qint64 mtime_ns = 0;
        qint64 ctime_ns = 0;
    };
    std::vector<NotText> not_text_;
    ScanThreads scanners_;  // last: its threads are joined first
};

}  // namespace

std::optional<StoredRefreshData> FileListWorker::stored_for_refresh(std::optional<QString>& full_build_reason) const
{
    std::optional<StoredRefreshData> stored;
    {
        auto conn = open_conn(db_path);
        stored = read_refresh_data(*conn);
    }
    if (!stored) {
        full_build_reason = tr("前回の作成時の情報がないため、すべてのファイルを読み込みました");
        return std::nullopt;
    }
    const std::optional<FileListParams> was = decode_filelist_source(stored->source);
    if (!was || !same_filelist_source(*was, *this)) {
        full_build_reason = tr("フォルダまたは条件が前回と異なるため、すべてのファイルを読み込みました");
        return std::nullopt;
    }
    return stored;
}

void FileListWorker::run()
{
    JobOutcome outcome;
    outcome.kind = JobKind::FileListBuild;
    // A path pattern that does not compile filters nothing out (WalkFilter).
    if (path_filter_checked && path_filter_regex && !path_filter_value.isEmpty())
        outcome.bad_pattern = pattern_error(path_filter_value);
    try {
        const QChar sep = native_path_platform() != PathPlatform::Windows ? QLatin1Char('/')
                                                                            : QLatin1Char('\\');
        left_out_.clear();
        std::optional<StoredRefreshData> stored;
        if (refresh)
            stored = stored_for_refresh(outcome.full_build_reason);
        FileListBuild build(*this, cancelled_, left_out_, stored ? &*stored : nullptr);
        build.scan(folders_to_walk(folders, sep));
        build.report_scanned();
        const qsizetype total = build.count();
        qsizetype cancelled_at = 0;
        if (build.write(cancelled_at)) {
            outcome.status = JobStatus::Done;
            outcome.rows = total;
            outcome.text = tr("FileList作成完了: %1 件").arg(total);
            if (refresh) {
                outcome.refresh = JobOutcome::RefreshCounts{build.files_read(), build.files_reused()};
                outcome.text += tr(" (読込 %1 件 / 再利用 %2 件)").arg(build.files_read()).arg(build.files_reused());
                if (outcome.full_build_reason)
                    outcome.text += QLatin1Char('\n') + *outcome.full_build_reason;
            }
            outcome.index_error = build.index_failure();
        } else {
            outcome.status = JobStatus::Cancelled;
            outcome.text = tr("キャンセル (%1/%2)").arg(cancelled_at).arg(total);
        }
    } catch (const Cancelled&) {
        outcome.status = JobStatus::Cancelled;
        outcome.text = tr("キャンセルしました");
    } catch (const std::exception& e) {
        outcome.status = JobStatus::Failed;
        outcome.text = QString::fromUtf8(e.what());
    } catch (...) {
        outcome.status = JobStatus::Failed;
        outcome.text = QStringLiteral("unknown error");
    }
    outcome.left_out = left_out_;
    Q_EMIT signals->ended(outcome);
    if (outcome.failed())
        Q_EMIT signals->error(outcome.text);
    else
        Q_EMIT signals->finished(outcome.text);
}

}  // namespace trawlex
