#include "engine/text/case_fold.h"

#include <cstring>
#include <vector>

#include <QString>

namespace trawlex {

namespace {

// The lower-case form of each character of the Basic Multilingual Plane as
// QString::toLower gives it, one character at a time (it maps without
// context). Zero where that form is not one character of the same UTF-8
// length (U+0130 İ lowers to two characters, U+023A to a three-byte one,
// U+212A Kelvin to "k"), for surrogates and for noncharacters: a block with
// such a character takes QString's path. Made at the first use, in a few
// milliseconds.
const std::vector<char16_t>& bmp_lower()
{
    static const std::vector<char16_t> table = [] {
        std::vector<char16_t> t(0x10000, 0);
        const auto utf8_length = [](char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3; };
        for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
            if ((cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0xFDD0 && cp <= 0xFDEF) || cp >= 0xFFFE)
                continue;
            const QString lower = QString(QChar(static_cast<char16_t>(cp))).toLower();
            if (lower.size() != 1 || lower[0].isSurrogate())
                continue;
            const char16_t l = lower[0].unicode();
            if (utf8_length(l) == utf8_length(cp))
                t[cp] = l;
        }
        return t;
    }();
    return table;
}

// Characters beyond the Basic Multilingual Plane that have no case: the CJK
// ideographs of planes 2 and 3, and the symbols and emoji of U+1F000 to
// U+1FAFF. Other scripts there (Deseret, Adlam, ...) have case.
bool caseless_supplementary(char32_t cp)
{
    return (cp >= 0x20000 && cp <= 0x3FFFF) || (cp >= 0x1F000 && cp <= 0x1FAFF);
}

}  // namespace

bool fold_by_table(QByteArrayView block, QByteArray& out, std::vector<qsizetype>* left)
{
    const std::vector<char16_t>& lower = bmp_lower();
    const auto* p = reinterpret_cast<const unsigned char*>(block.data());
    const qsizetype n = block.size();
    out.resize(n);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    auto cont = [&](qsizetype at) { return at < n && (p[at] & 0xC0) == 0x80; };
    qsizetype i = 0;
    // A character the table does not lower: copied as it is when the caller
    // takes such characters, else the fold gives up.
    const auto leave = [&](int len) {
        if (left == nullptr)
            return false;
        left->push_back(i);
        std::memcpy(o + i, p + i, static_cast<size_t>(len));
        i += len;
        return true;
    };
    while (i < n) {
        const unsigned c = p[i];
        if (c < 0x80) {
            o[i++] = static_cast<unsigned char>(c - 'A' < 26u ? c + 32 : c);
        } else if ((c & 0xE0) == 0xC0 && c >= 0xC2 && cont(i + 1)) {  // C0, C1: overlong forms
            const char16_t l = lower[((c & 0x1Fu) << 6) | (p[i + 1] & 0x3Fu)];
            if (l == 0) {
                if (!leave(2))
                    return false;
                continue;
            }
            o[i] = static_cast<unsigned char>(0xC0 | (l >> 6));
            o[i + 1] = static_cast<unsigned char>(0x80 | (l & 0x3F));
            i += 2;
        } else if ((c & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
            const char32_t cp = ((c & 0x0F) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))
                return false;  // an overlong form, a surrogate: not UTF-8
            const char16_t l = lower[cp];
            if (l == 0) {
                if (!leave(3))
                    return false;
                continue;
            }
            o[i] = static_cast<unsigned char>(0xE0 | (l >> 12));
            o[i + 1] = static_cast<unsigned char>(0x80 | ((l >> 6) & 0x3F));
            o[i + 2] = static_cast<unsigned char>(0x80 | (l & 0x3F));
            i += 3;
        } else if ((c & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            const char32_t cp = ((c & 0x07) << 18) | ((p[i + 1] & 0x3Fu) << 12) | ((p[i + 2] & 0x3Fu) << 6)
                                | (p[i + 3] & 0x3Fu);
            if (cp < 0x10000 || cp > 0x10FFFF)
                return false;  // an overlong form, beyond Unicode: not UTF-8
            if (caseless_supplementary(cp)) {
                std::memcpy(o + i, p + i, 4);
                i += 4;
            } else if (!leave(4)) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace trawlex
