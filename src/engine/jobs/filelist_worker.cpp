#include "engine/jobs/filelist_worker.h"
#include "engine/jobs/grep_worker.h"
#include "engine/jobs/line_searcher.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef TRAWLEX_HAVE_PCRE2
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#endif

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include "engine/constants.h"
#include "engine/store/db.h"
#include "engine/text/encoding_utils.h"
#include "engine/text/matching.h"
#include "engine/office/office_docs.h"
#include "engine/text/text_rules.h"

namespace {

// ---- time stamps -----------------------------------------------------------

QByteArray local_ts(time_t t)
{
    struct tm tmv {};
    if (localtime_r(&t, &tmv) != nullptr) {
        char buf[64];
        const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tmv);
        if (n > 0)
            return QByteArray(buf, static_cast<qsizetype>(n));
    }
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t))
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        .toUtf8();
}

// The current local time in the stored form; formatting is redone only when
// the second changes, because the grep takes it once per file.
class NowStamp {
public:
    const QByteArray& get()
    {
        const time_t t = std::time(nullptr);
        if (text_.isEmpty() || t != last_) {
            last_ = t;
            text_ = local_ts(t);
        }
        return text_;
    }
private:
    time_t last_ = 0;
    QByteArray text_;
};

int whole_percent(qsizetype done, qsizetype total)
{
    // Divide first, then scale, as the reported figure is defined.
    return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

// ---- SQLite statements over the C API ---------------------------------------
// Text is bound without copies (the caller keeps it alive until the step) and
// with its full length; errors carry SQLite's own message.

class RawStmt {
public:
    RawStmt(SQLite::Database& db, const char* sql) : db_(db.getHandle())
    {
        const int rc = sqlite3_prepare_v2(db_, sql, -1, &st_, nullptr);
        if (rc != SQLITE_OK)
            throw SQLite::Exception(db_, rc);
    }
    ~RawStmt() { sqlite3_finalize(st_); }
    RawStmt(const RawStmt&) = delete;
    RawStmt& operator=(const RawStmt&) = delete;

    void text(int i, QByteArrayView b)
    {
        check(sqlite3_bind_text64(st_, i, b.isNull() ? "" : b.data(),
                                  static_cast<sqlite3_uint64>(b.size()), SQLITE_STATIC, SQLITE_UTF8));
    }
    void integer(int i, qint64 v) { check(sqlite3_bind_int64(st_, i, v)); }
    void null(int i) { check(sqlite3_bind_null(st_, i)); }
    bool step()
    {
        const int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        SQLite::Exception e(db_, rc);
        sqlite3_reset(st_);
        throw e;
    }
    void reset()
    {
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
    }
    bool is_null(int i) const { return sqlite3_column_type(st_, i) == SQLITE_NULL; }
    qint64 int64(int i) const { return sqlite3_column_int64(st_, i); }
    // Valid until the next step or reset.
    QByteArrayView view(int i) const
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
        const int n = sqlite3_column_bytes(st_, i);
        return p == nullptr ? QByteArrayView() : QByteArrayView(p, n);
    }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            throw SQLite::Exception(db_, rc);
    }
    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
};

// ---- line breaks -------------------------------------------------------------

// Bytes that can begin a line break in UTF-8 text.
struct BreakLeadTable {
    bool lead[256] = {};
    constexpr BreakLeadTable()
    {
        for (unsigned char c : {0x0A, 0x0B, 0x0C, 0x0D, 0x1C, 0x1D, 0x1E, 0xC2, 0xE2})
            lead[c] = true;
    }
};
constexpr BreakLeadTable kBreakLead;

// Length in bytes of the line break at p (0 when there is none).
inline int break_len8(const unsigned char* p, const unsigned char* end)
{
    if (!kBreakLead.lead[*p])
        return 0;
    switch (*p) {
    case 0x0D:
        return (p + 1 < end && p[1] == 0x0A) ? 2 : 1;
    case 0xC2:  // NEL
        return (p + 1 < end && p[1] == 0x85) ? 2 : 0;
    case 0xE2:  // LINE / PARAGRAPH SEPARATOR
        return (p + 2 < end && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) ? 3 : 0;
    default:
        return 1;
    }
}

// Lower-cases A-Z of n bytes into dst; true when some byte is not ASCII.
bool ascii_lower_copy(const unsigned char* src, unsigned char* dst, qsizetype n)
{
    qsizetype i = 0;
    unsigned char high = 0;
#ifdef __SSE2__
    const __m128i before_a = _mm_set1_epi8('A' - 1);
    const __m128i after_z = _mm_set1_epi8('Z' + 1);
    const __m128i bit = _mm_set1_epi8(0x20);
    __m128i acc = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        // Signed compares: bytes from 0x80 are negative, never upper case.
        const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(c, before_a), _mm_cmplt_epi8(c, after_z));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(c, _mm_and_si128(upper, bit)));
        acc = _mm_or_si128(acc, c);
    }
    if (_mm_movemask_epi8(acc) != 0)
        high = 0x80;
#endif
    for (; i < n; ++i) {
        const unsigned char c = src[i];
        high |= c;
        dst[i] = static_cast<unsigned char>(static_cast<unsigned>(c - 'A') < 26u ? c + 32 : c);
    }
    return (high & 0x80) != 0;
}

// Position of the first byte in [from, to) that can begin a line break, or to.
inline qsizetype next_break_lead(const unsigned char* b, qsizetype from, qsizetype to)
{
    qsizetype i = from;
#ifdef __SSE2__
    const __m128i x09 = _mm_set1_epi8(0x09);
    const __m128i x0e = _mm_set1_epi8(0x0E);
    const __m128i x1b = _mm_set1_epi8(0x1B);
    const __m128i x1f = _mm_set1_epi8(0x1F);
    const __m128i c2 = _mm_set1_epi8(static_cast<char>(0xC2));
    const __m128i e2 = _mm_set1_epi8(static_cast<char>(0xE2));
    for (; i + 16 <= to; i += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        // 0x0A-0x0D, 0x1C-0x1E, and the lead bytes 0xC2 (NEL) and 0xE2 (LS, PS)
        const __m128i ctl1 = _mm_and_si128(_mm_cmpgt_epi8(c, x09), _mm_cmplt_epi8(c, x0e));
        const __m128i ctl2 = _mm_and_si128(_mm_cmpgt_epi8(c, x1b), _mm_cmplt_epi8(c, x1f));
        const __m128i hit = _mm_or_si128(_mm_or_si128(ctl1, ctl2),
                                         _mm_or_si128(_mm_cmpeq_epi8(c, c2), _mm_cmpeq_epi8(c, e2)));
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0)
            return i + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    for (; i < to; ++i) {
        if (kBreakLead.lead[b[i]])
            return i;
    }
    return to;
}

