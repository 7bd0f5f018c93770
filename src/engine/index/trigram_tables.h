#pragma once
// What the index's two writers share: the whole index written anew
// (trigram_index.cpp) and a refresh's lists changed in place
// (trigram_patch.cpp).

#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

namespace trawlex {

namespace trigram {

// The index's tables, and the triggers that drop it when its lists are
// edited or taken out.
void create_index_tables(SQLite::Database& conn);
// The stamp a set-aside index carries: never a FileList's, so no grep takes
// it, and only the refresh that set it aside knows it.
std::string set_aside_stamp(const std::string& list_stamp);

}  // namespace trigram

}  // namespace trawlex
