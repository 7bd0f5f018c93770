#pragma once
// The lower-case form of UTF-8 text as the plain matching rule takes it
// (QString::toLower), without the round trip through UTF-16.

#include <QByteArray>
#include <QByteArrayView>

namespace trawlex {

// The lower-case form of a UTF-8 block, byte for byte what QString::toLower
// gives, each character lowered by a table of the Basic Multilingual Plane.
// False at the first character the table leaves to QString (or that is not
// valid UTF-8): the caller then takes QString's path.
bool fold_by_table(QByteArrayView block, QByteArray& out);

}  // namespace trawlex
