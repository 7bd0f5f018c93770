#include "engine/index/trigram_index.h"

// Posting lists are block numbers in ascending order, stored as the varint
// deltas between them: most lists are short or dense, so deltas take one or
// two bytes, a grep reads only the few lists of its own trigrams, and the
// merge is a plain walk over sorted numbers. No library needed.
//
// The build inverts its sets a batch at a time on a thread of its own (a
// counting sort of (trigram, block) pairs), while the helper threads split
// the next texts, and merges the sorted runs at the end. Adding each trigram
// to its list as files come in, on the build's own thread, was the build's
// slowest step: one cache miss per pair, in a table of 16 million lists.
//
// This file is the build's side; the grep's side, which reads the lists, is
// trigram_lookup.cpp, and the trigrams of each block come from
// trigram_sets.cpp. What stays here is one piece: the tables, the inversion,
// the merge and a refresh's carrying over of the stored lists all work on the
// same ranges of runs, on the same merge threads, and the carry is the merge
// with the stored lists as one more input.

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <queue>
#include <thread>
#include <stdexcept>
#include <string>
#include <string_view>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include "engine/jobs/job_threads.h"
#include "engine/jobs/text_arena.h"
#include "engine/index/trigram_format.h"
#include "engine/index/trigram_sets.h"
#include "engine/index/trigram_tables.h"

