#pragma once
// Small rules that need no window: extensions, path forms, option texts,
// numbers typed by the user, labels of generations, timestamps.

#include <optional>
#include <set>

#include <QDateTime>
#include <QString>

namespace trawlex {

// Leading dots removed, then the text after the last dot, lower-cased.
QString file_extension(const QString& file_name);

enum class PathPlatform { Posix, Windows };
constexpr PathPlatform native_path_platform()
{
#ifdef Q_OS_WIN
    return PathPlatform::Windows;
#else
    return PathPlatform::Posix;
#endif
}
// The parts of a path split at sep, joined again by sep without empty and
// "." parts, each ".." taking away the part before it (none above the top).
QString without_dot_segments(const QString& path, QChar sep);
// Absolute, normalised path (no repeated separators, no "." or ".." parts),
// with the platform's separators.
QString normalize_path(const QString& path, PathPlatform platform = native_path_platform());
// normalize_path, then case-folded as the platform compares paths.
QString path_compare_form(const QString& path, PathPlatform platform = native_path_platform());

// ";"-separated extension list: trimmed, empty items dropped, leading dots
// removed, lower-cased.
std::set<QString> parse_exts(const QString& text);
// ";"-separated folder names: trimmed, empty items dropped, case kept.
std::set<QString> parse_dir_names(const QString& text);
// A decimal floating-point number as a user may type it (sign, fraction,
// exponent, any Unicode decimal digits, single underscores between digits,
// inf/infinity/nan); std::nullopt when the trimmed text is not one.
std::optional<double> parse_float_text(const QString& text);

// "#root[.grep-1][: word]"; truncated to 24 characters when asked.
QString grep_tab_label(long long root_id, long long grep_id, const QString& grep_word = QString(),
                       bool truncate = true);

// "%Y-%m-%d %H:%M:%S" -> "%Y/%m/%d  %H:%M:%S"; empty -> "----/--/--  --:--:--".
QString format_ts(const QString& raw);
// Local time in the stored form "%Y-%m-%d %H:%M:%S".
QString stored_ts(const QDateTime& t);
QString now_ts();

}  // namespace trawlex
