#include "engine/jobs/grep_worker.h"

// The grep run: numbers its generation, reads the target files' rows, searches
// each file's path and content (helper threads read and search ahead, results
// taken back in file order) and stores the hits in committed batches.

#include <algorithm>
#include <charconv>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/constants.h"
#include "engine/jobs/file_reading.h"
#include "engine/jobs/job_threads.h"
#include "engine/store/log_copier.h"
#include "engine/search/line_searcher.h"
#include "engine/store/raw_stmt.h"
#include "engine/jobs/time_stamps.h"
#include "engine/index/trigram_index.h"
#include "engine/office/office_docs.h"
#include "engine/store/db.h"
#include "engine/search/binary_search.h"
#include "engine/text/encoding_utils.h"
#include "engine/search/matching.h"

namespace trawlex {

GrepWorker::GrepWorker(GrepParams params, QObject* parent)
    : QObject(parent), GrepParams(std::move(params)),
      signals(std::make_unique<GrepWorkerSignals>())
{
    register_job_types();
}

void GrepWorker::cancel()
{
    cancelled_.store(true);
}

namespace {

// The path stays UTF-8 here: most runs never need it as a QString (the
// helper threads make one for a file they read), and making 10,000 of them
// held up the start of a run.
struct TargetNames {
    QString extension;
    QByteArray fullpath8;
    QByteArray filename8;
    QByteArray extension8;
    QByteArray codeset8;  // read here only when no stored text is searched
    bool empty_text = false;  // the stored text is empty, by the index's file list
};

struct TargetFile {
    qint64 file_id = 0;
    // Null when there is nothing to do for the file: the index rules its
    // text out and its path does not match. A rare-word grep leaves most
    // files so, and the list of them stays small.
    std::unique_ptr<TargetNames> names;
    bool bare() const { return !names; }
};

struct PendingHit {
    qsizetype target = 0;  // index into the target list
    QByteArray charset;
    // A text line's number is written out only when the row is bound: a
    // grep of a common word stores tens of thousands of them.
    QByteArray line_no;  // unless numbered
    qint64 line_number = 0;
    bool numbered = false;
    QByteArray content;
    QByteArray created_at;
};

// One target file, prepared on the helper thread ahead of its turn: its
// codeset and, as the run asks, its stored text searched, its file read and
// searched, or an Office file's stored text handed over.
struct FileJob {
    qint64 file_id = 0;
    QByteArray path8;
    bool office_ext = false;
    // The index rules its stored text out: not read, no content hits. The
    // codeset is then read only for a path hit.
    bool skip_text = false;
    bool path_hit = false;
    // Its stored text is empty, so the file is read, and its path does not
    // match: while the file is still empty its row need not be read.
    bool empty_text = false;
    // results
    QByteArray codeset8;
    QString codeset;
    bool is_binary = false;
    std::vector<LineHit> hits;
    qint64 undecided_lines = 0;  // lines the pattern could not decide
    bool read_failed = false;
    std::exception_ptr error;
    bool done = false;  // guarded by the thread's mutex
};

// Helper threads. Each reads FileList through a connection of its own (a
// reader beside the run's writer, which write-ahead logging allows) and has
// its own searcher, so that reading and searching texts use every core and
// overlap with writing hits; the worker thread takes the results back
// strictly in file order, so rows and signals are those of a sequential run.
class FileThreads {
public:
    // With `own_conn`, no threads: each job is done on the caller's thread
    // when it is waited for, reading through that connection. For a run with
    // a handful of files to read, starting threads and opening their
    // connections would cost more than the work.
    FileThreads(const QString& db_path, const QString& grep_str, bool use_regex, bool use_content,
                bool want_stored, SQLite::Database* own_conn, const std::atomic<bool>& stop)
        : db_path_(db_path), grep_str_(grep_str), use_regex_(use_regex), use_content_(use_content),
          want_stored_(want_stored), own_conn_(own_conn), stop_(stop)
    {
        if (own_conn_ == nullptr)
            pool_.start(helper_thread_count(), [this](unsigned) { loop(); });
    }

    void submit(std::vector<std::shared_ptr<FileJob>>& jobs)
    {
        if (own_conn_ == nullptr) {
            pool_.submit(jobs);
            return;
        }
        for (auto& job : jobs)
            own_queue_.push_back(std::move(job));
        jobs.clear();
    }
    void wait(const FileJob& job)
    {
        if (own_conn_ == nullptr) {
            pool_.wait(job);
            return;
        }
        if (!own_reader_)
            own_reader_.emplace(*this);
        while (!job.done && !own_queue_.empty()) {
            const std::shared_ptr<FileJob> next = std::move(own_queue_.front());
            own_queue_.pop_front();
            own_reader_->take(*next, own_conn_);
            next->done = true;
        }
    }

private:
    using Pool = JobThreads<FileJob, std::shared_ptr<FileJob>>;