namespace trawlex {

namespace trigram {

namespace {

// The index's threads give way to the build's own work (writing the rows,
// copying the list's pages into the file), which the build waits for, and
// fill the time that work leaves the processors idle: on two cores the build
// with the index took 1.2 times as long this way, 1.35 times at the same
// priority. Linux gives each thread a nice value of its own.
void give_way()
{
#ifdef __linux__
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
#endif
}

// A batch is inverted once it holds this many (trigram, block) pairs: 16 MB
// of pairs, twice while sorting.
constexpr size_t kBatchPostings = size_t{1} << 20;

// One batch of blocks inverted: per trigram, in ascending order, the batch's
// blocks that hold it (their numbers within the batch, ascending), as varints:
// the step from the last trigram, the number of blocks, the first block and
// the steps between the blocks. The steps are those of the final list, so
// the merge copies them as they are. Held in an arena of huge pages: the runs
// of a large tree take a hundred megabytes, and memory in 4 KB pages, or
// never used before, is slow to hand out. The merge goes by ranges of the
// trigrams' first byte, each range on its own, so a run notes where each
// range starts.
constexpr unsigned kRanges = 256;
struct RangeStart {
    size_t offset = 0;
    quint32 last_trigram = 0;  // the entry's step is from this one
};
struct Run {
    quint32 first_block = 0;  // the batch's first block, among all
    const unsigned char* data = nullptr;
    size_t size = 0;
    std::array<RangeStart, kRanges + 1> starts{};  // the last: the end
};

// Sorting space of one batch, kept from batch to batch: fresh memory for
// each would be zeroed by the kernel every time.
struct Scratch {
    std::vector<quint64> pairs;
    std::vector<quint64> sorted;
    std::string encoded;
};

// Memory from the arena (any size: the run of one huge block of text can
// exceed the arena's blocks); none to be had is out of memory.
char* arena_alloc(TextArena& arena, size_t n)
{
    char* p = arena.alloc(n);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

Run invert(quint32 first_block, std::vector<std::vector<quint32>> sets, Scratch& scratch, TextArena& arena)
{
    size_t n = 0;
    for (const auto& s : sets)
        n += s.size();
    // (trigram, block within the batch), the trigram in bits 16 to 39.
    std::vector<quint64>& a = scratch.pairs;
    std::vector<quint64>& tmp = scratch.sorted;
    if (a.size() < n)
        a.resize(n);
    if (tmp.size() < n)
        tmp.resize(n);
    size_t at = 0;
    for (size_t b = 0; b < sets.size(); ++b) {
        for (quint32 t : sets[b])
            a[at++] = (quint64{t} << 16) | b;
        std::vector<quint32>().swap(sets[b]);
    }
    // Two stable counting passes of 12 bits over the trigram keep each
    // trigram's blocks in the order they were added.
    quint64* from = a.data();
    quint64* to = tmp.data();
    for (const int shift : {16, 28}) {
        std::array<quint32, 4097> count{};
        for (size_t i = 0; i < n; ++i)
            ++count[((from[i] >> shift) & 0xfff) + 1];
        for (size_t i = 1; i < count.size(); ++i)
            count[i] += count[i - 1];
        for (size_t i = 0; i < n; ++i)
            to[count[(from[i] >> shift) & 0xfff]++] = from[i];
        std::swap(from, to);
    }
    std::string& out = scratch.encoded;
    out.clear();
    Run r;
    quint32 last_trigram = 0;
    unsigned range = 0;  // ranges before this one have their start
    for (size_t i = 0; i < n;) {
        const auto t = static_cast<quint32>(from[i] >> 16);
        for (; range <= (t >> 16); ++range)
            r.starts[range] = {out.size(), last_trigram};
        size_t j = i + 1;
        while (j < n && static_cast<quint32>(from[j] >> 16) == t)
            ++j;
        put_varint(out, t - last_trigram);
        put_varint(out, j - i);
        put_varint(out, from[i] & 0xffff);
        for (size_t k = i + 1; k < j; ++k)
            put_varint(out, (from[k] & 0xffff) - (from[k - 1] & 0xffff));
        last_trigram = t;
        i = j;
    }
    for (; range <= kRanges; ++range)
        r.starts[range] = {out.size(), last_trigram};
    r.first_block = first_block;
    if (out.empty())
        return r;
    char* p = arena_alloc(arena, out.size());
    std::memcpy(p, out.data(), out.size());
    r.data = reinterpret_cast<const unsigned char*>(p);
    r.size = out.size();
    return r;
}



}  // namespace

std::string filelist_stamp(SQLite::Database& conn)
{
    SQLite::Statement q(conn,
                        "SELECT FileID, created_at FROM FileList WHERE FileID = "
                        "(SELECT MAX(FileID) FROM FileList)");
    if (!q.executeStep())
        return "0|";
    const std::string at = q.getColumn(1).isNull() ? std::string() : q.getColumn(1).getString();
    return std::to_string(q.getColumn(0).getInt64()) + "|" + at;
}

FileTrigrams index_text(QByteArrayView utf8)
{
    FileTrigrams out;
    for_each_block(utf8, [&out](qsizetype length, std::vector<quint32>&& set) {
        out.block_lengths.push_back(static_cast<quint32>(length));
        out.block_sets.push_back(std::move(set));
    });
    return out;
}

FileTrigrams row_blocks(QByteArrayView text)
{
    FileTrigrams out = index_text(text);
    if (out.block_lengths.empty() && !text.isNull()) {
        out.block_lengths.push_back(0);
        out.block_sets.emplace_back();
    }
    return out;
}

namespace {

// The trigger of each kind of change: "edited" keeps the name that files
// built by earlier versions have.
const char* list_guard_suffix(std::string_view event)
{
    return event == "UPDATE" ? "edited" : "added";
}

}  // namespace

void create_index_tables(SQLite::Database& conn)
{
    conn.exec("CREATE TABLE IF NOT EXISTS TrigramIndex ("
              "id INTEGER PRIMARY KEY, version INTEGER, filelist_stamp TEXT, "
              "text_bytes INTEGER, blocks BLOB)");
    conn.exec("CREATE TABLE IF NOT EXISTS TrigramPosting ("
              "trigram INTEGER PRIMARY KEY, blocks BLOB)");
    conn.exec("CREATE TABLE IF NOT EXISTS TrigramFiles ("
              "id INTEGER PRIMARY KEY, version INTEGER, filelist_stamp TEXT, files INTEGER, paths BLOB)");
    conn.exec("CREATE TRIGGER IF NOT EXISTS TrigramPosting_edited_drops_index AFTER UPDATE ON TrigramPosting "
              "BEGIN DELETE FROM TrigramIndex; END");
    conn.exec("CREATE TRIGGER IF NOT EXISTS TrigramPosting_removed_drops_index AFTER DELETE ON TrigramPosting "
              "BEGIN DELETE FROM TrigramIndex; END");
}

void create_list_guards(SQLite::Database& conn)
{
    // Another program that edits the rows the index was made from (a
    // database browser, a hand-written statement) drops the index, and a
    // grep then reads every text: a stale list would hide hits. A row put
    // in with the FileID of one taken out (INSERT OR REPLACE, or DELETE then
    // INSERT) keeps the row count and the stamp, so adding counts as
    // editing. Taking a row out needs nothing: its lists only name a file
    // that is no longer there.
    for (const char* const event : {"UPDATE", "INSERT"}) {
        conn.exec(std::string("CREATE TRIGGER IF NOT EXISTS FileList_") + list_guard_suffix(event)
                  + "_drops_index AFTER " + event
                  + " ON FileList BEGIN DELETE FROM TrigramIndex; DELETE FROM TrigramFiles; END");
    }
}

void drop_list_guards(SQLite::Database& conn)
{
    for (const char* const event : {"UPDATE", "INSERT"})
        conn.exec(std::string("DROP TRIGGER IF EXISTS FileList_") + list_guard_suffix(event) + "_drops_index");
}

void create_tables(SQLite::Database& conn)
{
    create_index_tables(conn);
    create_list_guards(conn);
}

void clear(SQLite::Database& conn)
{
    // Dropped and made again rather than emptied: a DELETE of every row would
    // fire the trigger above once per list. A refresh stopped part-way may
    // have left its new lists' table.
    conn.exec("DROP TABLE IF EXISTS TrigramPostingNext");
    conn.exec("DROP TABLE IF EXISTS TrigramPosting");
    create_index_tables(conn);
    conn.exec("DELETE FROM TrigramIndex");
    conn.exec("DELETE FROM TrigramFiles");
}

void write_file_rows(SQLite::Database& conn, const std::vector<qint64>& file_ids,
                     const std::vector<QByteArrayView>& paths, const std::vector<bool>& empty_texts)
{
    if (file_ids.size() != paths.size() || file_ids.size() != empty_texts.size())
        throw std::logic_error("trigram index: one path per FileID");
    // Per row: its FileID as the step from the last, the path's length
    // doubled (plus one for an empty stored text), the path.
    std::string list;
    qint64 last = 0;
    for (size_t i = 0; i < file_ids.size(); ++i) {
        if (file_ids[i] <= last && i > 0)
            throw std::runtime_error("trigram index: FileIDs out of order");
        put_varint(list, static_cast<quint64>(file_ids[i] - last));
        put_varint(list, (static_cast<quint64>(paths[i].size()) << 1) | (empty_texts[i] ? 1u : 0u));
        list.append(paths[i].data(), static_cast<size_t>(paths[i].size()));
        last = file_ids[i];
    }
    if (static_cast<qint64>(list.size()) > sqlite3_limit(conn.getHandle(), SQLITE_LIMIT_LENGTH, -1) - 1024)
        return;
    SQLite::Statement ins(conn,
                          "INSERT INTO TrigramFiles (id, version, filelist_stamp, files, paths) VALUES (1, ?, ?, ?, ?)");
    ins.bind(1, kFilesVersion);
    ins.bind(2, filelist_stamp(conn));
    ins.bind(3, static_cast<int64_t>(file_ids.size()));
    ins.bindNoCopy(4, list.data(), static_cast<int>(list.size()));
    ins.exec();
}

std::pair<size_t, size_t> StoredIndex::blocks_of(qint64 file_id) const
{
    const auto lower = std::partition_point(blocks_.begin(), blocks_.end(),
                                            [file_id](const Block& b) { return b.file_id < file_id; });
    const auto upper =
        std::partition_point(lower, blocks_.end(), [file_id](const Block& b) { return b.file_id == file_id; });
    return {static_cast<size_t>(lower - blocks_.begin()), static_cast<size_t>(upper - lower)};
}

std::string set_aside_stamp(const std::string& list_stamp)
{
    return "refresh|" + list_stamp;
}

bool index_row_has(SQLite::Database& conn, const std::string& stamp)
{
    SQLite::Statement q(conn, "SELECT version, filelist_stamp FROM TrigramIndex WHERE id = 1");
    return q.executeStep() && q.getColumn(0).getInt() == kVersion && q.getColumn(1).getString() == stamp;
}

void require_set_aside(SQLite::Database& conn, const std::string& stored_stamp)
{
    if (!index_row_has(conn, set_aside_stamp(stored_stamp)))
        throw std::runtime_error("trigram index: the stored index was changed during the refresh");
}

void write_index_row(SQLite::Database& conn, const std::string& stamp, qint64 text_bytes, const std::string& blocks)
{
    conn.exec("DELETE FROM TrigramIndex");
    SQLite::Statement meta(conn,
                           "INSERT INTO TrigramIndex (id, version, filelist_stamp, text_bytes, blocks) "
                           "VALUES (1, ?, ?, ?, ?)");
    meta.bind(1, kVersion);
    meta.bind(2, stamp);
    meta.bind(3, static_cast<int64_t>(text_bytes));
    meta.bind(4, blocks.data(), static_cast<int>(blocks.size()));
    meta.exec();
}

void put_block(std::string& table, qint64& last_file, qint64 file_id, quint64 start, quint32 length)
{
    put_varint(table, static_cast<quint64>(file_id - last_file));
    put_varint(table, start);
    put_varint(table, length);
    last_file = file_id;
}

namespace {

// The stamp of an index still to be written: as a set-aside one's, never a
// list's.
std::string to_come_stamp(const std::string& list_stamp)
{
    return "to-come|" + list_stamp;
}

}  // namespace

std::optional<StoredIndex> read_stored_index(SQLite::Database& conn)
{
    try {
        SQLite::Statement q(conn, "SELECT version, filelist_stamp, blocks FROM TrigramIndex WHERE id = 1");
        const std::string stamp = filelist_stamp(conn);
        if (!q.executeStep() || q.getColumn(0).getInt() != kVersion || q.getColumn(1).getString() != stamp)
            return std::nullopt;
        // Which files hold an empty text is kept only in the list of files.
        const std::optional<FileRows> files = read_file_rows(conn);
        if (!files)
            return std::nullopt;
        StoredIndex out;
        out.list_stamp_ = stamp;
        for (const FileRow& f : files->rows)
            if (f.empty_text)
                out.empty_texts_.push_back(f.file_id);
        const SQLite::Column blob = q.getColumn(2);
        const auto* p = static_cast<const unsigned char*>(blob.getBlob());
        const unsigned char* const end = p + blob.getBytes();
        qint64 file = 0;
        while (p != end) {
            quint64 step = 0, start = 0, length = 0;
            if (!get_varint(p, end, step) || !get_varint(p, end, start) || !get_varint(p, end, length)
                || step > static_cast<quint64>(std::numeric_limits<qint64>::max() - file)
                || length > std::numeric_limits<quint32>::max())
                return std::nullopt;
            file += static_cast<qint64>(step);
            out.blocks_.push_back({file, start, static_cast<quint32>(length)});
        }
        if (out.blocks_.size() >= std::numeric_limits<quint32>::max())
            return std::nullopt;
        return out;
    } catch (const SQLite::Exception&) {
        return std::nullopt;  // no index tables, or foreign ones
    }
}

void expect_index(SQLite::Database& conn, const std::string& list_stamp)
{
    write_index_row(conn, to_come_stamp(list_stamp), 0, std::string());
}

bool index_to_come(SQLite::Database& conn, const std::string& list_stamp)
{
    return index_row_has(conn, to_come_stamp(list_stamp));
}

void set_aside_for_refresh(SQLite::Database& conn, const std::string& list_stamp)
{
    SQLite::Statement q(conn, "UPDATE TrigramIndex SET filelist_stamp = ? WHERE id = 1");
    q.bind(1, set_aside_stamp(list_stamp));
    q.exec();
    conn.exec("DELETE FROM TrigramFiles");
}

namespace {

// One range's lists of blocks, ascending by trigram, end to end: written as
// soon as merged and then freed, so that the memory of one range serves the
// next.
struct Merged {
    std::vector<quint32> trigrams;
    std::vector<size_t> ends;  // of each trigram's list in bytes
    std::string bytes;
};

// Reads a run's entries in turn.
class RunCursor {
public:
    // The entries of one range of trigrams.
    RunCursor(const Run& run, unsigned range)
        : p_(run.data + run.starts[range].offset), end_(run.data + run.starts[range + 1].offset),
          first_block_(run.first_block), trigram_(run.starts[range].last_trigram)
    {
    }

