#pragma once
// Printing a grep result's hits (show, and grep --show).

#include <QString>

#include "engine/store/grep_tree.h"

namespace SQLite {
class Database;
}

namespace trawlex::cli {

struct ShowOptions {
    bool json = false;    // one JSON object per hit instead of path:location:content
    bool colour = false;  // matches, paths and locations coloured (ANSI)
};

// Whether --color CHOICE ("auto", "always", "never") colours: auto colours a terminal.
bool colour_wanted(const QString& choice);

// Prints the generation's hits to stdout in ID order, one at a time. Throws
// std::exception.
void print_generation(SQLite::Database& conn, const GrepKey& key, const ShowOptions& options);

}  // namespace trawlex::cli
