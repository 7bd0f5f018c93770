#pragma once
// The trigram index beside the FileList: which blocks of stored text can hold
// a plain search text. A block is about kBlockBytes of one file's stored text,
// ending just after a line feed, so that no line and no match without a line
// feed crosses two blocks; per block the set of trigrams (three bytes of the
// text lower-cased as the plain matching rule lower-cases it). A posting list
// per trigram names the blocks that hold it.
//
// The build splits the stored texts on helper threads while the FileList rows
// are written, and writes the index in a transaction of its own right after
// theirs, stamped with that FileList; a grep asks which files may hold its
// text and skips reading the others.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace SQLite {
class Database;
}

namespace trawlex {

namespace trigram {

constexpr qint64 kBlockBytes = 64 * 1024;
// Most blocks inverted together (fewer when they hold many trigrams); a
// block's number within its batch fits 16 bits.
constexpr size_t kBatchBlocks = 65536;
// A refresh writes its lists in transactions of about this many bytes.
constexpr size_t kChunkBytes = size_t{8} << 20;

// The blocks of one stored text and the distinct trigrams of each.
struct FileTrigrams {
    std::vector<quint32> block_lengths;
    std::vector<std::vector<quint32>> block_sets;
};

// Splits and folds one stored text (valid UTF-8). Thread-safe.
FileTrigrams index_text(QByteArrayView utf8);
// A row's text as the index takes it: a null view for a row without a
// stored text (no block), empty_text() for an empty one, which has one empty
// block, so that the file keeps a place among the blocks when it gains a
// text (a refresh then changes lists, not every later block's number).
inline QByteArrayView empty_text()
{
    return QByteArrayView("", 0);
}
// index_text, with the empty block of an empty text.
FileTrigrams row_blocks(QByteArrayView text);

// Texts longer than this are not split ahead by the helper threads but at
// their turn (IndexWriter::add_text), a batch of blocks at a time: the sets of
// all the blocks of a huge text at once take more memory than the text (a
// 72 MB package list held 60 MB of them).
constexpr qint64 kLargestTextAhead = 4 << 20;

// What ties an index to the FileList it was built with: the last FileID and
// that row's time stamp. A FileList rebuilt by a program that does not know
// the index changes them.
std::string filelist_stamp(SQLite::Database& conn);

// The FileIDs and full paths of a FileList, ascending, as one list beside the
// index: a grep that the index serves lists its files from here instead of
// reading every FileList row.
struct FileRow {
    qint64 file_id = 0;
    QByteArrayView path;  // UTF-8, into the list's own buffer
    bool empty_text = false;  // the stored text is empty (an empty file)
};
struct FileRows {
    QByteArray buffer;
    std::vector<FileRow> rows;
};

// Writes the list (inside the build's transaction, after the FileList rows
// and the index); file_ids, paths and empty_texts by the rows' places. A list
// too long for one SQLite value is left out: greps then read the rows.
void write_file_rows(SQLite::Database& conn, const std::vector<qint64>& file_ids,
                     const std::vector<QByteArrayView>& paths, const std::vector<bool>& empty_texts);
// The list of the FileList stored now; nothing when there is none, when it
// was written for another FileList, or when the FileList has another number
// of rows than the list (rows deleted or added by another program).
std::optional<FileRows> read_file_rows(SQLite::Database& conn);

// Tables of the index, and the triggers that drop it when another program
// edits the rows it was made from; for a file that lacks them.
void create_tables(SQLite::Database& conn);
// Empties the index; inside the caller's transaction. The triggers on the
// FileList stay as they are.
void clear(SQLite::Database& conn);
// The triggers on the FileList that drop the index when its rows change.
// A build takes them out for its transaction and puts them back before it
// commits: it replaces the index itself, and would otherwise fire them once
// per row it writes.
void create_list_guards(SQLite::Database& conn);
void drop_list_guards(SQLite::Database& conn);

// The index of the FileList that a refresh changes, read inside the
// refresh's transaction: its blocks by FileID, and which files hold an empty
// text. A refresh's index takes the unchanged files' blocks and posting lists
// from it instead of splitting their texts again.
class StoredIndex {
public:
    struct Block {
        qint64 file_id = 0;
        quint64 start = 0;
        quint32 length = 0;
    };
    // The blocks in their stored order (FileIDs ascending).
    const std::vector<Block>& blocks() const { return blocks_; }
    // The place of a file's first block and the number of its blocks.
    std::pair<size_t, size_t> blocks_of(qint64 file_id) const;
    bool empty_text(qint64 file_id) const
    {
        return std::binary_search(empty_texts_.begin(), empty_texts_.end(), file_id);
    }
    // The stamp of the FileList it was made for.
    const std::string& list_stamp() const { return list_stamp_; }

private:
    friend std::optional<StoredIndex> read_stored_index(SQLite::Database& conn);
    std::vector<Block> blocks_;
    std::vector<qint64> empty_texts_;  // ascending
    std::string list_stamp_;
};

// The index of the FileList stored now, with its list of files; nothing
// when either is missing, of another version or of another list, or damaged.
std::optional<StoredIndex> read_stored_index(SQLite::Database& conn);
// Inside the refresh's transaction that changes the rows: the stored index
// no longer serves greps (its stamp marked), but its posting lists stay for
// the refresh's IndexWriter::write, which replaces them. list_stamp: the
// stored index's (StoredIndex::list_stamp).
void set_aside_for_refresh(SQLite::Database& conn, const std::string& list_stamp);
// Whether the index's row is of this version and carries `stamp`
// (filelist_stamp for the index of the list stored now).
bool index_row_has(SQLite::Database& conn, const std::string& stamp);
// Inside the transaction that writes a list whose index is written after it
// in one of its own: marks the index as to come. An edit of the rows in
// between (another program's) fires the guards, which drop the mark, and
// index_to_come then says no: an index written after it would miss the edit.
void expect_index(SQLite::Database& conn, const std::string& list_stamp);
bool index_to_come(SQLite::Database& conn, const std::string& list_stamp);

// Collects the files of one build, in the order of its rows, and writes the
// index once the rows have their FileIDs.
class IndexWriter {
public:
    // Blocks are inverted in batches of batch_blocks (at most kBatchBlocks)
    // while the build goes on; small batches and chunks are for tests.
    explicit IndexWriter(size_t batch_blocks = kBatchBlocks, size_t chunk_bytes = kChunkBytes);
    ~IndexWriter();
    IndexWriter(const IndexWriter&) = delete;
    IndexWriter& operator=(const IndexWriter&) = delete;