    // The next entry's trigram; false at the end.
    bool next()
    {
        if (p_ == end_)
            return false;
        quint64 step = 0;
        if (!get_varint(p_, end_, step) || !get_varint(p_, end_, count_) || count_ == 0
            || !get_varint(p_, end_, first_))
            throw std::runtime_error("trigram index: damaged run");
        trigram_ += static_cast<quint32>(step);
        return true;
    }
    quint32 trigram() const { return trigram_; }

    // Appends the entry's blocks to a list whose last block is `last` (none
    // yet when `first`), and moves past them.
    void append_to(std::string& list, quint64& last, bool first)
    {
        quint64 block = first_block_ + first_;
        put_varint(list, first ? block : block - last);
        const unsigned char* const steps = p_;
        for (quint64 k = 1; k < count_; ++k) {
            quint64 step = 0;
            if (!get_varint(p_, end_, step))
                throw std::runtime_error("trigram index: damaged run");
            block += step;
        }
        list.append(reinterpret_cast<const char*>(steps), static_cast<size_t>(p_ - steps));
        last = block;
    }

private:
    const unsigned char* p_;
    const unsigned char* const end_;
    const quint64 first_block_;
    quint32 trigram_;
    quint64 count_ = 0;
    quint64 first_ = 0;
};

// One range of the runs merged by trigram. Runs come in the order of their
// blocks, so each trigram's list comes out ascending: its first block, then
// the steps.
Merged merge(const std::vector<Run>& runs, unsigned range, const std::atomic<bool>& abandoned)
{
    Merged m;
    using Head = std::pair<quint32, size_t>;  // (trigram, run)
    std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
    std::vector<RunCursor> cursors;
    cursors.reserve(runs.size());
    for (size_t r = 0; r < runs.size(); ++r) {
        cursors.emplace_back(runs[r], range);
        if (cursors[r].next())
            heads.push({cursors[r].trigram(), r});
    }
    while (!heads.empty()) {
        if ((m.trigrams.size() & 0xfff) == 0 && abandoned)
            return {};
        const quint32 tri = heads.top().first;
        quint64 last = 0;
        bool first = true;
        while (!heads.empty() && heads.top().first == tri) {
            const size_t r = heads.top().second;
            heads.pop();
            cursors[r].append_to(m.bytes, last, first);
            first = false;
            if (cursors[r].next())
                heads.push({cursors[r].trigram(), r});
        }
        m.trigrams.push_back(tri);
        m.ends.push_back(m.bytes.size());
    }
    return m;
}

// A refresh's lists of one range (IndexWriter::carry): the stored lists,
// their blocks renumbered (to_new; kDropped for blocks gone), merged with
// the fresh lists of the files read anew. Read on the merge threads, each
// with a connection of its own, so that the decoding runs beside the write.
constexpr quint32 kDropped = std::numeric_limits<quint32>::max();

// Reads a list's next varint: one byte for most steps.
inline bool next_varint(const unsigned char*& p, const unsigned char* end, quint64& v)
{
    if (p != end && *p < 0x80) {
        v = *p++;
        return true;
    }
    return get_varint(p, end, v);
}

}  // namespace

// Written through a pointer: put_varint byte by byte was a tenth of a
// refresh's processor time.
void append_list(std::string& out, const std::vector<quint32>& list)
{
    const size_t at = out.size();
    out.resize(at + list.size() * 5);
    auto* const base = reinterpret_cast<unsigned char*>(out.data());
    unsigned char* p = base + at;
    quint32 last = 0;
    for (const quint32 b : list) {
        quint32 x = b - last;
        last = b;
        while (x >= 0x80) {
            *p++ = static_cast<unsigned char>((x & 0x7f) | 0x80);
            x >>= 7;
        }
        *p++ = static_cast<unsigned char>(x);
    }
    out.resize(static_cast<size_t>(p - base));
}

namespace {

// How a refresh renumbers the stored blocks (IndexWriter::carry): each
// block's new number (kDropped for blocks gone), and its run: consecutive
// kept blocks numbered consecutively again share one, so a step between
// two blocks of one run stays the same, bytes and all.
struct Renumbering {
    std::vector<quint32> to_new;
    std::vector<quint32> run;
    bool in_order = true;  // the kept blocks keep their order