inline bool is_break16(char16_t c)
{
    switch (c) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x1C: case 0x1D: case 0x1E:
    case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

inline int break_len16(const char16_t* p, const char16_t* end)
{
    if (!is_break16(*p))
        return 0;
    return (*p == 0x0D && p + 1 < end && p[1] == 0x0A) ? 2 : 1;
}

// Calls f(line_no, start, length) for each line of a UTF-16 text.
template <class F>
void for_each_line16(QStringView t, F&& f)
{
    const auto* b = reinterpret_cast<const char16_t*>(t.utf16());
    const char16_t* e = b + t.size();
    const char16_t* s = b;
    const char16_t* p = b;
    qint64 no = 1;
    while (p < e) {
        const int bl = break_len16(p, e);
        if (bl == 0) {
            ++p;
            continue;
        }
        f(no++, s - b, p - s);
        p += bl;
        s = p;
    }
    if (s < e)
        f(no, s - b, e - s);
}

// The same over UTF-8 bytes.
template <class F>
void for_each_line8(QByteArrayView t, F&& f)
{
    const auto* b = reinterpret_cast<const unsigned char*>(t.data());
    const unsigned char* e = b + t.size();
    const unsigned char* s = b;
    const unsigned char* p = b;
    qint64 no = 1;
    while (p < e) {
        if (!kBreakLead.lead[*p]) {
            ++p;
            continue;
        }
        const int bl = break_len8(p, e);
        if (bl == 0) {
            ++p;
            continue;
        }
        f(no++, s - b, p - s);
        p += bl;
        s = p;
    }
    if (s < e)
        f(no, s - b, e - s);
}

// Non-ASCII characters whose lower-case form holds ASCII letters: KELVIN
// SIGN (to k) and LATIN CAPITAL LETTER I WITH DOT ABOVE (to i + U+0307).
// Texts holding them take the exact UTF-16 route.
constexpr const char* kAsciiLowering[] = {"\xE2\x84\xAA", "\xC4\xB0"};

bool needs_unicode_route(QByteArrayView text)
{
    for (const char* seq : kAsciiLowering) {
        if (memmem(text.data(), static_cast<size_t>(text.size()), seq, std::strlen(seq)) != nullptr)
            return true;
    }
    return false;
}

// ---- file helpers ------------------------------------------------------------

// Whole file, or its first max_bytes; std::nullopt when it cannot be read.
// Anything but a regular file counts as unreadable: reading a FIFO or a
// device would block or never end (hence also the non-blocking open).
std::optional<QByteArray> read_file(const QString& path, qint64 max_bytes = -1)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const qint64 limit = max_bytes < 0 ? std::numeric_limits<qint64>::max() : max_bytes;
    QByteArray data(static_cast<qsizetype>(std::min<qint64>(st.st_size, limit)), Qt::Uninitialized);
    qint64 got = 0;
    for (;;) {
        if (got >= limit)
            break;
        if (got == data.size()) {
            // The file may have grown since fstat: read on to its end.
            char buf[65536];
            const size_t want = static_cast<size_t>(std::min<qint64>(sizeof buf, limit - got));
            const ssize_t n = ::read(fd, buf, want);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return std::nullopt;
            if (n == 0)
                break;
            data.append(buf, n);
            got += n;
            continue;
        }
        const ssize_t n = ::read(fd, data.data() + got, static_cast<size_t>(data.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        got += n;
    }
    data.resize(static_cast<qsizetype>(got));
    return data;
}

bool is_regular_file(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// =============================================================================
// FileListWorker
// =============================================================================

FileListWorker::FileListWorker(FileListParams params, QObject* parent)
    : QObject(parent), FileListParams(std::move(params)),
      signals(std::make_unique<WorkerSignals>())
{
}

void FileListWorker::cancel()
{
    cancelled_.store(true);
}

ScanResult FileListWorker::_scan_file(const QString& fpath, qint64 size) const
{
    bool want = import_text;
    if (want && import_size_limit_checked && import_size_limit_kb
        && static_cast<double>(size) > *import_size_limit_kb * 1024.0)
        want = false;

    std::optional<QByteArray> data = read_file(fpath, want ? -1 : DETECT_SAMPLE_BYTES);
    if (!data)
        return {};
    const QByteArrayView sample =
        QByteArrayView(*data).first(std::min<qsizetype>(data->size(), DETECT_SAMPLE_BYTES));
    std::optional<QString> enc = _guess_encoding_from_bytes(sample);
    if (!enc)
        return {};
    ScanResult r;
    r.encoding = enc;
    if (want) {
        try {
            r.content = decode_replace_to_utf8(*data, *enc);
        } catch (const std::exception&) {
            r.content = std::nullopt;
        }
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
    std::optional<QByteArray> content;
};

struct Cancelled {};

// Memory for the texts that a FileList build keeps until its write phase:
// large blocks, asked for with huge pages and populated in one call. Taking
// each text's memory fresh from malloc instead costs one page fault per 4 KiB,
// which was the largest part of the scan's time. One arena per thread; the
// blocks live until the arena is destroyed.
class TextArena {
public:
    static constexpr size_t kBlock = size_t{32} << 20;
    static constexpr qint64 kLargestText = 4 << 20;  // larger files take malloc's memory

    TextArena() = default;
    ~TextArena()
    {
        for (const Block& b : blocks_)
            ::munmap(b.base, b.size);
    }
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;

    // n bytes (n <= kLargestText), or nullptr when no block can be had.
    char* alloc(size_t n)
    {
        if (blocks_.empty() || blocks_.back().size - used_ < n) {
            void* p = ::mmap(nullptr, kBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED)
                return nullptr;
#ifdef MADV_HUGEPAGE
            ::madvise(p, kBlock, MADV_HUGEPAGE);
#endif
            blocks_.push_back({static_cast<char*>(p), kBlock});
            used_ = 0;
            populated_ = 0;
        }
        char* p = blocks_.back().base + used_;
        used_ += n;
        if (used_ > populated_) {
            // Populated in huge-page steps as the texts fill the block, so
            // that the kernel zeroes no more memory than is used.
            const size_t upto = std::min(kBlock, (used_ + kStep - 1) / kStep * kStep);
            ::madvise(blocks_.back().base + populated_, upto - populated_,
                      23);  // MADV_POPULATE_WRITE (Linux 5.14); a hint, errors ignored
            populated_ = upto;
        }
        return p;
    }
    // Gives back the last allocation, when its memory is not kept.
    void release_last(char* p, size_t n)
    {
        if (!blocks_.empty() && p + n == blocks_.back().base + used_)
            used_ -= n;
    }

private:
    struct Block {
        char* base;
        size_t size;
    };
    static constexpr size_t kStep = size_t{2} << 20;
    std::vector<Block> blocks_;
    size_t used_ = 0;
    size_t populated_ = 0;
};

// FileListWorker::_scan_file, with a text that is kept read into the arena:
// the same result, and the stored text (valid UTF-8 without a BOM, the usual
// case) stays in the arena's memory without a copy.
ScanResult scan_file_into(const FileListWorker& w, const QString& fpath, qint64 size, TextArena& arena)
{
    bool want = w.import_text;
    if (want && w.import_size_limit_checked && w.import_size_limit_kb
        && static_cast<double>(size) > *w.import_size_limit_kb * 1024.0)
        want = false;
    if (!want)
        return w._scan_file(fpath, size);

    const QByteArray native = QFile::encodeName(fpath);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    if (st.st_size <= 0 || st.st_size > TextArena::kLargestText)
        return w._scan_file(fpath, size);
    const auto cap = static_cast<size_t>(st.st_size);
    char* buf = arena.alloc(cap);
    if (buf == nullptr)
        return w._scan_file(fpath, size);
    size_t got = 0;
    for (;;) {
        if (got == cap) {
            // The file may have grown since fstat: then read it the usual way.
            char probe[1];
            const ssize_t n = ::read(fd, probe, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                arena.release_last(buf, cap);
                return {};
            }
            if (n > 0) {
                arena.release_last(buf, cap);
                return w._scan_file(fpath, size);
            }
            break;
        }
        const ssize_t n = ::read(fd, buf + got, cap - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            arena.release_last(buf, cap);
            return {};
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    const QByteArray data = QByteArray::fromRawData(buf, static_cast<qsizetype>(got));
    ScanResult r;
    const QByteArrayView sample =
        QByteArrayView(data).first(std::min<qsizetype>(data.size(), DETECT_SAMPLE_BYTES));
    r.encoding = _guess_encoding_from_bytes(sample);
    if (r.encoding) {
        try {
            r.content = decode_replace_to_utf8(data, *r.encoding);
        } catch (const std::exception&) {
            r.content = std::nullopt;
        }
    }
    if (!r.content || r.content->constData() != buf)
        arena.release_last(buf, cap);
    return r;
}

// One file that passed the filters of the walk, waiting for its contents to be
// read, detected and decoded.
struct ScanJob {
    QString fpath;
    QString name;
    QString ext;
    qint64 size = 0;
    time_t mtime = 0;
    bool regular = false;
    bool office = false;  // read on the worker thread, at its turn
    ScanResult result;
    std::exception_ptr error;
    bool done = false;  // guarded by the threads' mutex
};

// Helper threads that prepare jobs ahead of the worker thread, which takes
// the results back strictly in its own order: rows, progress texts and their
// order are those of a sequential run, while reading and searching use every
// core. Each thread runs body(); body takes jobs with take() until it gets
// none and hands each back with finish(). Declare the pool as the last member
// of its owner, so that its threads are joined before the owner's state goes.
template <class Job, class JobPtr>
class JobThreads {
public:
    JobThreads() = default;
    ~JobThreads() { stop_and_join(); }
    JobThreads(const JobThreads&) = delete;
    JobThreads& operator=(const JobThreads&) = delete;

    static unsigned thread_count()
    {
        return std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    }
    // body(k) runs on thread k.
    template <class Body>
    void start(unsigned count, Body body)
    {
        try {
            for (unsigned k = 0; k < count; ++k)
                threads_.emplace_back([body, k] { body(k); });
        } catch (...) {
            stop_and_join();
            throw;
        }
    }
    // Several jobs at once: one lock and one wake-up for the group, instead
    // of waking a helper thread for every file.
    void submit(std::vector<JobPtr>& jobs)
    {
        if (jobs.empty())
            return;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            for (auto& job : jobs)
                queue_.push_back(std::move(job));
        }
        jobs.clear();
        wake_.notify_all();
    }
    bool is_done(const Job& job)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return job.done;
    }
    void wait(const Job& job)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        waiting_ = true;
        done_.wait(lock, [&] { return job.done; });
        waiting_ = false;
    }

    // On a helper thread: the next job, or an empty one when the pool stops.
    JobPtr take()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_)
            return JobPtr{};
        JobPtr job = std::move(queue_.front());
        queue_.pop_front();
        return job;
    }
    void finish(Job& job)
    {
        bool notify = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            job.done = true;
            notify = waiting_;
        }
        if (notify)
            done_.notify_all();
    }

private:
    void stop_and_join()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
        threads_.clear();
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<JobPtr> queue_;
    bool stop_ = false;
    bool waiting_ = false;
    std::vector<std::thread> threads_;
};

