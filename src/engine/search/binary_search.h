#pragma once
// The search of files that are not text: the search text's bytes found in
// the raw file, each hit reported with its offset and the bytes around it.

#include <vector>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace trawlex {

// Bytes shown on each side of a match in its hex context.
constexpr int CONTEXT_BYTES = 8;

struct BinaryMatch {
    qint64 offset = 0;
    QString hex_ctx;
};
// Read in steps of BINARY_CHUNK_BYTES, so that a huge file (a sparse disk
// image) is searched in bounded memory; the matches are those of the whole
// file, read at once.
constexpr qint64 BINARY_CHUNK_BYTES = qint64{16} << 20;
std::vector<BinaryMatch> grep_binary(const QString& path, const QByteArray& pattern_bytes);
std::vector<BinaryMatch> grep_binary_chunked(const QString& path, const QByteArray& pattern_bytes,
                                             qint64 chunk_bytes);
// The same search over bytes already in memory. An empty pattern finds nothing.
std::vector<BinaryMatch> grep_binary_bytes(QByteArrayView data, QByteArrayView pattern_bytes);

}  // namespace trawlex
