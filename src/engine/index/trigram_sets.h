#pragma once
// The distinct trigrams of a stored text's blocks, folded by the plain
// matching rule: what the index lists for each block. The index writer
// (trigram_index.cpp) gathers and inverts them.

#include <cstring>
#include <vector>

#include <QByteArrayView>
#include <QtGlobal>

#include "engine/index/trigram_index.h"

namespace trawlex {

namespace trigram {

// The distinct trigrams of one block, in the lower-case form of the plain
// matching rule (QString::toLower, the full mapping), in order of first
// occurrence. The block ends on a character boundary.
std::vector<quint32> block_trigram_set(QByteArrayView block);

// Splits a stored text into blocks and gives each block's length and set to
// `take`, in order.
template <typename Take>
void for_each_block(QByteArrayView utf8, Take take)
{
    const qsizetype n = utf8.size();
    qsizetype pos = 0;
    while (pos < n) {
        qsizetype end = n;
        if (n - pos > kBlockBytes) {
            const void* lf = std::memchr(utf8.data() + pos + kBlockBytes - 1, '\n',
                                         static_cast<size_t>(n - (pos + kBlockBytes - 1)));
            if (lf != nullptr)
                end = static_cast<const char*>(lf) - utf8.data() + 1;
        }
        const QByteArrayView block = utf8.sliced(pos, end - pos);
        take(block.size(), block_trigram_set(block));
        pos = end;
    }
}

}  // namespace trigram

}  // namespace trawlex