// Reads and detects files ahead of the worker thread (see JobThreads).
class ScanThreads {
public:
    // The texts kept live in arenas, one per thread, which must outlive them.
    ScanThreads(const FileListWorker& worker, std::vector<std::unique_ptr<TextArena>>& arenas)
        : worker_(worker)
    {
        const unsigned cores = Pool::thread_count();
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

}  // namespace

void FileListWorker::run()
{
    try {
        // ---- folder selection: skip repeats and folders inside another one
        const bool posix = native_path_platform() != PathPlatform::Windows;
        const QChar sep = posix ? QLatin1Char('/') : QLatin1Char('\\');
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

        // ---- settings fixed for the whole scan
        QSet<QString> special;
        if (exclude_special_dirs) {
            if (special_dirs_list && !special_dirs_list->empty()) {
                for (const QString& d : *special_dirs_list)
                    special.insert(d);
            } else {
                for (const QString& d : SPECIAL_DIRS)
                    special.insert(d);
            }
        }
        const bool path_filter_on = path_filter_checked && !path_filter_value.isEmpty();
        std::optional<QRegularExpression> path_re;
        bool path_filter_passes_all = false;
        const QString path_needle = path_filter_value.toLower();
        if (path_filter_on && path_filter_regex) {
            try {
                path_re = Pattern(path_filter_value).regex();
            } catch (const std::exception&) {
                path_filter_passes_all = true;  // a bad pattern filters nothing out
            }
        }
        std::optional<qint64> date_us;
        if (date_filter && date_value && date_value->isValid())
            date_us = date_value->toMSecsSinceEpoch() * 1000;
        const bool date_after = date_direction == QStringLiteral("以降に限定");

        std::vector<std::unique_ptr<TextArena>> arenas;  // before rows: holds their texts
        std::vector<KeptRow> rows;
        QSet<QString> seen;
        // Files that passed the walk's filters, in walk order; the ones not
        // yet taken back start at `taken`.
        std::deque<std::unique_ptr<ScanJob>> jobs;
        std::vector<ScanJob*> to_submit;
        ScanThreads scanners(*this, arenas);

        // The filters that need no file contents, in the walk.
        // join_prefix, when not empty, is the folder's normal form ending in
        // "/": joined with a file name it is the joined path's normal form.
        auto handle_file = [&](const QString& dir_path, const QString& join_prefix, const QString& name) {
            if (cancelled_.load())
                throw Cancelled{};
            const QString fpath = join_prefix.isEmpty() ? normalize_path(dir_path + sep + name)
                                                        : join_prefix + name;
            const QString key = join_prefix.isEmpty() ? path_compare_form(fpath) : fpath;
            if (seen.contains(key))
                return;
            seen.insert(key);
            if (exclude_hidden_files && name.startsWith(QLatin1Char('.')))
                return;
            const QString ext = file_extension(name);
            if (!include_exts.empty()) {
                if (include_exts.count(ext) == 0)
                    return;
            } else if (!exclude_exts.empty() && exclude_exts.count(ext) != 0) {
                return;
            }
            if (path_filter_on && !path_filter_passes_all) {
                if (path_re) {
                    if (!path_re->match(fpath).hasMatch())
                        return;
                } else if (!fpath.toLower().contains(path_needle)) {
                    return;
                }
            }
            struct stat st {};
            if (::stat(QFile::encodeName(fpath).constData(), &st) != 0)
                return;
            const qint64 size = static_cast<qint64>(st.st_size);
            if (size_filter_checked && size_filter_kb
                && static_cast<double>(size) > *size_filter_kb * 1024.0)
                return;
            if (date_us) {
                const qint64 mtime_us = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000
                                        + (static_cast<qint64>(st.st_mtim.tv_nsec) + 500) / 1000;
                if (date_after ? mtime_us < *date_us : mtime_us > *date_us)
                    return;
            }
            auto job = std::make_unique<ScanJob>();
            job->fpath = fpath;
            job->name = name;
            job->ext = ext;
            job->size = size;
            job->mtime = st.st_mtim.tv_sec;
            job->regular = S_ISREG(st.st_mode);
            job->office = OFFICE_EXTS.contains(ext);
            if (job->office)
                job->done = true;  // no helper involved: read below, at its turn
            else
                to_submit.push_back(job.get());
            jobs.push_back(std::move(job));
        };

        // The rest, in walk order, once the helpers have read the file.
        auto take_file = [&](ScanJob& job) {
            if (cancelled_.load())
                throw Cancelled{};
            if (job.error)
                std::rethrow_exception(job.error);
            KeptRow row;
            if (job.office) {
                row.codeset = job.ext.toUtf8();
                if (import_office_text && job.regular) {
                    auto it = OFFICE_EXTRACTORS.find(job.ext);
                    if (it != OFFICE_EXTRACTORS.end() && it->second != nullptr) {
                        std::optional<QString> text = it->second(job.fpath);
                        if (text)
                            row.content = text->toUtf8();
                    }
                }
            } else {
                ScanResult& r = job.result;
                if (text_only && !r.encoding)
                    return;
                row.codeset = r.encoding ? r.encoding->toUtf8() : QByteArrayLiteral("Binary");
                row.content = std::move(r.content);
            }
            row.fullpath = job.fpath.toUtf8();
            row.filename = job.name.toUtf8();
            row.extension = job.ext.toUtf8();
            row.modified_at = local_ts(job.mtime);
            row.filesize = job.size;
            rows.push_back(std::move(row));
            if (rows.size() % 200 == 0)
                Q_EMIT signals->progress(0, tr("スキャン中... %1 件").arg(rows.size()));
        };
        // Takes back every file already read, or (wait) all of them.
        auto take_ready = [&](bool wait) {
            while (!jobs.empty()) {
                ScanJob& job = *jobs.front();
                if (wait)
                    scanners.wait(job);
                else if (!scanners.is_done(job))
                    return;
                take_file(job);
                jobs.pop_front();
            }
        };

        // ---- scan phase: top-down walk in listing order, nothing sorted
        for (const QString& top : walked) {
            std::vector<QString> stack{top};
            while (!stack.empty()) {
                const QString dir = std::move(stack.back());
                stack.pop_back();
                const QByteArray native = QFile::encodeName(dir);
                DIR* d = ::opendir(native.constData());
                if (d == nullptr)
                    continue;  // unreadable or missing folder: skipped silently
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
                    if (!is_dir)
                        files << name;
                    else if (!is_link && !special.contains(name))
                        subdirs << name;  // links to folders are listed but not entered
                }
                ::closedir(d);
                // On POSIX, normalising "folder/name" keeps the folder's
                // normal form and appends the name (a directory entry is
                // never empty, "." or ".." and holds no "/"), and the
                // comparison form is the normal form; so the folder is
                // normalised once, not every path. Not for "/" and paths
                // starting "//", whose leading slashes the joined path changes.
                QString join_prefix;
                if (posix && dir.startsWith(QLatin1Char('/')) && !dir.startsWith(QLatin1String("//"))
                    && dir != QLatin1String("/")) {
                    join_prefix = normalize_path(dir);
                    if (!join_prefix.endsWith(QLatin1Char('/')))
                        join_prefix += QLatin1Char('/');
                }
                for (const QString& name : files)
                    handle_file(dir, join_prefix, name);
                scanners.submit(to_submit);
                take_ready(false);
                const QString prefix = dir.endsWith(sep) ? dir : dir + sep;
                for (auto it = subdirs.crbegin(); it != subdirs.crend(); ++it)
                    stack.push_back(prefix + *it);
            }
        }
        take_ready(true);

        // ---- write phase
        const qsizetype total = static_cast<qsizetype>(rows.size());
        Q_EMIT signals->progress(0, tr("スキャン完了: %1 件").arg(total));

        auto conn = get_conn();
        conn->exec("BEGIN");
        bool in_tx = true;
        try {
            conn->exec("DELETE FROM GrepResult");
            conn->exec("DELETE FROM FileList");
            bool has_seq = false;
            {
                SQLite::Statement q(*conn,
                    "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_sequence'");
                has_seq = q.executeStep();
            }
            if (has_seq)
                conn->exec("DELETE FROM sqlite_sequence WHERE name IN ('FileList', 'GrepResult')");
            const QByteArray created_at = local_ts(std::time(nullptr));

            RawStmt ins(*conn,
                "INSERT INTO FileList (fullpath, filename, extension, modified_at, filesize, "
                "content, codeset, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
            qsizetype batch_start = 0;
            auto insert_batch = [&](qsizetype end) {
                for (qsizetype k = batch_start; k < end; ++k) {
                    KeptRow& r = rows[static_cast<size_t>(k)];
                    ins.text(1, r.fullpath);
                    ins.text(2, r.filename);
                    ins.text(3, r.extension);
                    ins.text(4, r.modified_at);
                    ins.integer(5, r.filesize);
                    if (r.content)
                        ins.text(6, *r.content);
                    else
                        ins.null(6);
                    ins.text(7, r.codeset);
                    ins.text(8, created_at);
                    ins.step();
                    ins.reset();
                    r.content.reset();  // written: its memory is no longer needed
                }
                batch_start = end;
            };
            for (qsizetype i = 0; i < total; ++i) {
                if (cancelled_.load()) {
                    conn->exec("ROLLBACK");
                    in_tx = false;
                    Q_EMIT signals->finished(tr("キャンセル (%1/%2)").arg(i).arg(total));
                    return;
                }
                if (i + 1 - batch_start >= BATCH_SIZE)
                    insert_batch(i + 1);
                if ((i + 1) % 50 == 0 || i + 1 == total)
                    Q_EMIT signals->progress(
                        whole_percent(i + 1, total),
                        tr("登録中 %1/%2: %3")
                            .arg(i + 1)
                            .arg(total)
                            .arg(QString::fromUtf8(rows[static_cast<size_t>(i)].filename)));
            }
            insert_batch(total);
            conn->exec("COMMIT");
            in_tx = false;
        } catch (...) {
            if (in_tx) {
                try {
                    conn->exec("ROLLBACK");
                } catch (...) {
                }
            }
            throw;
        }
        conn.reset();
        Q_EMIT signals->finished(tr("FileList作成完了: %1 件").arg(total));
    } catch (const Cancelled&) {
        Q_EMIT signals->finished(tr("キャンセルしました"));
    } catch (const std::exception& e) {
        Q_EMIT signals->error(QString::fromUtf8(e.what()));
    } catch (...) {
        Q_EMIT signals->error(QStringLiteral("unknown error"));
    }
}

// =============================================================================
// LineSearcher: the matching rule over whole texts
// =============================================================================

// A scratch buffer of at least the asked size, contents not kept when it
// grows; taken from the system in whole huge pages where it offers them.
class PageBuffer {
public:
    PageBuffer() = default;
    ~PageBuffer() { free(); }
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    unsigned char* get(size_t n)
    {
        if (n <= cap_)
            return base_;
        constexpr size_t kHuge = size_t{2} << 20;
        size_t cap = std::max({n, kHuge, 2 * cap_});
        cap = (cap + kHuge - 1) / kHuge * kHuge;
        free();
        void* p = ::mmap(nullptr, cap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        ::madvise(p, cap, MADV_HUGEPAGE);
#endif
        ::madvise(p, cap, 23);  // MADV_POPULATE_WRITE (Linux 5.14); a hint, errors ignored
        base_ = static_cast<unsigned char*>(p);
        cap_ = cap;
        return base_;
    }

private:
    void free()
    {
        if (base_ != nullptr)
            ::munmap(base_, cap_);
        base_ = nullptr;
        cap_ = 0;
    }
    unsigned char* base_ = nullptr;
    size_t cap_ = 0;
};

struct LineSearcher::Impl {
    bool use_regex = false;
    bool never_matches = false;  // bad pattern, or a needle holding a line break
    QString needle;              // lower-cased search text (plain mode)
    QByteArray needle_ascii;     // the same, when it is pure ASCII
    std::optional<QRegularExpression> re;
#ifdef TRAWLEX_HAVE_PCRE2
    // The same pattern compiled by PCRE2 for UTF-8 subjects, with the options
    // QRegularExpression gives it (UTF, and Unicode properties): lines are
    // matched in place, without decoding the text or allocating per line.
    pcre2_code* code = nullptr;
    pcre2_match_data* match_data = nullptr;
    // A byte that every match holds (PCRE2's required or first code unit),
    // or -1. Only lines holding it can match, so the text is searched for it
    // and just those lines are matched. Set only for patterns without "(?"
    // or "(*", which cannot turn on caseless matching or look around.
    int req_byte = -1;
    // The empty pattern, run once over a text to have PCRE2 check its UTF-8.
    pcre2_code* utf_check = nullptr;
    pcre2_match_data* check_data = nullptr;
#endif
    // Lower-cased copy, reused across texts; grown by doubling, in huge
    // pages populated at once (page faults of fresh 4 KiB pages were a
    // tenth of the plain search's time).
    mutable PageBuffer low;