    // What one thread needs to do jobs: its searcher and, when stored texts
    // are read, its statements.
    struct Reader {
        explicit Reader(FileThreads& owner) : owner(owner), searcher(owner.grep_str_, owner.use_regex_)
        {
            // A cancel takes effect inside a file whose lines take long.
            searcher.set_stop_flag(&owner.stop_);
        }

        // `conn`: the connection to read through; null for one of the
        // thread's own, opened at its first stored text.
        void take(FileJob& job, SQLite::Database* conn)
        {
            try {
                if (!query && owner.want_stored_) {
                    if (conn == nullptr) {
                        own_conn = open_conn(owner.db_path_, ConnThreads::OneThread);
                        conn = own_conn.get();
                    }
                    query.emplace(*conn, "SELECT codeset, content FROM FileList WHERE FileID = ?");
                    codeset_query.emplace(*conn, "SELECT codeset FROM FileList WHERE FileID = ?");
                }
                // An Office file's stored text is read when its turn comes
                // (TargetSearch::office_hits), not held here for the files ahead.
                RawStmt* q = !query ? nullptr : job.office_ext ? &*codeset_query : &*query;
                owner.work(searcher, q, job);
            } catch (...) {
                job.error = std::current_exception();
                if (query)
                    query->reset();
                if (codeset_query)
                    codeset_query->reset();
            }
        }

        FileThreads& owner;
        LineSearcher searcher;
        std::unique_ptr<SQLite::Database> own_conn;
        std::optional<RawStmt> query;  // after own_conn: finalized first
        std::optional<RawStmt> codeset_query;
    };

    void loop()
    {
        Reader reader(*this);
        while (std::shared_ptr<FileJob> job = pool_.take()) {
            reader.take(*job, nullptr);
            pool_.finish(*job);
        }
    }
    // query is null when no stored text is wanted: the job then comes with
    // its codeset, read with the target list. For an Office file it reads the
    // codeset alone.
    void work(const LineSearcher& searcher, RawStmt* query, FileJob& job)
    {
        QByteArrayView stored;  // valid until the query is reset
        if (job.skip_text) {
            if (job.path_hit)
                job.codeset8 = stored_codeset(job.file_id);
            job.codeset = QString::fromUtf8(job.codeset8);
            return;
        }
        if (job.empty_text) {
            const std::optional<QByteArray> head = read_file(QString::fromUtf8(job.path8), 1);
            if (head && head->isEmpty())
                return;
            // Grown since (or unreadable): read as any file whose stored text is empty.
        }
        if (query != nullptr) {
            query->integer(1, job.file_id);
            if (query->step()) {
                job.codeset8 = query->view(0).toByteArray();
                if (!job.office_ext)
                    stored = query->view(1);
            }
        }
        job.codeset = QString::fromUtf8(job.codeset8);
        job.is_binary = job.codeset == QStringLiteral("Binary");
        const qint64 undecided_before = searcher.undecided_lines();
        if (use_content_ && !job.office_ext && !job.is_binary) {
            if (!stored.isEmpty()) {
                job.hits = searcher.search(stored);
            } else if (std::optional<QByteArray> raw = read_file(QString::fromUtf8(job.path8))) {
                try {
                    // UTF-8 that needs no repair is searched as read, not copied.
                    const QByteArray text = decode_replace_to_utf8_shared(*raw, job.codeset);
                    raw.reset();
                    job.hits = searcher.search(text);
                } catch (const CodecError&) {
                    job.read_failed = true;  // a codeset the codec lookup does not know
                }
            } else {
                job.read_failed = true;
            }
        }
        job.undecided_lines = searcher.undecided_lines() - undecided_before;
        if (query != nullptr)
            query->reset();
    }

    // Rare: a path hit in a file whose text the index skipped.
    QByteArray stored_codeset(qint64 file_id) const
    {
        auto conn = open_conn(db_path_);
        RawStmt q(*conn, "SELECT codeset FROM FileList WHERE FileID = ?");
        q.integer(1, file_id);
        return q.step() ? q.view(0).toByteArray() : QByteArray();
    }