    void make_runs()
    {
        run.assign(to_new.size(), 0);
        quint32 id = 0;
        for (size_t k = 0; k < to_new.size(); ++k) {
            const bool follows = k > 0 && to_new[k] != kDropped && to_new[k - 1] != kDropped
                                 && to_new[k] == to_new[k - 1] + 1;
            run[k] = follows ? run[k - 1] : ++id;
        }
    }
};

// A stored list's blocks renumbered and merged with a fresh list, written
// straight out: the steps within a run are copied as they are, the others
// written anew. Most of a refresh's lists are mostly such steps. Written
// through a pointer into scratch space that only grows: appending to the
// output a step at a time cost more than the copying saved.
class ListMerger {
public:
    ListMerger(const Renumbering& r, std::vector<unsigned char>& scratch) : r_(r), scratch_(scratch) {}

    // Appends the merged list to out; false when it is empty.
    bool merge(const unsigned char* p, const unsigned char* const end, const std::vector<quint32>& fresh,
               std::string& out)
    {
        // A step takes at most five bytes, written anew or copied.
        const size_t most = (static_cast<size_t>(end - p) + fresh.size()) * 5;
        if (scratch_.size() < most)
            scratch_.resize(most);
        o_ = scratch_.data();
        any_ = false;
        quint64 block = 0;
        quint64 prev = 0;
        bool chain = false;  // the last block written was stored block `prev`
        size_t f = 0;
        for (bool first = true; p != end; first = false) {
            const unsigned char* const step = p;
            quint64 v = 0;
            if (!next_varint(p, end, v))
                throw std::runtime_error("trigram index: damaged list");
            block = first ? v : block + v;
            if (block >= r_.to_new.size())
                throw std::runtime_error("trigram index: damaged list");
            const quint32 nb = r_.to_new[block];
            if (nb == kDropped) {
                chain = false;
                continue;
            }
            for (; f < fresh.size() && fresh[f] < nb; ++f) {
                put(fresh[f]);
                chain = false;
            }
            if (chain && r_.run[block] == r_.run[prev]) {
                for (const unsigned char* c = step; c != p; ++c)
                    *o_++ = *c;
                last_ = nb;
            } else {
                put(nb);
            }
            chain = true;
            prev = block;
        }
        for (; f < fresh.size(); ++f)
            put(fresh[f]);
        out.append(reinterpret_cast<const char*>(scratch_.data()), static_cast<size_t>(o_ - scratch_.data()));
        return any_;
    }

private:
    void put(quint32 b)
    {
        quint32 x = any_ ? b - last_ : b;
        while (x >= 0x80) {
            *o_++ = static_cast<unsigned char>((x & 0x7f) | 0x80);
            x >>= 7;
        }
        *o_++ = static_cast<unsigned char>(x);
        last_ = b;
        any_ = true;
    }