    ~Impl()
    {
#ifdef TRAWLEX_HAVE_PCRE2
        if (check_data != nullptr)
            pcre2_match_data_free(check_data);
        if (utf_check != nullptr)
            pcre2_code_free(utf_check);
        if (match_data != nullptr)
            pcre2_match_data_free(match_data);
        if (code != nullptr)
            pcre2_code_free(code);
#endif
    }
    bool match_line(const char* line, qsizetype len, bool& ok) const;
    bool utf8_valid(QByteArrayView text) const;

    void plain_bytes(QByteArrayView text, std::vector<LineHit>& out) const;
    void plain_utf16(QByteArrayView text, std::vector<LineHit>& out) const;
    void pattern_utf16(QByteArrayView text, std::vector<LineHit>& out) const;
    bool pattern_utf8(QByteArrayView text, std::vector<LineHit>& out) const;
};

LineSearcher::LineSearcher(const QString& grep_str, bool use_regex) : d_(std::make_unique<Impl>())
{
    d_->use_regex = use_regex;
    if (use_regex) {
        try {
            d_->re = Pattern(grep_str).regex();
        } catch (const std::exception&) {
            d_->never_matches = true;
            return;
        }
#ifdef TRAWLEX_HAVE_PCRE2
        // \C (one code unit) would differ between UTF-8 and UTF-16; such
        // patterns stay with QRegularExpression.
        const QByteArray pat = grep_str.toUtf8();
        int err = 0;
        PCRE2_SIZE off = 0;
        d_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pat.constData()),
                                 static_cast<PCRE2_SIZE>(pat.size()),
                                 PCRE2_UTF | PCRE2_UCP | PCRE2_NEVER_BACKSLASH_C, &err, &off, nullptr);
        if (d_->code != nullptr) {
            pcre2_jit_compile(d_->code, PCRE2_JIT_COMPLETE);
            d_->match_data = pcre2_match_data_create_from_pattern(d_->code, nullptr);
            if (d_->match_data == nullptr) {
                pcre2_code_free(d_->code);
                d_->code = nullptr;
            }
        }
        if (d_->code != nullptr && !grep_str.contains(QLatin1String("(?"))
            && !grep_str.contains(QLatin1String("(*"))) {
            uint32_t type = 0;
            uint32_t unit = 0;
            if (pcre2_pattern_info(d_->code, PCRE2_INFO_LASTCODETYPE, &type) == 0 && type == 1
                && pcre2_pattern_info(d_->code, PCRE2_INFO_LASTCODEUNIT, &unit) == 0 && unit < 256)
                d_->req_byte = static_cast<int>(unit);
            else if (pcre2_pattern_info(d_->code, PCRE2_INFO_FIRSTCODETYPE, &type) == 0 && type == 1
                     && pcre2_pattern_info(d_->code, PCRE2_INFO_FIRSTCODEUNIT, &unit) == 0
                     && unit < 256)
                d_->req_byte = static_cast<int>(unit);
            if (d_->req_byte >= 0) {
                d_->utf_check = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(""), 0, PCRE2_UTF, &err,
                                              &off, nullptr);
                if (d_->utf_check != nullptr)
                    d_->check_data = pcre2_match_data_create(1, nullptr);
                if (d_->check_data == nullptr)
                    d_->req_byte = -1;
            }
        }
#endif
        return;
    }
    d_->needle = grep_str.toLower();
    bool ascii = true;
    for (QChar c : d_->needle) {
        if (is_break16(c.unicode()))
            d_->never_matches = true;  // no single line can hold it
        if (c.unicode() >= 0x80)
            ascii = false;
    }
    if (ascii)
        d_->needle_ascii = d_->needle.toLatin1();
}

