/*
 * Decides how a result row's file is opened. It classifies a row as office, binary or text, and
 * picks its jump line or byte offset from the row's cells. It judges whether handing a path to the
 * desktop opener could run a program, by its name, its execute bits and its first bytes. It also
 * turns an editor's program and option text into an argument list, using a shell-like word
 * splitter and a Windows command-line quoter. The functions share no state: editor_command relies
 * on split_option_text, and extension_blocked and launches_program both go through open_extension.
 */
#include "gui/open_rules.h"

#include <QFile>
#include <QFileInfo>

#include "engine/office/office_docs.h"

namespace trawlex::gui {

// ---- kind of a row -------------------------------------------------------------

namespace {

// Empty text is not digits, so an empty cell gives no jump; only ASCII 0 to 9 count, so "-3", "12
// " or full-width digits fail.
bool all_digits(const QString& s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

}  // namespace

QString open_kind(const QString& ext_cell, const QString& encode_cell)
{
    // Surrounding blanks go first, then every leading dot, so ".XLSX", "..xlsx" and "xlsx" all
    // reach the lookup as "xlsx".
    QString ext = ext_cell.trimmed();
    qsizetype dots = 0;
    while (dots < ext.size() && ext.at(dots) == QLatin1Char('.'))
        ++dots;
    ext = ext.mid(dots).toLower();
    // The extension wins over the encoding: an office extension with encoding "Bin" is still
    // "office".
    if (OFFICE_EXTS.contains(ext))
        return QStringLiteral("office");
    // Only the exact texts "Bin" and "Binary" mean binary; any other encoding, an empty cell
    // included, falls to "text".
    if (encode_cell == QLatin1String("Bin") || encode_cell == QLatin1String("Binary"))
        return QStringLiteral("binary");
    return QStringLiteral("text");
}

std::optional<QString> jump_line(const QString& encode_cell, const QString& line_cell)
{
    // The cell text is returned unchanged rather than as a number, so leading zeros such as "007"
    // reach the editor's option as written.
    if (encode_cell == QLatin1String("Bin") || !all_digits(line_cell))
        return std::nullopt;
    return line_cell;
}

std::optional<QString> jump_offset(const QString& encode_cell, const QString& line_cell)
{
    // For a digit cell this is the mirror of jump_line: "Bin" yields an offset here and no line
    // there, so a row never gets both.
    if (encode_cell != QLatin1String("Bin") || !all_digits(line_cell))
        return std::nullopt;
    return line_cell;
}

// ---- blocked files -------------------------------------------------------------

namespace {

QString file_name_of(const QString& fpath, PathPlatform platform)
{
    // lastIndexOf gives -1 without a separator, so sep + 1 is 0 and the whole path is the name; on
    // Windows the later separator wins, e.g. "C:\a/b\c.txt" gives "c.txt".
    qsizetype sep = fpath.lastIndexOf(QLatin1Char('/'));
    if (platform == PathPlatform::Windows)
        sep = std::max(sep, fpath.lastIndexOf(QLatin1Char('\\')));
    return fpath.mid(sep + 1);
}

// Names whose MIME type the usual desktop handlers run rather than show:
// desktop entries (exo-open, KDE, pcmanfm launch them), AppImages
// (AppImageLauncher), shell scripts and installers, Java archives (the JRE
// registers "java -jar"), and Windows programs (Wine registers them).
const QStringList LAUNCHING_EXTENSIONS = {
    QStringLiteral("desktop"), QStringLiteral("kdelnk"),  QStringLiteral("appimage"),
    QStringLiteral("sh"),      QStringLiteral("bash"),    QStringLiteral("zsh"),
    QStringLiteral("ksh"),     QStringLiteral("csh"),     QStringLiteral("tcsh"),
    QStringLiteral("run"),     QStringLiteral("command"), QStringLiteral("tool"),
    QStringLiteral("app"),     QStringLiteral("jar"),     QStringLiteral("exe"),
    QStringLiteral("msi"),     QStringLiteral("com"),     QStringLiteral("bat"),
    QStringLiteral("cmd"),     QStringLiteral("lnk"),     QStringLiteral("pif"),
    QStringLiteral("scr"),
};

// head is at most the first 64 bytes of the file; a shorter head just fails the longer prefix
// tests.
bool starts_with_program(const QByteArray& head)
{
    QByteArray h = head;
    // A fixed three-byte prefix is dropped first, so a file that starts with it and then an
    // interpreter line or a desktop-entry header still matches.
    if (h.startsWith("\xEF\xBB\xBF"))
        h = h.mid(3);
    static const char* const prefixes[] = {
        "#!",                    // script with an interpreter line
        "\x7f" "ELF",            // native program, AppImage
        "MZ",                    // Windows program (Wine)
        "[Desktop Entry]",       // desktop entry, as shared-mime-info detects one
        "[Desktop Action",
        "[KDE Desktop Entry]",
        "# Config File",
        "# KDE Config File",
    };
    // The tests are plain, case-sensitive prefixes. The zip test after the loop compares the 9
    // bytes at offset 30, where the fixed part of a zip local file header ends and the first
    // entry's name begins.
    for (const char* p : prefixes)
        if (h.startsWith(p))
            return true;
    // A Java archive: a zip whose first entry is META-INF/.
    return head.startsWith("PK\x03\x04") && head.mid(30, 9) == "META-INF/";
}

}  // namespace

QString open_extension(const QString& fpath, PathPlatform platform)
{
    const QString name = file_name_of(fpath, platform);
    // dot is -1 without a dot and 0 when the only dot leads the name, so ".profile" and "README"
    // give empty. "README." also gives empty, because mid past the end is empty, and "a.TAR.GZ"
    // gives "gz".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return QString();
    return name.mid(dot + 1).toLower();
}

bool extension_blocked(const QString& fpath, const QString& block_list, PathPlatform platform)
{
    const QString ext = open_extension(fpath, platform);
    // A name without an extension is never blocked, whatever the list holds.
    if (ext.isEmpty())
        return false;
    // Any parsed entry equal to the lower-cased extension blocks the file; the list is parsed
    // again on each call.
    return parse_exts(block_list).count(ext) > 0;
}

bool launches_program(const QString& fpath, PathPlatform platform)
{
    // Returns before touching the file system, so on Windows nothing here reads the file.
    if (platform == PathPlatform::Windows)
        return false;
    const QFileInfo info(fpath);
    // The name the opener sees, and through a link the name of its target.
    QStringList names{fpath};
    // A link is judged by both its own name and its target's, so "notes.txt" linking to "run.sh"
    // counts. A dangling link's empty canonical path has no extension and matches nothing.
    if (info.isSymLink())
        names << info.canonicalFilePath();
    for (const QString& name : names)
        if (LAUNCHING_EXTENSIONS.contains(open_extension(name, platform)))
            return true;
    // permissions() follows symbolic links.
    const QFile::Permissions exec =
        QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
    // Any execute bit counts, for owner, user, group or others. Directories are left out because
    // on them the bit only allows entering.
    if (info.exists() && !info.isDir() && (info.permissions() & exec))
        return true;
    QFile f(fpath);
    // Reached only when name and permissions found nothing, so a file that cannot be opened counts
    // as harmless.
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // 64 bytes cover the longest prefix and the zip entry name at bytes 30 to 38.
    return starts_with_program(f.read(64));
}

// ---- editor command line ---------------------------------------------------------

QStringList split_option_text(const QString& text)
{
    QStringList out;
    QString word;
    // Kept apart from word being non-empty so that quotes with nothing inside still make a word:
    // "a '' b" splits into "a", an empty word and "b".
    bool in_word = false;  // a word has started, possibly with an empty quoted part
    const qsizetype n = text.size();
    auto blank = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') ||
               c == QLatin1Char('\n');
    };
    // Quoted and unquoted parts that touch join into one word, e.g. `--goto "a b":3` gives
    // "--goto" and "a b:3".
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (blank(c)) {
            if (in_word) {
                out << word;
                word.clear();
                in_word = false;
            }
        } else if (c == QLatin1Char('\'')) {
            in_word = true;
            // Everything up to the next single quote is taken literally, backslashes included; i
            // is set to the closing quote, so the loop's ++i resumes after it.
            const qsizetype close = text.indexOf(QLatin1Char('\''), i + 1);
            if (close < 0)
                throw OptionSplitError(QT_TRANSLATE_NOOP("OptionSplit", "引用符 ' が閉じられていません"));
            word += text.mid(i + 1, close - i - 1);
            i = close;
        } else if (c == QLatin1Char('"')) {
            in_word = true;
            bool closed = false;
            for (++i; i < n; ++i) {
                const QChar d = text.at(i);
                if (d == QLatin1Char('"')) {
                    closed = true;
                    break;
                }
                if (d == QLatin1Char('\\')) {
                    if (i + 1 >= n)
                        break;  // reported as unclosed below
                    const QChar e = text.at(i + 1);
                    // Any other escaped character keeps its backslash: the backslash falls through
                    // to the append below and the next pass adds the character, so \n inside
                    // double quotes stays as both.
                    if (e == QLatin1Char('"') || e == QLatin1Char('\\')) {
                        word += e;
                        ++i;
                        continue;
                    }
                }
                word += d;
            }
            if (!closed)
                throw OptionSplitError(QT_TRANSLATE_NOOP("OptionSplit", "引用符 \" が閉じられていません"));
        } else if (c == QLatin1Char('\\')) {
            // Outside quotes a final backslash throws; otherwise the next character, even a blank
            // or a quote, is taken as is and skipped by the pre-increment.
            if (i + 1 >= n)
                throw OptionSplitError(QT_TRANSLATE_NOOP("OptionSplit", "末尾の \\ の後に文字がありません"));
            in_word = true;
            word += text.at(++i);
        } else {
            in_word = true;
            word += c;
        }
    }
    // The last word has no blank after it, so it is added here; trailing blanks leave in_word
    // false and add nothing.
    if (in_word)
        out << word;
    return out;
}

