#pragma once
// The lower-case form of UTF-8 text as the plain matching rule takes it
// (QString::toLower), without the round trip through UTF-16.

#include <vector>

#include <QByteArray>
#include <QByteArrayView>

namespace trawlex {

// The lower-case form of a UTF-8 block, byte for byte what QString::toLower
// gives, each character lowered by a table of the Basic Multilingual Plane.
// False where the block is not valid UTF-8, and, without `left`, at the
// first character the table leaves to QString (one whose lower-case form
// has another length or is more than one character, one of the
// supplementary planes that may have case): the caller then takes
// QString's path. With `left`, such characters are copied as they are and
// their offsets appended there, in order; every character else is lowered.
bool fold_by_table(QByteArrayView block, QByteArray& out, std::vector<qsizetype>* left = nullptr);

}  // namespace trawlex
