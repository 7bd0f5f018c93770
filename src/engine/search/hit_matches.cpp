/*
 * Sorts a stored hit into a kind by its location column and charset, then finds the ranges of its
 * shown content that its word matches. Path hits get no ranges. Binary hits are matched as hex
 * text. Every other hit is tried with plain matching first and then with pattern matching.
 */
#include "engine/search/hit_matches.h"

#include <QLatin1String>

namespace trawlex {

HitKind hit_kind(const QString& location, const QString& charset)
{
    // A location of "path" decides the kind before the charset is looked at, so a path hit is
    // never taken as binary or office.
    if (location == QLatin1String("path"))
        return HitKind::Path;
    if (charset == QLatin1String("Bin"))
        return HitKind::Binary;
    for (const char* office : {"xlsx", "xls", "docx", "doc"})
        if (charset == QLatin1String(office))
            return HitKind::Office;
    return HitKind::Text;
}

std::vector<MatchRange> hit_match_ranges(const QString& content, const QString& word, HitKind kind)
{
    if (kind == HitKind::Path || word.isEmpty())
        return {};
    if (kind == HitKind::Binary) {
        // The word's UTF-8 bytes become lower-case hex pairs joined by single spaces, the format
        // of hex_context; "AB" gives "41 42". The search ignores case and resumes after each whole
        // hit, so the ranges never overlap.
        const QByteArray bytes = word.toUtf8();
        const QString hex = QString::fromLatin1(bytes.toHex(' '));
        std::vector<MatchRange> out;
        for (qsizetype at = content.indexOf(hex, 0, Qt::CaseInsensitive); at >= 0;
             at = content.indexOf(hex, at + hex.size(), Qt::CaseInsensitive))
            out.push_back({at, at + hex.size()});
        return out;
    }
    // Plain matching (false) is tried first; only when it finds nothing is the same call made with
    // true.
    std::vector<MatchRange> plain = match_ranges(content, word, false);
    if (!plain.empty())
        return plain;
    return match_ranges(content, word, true);
}

}  // namespace trawlex