    const QString db_path_;
    const QString grep_str_;
    const bool use_regex_;
    const bool use_content_;
    const bool want_stored_;
    SQLite::Database* const own_conn_;
    const std::atomic<bool>& stop_;
    std::deque<std::shared_ptr<FileJob>> own_queue_;
    std::optional<Reader> own_reader_;
    Pool pool_;  // last: joined before the members above go
};

// The numbers of the generation a run writes.
struct Generation {
    long long root_id = 1;
    long long grep_id = 1;
    QVariant parent_grep_id;  // invalid for a new lineage
};

void bind_optional(RawStmt& q, int i, const std::optional<long long>& v)
{
    if (v)
        q.integer(i, *v);
    else
        q.null(i);
}

// The next numbers from what is stored now. Called inside the transaction
// that writes the generation's first rows, which holds the write lock: two
// runs started together then never take the same numbers.
Generation number_generation(SQLite::Database& conn, const GrepParams& p, bool narrow)
{
    Generation g;
    if (narrow) {
        g.root_id = p.target_root_id.value_or(0);
        RawStmt q(conn, "SELECT MAX(grep_id) FROM GrepResult WHERE root_id = ?");
        bind_optional(q, 1, p.target_root_id);
        if (q.step() && !q.is_null(0))
            g.grep_id = q.int64(0) + 1;
        if (p.target_grep_id)
            g.parent_grep_id = QVariant::fromValue<long long>(*p.target_grep_id);
    } else {
        RawStmt q(conn, "SELECT MAX(root_id) FROM GrepResult");
        if (q.step() && !q.is_null(0))
            g.root_id = q.int64(0) + 1;
    }
    return g;
}

// The FileList the run started from was replaced by a build: its FileIDs now
// name other files.
class FileListReplaced : public std::runtime_error {
public:
    FileListReplaced()
        : std::runtime_error(
              GrepWorker::tr("Grep中にFileListが作り直されたため、Grepを中止しました。").toStdString())
    {
    }
};

// A target's names from a row of q, from first_column on.
void fill_names(TargetFile& t, const RawStmt& q, int first_column, bool with_codeset)
{
    TargetNames& n = *(t.names = std::make_unique<TargetNames>());
    n.fullpath8 = q.view(first_column).toByteArray();
    n.filename8 = q.view(first_column + 1).toByteArray();
    n.extension8 = q.view(first_column + 2).toByteArray();
    if (with_codeset)
        n.codeset8 = q.view(first_column + 3).toByteArray();
    n.extension = QString::fromUtf8(n.extension8);
}

// The most files a run lists from the index's file list that it must then
// look up one by one (files without stored text, path hits): beyond it one
// pass over the rows is cheaper.
constexpr size_t kMostLookups = 2000;

// read_targets over the whole FileList from the list beside the index: the
// paths are matched there, and only the files left to do are looked up.
// Nothing when the list cannot serve the run.
std::optional<std::vector<TargetFile>> targets_from_file_rows(SQLite::Database& conn, const GrepParams& p,
                                                              const trigram::Candidates& index,
                                                              const TextMatcher& path_matcher)
{
    // Every candidate is a file left to do: a common word's run ends here,
    // before the list is read.
    if (index.candidates().size() > kMostLookups)
        return std::nullopt;
    const std::optional<trigram::FileRows> list = trigram::read_file_rows(conn);
    if (!list)
        return std::nullopt;
    std::vector<TargetFile> targets(list->rows.size());
    std::vector<size_t> to_do;
    for (size_t i = 0; i < list->rows.size(); ++i) {
        const trigram::FileRow& row = list->rows[i];
        targets[i].file_id = row.file_id;
        if (!index.skip(row.file_id) || (p.use_filepath && path_matcher.decide_utf8(row.path) != MatchVerdict::NoMatch)) {
            to_do.push_back(i);
            if (to_do.size() > kMostLookups)
                return std::nullopt;
        }
    }
    // From the covering index of the paths: the table's own pages hold the
    // stored texts beside them.
    RawStmt q(conn, "SELECT fullpath, filename, extension FROM FileList INDEXED BY FileList_names WHERE FileID = ?");
    for (size_t i : to_do) {
        q.integer(1, targets[i].file_id);
        // A row that is gone or holds another path: the list is not the
        // FileList's (changed by another program).
        if (!q.step() || q.view(0) != list->rows[i].path)
            return std::nullopt;
        fill_names(targets[i], q, 0, false);
        targets[i].names->empty_text = list->rows[i].empty_text;
        q.reset();
    }
    return targets;
}

// Target files in FileID order. The stored text is fetched one file at a
// time, shortly before its turn, straight from SQLite's buffer
// (FileThreads), with its codeset: holding every text at once would double
// the memory of a large FileList for nothing. Without stored texts the
// codeset comes with the list, from the index of the names.
// The files of the run, in FileID order. A file that the index rules out
// and whose path does not match is left bare: most files of a rare-word grep,
// whose texts and names are then never made. A grep that the index serves
// takes the list from beside the index when it can.
std::vector<TargetFile> read_targets(SQLite::Database& conn, const GrepParams& p, bool narrow,
                                     bool want_stored, const std::optional<trigram::Candidates>& index,
                                     const TextMatcher& path_matcher)
{
    if (index && !narrow && want_stored) {
        try {
            if (std::optional<std::vector<TargetFile>> targets = targets_from_file_rows(conn, p, *index, path_matcher))
                return std::move(*targets);
        } catch (const SQLite::Exception&) {
            // No index of the paths (a file of another program): read the rows.
        }
    }
    std::string sql = want_stored
                          ? "SELECT FileID, fullpath, filename, extension FROM FileList"
                          : "SELECT FileID, fullpath, filename, extension, codeset FROM FileList";
    if (narrow)
        sql += " WHERE FileID IN (SELECT DISTINCT FileID FROM GrepResult"
               " WHERE root_id = ? AND grep_id = ?)";
    sql += " ORDER BY FileID";
    RawStmt q(conn, sql.c_str());
    if (narrow) {
        bind_optional(q, 1, p.target_root_id);
        bind_optional(q, 2, p.target_grep_id);
    }
    std::vector<TargetFile> targets;
    if (!narrow) {
        // Room for every row at once (FileIDs of one list are a contiguous
        // span but for a few), rather than moving 10,000 rows at each growth.
        RawStmt span(conn, "SELECT MAX(FileID) - MIN(FileID) + 1 FROM FileList");
        if (span.step())
            targets.reserve(static_cast<size_t>(std::clamp<qint64>(span.int64(0), 0, 1 << 22)));
    }
    while (q.step()) {
        TargetFile t;
        t.file_id = q.int64(0);
        if (index && index->skip(t.file_id) && !(p.use_filepath && path_matcher.decide_utf8(q.view(1)) != MatchVerdict::NoMatch)) {
            targets.push_back(std::move(t));
            continue;
        }
        fill_names(t, q, 1, !want_stored);
        targets.push_back(std::move(t));
    }
    return targets;
}

// Hits of one generation, written in batches, each batch committed. Hits go
// HITS_PER_INSERT rows to a statement (the rest one by one): the same rows in
// the same order, with a fraction of the per-statement work (AUTOINCREMENT's
// bookkeeping runs per statement). Every batch first checks, under the write
// lock, that the FileList is still the one the run started from; the first
// batch also numbers the generation.
class HitWriter {
public:
    HitWriter(SQLite::Database& conn, const std::vector<TargetFile>& targets, const GrepParams& params,
              bool narrow, std::optional<QByteArray> stamp)
        : conn_(conn), targets_(targets), params_(params), narrow_(narrow), stamp_(std::move(stamp)),
          grep_word8_(params.grep_str.toUtf8())
    {
    }

