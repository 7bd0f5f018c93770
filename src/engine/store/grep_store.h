#pragma once
// Reads and writes of the GrepResult table for the front ends: the stored
// generations and their lineage, counts, deletes and CSV exports.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>

#include "engine/store/filelist_store.h"  // StoredCount
#include "engine/store/grep_tree.h"

namespace SQLite {
class Database;
}

namespace trawlex {

// What one pass over all hits tells about each generation: its hits' IDs in
// ID order, and the parent and word of its last hit (a damaged file can
// store one generation with two parents; the last hit's wins).
struct StoredGeneration {
    std::vector<int64_t> ids;
    std::optional<long long> parent;
    QString word;
};
std::map<GrepKey, StoredGeneration> read_all_generations(SQLite::Database& conn);

// The parents and words of the generations of one lineage; where a
// generation's rows disagree, the row read last wins.
struct Lineage {
    GrepParentMap parents;
    std::map<GrepKey, QString> words;
};
Lineage read_lineage(SQLite::Database& conn, long long root_id);

// The hit written last: its ID, and its generation when both numbers are set.
struct LastHit {
    long long id = 0;
    std::optional<GrepKey> key;
};
// std::nullopt when there is no hit. Throws std::exception.
std::optional<LastHit> read_last_hit(SQLite::Database& conn);

// Rows and newest created_at of one generation. Throws std::exception.
StoredCount generation_count(SQLite::Database& conn, const GrepKey& key);

// What a front end saw of a generation when it showed it: the FileList
// build it belongs to (every build empties the results and restarts their
// numbering), its word and its first hit (ID and time), none when it had no
// hit. Compared again before acting on the generation, so that one that
// another program replaced under the same key is not taken for it.
struct GenerationMark {
    std::optional<QByteArray> list_stamp;
    QString word;
    std::optional<std::pair<long long, QString>> first_hit;

    bool operator==(const GenerationMark&) const = default;
};
// The mark of the generation stored under key now (word: the tab's word
// when it has no hit). Throws std::exception.
GenerationMark generation_mark(SQLite::Database& conn, const GrepKey& key, const QString& word);

// Thrown by delete_generations when a generation is no longer the one its
// mark describes; nothing is deleted then.
class GenerationChanged : public std::runtime_error {
public:
    explicit GenerationChanged(const GrepKey& key);
    GrepKey key;
};

// Deletes these generations in one transaction. With marks, first checks
// inside it that each generation that has a mark is still the one marked
// (GenerationChanged otherwise). Throws std::exception; nothing changes then.
void delete_generations(SQLite::Database& conn, const std::vector<GrepKey>& keys,
                        const std::map<GrepKey, GenerationMark>& marks = {});
// Whether any generation is stored. Throws std::exception.
bool has_grep_results(SQLite::Database& conn);
// Empties GrepResult and restarts its numbering, in one transaction.
void delete_grep_results(SQLite::Database& conn);

// One stored hit as the front ends show it.
struct StoredHit {
    QString word;      // the grep's search text
    QString path;
    QString codeset;   // "Bin" for a binary file, the Office kind, or the text's codeset
    QString location;  // a line number, a byte offset, "Sheet1:A1", "docx", or "path"
    QString content;   // the line, the hex context, the cell, or a marker
};
// Visits one generation's hits in ID order, one row at a time (a million
// hits are never held at once); stops when visit returns false. Throws
// std::exception.
void visit_generation(SQLite::Database& conn, const GrepKey& key,
                      const std::function<bool(const StoredHit&)>& visit);

// One generation as CSV, numbered from 1 in ID order. Throws std::exception
// (SQLite's or the file's message).
void write_generation_csv(SQLite::Database& conn, const GrepKey& key, const QString& path);
// Every hit as CSV, by lineage, generation and ID; the number restarts at 1
// with each generation, which the "grep#" column names by its label.
void write_grep_results_csv(SQLite::Database& conn, const QString& path);

}  // namespace trawlex