    const Renumbering& r_;
    std::vector<unsigned char>& scratch_;
    unsigned char* o_ = nullptr;
    quint32 last_ = 0;
    bool any_ = false;
};

// The blocks of a fresh list (first block, then the steps).
void decode_fresh(const unsigned char* p, const unsigned char* const end, std::vector<quint32>& out)
{
    out.clear();
    quint64 block = 0;
    for (bool first = true; p != end; first = false) {
        quint64 v = 0;
        if (!next_varint(p, end, v))
            throw std::runtime_error("trigram index: damaged run");
        block = first ? v : block + v;
        out.push_back(static_cast<quint32>(block));
    }
}

// A refresh's lists of one range (IndexWriter::carry): the stored lists,
// their blocks renumbered, merged with the fresh lists of the files read
// anew. Read on the merge threads, each with a connection of its own, so
// that the decoding runs beside the write.
Merged carry_range(SQLite::Database& stored, unsigned range, const Merged& fresh, const Renumbering& renumbering)
{
    // The first and the last range take any trigram below and above them: a
    // stored trigram out of bounds is damage, not something to leave out.
    SQLite::Statement old(stored,
                          "SELECT trigram, blocks FROM TrigramPosting WHERE trigram >= ?1 AND trigram < ?2 "
                          "ORDER BY trigram");
    old.bind(1, range == 0 ? std::numeric_limits<int64_t>::min() : int64_t{range} << 16);
    old.bind(2, range + 1 == kRanges ? std::numeric_limits<int64_t>::max() : int64_t{range + 1} << 16);
    Merged m;
    std::vector<quint32> fresh_list, carried, list;
    std::vector<unsigned char> scratch;
    ListMerger merger(renumbering, scratch);
    constexpr qint64 kNone = qint64{1} << 32;  // past every trigram
    qint64 old_trigram = old.executeStep() ? old.getColumn(0).getInt64() : kNone;
    size_t i = 0;
    for (;;) {
        const qint64 fresh_trigram = i < fresh.trigrams.size() ? qint64{fresh.trigrams[i]} : kNone;
        const qint64 t = std::min(fresh_trigram, old_trigram);
        if (t == kNone)
            break;
        if (t < 0 || t > 0xffffff)
            throw std::runtime_error("trigram index: damaged list");
        fresh_list.clear();
        if (fresh_trigram == t) {
            const auto* const bytes = reinterpret_cast<const unsigned char*>(fresh.bytes.data());
            decode_fresh(bytes + (i == 0 ? 0 : fresh.ends[i - 1]), bytes + fresh.ends[i], fresh_list);
            ++i;
        }
        const unsigned char* p = nullptr;
        const unsigned char* end = nullptr;
        std::optional<SQLite::Column> blob;
        if (old_trigram == t) {
            blob.emplace(old.getColumn(1));
            p = static_cast<const unsigned char*>(blob->getBlob());
            end = p + blob->getBytes();
        }
        const size_t start = m.bytes.size();
        bool any = false;
        if (renumbering.in_order) {
            any = merger.merge(p, end, fresh_list, m.bytes);
        } else {
            // Kept blocks that changed their order: each list sorted anew.
            carried.clear();
            quint64 block = 0;
            for (bool first = true; p != end; first = false) {
                quint64 v = 0;
                if (!next_varint(p, end, v))
                    throw std::runtime_error("trigram index: damaged list");
                block = first ? v : block + v;
                if (block >= renumbering.to_new.size())
                    throw std::runtime_error("trigram index: damaged list");
                if (renumbering.to_new[block] != kDropped)
                    carried.push_back(renumbering.to_new[block]);
            }
            std::sort(carried.begin(), carried.end());
            list.clear();
            std::merge(carried.begin(), carried.end(), fresh_list.begin(), fresh_list.end(),
                       std::back_inserter(list));
            append_list(m.bytes, list);
            any = !list.empty();
        }
        blob.reset();
        if (old_trigram == t)
            old_trigram = old.executeStep() ? old.getColumn(0).getInt64() : kNone;
        if (!any) {
            m.bytes.resize(start);
            continue;  // only blocks that went: a build has no such list
        }
        m.trigrams.push_back(static_cast<quint32>(t));
        m.ends.push_back(m.bytes.size());
    }
    return m;
}

}  // namespace

struct IndexWriter::Impl {
    size_t batch_blocks = kBatchBlocks;
    size_t chunk_bytes = kChunkBytes;
    size_t pending_postings = 0;
    struct Block {
        qint64 row;
        quint64 start;
        quint32 length;
    };
    std::vector<Block> blocks;
    qint64 text_bytes = 0;
    // Blocks waiting to be inverted, from block number pending_first on.
    std::vector<std::vector<quint32>> pending;
    quint32 pending_first = 0;