    void add(qsizetype target, const QByteArray& charset, const QByteArray& line_no,
             QByteArray content, const QByteArray& created_at)
    {
        if (content.size() > params_.hit_text_cap) {
            // Cut on a character boundary: never half a UTF-8 sequence.
            qsizetype end = std::max<qint64>(params_.hit_text_cap, 0);
            while (end > 0 && (static_cast<unsigned char>(content[end]) & 0xC0) == 0x80)
                --end;
            content.truncate(end);
        }
        pending_.push_back({target, charset, line_no, 0, false, std::move(content), created_at});
        ++count_;
    }
    void add_line(qsizetype target, const QByteArray& charset, qint64 line_number, QByteArray content,
                  const QByteArray& created_at)
    {
        add(target, charset, QByteArray(), std::move(content), created_at);
        pending_.back().line_number = line_number;
        pending_.back().numbered = true;
    }
    qint64 count() const { return count_; }
    size_t pending() const { return pending_.size(); }

    void flush()
    {
        if (pending_.empty())
            return;
        if (!ins_)
            ins_.emplace(conn_, insert_sql(1).c_str());
        if (!ins_many_ && pending_.size() >= static_cast<size_t>(HITS_PER_INSERT))
            ins_many_.emplace(conn_, insert_sql(HITS_PER_INSERT).c_str());
        conn_.exec("BEGIN IMMEDIATE");
        try {
            check_filelist();
            if (!gen_)
                gen_ = number_generation(conn_, params_, narrow_);
            size_t k = 0;
            for (; k + HITS_PER_INSERT <= pending_.size(); k += HITS_PER_INSERT) {
                for (int r = 0; r < HITS_PER_INSERT; ++r)
                    bind_hit(*ins_many_, r, pending_[k + static_cast<size_t>(r)]);
                ins_many_->step();
                ins_many_->reset();
            }
            for (; k < pending_.size(); ++k) {
                bind_hit(*ins_, 0, pending_[k]);
                ins_->step();
                ins_->reset();
            }
            conn_.exec("COMMIT");
        } catch (...) {
            ins_->reset();
            if (ins_many_)
                ins_many_->reset();
            try {
                conn_.exec("ROLLBACK");
            } catch (...) {
            }
            throw;
        }
        pending_.clear();
        // From the second batch on, the log is copied into the file while
        // the next batches are written: each batch rewrites the same few
        // large pages (the table's last leaf, its index, the key counter),
        // so a log left to the close would hold many copies of them and
        // make the close wait while tens of megabytes go to disk.
        if (++commits_ == 2)
            copier_.emplace(params_.db_path);
        if (copier_)
            copier_->copy_again();
    }

