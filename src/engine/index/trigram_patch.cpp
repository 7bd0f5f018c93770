#include "engine/index/trigram_index.h"

// A refresh after a few edits changes few lists: a block keeps its number
// when every file keeps its place and its number of blocks, so only the
// lists of trigrams that a changed block gained or lost differ. Written in
// place, they cost a few thousand statements instead of the whole table
// (hundreds of thousands of lists) written again and copied into the file.

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "engine/index/trigram_format.h"
#include "engine/index/trigram_tables.h"

namespace trawlex {

namespace trigram {

std::optional<IndexPatch> IndexPatch::plan(const StoredIndex& stored, const std::vector<Changed>& changed)
{
    IndexPatch out;
    out.blocks_ = stored.blocks();
    out.stored_stamp_ = stored.list_stamp();
    for (const Changed& c : changed) {
        const auto [first, count] = stored.blocks_of(c.file_id);
        FileTrigrams before =
            row_blocks(!c.old_text ? QByteArrayView() : c.old_text->isEmpty() ? empty_text() : QByteArrayView(*c.old_text));
        FileTrigrams after = row_blocks(c.new_text);
        if (before.block_lengths.size() != count || after.block_lengths.size() != count)
            return std::nullopt;
        quint64 start = 0;
        for (size_t k = 0; k < count; ++k) {
            const StoredIndex::Block& b = stored.blocks()[first + k];
            if (b.start != start || b.length != before.block_lengths[k])
                return std::nullopt;  // not the text the stored index was made from
            start += b.length;
        }
        start = 0;
        for (size_t k = 0; k < count; ++k) {
            const auto block = static_cast<quint32>(first + k);
            out.blocks_[first + k].start = start;
            out.blocks_[first + k].length = after.block_lengths[k];
            start += after.block_lengths[k];
            std::vector<quint32>& o = before.block_sets[k];
            std::vector<quint32>& n = after.block_sets[k];
            std::sort(o.begin(), o.end());
            std::sort(n.begin(), n.end());
            std::vector<quint32> gone, come;
            std::set_difference(o.begin(), o.end(), n.begin(), n.end(), std::back_inserter(gone));
            std::set_difference(n.begin(), n.end(), o.begin(), o.end(), std::back_inserter(come));
            for (quint32 t : gone)
                out.edits_.push_back({t, block, false});
            for (quint32 t : come)
                out.edits_.push_back({t, block, true});
        }
        // Beyond this, changing the lists one by one costs more than
        // writing them all again, and holds more memory.
        constexpr size_t kMostEdits = size_t{2} << 20;
        if (out.edits_.size() > kMostEdits)
            return std::nullopt;
    }
    std::sort(out.edits_.begin(), out.edits_.end());
    return out;
}

bool IndexPatch::write(SQLite::Database& conn, const std::string& list_stamp) const
{
    if (filelist_stamp(conn) != list_stamp)
        return false;
    require_set_aside(conn, stored_stamp_);
    // The triggers that drop the index on any edit of its lists stand
    // aside while the index edits them itself.
    conn.exec("DROP TRIGGER IF EXISTS TrigramPosting_edited_drops_index");
    conn.exec("DROP TRIGGER IF EXISTS TrigramPosting_removed_drops_index");
    SQLite::Statement read(conn, "SELECT blocks FROM TrigramPosting WHERE trigram = ?");
    SQLite::Statement put(conn, "INSERT OR REPLACE INTO TrigramPosting (trigram, blocks) VALUES (?, ?)");
    SQLite::Statement drop(conn, "DELETE FROM TrigramPosting WHERE trigram = ?");
    std::vector<quint32> list, edited;
    std::string bytes;
    for (auto it = edits_.begin(); it != edits_.end();) {
        const quint32 trigram = it->trigram;
        const auto last = std::find_if(it, edits_.end(), [trigram](const Edit& e) { return e.trigram != trigram; });
        list.clear();
        read.bind(1, static_cast<int64_t>(trigram));
        if (read.executeStep()) {
            const SQLite::Column blob = read.getColumn(0);
            const auto* p = static_cast<const unsigned char*>(blob.getBlob());
            const unsigned char* const end = p + blob.getBytes();
            quint64 block = 0;
            for (bool first = true; p != end; first = false) {
                quint64 v = 0;
                if (!get_varint(p, end, v) || (!first && v == 0))
                    throw std::runtime_error("trigram index: damaged list");
                block = first ? v : block + v;
                if (block > 0xffffffffu)
                    throw std::runtime_error("trigram index: damaged list");
                list.push_back(static_cast<quint32>(block));
            }
        }
        read.reset();
        // The list, less the blocks that lost the trigram, with those that
        // gained it; both ascending.
        edited.clear();
        auto l = list.begin();
        for (auto e = it; e != last; ++e) {
            while (l != list.end() && *l < e->block)
                edited.push_back(*l++);
            if (l != list.end() && *l == e->block)
                ++l;
            if (e->add)
                edited.push_back(e->block);
        }
        edited.insert(edited.end(), l, list.end());
        if (edited.empty()) {
            drop.bind(1, static_cast<int64_t>(trigram));
            drop.exec();
            drop.reset();
        } else {
            bytes.clear();
            append_list(bytes, edited);
            put.bind(1, static_cast<int64_t>(trigram));
            put.bindNoCopy(2, bytes.data(), static_cast<int>(bytes.size()));
            put.exec();
            put.reset();
        }
        it = last;
    }
    create_index_tables(conn);
    // The block table and the total as a build writes them.
    std::string table;
    qint64 last_file = 0;
    qint64 text_bytes = 0;
    for (const StoredIndex::Block& b : blocks_) {
        put_block(table, last_file, b.file_id, b.start, b.length);
        text_bytes += b.length;
    }
    conn.exec("DELETE FROM TrigramFiles");
    write_index_row(conn, list_stamp, text_bytes, table);
    return true;
}

}  // namespace trigram

}  // namespace trawlex