LineSearcher::~LineSearcher() = default;

std::vector<LineHit> LineSearcher::search(QByteArrayView utf8) const
{
    std::vector<LineHit> out;
    const Impl& d = *d_;
    if (d.never_matches || utf8.isEmpty())
        return out;
    if (d.use_regex) {
        if (!d.pattern_utf8(utf8, out)) {
            out.clear();
            d.pattern_utf16(utf8, out);
        }
    } else if (d.needle.isEmpty()) {
        // Every line holds the empty text.
        const QString t = QString::fromUtf8(utf8);
        for_each_line16(t, [&](qint64 no, qsizetype s, qsizetype len) {
            out.push_back({no, QStringView(t).mid(s, len).toUtf8()});
        });
    } else if (!d.needle_ascii.isEmpty()) {
        d.plain_bytes(utf8, out);
    } else {
        d.plain_utf16(utf8, out);
    }
    return out;
}

// ASCII needle: every match in the lower-cased text is made of ASCII
// characters of the original (UTF-8 never uses bytes below 0x80 inside a
// multi-byte character), so lower-casing A-Z alone and searching the bytes
// gives exactly the lines that the full mapping gives, unless the text holds
// a character whose lower-case form is ASCII.
void LineSearcher::Impl::plain_bytes(QByteArrayView text, std::vector<LineHit>& out) const
{
    const qsizetype n = text.size();
    const auto* base = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = base + n;

    unsigned char* lb = low.get(static_cast<size_t>(n));
    if (ascii_lower_copy(base, lb, n) && needs_unicode_route(text)) {
        plain_utf16(text, out);
        return;
    }

    const auto nlen = static_cast<size_t>(needle_ascii.size());
    qint64 line_no = 1;
    qsizetype line_start = 0;
    qsizetype scan = 0;
    qsizetype pos = 0;
    while (pos < n) {
        const void* m = memmem(lb + pos, static_cast<size_t>(n - pos), needle_ascii.constData(), nlen);
        if (m == nullptr)
            break;
        const qsizetype mp = static_cast<const unsigned char*>(m) - lb;
        while (scan < mp) {
            scan = next_break_lead(base, scan, mp);
            if (scan >= mp)
                break;
            const int bl = break_len8(base + scan, end);
            if (bl == 0) {
                ++scan;
            } else {
                ++line_no;
                scan += bl;
                line_start = scan;
            }
        }
        qsizetype e = mp + static_cast<qsizetype>(nlen);
        for (;;) {
            e = next_break_lead(base, e, n);
            if (e >= n || break_len8(base + e, end) != 0)
                break;
            ++e;
        }
        out.push_back({line_no, QByteArray(reinterpret_cast<const char*>(base) + line_start,
                                           e - line_start)});
        scan = e;
        pos = e;
    }
}