    // Writes what is pending and gives the generation's numbers. A run that
    // wrote no row is numbered now; its numbers stay free for the next run,
    // as a generation without rows leaves no trace.
    Generation finish()
    {
        flush();
        conn_.exec("BEGIN");
        try {
            check_filelist();
            if (!gen_)
                gen_ = number_generation(conn_, params_, narrow_);
            conn_.exec("COMMIT");
        } catch (...) {
            try {
                conn_.exec("ROLLBACK");
            } catch (...) {
            }
            throw;
        }
        return *gen_;
    }

private:
    static constexpr int HITS_PER_INSERT = 32;
    static constexpr int HIT_COLUMNS = 12;

    static std::string insert_sql(int rows)
    {
        std::string sql =
            "INSERT INTO GrepResult (FileID, root_id, grep_id, parent_grep_id, grep_word, "
            "fullpath, filename, extension, charset, line_no, content, created_at) VALUES ";
        for (int r = 0; r < rows; ++r)
            sql += r == 0 ? "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                          : ", (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
        return sql;
    }

    void check_filelist() const
    {
        if (read_filelist_stamp(conn_) != stamp_)
            throw FileListReplaced();
    }

    void bind_hit(RawStmt& st, int row, const PendingHit& h) const
    {
        const TargetFile& target = targets_[static_cast<size_t>(h.target)];
        const TargetNames& t = *target.names;
        const Generation& gen = *gen_;
        const int b = row * HIT_COLUMNS;
        st.integer(b + 1, target.file_id);
        st.integer(b + 2, gen.root_id);
        st.integer(b + 3, gen.grep_id);
        if (gen.parent_grep_id.isValid())
            st.integer(b + 4, gen.parent_grep_id.toLongLong());
        else
            st.null(b + 4);
        st.text(b + 5, grep_word8_);
        st.text(b + 6, t.fullpath8);
        st.text(b + 7, t.filename8);
        st.text(b + 8, t.extension8);
        st.text(b + 9, h.charset);
        if (h.numbered) {
            // Bound without a copy: the text stays in place until the
            // statement has run (one slot for each row of a statement).
            char* digits = line_digits_[static_cast<size_t>(row)];
            const auto [end, ec] = std::to_chars(digits, digits + kDigits, h.line_number);
            st.text(b + 10, QByteArrayView(digits, end - digits));
        } else {
            st.text(b + 10, h.line_no);
        }
        st.text(b + 11, h.content);
        st.text(b + 12, h.created_at);
    }

    SQLite::Database& conn_;
    const std::vector<TargetFile>& targets_;
    const GrepParams& params_;
    const bool narrow_;
    const std::optional<QByteArray> stamp_;
    std::optional<Generation> gen_;
    const QByteArray grep_word8_;
    std::vector<PendingHit> pending_;
    static constexpr int kDigits = 24;
    mutable char line_digits_[HITS_PER_INSERT][kDigits] = {};
    qint64 count_ = 0;
    std::optional<RawStmt> ins_;
    std::optional<RawStmt> ins_many_;
    int commits_ = 0;
    std::optional<LogCopier> copier_;
};

// The search of every target, in file order, with the helper threads working
// ahead; hits go to the writer, progress after every file.
class TargetSearch {
public:
    TargetSearch(SQLite::Database& conn, GrepWorker& worker, const std::vector<TargetFile>& targets,
                 bool want_stored, HitWriter& store, const std::optional<trigram::Candidates>& index)
        : conn_(conn), want_stored_(want_stored), w_(worker), targets_(targets), store_(store), index_(index),
          path_matcher_(worker.grep_str, worker.use_regex),
          needle_bytes_(encode_utf8(worker.grep_str)),
          helper_(worker.db_path, worker.grep_str, worker.use_regex, worker.use_content, want_stored,
                  few_to_read(targets, index) ? &conn : nullptr, worker.cancel_flag())
    {
    }