    // One thread inverts the batches in turn, beside the helper threads,
    // with the same scratch every time. At most two batches wait for it,
    // which bounds the memory of sets not yet inverted.
    struct Batch {
        quint32 first_block;
        std::vector<std::vector<quint32>> sets;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Batch> queue;
    bool closing = false;
    std::exception_ptr error;
    // The runs, written by the inverting thread, then read by the merge;
    // they outlive the threads below.
    TextArena run_arena;
    std::vector<Run> runs;
    std::thread inverter;

    // The merge: threads take the ranges in turn, and write() takes each
    // range's lists as soon as it is merged, while the next ones merge.
    bool sealed = false;
    bool written = false;  // its ranges taken: a second write would wait for them forever
    std::vector<std::thread> mergers;
    std::vector<std::optional<Merged>> merged;  // by range; guarded by mutex
    unsigned next_range = 0;                    // guarded by mutex
    std::atomic<bool> abandoned{false};

    // A refresh's rows taken from the stored index (carry), and how its
    // blocks are numbered anew.
    std::optional<StoredIndex> stored;
    std::function<std::unique_ptr<SQLite::Database>()> open_stored;
    std::vector<qint64> stored_ids;  // by row
    size_t next_row = 0;             // rows before it have had their turn
    Renumbering renumbering;
    quint64 last_carried = 0;
    bool carried_any = false;

    ~Impl()
    {
        // A build that stops before writing (cancelled, failed) does not
        // wait for the whole merge.
        abandoned = true;
        join_mergers();
        stop();
    }

    void merge_loop()
    {
        // A refresh's writer has nothing to do but wait for these lists:
        // given way on a busy machine, they took four times as long.
        if (!stored)
            give_way();
        std::unique_ptr<SQLite::Database> stored_conn;  // a refresh's: the stored lists
        for (;;) {
            unsigned range = 0;
            {
                std::lock_guard lock(mutex);
                if (next_range == kRanges || error)
                    return;
                range = next_range++;
            }
            try {
                Merged m = merge(runs, range, abandoned);
                if (stored && !abandoned) {
                    if (!stored_conn)
                        stored_conn = open_stored();
                    m = carry_range(*stored_conn, range, m, renumbering);
                }
                std::lock_guard lock(mutex);
                merged[range] = std::move(m);
            } catch (...) {
                std::lock_guard lock(mutex);
                error = std::current_exception();
            }
            changed.notify_all();
        }
    }

    void join_mergers()
    {
        for (std::thread& t : mergers)
            if (t.joinable())
                t.join();
    }

    // The lists of one range, once merged.
    Merged take_range(unsigned range)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return merged[range].has_value() || error; });
        if (error)
            std::rethrow_exception(error);
        Merged m = std::move(*merged[range]);
        merged[range].reset();
        return m;
    }

    void invert_loop()
    {
        give_way();
        Scratch scratch;
        for (;;) {
            Batch batch;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [this] { return closing || !queue.empty(); });
                if (queue.empty())
                    return;
                batch = std::move(queue.front());
                queue.pop_front();
                changed.notify_all();
                if (error)
                    continue;
            }
            try {
                Run run = invert(batch.first_block, std::move(batch.sets), scratch, run_arena);
                std::lock_guard lock(mutex);
                runs.push_back(std::move(run));
            } catch (...) {
                std::lock_guard lock(mutex);
                error = std::current_exception();
            }
        }
    }

    void add_block(qint64 row, quint64 start, quint32 length, std::vector<quint32>&& set)
    {
        if (blocks.size() >= std::numeric_limits<quint32>::max())
            throw std::runtime_error("trigram index: too many blocks");
        blocks.push_back({row, start, length});
        text_bytes += length;
        pending_postings += set.size();
        pending.push_back(std::move(set));
        if (pending.size() >= batch_blocks || pending_postings >= kBatchPostings)
            dispatch();
    }

    void dispatch()
    {
        if (pending.empty())
            return;
        if (!inverter.joinable())
            inverter = std::thread([this] { invert_loop(); });
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [this] { return queue.size() < 2; });
            queue.push_back({pending_first, std::move(pending)});
        }
        changed.notify_all();
        pending = {};
        pending_postings = 0;
        pending_first = static_cast<quint32>(blocks.size());
    }

    // The carried rows before end_row that have not had their turn: their
    // stored blocks, in place, with no set (their lists are carried).
    void carry_through(size_t end_row)
    {
        if (!stored)
            return;
        end_row = std::min(end_row, stored_ids.size());
        for (; next_row < end_row; ++next_row) {
            const qint64 id = stored_ids[next_row];
            if (id == 0)
                continue;
            const auto [first, count] = stored->blocks_of(id);
            for (size_t k = first; k < first + count; ++k) {
                const StoredIndex::Block& b = stored->blocks()[k];
                if (carried_any && k < last_carried)
                    renumbering.in_order = false;
                carried_any = true;
                last_carried = k;
                renumbering.to_new[k] = static_cast<quint32>(blocks.size());
                add_block(static_cast<qint64>(next_row), b.start, b.length, {});
            }
        }
    }

    // Waits for the batches given so far; then the runs are complete.
    void stop()
    {
        if (!inverter.joinable())
            return;
        {
            std::lock_guard lock(mutex);
            closing = true;
        }
        changed.notify_all();
        inverter.join();
    }
};