EditorCommand editor_command(const QString& program, const QString& option, const QString& fpath,
                             const std::optional<QString>& line_no,
                             const std::optional<QString>& offset_no)
{
    EditorCommand cmd{program, {}};
    // When the option needs a value the row lacks, the whole option is dropped rather than passing
    // a blank: option "-n{line} {file}" with no line gives the file path alone.
    if ((option.contains(QLatin1String("{line}")) && !line_no) ||
        (option.contains(QLatin1String("{offset}")) && !offset_no)) {
        cmd.args << fpath;
        return cmd;
    }
    QString text = option;
    // Values go in before splitting, so they become part of words; when they come from jump_line
    // or jump_offset they are digits only and cannot add a blank or open a quote.
    text.replace(QLatin1String("{line}"), line_no.value_or(QString()));
    text.replace(QLatin1String("{offset}"), offset_no.value_or(QString()));
    // No column is known for a hit, although the settings name the placeholder.
    text.replace(QLatin1String("{column}"), QString());
    // An option that is empty or only blanks gives no parts, so the file path is the only
    // argument.
    const QStringList parts = text.trimmed().isEmpty() ? QStringList() : split_option_text(text);
    // The path goes into each word after splitting, so blanks or quotes in it cannot split it. For
    // example, "+{line} {file}" with line "12" and path "/tmp/a b.txt" gives "+12" and "/tmp/a
    // b.txt".
    if (text.contains(QLatin1String("{file}"))) {
        for (const QString& part : parts) {
            QString arg = part;
            cmd.args << arg.replace(QLatin1String("{file}"), fpath);
        }
    } else {
        // Without {file} the path comes first: option "-R" gives the path, then "-R".
        cmd.args << fpath << parts;
    }
    return cmd;
}