    // Lines, cells and paths of the files searched so far that the pattern
    // could not decide.
    qint64 undecided_lines() const { return undecided_lines_; }

    // True when the run went through every file, false when cancelled.
    bool run(const std::atomic<bool>& cancelled)
    {
        const qsizetype total = static_cast<qsizetype>(targets_.size());
        for (qsizetype i = 0; i < total; ++i) {
            top_up(i);
            const std::shared_ptr<FileJob> slot = std::move(window_.front());
            window_.pop_front();
            if (cancelled.load())
                return false;
            if (!slot) {  // ruled out by the index, no path hit: nothing to read or write
                emit_searching(i, total);
                continue;
            }
            helper_.wait(*slot);
            if (slot->error)
                std::rethrow_exception(slot->error);
            undecided_lines_ += slot->undecided_lines;
            const FileOutcome outcome = take_file(i, *slot, cancelled);
            if (outcome == FileOutcome::Cancelled)
                return false;
            if (store_.pending() >= static_cast<size_t>(BATCH_SIZE))
                store_.flush();
            const TargetNames& t = *targets_[static_cast<size_t>(i)].names;
            if (outcome == FileOutcome::ReadFailed)
                report_({JobPhase::ReadFailed, i + 1, total, store_.count(), QString::fromUtf8(t.filename8)});
            else
                emit_searching(i, total);
        }
        return true;
    }

private:
    void emit_searching(qsizetype i, qsizetype total)
    {
        report_({JobPhase::Searching, i + 1, total, store_.count(), QString()});
    }

    // The index ruled out all files but at most this many, its candidates
    // holding at most this much stored text: they are read on the run's own
    // thread.
    static constexpr qsizetype kFewFiles = 256;
    static constexpr qint64 kFewTextBytes = qint64(16) << 20;
    static bool few_to_read(const std::vector<TargetFile>& targets, const std::optional<trigram::Candidates>& index)
    {
        if (!index || index->candidate_text_bytes() > kFewTextBytes)
            return false;
        qsizetype n = 0;
        for (const TargetFile& t : targets)
            if (!t.bare() && ++n > kFewFiles)
                return false;
        return n < static_cast<qsizetype>(targets.size());
    }

    static constexpr qsizetype kAhead = 256;

    // Hands files to the helper threads, topped up when half of the files
    // ahead are taken.
    void top_up(qsizetype i)
    {
        const qsizetype total = static_cast<qsizetype>(targets_.size());
        if (submitted_ >= total || submitted_ > i + kAhead / 2)
            return;
        while (submitted_ < total && submitted_ <= i + kAhead) {
            const TargetFile& next = targets_[static_cast<size_t>(submitted_++)];
            if (next.bare()) {
                window_.push_back(nullptr);
                continue;
            }
            auto job = std::make_shared<FileJob>();
            job->file_id = next.file_id;
            job->path8 = next.names->fullpath8;
            job->office_ext = OFFICE_GREPPERS.count(next.names->extension) != 0;
            job->codeset8 = next.names->codeset8;
            if (index_ && index_->skip(next.file_id))  // and its path matches
                job->skip_text = job->path_hit = true;
            else if (next.names->empty_text && !job->office_ext)
                job->empty_text =
                    !(w_.use_filepath && path_matcher_.decide_utf8(next.names->fullpath8) != MatchVerdict::NoMatch);
            window_.push_back(job);
            to_submit_.push_back(std::move(job));
        }
        helper_.submit(to_submit_);
    }

    enum class FileOutcome { Searched, ReadFailed, Cancelled };