void LineSearcher::Impl::plain_utf16(QByteArrayView text, std::vector<LineHit>& out) const
{
    const QString t = QString::fromUtf8(text);
    const QString lt = t.toLower();
    if (lt.size() != t.size()) {
        // Some character grew when lower-cased: positions no longer line
        // up, so lower-case line by line.
        for_each_line16(t, [&](qint64 no, qsizetype s, qsizetype len) {
            const QStringView line = QStringView(t).mid(s, len);
            if (line.toString().toLower().contains(needle))
                out.push_back({no, line.toUtf8()});
        });
        return;
    }
    const auto* b = reinterpret_cast<const char16_t*>(t.utf16());
    const char16_t* e = b + t.size();
    const qsizetype n = t.size();
    qint64 line_no = 1;
    qsizetype line_start = 0;
    qsizetype scan = 0;
    qsizetype pos = 0;
    while (pos < n) {
        const qsizetype mp = QStringView(lt).indexOf(needle, pos);
        if (mp < 0)
            break;
        while (scan < mp) {
            const int bl = break_len16(b + scan, e);
            if (bl == 0) {
                ++scan;
            } else {
                ++line_no;
                scan += bl;
                line_start = scan;
            }
        }
        qsizetype end = mp + needle.size();
        while (end < n && break_len16(b + end, e) == 0)
            ++end;
        out.push_back({line_no, QStringView(t).mid(line_start, end - line_start).toUtf8()});
        scan = end;
        pos = end;
    }
}

void LineSearcher::Impl::pattern_utf16(QByteArrayView text, std::vector<LineHit>& out) const
{
    const QString t = QString::fromUtf8(text);
    const QRegularExpression& r = *re;
    for_each_line16(t, [&](qint64 no, qsizetype s, qsizetype len) {
        const QStringView line = QStringView(t).mid(s, len);
        if (r.match(line).hasMatch())
            out.push_back({no, line.toUtf8()});
    });
}

#ifdef TRAWLEX_HAVE_PCRE2
// One line through PCRE2; ok turns false on bytes that are not UTF-8.
bool LineSearcher::Impl::match_line(const char* line, qsizetype len, bool& ok) const
{
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(line), static_cast<PCRE2_SIZE>(len),
                               0, 0, match_data, nullptr);
    if (rc >= 0)
        return true;
    if (rc == PCRE2_ERROR_NOMATCH)
        return false;
    if (rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF8_ERR21) {
        ok = false;
        return false;
    }
    // A resource limit: let QRegularExpression decide this line.
    return re->match(QString::fromUtf8(line, len)).hasMatch();
}

// Whether PCRE2 takes the whole text as UTF-8. Line breaks are whole
// characters, so this holds exactly when it holds for every line.
bool LineSearcher::Impl::utf8_valid(QByteArrayView text) const
{
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    const qsizetype n = text.size();
    qsizetype i = 0;
    unsigned char high = 0;
#ifdef __SSE2__
    __m128i acc = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16)
        acc = _mm_or_si128(acc, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
    if (_mm_movemask_epi8(acc) != 0)
        high = 0x80;
#endif
    for (; i < n; ++i)
        high |= b[i];
    if ((high & 0x80) == 0)
        return true;  // ASCII
    return pcre2_match(utf_check, reinterpret_cast<PCRE2_SPTR>(text.data()),
                       static_cast<PCRE2_SIZE>(n), 0, 0, check_data, nullptr) >= 0;
}
#endif

// False when the fast route cannot serve this text (no PCRE2, or bytes that
// are not UTF-8, which the UTF-16 route reads with replacement characters).
bool LineSearcher::Impl::pattern_utf8(QByteArrayView text, std::vector<LineHit>& out) const
{
#ifdef TRAWLEX_HAVE_PCRE2
    if (code == nullptr)
        return false;
    bool ok = true;
    const char* base = text.data();
    if (req_byte >= 0 && utf8_valid(text)) {
        // Only the lines that hold the required byte, found by memchr over
        // the whole text; lines are numbered as for_each_line8 numbers them.
        const auto* b = reinterpret_cast<const unsigned char*>(base);
        const qsizetype n = text.size();
        const unsigned char* end = b + n;
        qint64 line_no = 1;
        qsizetype line_start = 0;
        qsizetype scan = 0;  // breaks before here are counted
        qsizetype pos = 0;
        while (pos < n) {
            const void* m = std::memchr(b + pos, req_byte, static_cast<size_t>(n - pos));
            if (m == nullptr)
                break;
            const qsizetype mp = static_cast<const unsigned char*>(m) - b;
            while (scan < mp) {
                scan = next_break_lead(b, scan, mp);
                if (scan >= mp)
                    break;
                const int bl = break_len8(b + scan, end);
                if (bl == 0) {
                    ++scan;
                } else {
                    ++line_no;
                    scan += bl;
                    line_start = scan;
                }
            }
            if (line_start > mp || break_len8(b + mp, end) != 0) {
                pos = std::max(scan, mp + 1);  // the byte belongs to a line break
                continue;
            }
            qsizetype e = mp;
            for (;;) {
                e = next_break_lead(b, e, n);
                if (e >= n || break_len8(b + e, end) != 0)
                    break;
                ++e;
            }
            if (match_line(base + line_start, e - line_start, ok))
                out.push_back({line_no, QByteArray(base + line_start, e - line_start)});
            if (!ok)
                return false;
            scan = e;
            pos = e;
        }
        return true;
    }
    for_each_line8(text, [&](qint64 no, qsizetype s, qsizetype len) {
        if (ok && match_line(base + s, len, ok))
            out.push_back({no, QByteArray(base + s, len)});
    });
    return ok;
#else
    Q_UNUSED(text);
    Q_UNUSED(out);
    return false;
#endif
}