    // A refresh: row r's text is unchanged since `stored` was written, where
    // its FileID was stored_ids[r] (0 for a row read anew, which is added
    // as in a build). Those rows take their blocks from `stored` at their
    // turn, and write() carries their posting lists over, renumbered,
    // instead of splitting the texts again; the result is the index a build
    // of the same rows writes. Before any row is added. The stored lists
    // must then be those that set_aside_for_refresh kept; the merge threads
    // read them through connections of their own (open_stored) while the
    // writer's transaction fills a new table, which then replaces them.
    void carry(StoredIndex stored, std::vector<qint64> stored_ids,
               std::function<std::unique_ptr<SQLite::Database>()> open_stored);

    // row: the file's place among the build's rows, ascending from call to call.
    void add_file(qint64 row, FileTrigrams&& t);
    // The same for a text not split yet (index_text and add_file in one, the
    // sets of at most one batch held at a time).
    void add_text(qint64 row, QByteArrayView utf8);
    // Rows 0 to count - 1, each by its text (text(row); empty for none):
    // split on `threads` helper threads ahead of the caller, which hands them
    // on in order. text() is called from those threads. False, with the rows
    // left part-added, when stopped() turns true first (asked between rows).
    bool add_texts(size_t count, const std::function<QByteArrayView(size_t)>& text, unsigned threads,
                   const std::function<bool()>& stopped);
    // No more files: the lists are merged on threads of their own while the
    // caller goes on.
    void seal();
    // Writes the index, once (inside the caller's transaction, after the
    // FileList rows); file_ids[row] is each row's FileID. list_stamp is the
    // stamp (filelist_stamp) of the FileList the rows were written to: when
    // the FileList stored now has another, it was replaced meanwhile, and
    // nothing is written (false; the writer may write later). Once its lists
    // are written (or a write failed part-way) it throws std::logic_error.
    // A refresh's write called outside a transaction makes its own, each
    // committed after a few megabytes of lists (after_commit is then called)
    // and the last after last_steps; the stamps are checked in each, and the
    // index is seen by others only once the last is committed.
    bool write(SQLite::Database& conn, const std::vector<qint64>& file_ids, const std::string& list_stamp,
               const std::function<void()>& after_commit = {}, const std::function<void()>& last_steps = {});

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// A refresh that keeps every stored row, in its order, and whose changed
// files keep their number of blocks (an edit of a file under 64 KB always
// does): the stored lists are changed in place where a changed block's
// trigrams differ, rather than the whole index written anew. The result is
// the index a build of the same rows writes.
class IndexPatch {
public:
    struct Changed {
        qint64 file_id = 0;
        std::optional<QByteArray> old_text;  // as the stored index was made from it
        QByteArrayView new_text;  // as row_blocks takes it
    };
    // Nothing when the patch cannot stand for a new index (a changed
    // file's blocks differ in number from its stored ones, or the stored
    // blocks are not its old text's) or would change too many lists to
    // be worth it.
    static std::optional<IndexPatch> plan(const StoredIndex& stored, const std::vector<Changed>& changed);

