#pragma once
// Rules behind opening a table row's file, free of any widget: which editor
// list applies, which files the OS default application may open, and how an
// editor's option text becomes an argument list.

#include <optional>
#include <stdexcept>
#include <vector>

#include <QString>
#include <QStringList>

#include "engine/constants.h"
#include "engine/text/text_rules.h"

namespace trawlex::gui {

// ---- kind of a row -----------------------------------------------------------

// "office", "binary" or "text", from the texts of a row's extension and
// encoding cells.
QString open_kind(const QString& ext_cell, const QString& encode_cell);
// The jump line of a result row: the "line/offset" text when it is one or
// more decimal digits and the encoding is not "Bin".
std::optional<QString> jump_line(const QString& encode_cell, const QString& line_cell);
// The jump offset of a byte hit: the "line/offset" text when it is digits and
// the encoding reads "Bin".
std::optional<QString> jump_offset(const QString& encode_cell, const QString& line_cell);

// ---- blocked files -------------------------------------------------------------

// Extension of a path's file name for the blocked list: after the last dot
// when the name has a dot past its first character, lower-cased; empty for
// .profile and README. (both \ and / separate on Windows).
QString open_extension(const QString& fpath, PathPlatform platform = native_path_platform());
// The file's extension is in the ";"-separated list (".PS1; vbs" counts).
bool extension_blocked(const QString& fpath, const QString& block_list,
                       PathPlatform platform = native_path_platform());
// True when handing the file to the desktop's opener could run a program
// instead of showing a document: executable bits, desktop entries, AppImages,
// scripts and native or Windows executables (by name or by content), also
// through a symbolic link. Desktop openers (xdg-open and the tools it calls:
// kde-open, gio, exo-open, pcmanfm, run-mailcap, mimeopen) choose the handler
// by MIME type, which they take from the name or from the content, and several
// of them launch such files. Unreadable content counts as harmless: what
// cannot be read cannot be run as a script either. Always false on Windows,
// where the user's blocked list decides.
bool launches_program(const QString& fpath, PathPlatform platform = native_path_platform());

// ---- editor command line ------------------------------------------------------

// Splitting an option text failed; what() is the Japanese text shown to the
// user, translated in the "OptionSplit" context.
class OptionSplitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Word splitting as a POSIX shell does it, without any expansion: blanks
// (space, tab, CR, LF) separate outside quotes; '...' is literal; inside
// "..." only \" and \\ are escapes; outside quotes a backslash takes the next
// character literally. Throws OptionSplitError for an unclosed quote or a
// trailing backslash.
QStringList split_option_text(const QString& text);

struct EditorCommand {
    QString program;
    QStringList args;
};
// The program and arguments that start an editor entry's path and option
// text for fpath, with the jump line and offset when given. An option text
// naming {line} or {offset} without that value is dropped and the file is the
// only argument. The file path goes in after the split, so it is never split.
// Throws OptionSplitError.
EditorCommand editor_command(const QString& program, const QString& option, const QString& fpath,
                             const std::optional<QString>& line_no,
                             const std::optional<QString>& offset_no);

// The one command line that Windows hands to a program for this argument list:
// an argument with a space or tab, or an empty one, is put in double quotes; a
// double quote is escaped with a backslash and the backslashes before it (and
// before a closing quote) are doubled.
QString windows_command_line(const QStringList& args);

}  // namespace trawlex::gui