IndexWriter::IndexWriter(size_t batch_blocks, size_t chunk_bytes) : d_(std::make_unique<Impl>())
{
    d_->batch_blocks = std::clamp<size_t>(batch_blocks, 1, kBatchBlocks);
    d_->chunk_bytes = std::max<size_t>(chunk_bytes, 1);
}

IndexWriter::~IndexWriter() = default;

void IndexWriter::carry(StoredIndex stored, std::vector<qint64> stored_ids,
                        std::function<std::unique_ptr<SQLite::Database>()> open_stored)
{
    if (!d_->blocks.empty() || d_->sealed)
        throw std::logic_error("trigram index: carry before the rows");
    d_->open_stored = std::move(open_stored);
    d_->renumbering.to_new.assign(stored.blocks().size(), kDropped);
    d_->stored = std::move(stored);
    d_->stored_ids = std::move(stored_ids);
    d_->next_row = 0;
}

void IndexWriter::add_file(qint64 row, FileTrigrams&& t)
{
    d_->carry_through(static_cast<size_t>(row));
    d_->next_row = std::max(d_->next_row, static_cast<size_t>(row) + 1);
    quint64 start = 0;
    for (size_t b = 0; b < t.block_lengths.size(); ++b) {
        d_->add_block(row, start, t.block_lengths[b], std::move(t.block_sets[b]));
        start += t.block_lengths[b];
    }
}

void IndexWriter::add_text(qint64 row, QByteArrayView utf8)
{
    d_->carry_through(static_cast<size_t>(row));
    d_->next_row = std::max(d_->next_row, static_cast<size_t>(row) + 1);
    quint64 start = 0;
    for_each_block(utf8, [&](qsizetype length, std::vector<quint32>&& set) {
        d_->add_block(row, start, static_cast<quint32>(length), std::move(set));
        start += static_cast<quint64>(length);
    });
    if (utf8.isEmpty() && !utf8.isNull())
        d_->add_block(row, 0, 0, {});  // as row_blocks
}

