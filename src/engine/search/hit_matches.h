#pragma once
// Where a stored hit's word matches the content it shows: one rule for the
// command line's colours and the window's highlights.

#include <vector>

#include <QString>

#include "engine/search/matching.h"

namespace trawlex {

enum class HitKind { Text, Binary, Office, Path };

// The kind of a stored hit, from its line/offset column and its charset.
HitKind hit_kind(const QString& location, const QString& charset);

// The ranges of content that the word matches. A stored hit does not say
// whether its word was a pattern: its plain matches are taken, else its
// pattern matches. A binary hit's content is a hex context: the word's UTF-8
// bytes in hex are found there. A path hit shows no content match.
std::vector<MatchRange> hit_match_ranges(const QString& content, const QString& word, HitKind kind);

}  // namespace trawlex