// =============================================================================
// GrepWorker
// =============================================================================

GrepWorker::GrepWorker(GrepParams params, QObject* parent)
    : QObject(parent), GrepParams(std::move(params)),
      signals(std::make_unique<GrepWorkerSignals>())
{
}

void GrepWorker::cancel()
{
    cancelled_.store(true);
}

namespace {

struct TargetFile {
    qint64 file_id = 0;
    QString fullpath;
    QString filename;
    QString extension;
    QByteArray fullpath8;
    QByteArray filename8;
    QByteArray extension8;
    QByteArray codeset8;  // read here only when no stored text is searched
};

struct PendingHit {
    qsizetype target = 0;  // index into the target list
    QByteArray charset;
    QByteArray line_no;
    QByteArray content;
    QByteArray created_at;
};

// One target file, prepared on the helper thread ahead of its turn: its
// codeset and, as the run asks, its stored text searched, its file read and
// searched, or an Office file's stored text handed over.
struct FileJob {
    qint64 file_id = 0;
    QString path;
    bool office_ext = false;
    // results
    QByteArray codeset8;
    QString codeset;
    bool is_binary = false;
    std::optional<QString> office_stored;  // non-empty stored text of an Office file
    std::vector<LineHit> hits;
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
    FileThreads(const QString& grep_str, bool use_regex, bool use_content, bool want_stored)
        : grep_str_(grep_str), use_regex_(use_regex), use_content_(use_content),
          want_stored_(want_stored)
    {
        pool_.start(Pool::thread_count(), [this](unsigned) { loop(); });
    }

    void submit(std::vector<std::shared_ptr<FileJob>>& jobs) { pool_.submit(jobs); }
    void wait(const FileJob& job) { pool_.wait(job); }

private:
    using Pool = JobThreads<FileJob, std::shared_ptr<FileJob>>;

    void loop()
    {
        const LineSearcher searcher(grep_str_, use_regex_);
        std::unique_ptr<SQLite::Database> conn;
        std::optional<RawStmt> query;  // after conn: finalized first
        while (std::shared_ptr<FileJob> job = pool_.take()) {
            try {
                if (!conn && want_stored_) {
                    conn = get_conn();
                    query.emplace(*conn, "SELECT codeset, content FROM FileList WHERE FileID = ?");
                }
                work(searcher, query ? &*query : nullptr, *job);
            } catch (...) {
                job->error = std::current_exception();
                if (query)
                    query->reset();
            }
            pool_.finish(*job);
        }
    }
    // query is null when no stored text is wanted: the job then comes with
    // its codeset, read with the target list.
    void work(const LineSearcher& searcher, RawStmt* query, FileJob& job)
    {
        QByteArrayView stored;  // valid until the query is reset
        if (query != nullptr) {
            query->integer(1, job.file_id);
            if (query->step()) {
                job.codeset8 = query->view(0).toByteArray();
                stored = query->view(1);
            }
        }
        job.codeset = QString::fromUtf8(job.codeset8);
        job.is_binary = job.codeset == QStringLiteral("Binary");
        if (use_content_ && job.office_ext) {
            if (!stored.isEmpty())
                job.office_stored = QString::fromUtf8(stored);
        } else if (use_content_ && !job.is_binary) {
            if (!stored.isEmpty()) {
                job.hits = searcher.search(stored);
            } else if (std::optional<QByteArray> raw = read_file(job.path)) {
                try {
                    const QByteArray text = decode_replace_to_utf8(*raw, job.codeset);
                    raw.reset();
                    job.hits = searcher.search(text);
                } catch (const CodecError&) {
                    job.read_failed = true;  // a codeset the codec lookup does not know
                }
            } else {
                job.read_failed = true;
            }
        }
        if (query != nullptr)
            query->reset();
    }

    const QString grep_str_;
    const bool use_regex_;
    const bool use_content_;
    const bool want_stored_;
    Pool pool_;  // last: joined before the members above go
};

}  // namespace