    // The hits of file i: its path, then its content.
    FileOutcome take_file(qsizetype i, FileJob& slot, const std::atomic<bool>& cancelled)
    {
        const TargetNames& t = *targets_[static_cast<size_t>(i)].names;
        const QByteArray& created_at = clock_.get();
        const QByteArray bin_tag = QByteArrayLiteral("Bin");
        auto add = [&](const QByteArray& charset, const QByteArray& line_no, QByteArray content) {
            store_.add(i, charset, line_no, std::move(content), created_at);
        };
        const FileOutcome read = slot.read_failed ? FileOutcome::ReadFailed : FileOutcome::Searched;
        const MatchVerdict path = w_.use_filepath ? path_matcher_.decide_utf8(t.fullpath8) : MatchVerdict::NoMatch;
        if (path == MatchVerdict::Undecided)
            ++undecided_lines_;
        if (path == MatchVerdict::Match)
            add(slot.is_binary ? bin_tag : slot.codeset8, QByteArrayLiteral("path"),
                QByteArrayLiteral("[path match]"));
        if (!w_.use_content || slot.skip_text)
            return read;
        if (slot.office_ext)
            return office_hits(i, targets_[static_cast<size_t>(i)].file_id, t, created_at, cancelled)
                       ? FileOutcome::Searched
                       : FileOutcome::Cancelled;
        if (slot.is_binary) {
            const QString fullpath = QString::fromUtf8(t.fullpath8);
            if (is_regular_file(fullpath)) {
                for (const BinaryMatch& m : grep_binary(fullpath, needle_bytes_))
                    add(bin_tag, QByteArray::number(m.offset), m.hex_ctx.toUtf8());
            }
            return FileOutcome::Searched;
        }
        for (LineHit& h : slot.hits)
            store_.add_line(i, slot.codeset8, h.line_no, std::move(h.line), created_at);
        return read;
    }

    // The most cell text an Office file's pending hits hold before they are
    // written, however few: a workbook can repeat a huge shared string in
    // every cell.
    static constexpr qsizetype kOfficePendingBytes = qsizetype(16) << 20;

    // An Office file: its stored text searched, or the file read. Each hit is
    // stored as it is found and written with every 500 gathered, so that a
    // file with millions of hits never holds them all; the cancel flag is
    // looked at before each cell. False when the run was cancelled in the file.
    bool office_hits(qsizetype i, qint64 file_id, const TargetNames& t, const QByteArray& created_at,
                     const std::atomic<bool>& cancelled)
    {
        // The searches swallow what they throw: a failure to write is kept
        // here and raised once the search has returned.
        std::exception_ptr failure;
        bool stopped = false;
        qsizetype pending_bytes = 0;  // of this file's hits not yet written
        // The cells of a shared string repeat its text: converted once.
        QString last_content;
        QByteArray last_content8;
        OfficeHitSink sink;
        sink.take = [&](OfficeHit&& h) {
            try {
                const QByteArray charset = h.charset == t.extension ? t.extension8 : h.charset.toUtf8();
                if (h.content.constData() != last_content.constData() || h.content.size() != last_content.size()
                    || last_content.isNull()) {
                    last_content8 = h.content.toUtf8();
                    last_content = std::move(h.content);
                }
                pending_bytes += last_content8.size();
                store_.add(i, charset, h.line_no.toUtf8(), last_content8, created_at);
                if (store_.pending() >= static_cast<size_t>(BATCH_SIZE) || pending_bytes >= kOfficePendingBytes) {
                    store_.flush();
                    pending_bytes = 0;
                }
            } catch (...) {
                failure = std::current_exception();
                return false;
            }
            return true;
        };
        sink.stop = [&] { return stopped = cancelled.load(std::memory_order_relaxed); };
        const QString& word = w_.grep_str;
        // The cells the pattern could not decide are counted with the lines.
        const qint64 undecided_before = undecided_pattern_searches();
        if (std::optional<QString> stored = office_stored(file_id)) {
            const bool cells = t.extension == QStringLiteral("xlsx") || t.extension == QStringLiteral("xls");
            if (cells)
                _grep_cell_cache(stored, word, w_.use_regex, t.extension, sink);
            else
                _grep_presence_cache(stored, word, w_.use_regex, t.extension, sink);
        } else {
            const OfficeGrepSinkFn fn = OFFICE_GREP_SINKS.at(t.extension);
            const QString fullpath = QString::fromUtf8(t.fullpath8);
            if (fn != nullptr && is_regular_file(fullpath))
                fn(fullpath, word, w_.use_regex, sink);
        }
        undecided_lines_ += undecided_pattern_searches() - undecided_before;
        if (failure)
            std::rethrow_exception(failure);
        return !stopped;
    }