    // Inside the caller's transaction, after the rows' commit and with the
    // stored index set aside (set_aside_for_refresh): false, with nothing
    // written, when the FileList stored now is another than list_stamp's;
    // throws when the set-aside lists were touched meanwhile.
    bool write(SQLite::Database& conn, const std::string& list_stamp) const;

private:
    struct Edit {
        quint32 trigram;
        quint32 block;
        bool add;
        bool operator<(const Edit& o) const
        {
            return trigram != o.trigram ? trigram < o.trigram : block < o.block;
        }
    };
    std::vector<StoredIndex::Block> blocks_;  // the new block table
    std::vector<Edit> edits_;  // ascending
    std::string stored_stamp_;
};

// What a grep may skip: files that the index covers (they have stored text)
// and, of those, the ones whose blocks may hold the search text.
class Candidates {
public:
    // Both ascending; candidates a subset of indexed, holding text_bytes
    // of stored text in all.
    Candidates(std::vector<qint64> indexed, std::vector<qint64> candidates, qint64 text_bytes = 0);

    const std::vector<qint64>& indexed() const { return indexed_; }
    const std::vector<qint64>& candidates() const { return candidates_; }
    qint64 candidate_text_bytes() const { return text_bytes_; }

    // Asked once for every file of a run: a bit looked up when the FileIDs
    // lie close together, as those of one FileList do.
    bool skip(qint64 file_id) const
    {
        if (!skip_bits_.empty()) {
            if (file_id < base_)
                return false;
            const quint64 at = static_cast<quint64>(file_id) - static_cast<quint64>(base_);
            if (at >= static_cast<quint64>(skip_bits_.size()) * 64)
                return false;
            return (skip_bits_[at / 64] >> (at % 64)) & 1u;
        }
        return std::binary_search(indexed_.begin(), indexed_.end(), file_id)
               && !std::binary_search(candidates_.begin(), candidates_.end(), file_id);
    }

private:
    std::vector<qint64> indexed_;
    std::vector<qint64> candidates_;
    qint64 text_bytes_ = 0;
    qint64 base_ = 0;
    std::vector<quint64> skip_bits_;  // empty when the FileIDs lie far apart
};

// Lower-cased trigrams of a plain search text, or nothing when the index
// cannot decide for it (shorter than three bytes, a line break, a character
// whose lower-case form has another length).
std::optional<std::vector<quint32>> needle_trigrams(const QString& search_text);

// The candidates of a plain search text; nothing when the grep must search
// everything: no index, one that does not belong to the FileList stored now,
// a text the index cannot decide, or candidates holding most of the text.
std::optional<Candidates> plain_candidates(SQLite::Database& conn, const QString& search_text);

// The candidates of a pattern: the blocks holding the literals every match
// must hold (regex_literals). Nothing, as above, and for a pattern that does
// not compile or that the literals cannot decide for.
std::optional<Candidates> pattern_candidates(SQLite::Database& conn, const QString& pattern);

}  // namespace trigram

}  // namespace trawlex