QString windows_command_line(const QStringList& args)
{
    QStringList out;
    for (const QString& arg : args) {
        // An empty argument is written as "" so it still counts as an argument.
        const bool quote = arg.isEmpty() || arg.contains(QLatin1Char(' ')) ||
                           arg.contains(QLatin1Char('\t'));
        QString r;
        if (quote)
            r += QLatin1Char('"');
        // Backslashes are only counted until it is known what follows them.
        qsizetype backslashes = 0;
        for (QChar c : arg) {
            if (c == QLatin1Char('\\')) {
                ++backslashes;
            } else if (c == QLatin1Char('"')) {
                // n backslashes before a quote become 2n+1: a\"b (one backslash) is written with
                // three backslashes before the quote.
                r += QString(backslashes * 2 + 1, QLatin1Char('\\'));
                r += c;
                backslashes = 0;
            } else {
                // Before any other character the backslashes are written unchanged, so C:\dir\f
                // stays as it is.
                r += QString(backslashes, QLatin1Char('\\'));
                r += c;
                backslashes = 0;
            }
        }
        // Backslashes before the closing quote are doubled; elsewhere they stay.
        r += QString(quote ? backslashes * 2 : backslashes, QLatin1Char('\\'));
        if (quote)
            r += QLatin1Char('"');
        out << r;
    }
    return out.join(QLatin1Char(' '));
}

}  // namespace trawlex::gui
