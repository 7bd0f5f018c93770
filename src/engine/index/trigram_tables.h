#pragma once
// What the index's two writers share: the whole index written anew
// (trigram_index.cpp) and a refresh's lists changed in place
// (trigram_patch.cpp).

#include <string>
#include <vector>

#include <QtGlobal>
#include <SQLiteCpp/SQLiteCpp.h>

namespace trawlex {

namespace trigram {

// The index's tables, and the triggers that drop it when its lists are
// edited or taken out.
void create_index_tables(SQLite::Database& conn);
// The stamp a set-aside index carries: never a FileList's, so no grep takes
// it, and only the refresh that set it aside knows it.
std::string set_aside_stamp(const std::string& list_stamp);
// Throws unless the index's row still carries the mark of the lists a
// refresh set aside: another program's edit of them (or of the rows) since
// has dropped it.
void require_set_aside(SQLite::Database& conn, const std::string& stored_stamp);
// The index's row, in place of any before it: its stamp, its total of text
// and its block table (put_block).
void write_index_row(SQLite::Database& conn, const std::string& stamp, qint64 text_bytes, const std::string& blocks);
// One entry of the block table: the block's FileID as the step from the
// last one's, its start and its length.
void put_block(std::string& table, qint64& last_file, qint64 file_id, quint64 start, quint32 length);
// Appends a posting list (ascending) as its first block and the steps, as
// varints.
void append_list(std::string& out, const std::vector<quint32>& list);

}  // namespace trigram

}  // namespace trawlex
