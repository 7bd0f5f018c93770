#pragma once
// The trigram index beside the FileList: which blocks of stored text can hold
// a plain search text. A block is about kBlockBytes of one file's stored text,
// ending just after a line feed, so that no line and no match without a line
// feed crosses two blocks; per block the set of trigrams (three bytes of the
// text lower-cased as the plain matching rule lower-cases it). A posting list
// per trigram names the blocks that hold it.
//
// The build computes each file's sets on the threads that read the files and
// writes the index in the FileList's own transaction; a grep asks which files
// may hold its text and skips reading the others.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include <QByteArrayView>
#include <QString>

namespace SQLite {
class Database;
}

namespace trigram {

constexpr qint64 kBlockBytes = 64 * 1024;
// Most blocks inverted together (fewer when they hold many trigrams); a
// block's number within its batch fits 16 bits.
constexpr size_t kBatchBlocks = 65536;

// The blocks of one stored text and the distinct trigrams of each.
struct FileTrigrams {
    std::vector<quint32> block_lengths;
    std::vector<std::vector<quint32>> block_sets;
};

// Splits and folds one stored text (valid UTF-8). Thread-safe.
FileTrigrams index_text(QByteArrayView utf8);

// Tables of the index; for a file that lacks them.
void create_tables(SQLite::Database& conn);
// Empties the index; inside the caller's transaction.
void clear(SQLite::Database& conn);

// Collects the files of one build, in the order of its rows, and writes the
// index once the rows have their FileIDs.
class IndexWriter {
public:
    // Blocks are inverted in batches of batch_blocks (at most kBatchBlocks)
    // while the build goes on; small batches are for tests.
    explicit IndexWriter(size_t batch_blocks = kBatchBlocks);
    ~IndexWriter();
    IndexWriter(const IndexWriter&) = delete;
    IndexWriter& operator=(const IndexWriter&) = delete;

    // row: the file's place among the build's rows, ascending from call to call.
    void add_file(qint64 row, FileTrigrams&& t);
    // No more files: the last lists are merged on a thread of their own
    // while the caller goes on (writing the FileList rows).
    void seal();
    // Writes the index (inside the caller's transaction, after the FileList
    // rows); file_ids[row] is each row's FileID. The stamp ties the index to
    // that FileList.
    void write(SQLite::Database& conn, const std::vector<qint64>& file_ids);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// What a grep may skip: files that the index covers (they have stored text)
// and, of those, the ones whose blocks may hold the search text.
struct Candidates {
    std::unordered_set<qint64> indexed;
    std::unordered_set<qint64> candidates;
    bool skip(qint64 file_id) const { return indexed.count(file_id) != 0 && candidates.count(file_id) == 0; }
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
