#pragma once
// The stored layout of the trigram index, shared by the build that writes it
// (trigram_index.cpp) and the grep that reads it (trigram_lookup.cpp).

#include <string>

#include <QtGlobal>

namespace trawlex {

namespace trigram {

// Bumped when the folding or the layout changes: an index of another version
// is ignored (full scans) until the next build. 2: an empty stored text has
// one empty block.
constexpr int kVersion = 2;
// The same for the list of the FileList's files beside the index.
constexpr int kFilesVersion = 1;

inline void put_varint(std::string& out, quint64 v)
{
    if (v < 0x80) {
        out.push_back(static_cast<char>(v));
        return;
    }
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

// False on a damaged list.
inline bool get_varint(const unsigned char*& p, const unsigned char* end, quint64& v)
{
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (p == end)
            return false;
        const unsigned char b = *p++;
        v |= static_cast<quint64>(b & 0x7f) << shift;
        if ((b & 0x80) == 0)
            return true;
    }
    return false;
}

}  // namespace trigram

}  // namespace trawlex