    // An Office file's non-empty stored text, when the run searches stored
    // texts; read through the run's own connection between its writes.
    std::optional<QString> office_stored(qint64 file_id)
    {
        if (!want_stored_)
            return std::nullopt;
        if (!office_text_)
            office_text_.emplace(conn_, "SELECT content FROM FileList WHERE FileID = ?");
        std::optional<QString> text;
        office_text_->integer(1, file_id);
        if (office_text_->step() && !office_text_->view(0).isEmpty())
            text = QString::fromUtf8(office_text_->view(0));
        office_text_->reset();
        return text;
    }

    SQLite::Database& conn_;
    const bool want_stored_;
    std::optional<RawStmt> office_text_;
    GrepWorker& w_;
    const std::vector<TargetFile>& targets_;
    HitWriter& store_;
    const std::optional<trigram::Candidates>& index_;
    const TextMatcher path_matcher_;
    const QByteArray needle_bytes_;
    NowStamp clock_;
    ProgressReport report_{*w_.signals};
    // Jobs of the files ahead, in order; null for a file with nothing to do.
    std::deque<std::shared_ptr<FileJob>> window_;
    std::vector<std::shared_ptr<FileJob>> to_submit_;
    qsizetype submitted_ = 0;
    qint64 undecided_lines_ = 0;
    FileThreads helper_;  // last: its threads are joined first
};

}  // namespace

void GrepWorker::run()
{
    JobOutcome outcome;
    outcome.kind = JobKind::Grep;
    // Such a pattern matches no text (binary files are still searched for
    // its characters).
    if (use_regex)
        outcome.bad_pattern = pattern_error(grep_str);
    try {
        auto conn = open_conn(db_path, ConnThreads::OneThread);
        const bool narrow = target_mode == QStringLiteral("narrow");
        const bool want_stored = use_cached && use_content;
        // The stamp and the targets from one snapshot of the database.
        conn->exec("BEGIN");
        const std::optional<QByteArray> stamp = read_filelist_stamp(*conn);
        // Files the trigram index rules out (cached content greps only), from
        // the same snapshot as the targets.
        std::optional<trigram::Candidates> index;
        if (want_stored)
            index = use_regex ? trigram::pattern_candidates(*conn, grep_str)
                              : trigram::plain_candidates(*conn, grep_str);
        const std::vector<TargetFile> targets =
            read_targets(*conn, *this, narrow, want_stored, index, TextMatcher(grep_str, use_regex));
        conn->exec("COMMIT");
        bool completed = false;
        Generation gen;
        qint64 hits = 0;
        {
            HitWriter store(*conn, targets, *this, narrow, stamp);
            {
                TargetSearch search(*conn, *this, targets, want_stored, store, index);
                // A cancel that cut the last file's search short is a cancel.
                completed = search.run(cancelled_) && !cancelled_.load();
                outcome.undecided_lines = search.undecided_lines();
            }
            gen = store.finish();
            // Every hit counted was written (finish wrote the last batch),
            // under numbers taken inside the write lock from the stored rows:
            // the generation had no row before, so its rows are exactly these.
            hits = store.count();
        }
        conn.reset();
        outcome.rows = hits;
        GrepGeneration& g = outcome.generation.emplace();
        g.key = {gen.root_id, gen.grep_id};
        if (gen.parent_grep_id.isValid())
            g.parent = gen.parent_grep_id.toLongLong();
        g.word = grep_str;
        if (completed) {
            outcome.status = JobStatus::Done;
            const QString suffix =
                gen.grep_id == 1 ? QString() : QStringLiteral(".%1").arg(gen.grep_id - 1);
            outcome.text = tr("Grep完了: %1 件ヒット (#%2%3)").arg(hits).arg(gen.root_id).arg(suffix);
        } else {
            outcome.status = JobStatus::Cancelled;
            outcome.text = tr("キャンセル (ヒット:%1)").arg(hits);
        }
    } catch (const std::exception& e) {
        outcome.status = JobStatus::Failed;
        outcome.generation.reset();
        outcome.text = QString::fromUtf8(e.what());
    } catch (...) {
        outcome.status = JobStatus::Failed;
        outcome.generation.reset();
        outcome.text = QStringLiteral("unknown error");
    }
    if (outcome.failed()) {
        Q_EMIT signals->ended(outcome);
        Q_EMIT signals->error(outcome.text);
        return;
    }
    const GrepGeneration& g = *outcome.generation;
    Q_EMIT signals->grep_done(static_cast<int>(g.key.first), static_cast<int>(g.key.second),
                              g.parent ? QVariant::fromValue<long long>(*g.parent) : QVariant(), g.word);
    Q_EMIT signals->ended(outcome);
    Q_EMIT signals->finished(outcome.text);
}

}  // namespace trawlex