bool IndexWriter::add_texts(size_t count, const std::function<QByteArrayView(size_t)>& text, unsigned threads,
                            const std::function<bool()>& stopped)
{
    // The helpers run at most this far ahead of the caller, in rows and in
    // text, which bounds the memory of sets split but not handed on.
    constexpr size_t kAheadRows = 1024;
    constexpr qint64 kAheadBytes = qint64{8} << 20;
    struct Slot {
        FileTrigrams sets;
        qint64 bytes = 0;  // of text split ahead
        bool ready = false;
        bool later = false;  // a text left to the caller (add_text)
    };
    std::vector<Slot> slots(std::min(count, kAheadRows));
    std::mutex m;
    std::condition_variable changed;
    size_t next = 0;   // the next row a helper takes
    size_t taken = 0;  // rows handed on by the caller
    qint64 ahead_bytes = 0;
    bool quit = false;
    std::exception_ptr error;
    const auto helper = [&] {
        give_way();
        for (;;) {
            size_t row = 0;
            QByteArrayView t;
            {
                std::unique_lock lock(m);
                changed.wait(lock, [&] {
                    return quit || next >= count || (next < taken + kAheadRows && ahead_bytes < kAheadBytes);
                });
                if (quit || next >= count)
                    return;
                row = next++;
                t = text(row);
                if (t.size() <= kLargestTextAhead)
                    ahead_bytes += t.size();
            }
            Slot out;
            try {
                if (t.size() > kLargestTextAhead)
                    out.later = true;
                else if (!t.isNull()) {
                    out.sets = row_blocks(t);
                    out.bytes = t.size();
                }
            } catch (...) {
                std::lock_guard lock(m);
                error = std::current_exception();
                quit = true;
                changed.notify_all();
                return;
            }
            std::lock_guard lock(m);
            Slot& s = slots[row % kAheadRows];
            s = std::move(out);
            s.ready = true;
            changed.notify_all();
        }
    };
    std::vector<std::thread> helpers;
    const auto finish = [&] {
        {
            std::lock_guard lock(m);
            quit = true;
        }
        changed.notify_all();
        for (std::thread& h : helpers)
            h.join();
    };
    try {
        for (unsigned k = 0; k < std::max(1u, threads); ++k)
            helpers.emplace_back(helper);
        for (size_t row = 0; row < count; ++row) {
            Slot slot;
            {
                std::unique_lock lock(m);
                changed.wait(lock, [&] { return slots[row % kAheadRows].ready || error || stopped(); });
                if (error || stopped())
                    break;
                slot = std::move(slots[row % kAheadRows]);
                slots[row % kAheadRows] = Slot{};
                taken = row + 1;
                ahead_bytes -= slot.bytes;
            }
            changed.notify_all();
            if (slot.later)
                add_text(static_cast<qint64>(row), text(row));
            else if (!slot.sets.block_lengths.empty())
                add_file(static_cast<qint64>(row), std::move(slot.sets));
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    if (error)
        std::rethrow_exception(error);
    return taken == count;
}

void IndexWriter::seal()
{
    if (d_->sealed)
        return;
    d_->carry_through(d_->stored_ids.size());
    if (d_->stored)
        d_->renumbering.make_runs();
    d_->dispatch();
    d_->stop();
    if (d_->error)
        std::rethrow_exception(d_->error);
    d_->sealed = true;
    d_->merged.resize(kRanges);
    const unsigned threads = helper_thread_count();
    Impl* const d = d_.get();
    for (unsigned k = 0; k < threads; ++k)
        d_->mergers.emplace_back([d] { d->merge_loop(); });
}

bool IndexWriter::write(SQLite::Database& conn, const std::vector<qint64>& file_ids, const std::string& list_stamp,
                        const std::function<void()>& after_commit, const std::function<void()>& last_steps)
{
    if (d_->written)
        throw std::logic_error("trigram index: written already");
    // A refresh's lists go into a table of their own that nothing reads
    // until it replaces the stored one; outside a caller's transaction they
    // are committed every few megabytes, so that the log's pages are copied
    // into the file (after_commit) while the rest is written, rather than
    // all after it.
    const bool chunked = d_->stored && sqlite3_get_autocommit(conn.getHandle()) != 0;
    bool in_chunk = false;
    const auto begin_chunk = [&] {
        if (chunked) {
            conn.exec("BEGIN IMMEDIATE");
            in_chunk = true;
        }
    };
    const auto commit_chunk = [&] {
        if (chunked) {
            conn.exec("COMMIT");
            in_chunk = false;
        }
    };
    // Between chunks another program may have replaced the list or touched
    // the lists set aside (whose guards then dropped them): checked at the
    // start of every chunk; the table half filled is left to the next
    // writer, which makes it anew.
    const auto still_ours = [&] {
        if (filelist_stamp(conn) != list_stamp)
            return false;
        if (d_->stored)
            require_set_aside(conn, d_->stored->list_stamp());  // the lists to carry over
        return true;
    };
    try {
        begin_chunk();
        if (!still_ours()) {
            commit_chunk();
            return false;
        }
        seal();
        d_->written = true;
        // A refresh fills a new table while the merge threads read the stored
        // one (IndexWriter::carry), which then gives way to it.
        if (d_->stored) {
            conn.exec("DROP TABLE IF EXISTS TrigramPostingNext");
            conn.exec("CREATE TABLE TrigramPostingNext (trigram INTEGER PRIMARY KEY, blocks BLOB)");
        } else {
            clear(conn);
        }
        std::string blocks;
        qint64 last_file = 0;
        for (const Impl::Block& b : d_->blocks) {
            const qint64 file_id = file_ids.at(static_cast<size_t>(b.row));
            if (file_id < last_file)
                throw std::runtime_error("trigram index: FileIDs out of order");
            put_block(blocks, last_file, file_id, b.start, b.length);
        }
        {
            SQLite::Statement ins(conn, d_->stored ? "INSERT INTO TrigramPostingNext (trigram, blocks) VALUES (?, ?)"
                                                   : "INSERT INTO TrigramPosting (trigram, blocks) VALUES (?, ?)");
            size_t since_commit = 0;
            for (unsigned range = 0; range < kRanges; ++range) {
                if (chunked && since_commit >= d_->chunk_bytes) {
                    commit_chunk();
                    if (after_commit)
                        after_commit();
                    begin_chunk();
                    if (!still_ours()) {
                        commit_chunk();
                        return false;  // the merge threads are stopped with the writer
                    }
                    since_commit = 0;
                }
                const Merged m = d_->take_range(range);
                since_commit += m.bytes.size();
                for (size_t i = 0, start = 0; i < m.trigrams.size(); start = m.ends[i++]) {
                    ins.bind(1, static_cast<int64_t>(m.trigrams[i]));
                    ins.bindNoCopy(2, m.bytes.data() + start, static_cast<int>(m.ends[i] - start));
                    ins.exec();
                    ins.reset();
                }
            }
        }
        d_->join_mergers();
        if (d_->stored) {
            // Rewriting the stored rows in place would cost more: nearly every
            // list changes (a block added or gone renumbers all after it).
            conn.exec("DROP TABLE TrigramPosting");
            conn.exec("ALTER TABLE TrigramPostingNext RENAME TO TrigramPosting");
            create_index_tables(conn);  // the triggers went with the stored table
            conn.exec("DELETE FROM TrigramFiles");
        }
        write_index_row(conn, list_stamp, static_cast<qint64>(d_->text_bytes), blocks);
        if (last_steps)
            last_steps();
        commit_chunk();
    } catch (...) {
        if (in_chunk) {
            try {
                conn.exec("ROLLBACK");
            } catch (...) {
            }
        }
        throw;
    }
    return true;
}

}  // namespace trigram

}  // namespace trawlex
