/*
 * Reads, deletes and exports the GrepResult hits, grouped in generations keyed by (root_id,
 * grep_id), where parent_grep_id links a generation to another within the same root.
 * read_all_generations and read_lineage rebuild the generations from the hit rows,
 * generation_count and generation_mark describe one generation, and visit_generation and the two
 * CSV writers stream rows in ID order. delete_generations works together with generation_mark: the
 * caller takes marks first, and the delete takes each mark again under the write lock, throwing
 * GenerationChanged on any difference. Most queries on one generation bind its key through
 * bind_key.
 */
#include "engine/store/grep_store.h"

#include <cstring>

#include <SQLiteCpp/SQLiteCpp.h>

#include "engine/store/db.h"
#include "engine/store/raw_stmt.h"
#include "engine/text/csv.h"
#include "engine/text/text_rules.h"

namespace trawlex {

namespace {

// Binds a generation's key to parameters 1 and 2 (root_id, grep_id).
void bind_key(SQLite::Statement& q, const GrepKey& key)
{
    // The casts select SQLiteCpp's 64-bit bind overload for both halves of the key.
    q.bind(1, static_cast<int64_t>(key.first));
    q.bind(2, static_cast<int64_t>(key.second));
}

}  // namespace

std::map<GrepKey, StoredGeneration> read_all_generations(SQLite::Database& conn)
{
    // Every hit is read: through RawStmt, whose views cost no per-column objects.
    RawStmt q(conn,
              "SELECT ID, root_id, grep_id, parent_grep_id, grep_word FROM GrepResult "
              "WHERE root_id IS NOT NULL AND grep_id IS NOT NULL ORDER BY ID");
    // A std::map keyed by GrepKey keeps the generations sorted by root, then grep number.
    std::map<GrepKey, StoredGeneration> out;
    // The rows of one generation lie together and repeat its parent and word:
    // the map and the word's text are touched only when something changes.
    StoredGeneration* current = nullptr;
    // Because current starts null, the first row always opens an entry, so a real key {0, 0} is
    // never mistaken for this starting value.
    GrepKey last_key{0, 0};
    std::optional<long long> last_parent;
    QByteArray last_word;
    while (q.step()) {
        const GrepKey key{q.int64(1), q.int64(2)};
        std::optional<long long> parent;
        if (!q.is_null(3))
            parent = q.int64(3);
        // The view is only compared with last_word, the copy of the last word taken; it is copied
        // again only when it differs.
        const QByteArrayView word = q.view(4);
        // Equal length and equal bytes; the isEmpty test keeps memcmp from being handed a null
        // pointer when both words are empty.
        const bool same_word = word.size() == last_word.size() &&
                               (word.isEmpty() ||
                                std::memcmp(word.data(), last_word.constData(), size_t(word.size())) == 0);
        // Rows are ordered by ID, not by key, so a key can come back after other keys' rows.
        // Example: IDs 1 to 3 under (1,1), 4 under (1,2), 5 under (1,1); at ID 5, out[key] finds
        // the earlier entry, its ids become [1,2,3,5], and its parent and word are set from row 5.
        if (!current || key != last_key) {
            current = &out[key];
            last_key = key;
            last_parent = parent;
            // A null word is stored as empty bytes, so null and empty words compare equal and both
            // give an empty QString.
            last_word = QByteArray(word.isNull() ? "" : word.data(), word.size());
            current->parent = parent;
            current->word = QString::fromUtf8(last_word);
        } else if (parent != last_parent || !same_word) {
            last_parent = parent;
            last_word = QByteArray(word.isNull() ? "" : word.data(), word.size());
            current->parent = parent;
            current->word = QString::fromUtf8(last_word);
        }
        // The ids of each generation are ascending, following ORDER BY ID.
        current->ids.push_back(q.int64(0));
    }
    return out;
}

Lineage read_lineage(SQLite::Database& conn, long long root_id)
{
    Lineage out;
    SQLite::Statement st(conn,
                         "SELECT DISTINCT grep_id, parent_grep_id, grep_word FROM GrepResult "
                         "WHERE root_id = ? AND grep_id IS NOT NULL ORDER BY grep_id");
    st.bind(1, static_cast<int64_t>(root_id));
    // DISTINCT yields several rows for one grep_id when its hits disagree on parent or word; the
    // maps keep whichever of them SQLite returns last.
    while (st.executeStep()) {
        const GrepKey key{root_id, st.getColumn(0).getInt64()};
        std::optional<long long> parent;
        if (!st.getColumn(1).isNull())
            parent = st.getColumn(1).getInt64();
        out.parents[key] = parent;
        out.words[key] = column_text(st.getColumn(2)).value_or(QString());
    }
    return out;
}

std::optional<LastHit> read_last_hit(SQLite::Database& conn)
{
    SQLite::Statement q(conn, "SELECT ID, root_id, grep_id FROM GrepResult ORDER BY ID DESC LIMIT 1");
    // Nothing only when GrepResult is empty; a last row lacking root_id or grep_id gives an id
    // without a key.
    if (!q.executeStep())
        return std::nullopt;
    LastHit hit;
    hit.id = q.getColumn(0).getInt64();
    if (!q.getColumn(1).isNull() && !q.getColumn(2).isNull())
        hit.key = GrepKey{q.getColumn(1).getInt64(), q.getColumn(2).getInt64()};
    return hit;
}

StoredCount generation_count(SQLite::Database& conn, const GrepKey& key)
{
    StoredCount out;
    SQLite::Statement q(conn,
                        "SELECT COUNT(*), MAX(created_at) FROM GrepResult "
                        "WHERE root_id = ? AND grep_id = ?");
    bind_key(q, key);
    // With COUNT(*) a row always comes back; a generation without hits gives 0 rows and an empty
    // last_created.
    if (q.executeStep()) {
        out.rows = q.getColumn(0).getInt64();
        out.last_created = column_text(q.getColumn(1)).value_or(QString());
    }
    return out;
}

GenerationMark generation_mark(SQLite::Database& conn, const GrepKey& key, const QString& word)
{
    GenerationMark mark;
    // Including the FileList stamp makes a list rebuild change the mark even when the hits
    // themselves are untouched.
    mark.list_stamp = read_filelist_stamp(conn);
    mark.word = word;
    SQLite::Statement q(conn,
                        "SELECT ID, grep_word, created_at FROM GrepResult "
                        "WHERE root_id = ? AND grep_id = ? ORDER BY ID LIMIT 1");
    bind_key(q, key);
    // When the generation has hits, the stored word of its lowest ID replaces the word passed in,
    // and that hit's ID and created_at become first_hit; when it has none, the mark keeps the
    // given word and no first_hit.
    if (q.executeStep()) {
        mark.word = column_text(q.getColumn(1)).value_or(QString());
        mark.first_hit.emplace(q.getColumn(0).getInt64(), column_text(q.getColumn(2)).value_or(QString()));
    }
    return mark;
}

GenerationChanged::GenerationChanged(const GrepKey& k)
    : std::runtime_error("the generation was replaced by another program"), key(k)
{
}

void delete_generations(SQLite::Database& conn, const std::vector<GrepKey>& keys,
                        const std::map<GrepKey, GenerationMark>& marks)
{
    // IMMEDIATE: no other program writes between the check and the delete.
    SQLite::Transaction tx(conn, SQLite::TransactionBehavior::IMMEDIATE);
    // Every mark is checked before any row is deleted, and the throw leaves the transaction
    // uncommitted, so nothing is deleted; a key in keys without a mark is deleted without a check.
    for (const auto& [key, mark] : marks)
        if (generation_mark(conn, key, mark.word) != mark)
            throw GenerationChanged(key);
    SQLite::Statement del(conn, "DELETE FROM GrepResult WHERE root_id = ? AND grep_id = ?");
    for (const GrepKey& k : keys) {
        bind_key(del, k);
        del.exec();
        // Resetting lets the same statement be bound and run again for the next key.
        del.reset();
    }
    tx.commit();
}

bool has_grep_results(SQLite::Database& conn)
{
    // EXISTS stops at the first row instead of counting them all.
    return conn.execAndGet("SELECT EXISTS (SELECT 1 FROM GrepResult)").getInt() != 0;
}

void delete_grep_results(SQLite::Database& conn)
{
    SQLite::Transaction tx(conn);
    // Unlike delete_filelist, this leaves FileList and the refresh data in place.
    conn.exec("DELETE FROM GrepResult");
    restart_row_numbers(conn, {"GrepResult"});
    tx.commit();
}

void visit_generation(SQLite::Database& conn, const GrepKey& key,
                      const std::function<bool(const StoredHit&)>& visit)
{
    SQLite::Statement q(conn,
                        "SELECT grep_word, fullpath, charset, line_no, content FROM GrepResult "
                        "WHERE root_id = ? AND grep_id = ? ORDER BY ID");
    bind_key(q, key);
    // One StoredHit is reused and overwritten for each row, so a visitor that keeps a hit must
    // copy it.
    StoredHit hit;
    while (q.executeStep()) {
        hit.word = column_text(q.getColumn(0)).value_or(QString());
        hit.path = column_text(q.getColumn(1)).value_or(QString());
        hit.codeset = column_text(q.getColumn(2)).value_or(QString());
        // line_no is read as text, as column_text reads any non-null value.
        hit.location = column_text(q.getColumn(3)).value_or(QString());
        hit.content = column_text(q.getColumn(4)).value_or(QString());
        // The visitor returning false ends the walk early; the remaining rows are never read.
        if (!visit(hit))
            break;
    }
}

void write_generation_csv(SQLite::Database& conn, const GrepKey& key, const QString& path)
{
    SQLite::Statement q(conn,
                        "SELECT grep_word, fullpath, filename, extension, charset, line_no, "
                        "content FROM GrepResult WHERE root_id = ? AND grep_id = ? ORDER BY ID");
    bind_key(q, key);
    CsvWriter csv(path, {QStringLiteral("No"), QStringLiteral("grep word"),
                         QStringLiteral("file path"), QStringLiteral("file name"),
                         QStringLiteral("ext"), QStringLiteral("encode"),
                         QStringLiteral("line/offset"), QStringLiteral("content")});
    long long n = 0;
    while (q.executeStep()) {
        // The first field numbers the generation's rows from 1, and the seven selected columns
        // follow.
        CsvRow row{CsvField{++n}};
        for (int c = 0; c < 7; ++c)
            row.push_back(column_csv_field(q.getColumn(c)));
        csv.write_row(row);
    }
    csv.close();
}

void write_grep_results_csv(SQLite::Database& conn, const QString& path)
{
    SQLite::Statement q(conn,
                        "SELECT ID, root_id, grep_id, grep_word, fullpath, filename, extension, "
                        "charset, line_no, content FROM GrepResult "
                        "ORDER BY root_id, grep_id, ID");
    CsvWriter csv(path, {QStringLiteral("No"), QStringLiteral("grep#"),
                         QStringLiteral("grep word"), QStringLiteral("file path"),
                         QStringLiteral("file name"), QStringLiteral("ext"),
                         QStringLiteral("encode"), QStringLiteral("line/offset"),
                         QStringLiteral("content")});
    long long n = 0;
    bool first = true;
    std::optional<long long> last_root, last_grep;
    while (q.executeStep()) {
        std::optional<long long> root, grep;
        if (!q.getColumn(1).isNull())
            root = q.getColumn(1).getInt64();
        if (!q.getColumn(2).isNull())
            grep = q.getColumn(2).getInt64();
        // Crossing into another generation restarts the running number, so each generation's rows
        // are numbered from 1.
        if (first || root != last_root || grep != last_grep)
            n = 0;
        first = false;
        last_root = root;
        last_grep = grep;
        const std::optional<QString> word = column_text(q.getColumn(3));
        // A row without a grep number counts as its lineage's first generation.
        QString label;
        // A row without root_id gets an empty label; a row whose grep_id is null is labelled as
        // grep number 1 of its root.
        if (root)
            label = grep_tab_label(*root, grep.value_or(1), word.value_or(QString()), false);
        // The word column appears both in the label and raw as the third field; columns 4 to 9
        // follow, while ID, root_id and grep_id are not written as their own fields.
        CsvRow row{CsvField{++n}, CsvField{label}, column_csv_field(q.getColumn(3))};
        for (int c = 4; c < 10; ++c)
            row.push_back(column_csv_field(q.getColumn(c)));
        csv.write_row(row);
    }
    csv.close();
}

}  // namespace trawlex