void GrepWorker::run()
{
    try {
        auto conn = get_conn();
        const bool narrow = target_mode == QStringLiteral("narrow");

        // ---- generation numbers, from what is stored now
        long long root_id = 1;
        long long grep_id = 1;
        QVariant parent_grep_id;
        if (narrow) {
            root_id = target_root_id.value_or(0);
            RawStmt q(*conn, "SELECT MAX(grep_id) FROM GrepResult WHERE root_id = ?");
            if (target_root_id)
                q.integer(1, *target_root_id);
            else
                q.null(1);
            if (q.step() && !q.is_null(0))
                grep_id = q.int64(0) + 1;
            if (target_grep_id)
                parent_grep_id = QVariant::fromValue<long long>(*target_grep_id);
        } else {
            RawStmt q(*conn, "SELECT MAX(root_id) FROM GrepResult");
            if (q.step() && !q.is_null(0))
                root_id = q.int64(0) + 1;
        }

        // ---- target files in FileID order. The codeset and the stored text
        // are fetched one file at a time, shortly before its turn, straight
        // from SQLite's buffer (FileThreads): holding every text at once would
        // double the memory of a large FileList for nothing (the run is the
        // only writer and changes nothing in FileList), and the codeset,
        // stored after the text, costs a walk over the text's pages wherever
        // it is read.
        // Without stored texts the codeset comes with the list, in its one
        // pass over the rows, instead of a second walk over every text.
        const bool want_stored = use_cached && use_content;
        std::vector<TargetFile> targets;
        {
            std::string sql = want_stored
                                  ? "SELECT FileID, fullpath, filename, extension FROM FileList"
                                  : "SELECT FileID, fullpath, filename, extension, codeset FROM FileList";
            if (narrow)
                sql += " WHERE FileID IN (SELECT DISTINCT FileID FROM GrepResult"
                       " WHERE root_id = ? AND grep_id = ?)";
            sql += " ORDER BY FileID";
            RawStmt q(*conn, sql.c_str());
            if (narrow) {
                if (target_root_id)
                    q.integer(1, *target_root_id);
                else
                    q.null(1);
                if (target_grep_id)
                    q.integer(2, *target_grep_id);
                else
                    q.null(2);
            }
            while (q.step()) {
                TargetFile t;
                t.file_id = q.int64(0);
                t.fullpath8 = q.view(1).toByteArray();
                t.filename8 = q.view(2).toByteArray();
                t.extension8 = q.view(3).toByteArray();
                if (!want_stored)
                    t.codeset8 = q.view(4).toByteArray();
                t.fullpath = QString::fromUtf8(t.fullpath8);
                t.filename = QString::fromUtf8(t.filename8);
                t.extension = QString::fromUtf8(t.extension8);
                targets.push_back(std::move(t));
            }
        }

        const qsizetype total = static_cast<qsizetype>(targets.size());
        const TextMatcher path_matcher(grep_str, use_regex);
        const QByteArray needle_bytes = encode_utf8(grep_str);
        const QByteArray grep_word8 = grep_str.toUtf8();
        const QByteArray bin_tag = QByteArrayLiteral("Bin");
        const QByteArray path_tag = QByteArrayLiteral("path");
        const QByteArray path_content = QByteArrayLiteral("[path match]");
        NowStamp clock;

        std::vector<PendingHit> pending;
        qint64 hits = 0;
        // Hits go in HITS_PER_INSERT rows to a statement (the rest one by
        // one): the same rows in the same order, with a fraction of the
        // per-statement work (AUTOINCREMENT's bookkeeping runs per statement).
        constexpr int HITS_PER_INSERT = 32;
        constexpr int HIT_COLUMNS = 12;
        std::optional<RawStmt> ins;
        std::optional<RawStmt> ins_many;
        auto insert_sql = [](int rows) {
            std::string sql =
                "INSERT INTO GrepResult (FileID, root_id, grep_id, parent_grep_id, grep_word, "
                "fullpath, filename, extension, charset, line_no, content, created_at) VALUES ";
            for (int r = 0; r < rows; ++r)
                sql += r == 0 ? "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                              : ", (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
            return sql;
        };
        auto bind_hit = [&](RawStmt& st, int row, const PendingHit& h) {
            const TargetFile& t = targets[static_cast<size_t>(h.target)];
            const int b = row * HIT_COLUMNS;
            st.integer(b + 1, t.file_id);
            st.integer(b + 2, root_id);
            st.integer(b + 3, grep_id);
            if (parent_grep_id.isValid())
                st.integer(b + 4, parent_grep_id.toLongLong());
            else
                st.null(b + 4);
            st.text(b + 5, grep_word8);
            st.text(b + 6, t.fullpath8);
            st.text(b + 7, t.filename8);
            st.text(b + 8, t.extension8);
            st.text(b + 9, h.charset);
            st.text(b + 10, h.line_no);
            st.text(b + 11, h.content);
            st.text(b + 12, h.created_at);
        };

        auto flush_batch = [&]() {
            if (pending.empty())
                return;
            if (!ins)
                ins.emplace(*conn, insert_sql(1).c_str());
            if (!ins_many && pending.size() >= static_cast<size_t>(HITS_PER_INSERT))
                ins_many.emplace(*conn, insert_sql(HITS_PER_INSERT).c_str());
            conn->exec("BEGIN");
            try {
                size_t k = 0;
                for (; k + HITS_PER_INSERT <= pending.size(); k += HITS_PER_INSERT) {
                    for (int r = 0; r < HITS_PER_INSERT; ++r)
                        bind_hit(*ins_many, r, pending[k + static_cast<size_t>(r)]);
                    ins_many->step();
                    ins_many->reset();
                }
                for (; k < pending.size(); ++k) {
                    bind_hit(*ins, 0, pending[k]);
                    ins->step();
                    ins->reset();
                }
                conn->exec("COMMIT");
            } catch (...) {
                ins->reset();
                if (ins_many)
                    ins_many->reset();
                try {
                    conn->exec("ROLLBACK");
                } catch (...) {
                }
                throw;
            }
            pending.clear();
        };
        auto finish = [&](const QString& text) {
            flush_batch();
            ins.reset();
            ins_many.reset();
            conn.reset();
            Q_EMIT signals->grep_done(static_cast<int>(root_id), static_cast<int>(grep_id),
                                      parent_grep_id, grep_str);
            Q_EMIT signals->finished(text);
        };

        FileThreads helper(grep_str, use_regex, use_content, want_stored);
        std::deque<std::shared_ptr<FileJob>> window;
        std::vector<std::shared_ptr<FileJob>> to_submit;
        qsizetype submitted = 0;
        constexpr qsizetype kAhead = 256;

        for (qsizetype i = 0; i < total; ++i) {
            // Topped up when half of the files ahead are taken.
            if (submitted < total && submitted <= i + kAhead / 2) {
                while (submitted < total && submitted <= i + kAhead) {
                    const TargetFile& next = targets[static_cast<size_t>(submitted++)];
                    auto job = std::make_shared<FileJob>();
                    job->file_id = next.file_id;
                    job->path = next.fullpath;
                    job->office_ext = OFFICE_GREPPERS.count(next.extension) != 0;
                    job->codeset8 = next.codeset8;
                    window.push_back(job);
                    to_submit.push_back(std::move(job));
                }
                helper.submit(to_submit);
            }
            const std::shared_ptr<FileJob> slot = std::move(window.front());
            window.pop_front();
            if (cancelled_.load()) {
                finish(tr("キャンセル (ヒット:%1)").arg(hits));
                return;
            }
            helper.wait(*slot);
            if (slot->error)
                std::rethrow_exception(slot->error);
            const TargetFile& t = targets[static_cast<size_t>(i)];
            const QByteArray& codeset8 = slot->codeset8;
            const bool is_binary = slot->is_binary;
            const QByteArray& created_at = clock.get();
            auto add = [&](const QByteArray& charset, const QByteArray& line_no, QByteArray content) {
                pending.push_back({i, charset, line_no, std::move(content), created_at});
                ++hits;
            };

            if (use_filepath && path_matcher.matches(t.fullpath))
                add(is_binary ? bin_tag : codeset8, path_tag, path_content);

            bool read_failed = false;
            if (slot->office_ext) {
                if (use_content) {
                    OfficeHits found;
                    if (slot->office_stored) {
                        const bool cells = t.extension == QStringLiteral("xlsx")
                                           || t.extension == QStringLiteral("xls");
                        found = cells ? _grep_cell_cache(slot->office_stored, grep_str, use_regex, t.extension)
                                      : _grep_presence_cache(slot->office_stored, grep_str, use_regex,
                                                             t.extension);
                    } else {
                        auto fn = OFFICE_GREPPERS.at(t.extension);
                        if (fn != nullptr && is_regular_file(t.fullpath))
                            found = fn(t.fullpath, grep_str, use_regex);
                    }
                    for (const OfficeHit& h : found)
                        add(h.charset.toUtf8(), h.line_no.toUtf8(), h.content.toUtf8());
                }
            } else if (is_binary) {
                if (use_content && is_regular_file(t.fullpath)) {
                    for (const BinaryMatch& m : grep_binary(t.fullpath, needle_bytes))
                        add(bin_tag, QByteArray::number(m.offset), m.hex_ctx.toUtf8());
                }
            } else {
                read_failed = slot->read_failed;
                for (LineHit& h : slot->hits)
                    add(codeset8, QByteArray::number(h.line_no), std::move(h.line));
            }

            if (pending.size() >= static_cast<size_t>(BATCH_SIZE))
                flush_batch();
            const int pct = whole_percent(i + 1, total);
            if (read_failed)
                Q_EMIT signals->progress(pct, tr("読み込み失敗: %1").arg(t.filename));
            else
                Q_EMIT signals->progress(pct, tr("検索中 %1/%2 ヒット:%3").arg(i + 1).arg(total).arg(hits));
        }

        const QString suffix = grep_id == 1 ? QString() : QStringLiteral(".%1").arg(grep_id - 1);
        finish(tr("Grep完了: %1 件ヒット (#%2%3)").arg(hits).arg(root_id).arg(suffix));
    } catch (const std::exception& e) {
        Q_EMIT signals->error(QString::fromUtf8(e.what()));
    } catch (...) {
        Q_EMIT signals->error(QStringLiteral("unknown error"));
    }
}
