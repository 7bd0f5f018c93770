// Rules behind opening a row's file: option-text splitting, editor command
// lines, Windows quoting, blocked extensions, files that would launch a
// program, open kinds and jump values, and settings read from odd JSON.

#include <utility>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "engine/store/app_settings.h"
#include "gui/open_rules.h"
#include "test_support.h"

using namespace trawlex;
using namespace trawlex::gui;
using namespace trawlex::testing;

// Each slot ending in _data fills a QTest table, and QTest then runs the slot of the same name
// without the suffix once per row, fetching the columns by name with QFETCH.
class TestOpenRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void split_option_text_data();
    void split_option_text();
    void split_errors_data();
    void split_errors();
    void editor_command_data();
    void editor_command();
    void shell_characters_stay_literal();
    void windows_command_line_data();
    void windows_command_line();
    void blocked_extensions_data();
    void blocked_extensions();
    void launching_files_data();
    void launching_files();
    void launching_names_data();
    void launching_names();
    void launching_through_links();
    void open_kind_and_jump_data();
    void open_kind_and_jump();
    void editor_lists();
    void odd_setting_values();
};

// Each row pairs option text with the exact argument list expected. For example, in "touching
// pieces" the bare a, the single-quoted "b c", the double-quoted "d e" and the bare f have no
// unquoted blank between them, so they join into the single argument "ab cd ef".
void TestOpenRules::split_option_text_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("args");
    // Tab, CR, LF and runs of spaces each separate arguments, and leading or trailing blanks add
    // no empty argument.
    QTest::newRow("blanks") << " a\tb\r\nc  " << QStringList{"a", "b", "c"};
    QTest::newRow("single quotes literal") << R"(-a 'x y' 'a\"b\\')"
                                           << QStringList{"-a", "x y", R"(a\"b\\)"};
    // Inside double quotes a backslash escapes only a quote or another backslash; before n it
    // stays, so "e\nf" yields e, backslash, n, f.
    QTest::newRow("double quote escapes") << R"("a\"b" "c\\d" "e\nf")"
                                          << QStringList{"a\"b", "c\\d", "e\\nf"};
    QTest::newRow("backslash outside quotes") << R"(D:\tools\x \ y)"
                                              << QStringList{"D:toolsx", " y"};
    QTest::newRow("backslashes inside double quotes") << R"("D:\tools\x")"
                                                      << QStringList{R"(D:\tools\x)"};
    QTest::newRow("touching pieces") << R"(a'b c'"d e"f)" << QStringList{"ab cd ef"};
    // A quoted empty pair standing alone is an empty argument, but x'' is just x.
    QTest::newRow("empty quotes alone") << R"('' "" x'')" << QStringList{"", "", "x"};
    QTest::newRow("no comments") << "# a#b" << QStringList{"#", "a#b"};
    // Only ASCII blanks split here, so U+3000 stays inside the argument; in editor_command,
    // though, an option made only of such blanks counts as empty (see the "white space only" row).
    QTest::newRow("ideographic space joins") << QString::fromUtf8("a\u3000b c")
                                             << QStringList{QString::fromUtf8("a\u3000b"), "c"};
    // Empty text gives an empty list, not an error.
    QTest::newRow("empty") << "" << QStringList{};
}

void TestOpenRules::split_option_text()
{
    QFETCH(QString, text);
    QFETCH(QStringList, args);
    QCOMPARE(::split_option_text(text), args);
}

// Each row is text the splitter must reject by throwing OptionSplitError rather than guessing a
// split.
void TestOpenRules::split_errors_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("unclosed single") << "a 'b";
    QTest::newRow("unclosed double") << "\"b c";
    // The backslash escapes the only closing quote, so the double-quoted piece never ends.
    QTest::newRow("escaped closing double") << R"("b\")";
    // A final backslash has nothing to escape and is an error, not a literal.
    QTest::newRow("trailing backslash") << R"(a b\)";
}

void TestOpenRules::split_errors()
{
    QFETCH(QString, text);
    QVERIFY_THROWS_EXCEPTION(OptionSplitError, ::split_option_text(text));
}

// The path f holds a space, an apostrophe and double quotes, so each row also shows it arriving as
// one argument that is never re-split. When the option has no {file}, the path comes first and the
// option's arguments follow, as in "+line" giving f then "+120".
void TestOpenRules::editor_command_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("line");    // "-" for none
    QTest::addColumn<QString>("offset");  // "-" for none
    QTest::addColumn<QStringList>("args");
    const QString f = QStringLiteral("/tmp/my dir/it's \"x\".txt");
    // With an empty option the line value 120 is not used, and the path is the only argument.
    QTest::newRow("empty") << "" << "120" << "-" << QStringList{f};
    QTest::newRow("white space only") << QString::fromUtf8(" \u3000\t") << "-" << "-"
                                      << QStringList{f};
    QTest::newRow("+line") << "+{line}" << "120" << "-" << QStringList{f, "+120"};
    QTest::newRow("file:line:column") << "{file}:{line}:{column}" << "120" << "-"
                                      << QStringList{f + ":120:"};
    // With no line number, the whole argument containing {line} is dropped, not just the
    // placeholder.
    QTest::newRow("line missing drops option") << "-n{line} {file}" << "-" << "-"
                                               << QStringList{f};
    QTest::newRow("offset") << "--offset={offset} {file}" << "-" << "4096"
                            << QStringList{"--offset=4096", f};
    QTest::newRow("offset missing") << "--offset={offset} {file}" << "-" << "-" << QStringList{f};
    QTest::newRow("quoted option") << "-a 'x y' {file}" << "-" << "-"
                                   << QStringList{"-a", "x y", f};
    QTest::newRow("file twice") << "{file} --diff={file}" << "-" << "-"
                                << QStringList{f, "--diff=" + f};
    // {column} is emptied before {file} is recognised, so the halves "{fi" and "le}" form {file}
    // and become the path.
    QTest::newRow("column made of parts") << "{fi{column}le}" << "-" << "-" << QStringList{f};
    // The quotes around {file} are removed by splitting, and the path still arrives whole.
    QTest::newRow("file placeholder quoted") << "'{file}'" << "-" << "-" << QStringList{f};
}

void TestOpenRules::editor_command()
{
    QFETCH(QString, option);
    QFETCH(QString, line);
    QFETCH(QString, offset);
    QFETCH(QStringList, args);
    const QString f = QStringLiteral("/tmp/my dir/it's \"x\".txt");
    const auto none_if_dash = [](const QString& s) {
        return s == QLatin1String("-") ? std::nullopt : std::optional<QString>(s);
    };
    const EditorCommand cmd =
        ::editor_command(QStringLiteral("/usr/bin/ed"), option, f, none_if_dash(line),
                         none_if_dash(offset));
    // The program path passes through unchanged; only the arguments are built from the option.
    QCOMPARE(cmd.program, QStringLiteral("/usr/bin/ed"));
    QCOMPARE(cmd.args, args);
}

void TestOpenRules::shell_characters_stay_literal()
{
    // Nothing a shell would act on is acted on: the characters reach the
    // editor as they were typed, and the file path is never split.
    const QString option = QStringLiteral("a;b |c $(id) `id` *.txt ~/x $HOME {file}");
    // The path looks like a flag, a command substitution and a glob, and it must still be one
    // argument equal to f.
    const QString f = QStringLiteral("-rf $(id) *.txt");
    const EditorCommand cmd = ::editor_command(QStringLiteral("ed"), option, f, std::nullopt,
                                               std::nullopt);
    QCOMPARE(cmd.args, (QStringList{"a;b", "|c", "$(id)", "`id`", "*.txt", "~/x", "$HOME", f}));
    // An unclosed quote in the option makes editor_command itself throw, instead of returning a
    // partial command.
    QVERIFY_THROWS_EXCEPTION(OptionSplitError,
                             ::editor_command(QStringLiteral("ed"), QStringLiteral("'{file}"), f,
                                              std::nullopt, std::nullopt));
}

// The rows join arguments with single spaces and quote only those that need it. For example, a"b
// has no blank, so it stays unquoted as a\"b. In a\\"b, the two backslashes before the quote
// double to four and gain one more to escape the quote.
void TestOpenRules::windows_command_line_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("line");
    QTest::newRow("plain") << QStringList{"a", "b"} << "a b";
    // The empty argument becomes "" so that it is not lost when the line is split again.
    QTest::newRow("space and empty") << QStringList{"C:\\Program Files\\x.txt", ""}
                                     << R"("C:\Program Files\x.txt" "")";
    QTest::newRow("tab") << QStringList{"a\tb"} << "\"a\tb\"";
    QTest::newRow("quote") << QStringList{R"(say "hi")"} << R"("say \"hi\"")";
    QTest::newRow("quote unquoted") << QStringList{R"(a"b)"} << R"(a\"b)";
    QTest::newRow("backslashes before quote") << QStringList{R"(a\\"b)"} << R"(a\\\\\"b)";
    QTest::newRow("backslashes elsewhere stay") << QStringList{R"(C:\dir\)"} << R"(C:\dir\)";
    // The trailing backslash is doubled only because the argument gets quoted; otherwise it would
    // escape the closing quote.
    QTest::newRow("trailing backslash quoted") << QStringList{R"(C:\my dir\)"}
                                               << R"("C:\my dir\\")";
    QTest::newRow("line hit") << QStringList{"D:\\src\\a b.c", "+120"} << R"("D:\src\a b.c" +120)";
}

void TestOpenRules::windows_command_line()
{
    QFETCH(QStringList, args);
    QFETCH(QString, line);
    QCOMPARE(::windows_command_line(args), line);
}

// The extension is the text after the last dot of the final path component, compared against a
// semicolon-separated list.
void TestOpenRules::blocked_extensions_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("platform");  // 0 POSIX, 1 Windows
    QTest::addColumn<bool>("blocked");
    const QString def = QStringLiteral("exe;bat;cmd;ps1;vbs");
    QTest::newRow("setup.EXE") << "/d/setup.EXE" << def << 0 << true;
    QTest::newRow("a.tar.gz is gz") << "/d/a.tar.gz" << "gz" << 0 << true;
    QTest::newRow("tar is not the extension") << "/d/a.tar.gz" << "tar" << 0 << false;
    // A name whose only dot is the leading one has no extension, so "profile" does not match.
    QTest::newRow(".profile has none") << "/d/.profile" << "profile" << 0 << false;
    // A trailing dot leaves an empty extension, which no list item blocks.
    QTest::newRow("README. has none") << "/d/README." << def << 0 << false;
    QTest::newRow("no extension never blocked") << "/d/Makefile" << "." << 0 << false;
    // List items are trimmed, lose a leading dot and match without regard to case, so ".PS1"
    // blocks run.ps1.
    QTest::newRow("dotted list item and case") << "/d/run.ps1" << ".PS1; VBS" << 0 << true;
    QTest::newRow("spaced item") << "/d/x.vbs" << ".ps1; VBS" << 0 << true;
    QTest::newRow("empty list") << "/d/x.exe" << "" << 0 << false;
    QTest::newRow("dot in folder only") << "/d/v1.2/tool" << "2/tool" << 0 << false;
    // On Windows the backslash ends the component, leaving "tool" with no extension. On POSIX the
    // name is v1.exe\tool, whose extension is exe\tool.
    QTest::newRow("backslash separates on Windows") << "C:\\v1.exe\\tool" << "exe" << 1 << false;
    QTest::newRow("backslash is a name character on POSIX") << "/d/v1.exe\\tool" << "exe\\tool"
                                                             << 0 << true;
}

void TestOpenRules::blocked_extensions()
{
    QFETCH(QString, path);
    QFETCH(QString, list);
    QFETCH(int, platform);
    QFETCH(bool, blocked);
    const PathPlatform p = platform ? PathPlatform::Windows : PathPlatform::Posix;
    QCOMPARE(extension_blocked(path, list, p), blocked);
}

// Content is sniffed, not just the name: a desktop-entry header (even after a UTF-8 BOM), a #!
// line, or the ELF or MZ magic each mark a program.
void TestOpenRules::launching_files_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("executable");
    QTest::addColumn<bool>("launches");
    QTest::newRow("text") << "notes.txt" << QByteArray("hello\n") << false << false;
    QTest::newRow("pdf") << "a.pdf" << QByteArray("%PDF-1.4\n") << false << false;
    QTest::newRow("desktop entry by content") << "readme" << QByteArray("[Desktop Entry]\nExec=x\n")
                                              << false << true;
    QTest::newRow("desktop entry with BOM") << "readme.txt"
                                            << QByteArray("\xEF\xBB\xBF[Desktop Entry]\n") << false
                                            << true;
    QTest::newRow("script by content") << "tool.txt" << QByteArray("#!/bin/sh\necho\n") << false
                                       << true;
    QTest::newRow("ELF") << "prog.dat" << QByteArray("\x7f" "ELF\x02\x01\x01") << false << true;
    QTest::newRow("Windows program") << "setup.bin" << QByteArray("MZ\x90\x00") << false << true;
    // A ZIP local header is 30 bytes before the first entry name, so the 4-byte signature plus 26
    // zero bytes puts "META-INF/" where a name is read; that entry marks a Java archive, while
    // "a.txt" leaves a plain zip.
    QTest::newRow("Java archive") << "lib.zip"
                                  << QByteArray("PK\x03\x04" + QByteArray(26, '\0') + "META-INF/")
                                  << false << true;
    QTest::newRow("plain zip") << "a.zip" << QByteArray("PK\x03\x04" + QByteArray(26, '\0') + "a.txt")
                               << false << false;
    // The executable bit alone is enough on POSIX, even for a .csv holding text.
    QTest::newRow("executable bit") << "data.csv" << QByteArray("a,b\n") << true << true;
}

void TestOpenRules::launching_files()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, executable);
    QFETCH(bool, launches);
    // Each row gets its own temporary directory, which is removed when dir goes out of scope.
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    write_bytes(path, content);
    // Permissions are set explicitly, so only rows that ask for it carry an execute bit.
    QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser;
    if (executable)
        perms |= QFile::ExeOwner | QFile::ExeUser;
    QVERIFY(QFile::setPermissions(path, perms));
    QCOMPARE(launches_program(path, PathPlatform::Posix), launches);
    // Windows leaves the decision to the user's blocked list.
    QCOMPARE(launches_program(path, PathPlatform::Windows), false);
}

void TestOpenRules::launching_names_data()
{
    // Names of files that a desktop opener hands to a program that runs them,
    // grouped by that program.
    QTest::addColumn<QString>("name");
    // One row is added per name, labelled with its group and name, so a failure shows which kind
    // of launcher was missed.
    const auto kind = [](const char* what, std::initializer_list<const char*> names) {
        for (const char* name : names)
            QTest::addRow("%s %s", what, name) << QString::fromLatin1(name);
    };
    kind("desktop entry", {"x.desktop", "Home.kdelnk"});
    kind("AppImage", {"Tool.AppImage"});
    kind("shell script", {"build.sh", "setup.bash", "env.zsh", "old.ksh", "login.csh", "login.tcsh"});
    kind("installer", {"setup.run", "Start.command", "Helper.tool", "Viewer.app"});
    kind("Java archive", {"game.jar"});
    kind("Windows program", {"setup.exe", "setup.msi", "edit.com", "start.bat", "start.cmd",
                             "Desktop.lnk", "old.pif", "saver.scr"});
}

void TestOpenRules::launching_names()
{
    // The content is harmless and the file not executable, so the name alone
    // decides: in any case, and not once the name ends otherwise.
    QFETCH(QString, name);
    QTemporaryDir dir;
    // The name as given and upper-cased must both launch. With ".txt" appended, the name no longer
    // ends in the listed suffix, so it must not.
    const std::pair<QString, bool> variants[] = {
        {name, true}, {name.toUpper(), true}, {name + QStringLiteral(".txt"), false}};
    for (const auto& [variant, launches] : variants) {
        const QString path = dir.filePath(variant);
        write_bytes(path, "plain words\n");
        // Owner read and write only, so no execute bit can decide the result.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        // The failure message names the variant that disagreed.
        QVERIFY2(launches_program(path, PathPlatform::Posix) == launches, qPrintable(variant));
    }
}

// Links are followed before deciding. A link named harmless.txt whose target is named
// payload.desktop launches, even though the target's content is not an entry.
void TestOpenRules::launching_through_links()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("payload.desktop"));
    write_bytes(target, "text that is not an entry\n");
    const QString link = dir.filePath(QStringLiteral("harmless.txt"));
    QVERIFY(QFile::link(target, link));
    QVERIFY(launches_program(link, PathPlatform::Posix));

    // The second target has a plain name and plain content, so only its execute bit makes the link
    // through doc.txt count.
    const QString exe = dir.filePath(QStringLiteral("prog"));
    write_bytes(exe, "data\n");
    QVERIFY(QFile::setPermissions(exe, QFile::ReadOwner | QFile::ExeOwner));
    const QString link2 = dir.filePath(QStringLiteral("doc.txt"));
    QVERIFY(QFile::link(exe, link2));
    QVERIFY(launches_program(link2, PathPlatform::Posix));

    // A missing file is no program; the caller reports it missing.
    QVERIFY(!launches_program(dir.filePath(QStringLiteral("gone.txt")), PathPlatform::Posix));
}

// The kind is "office" by extension, which is trimmed, loses its dot and ignores case, and this
// beats binary. It is "binary" when encode is exactly "Bin" or "Binary", and "text" otherwise. A
// line jump needs text and an all-digit value; an offset jump needs binary and digits.
void TestOpenRules::open_kind_and_jump_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("encode");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("jump_line");    // "-" for none
    QTest::addColumn<QString>("jump_offset");  // "-" for none
    QTest::newRow("line hit") << "txt" << "utf-8" << "120" << "text" << "120" << "-";
    QTest::newRow("path hit") << "txt" << "utf-8" << "path" << "text" << "-" << "-";
    QTest::newRow("byte hit") << "bin" << "Bin" << "4096" << "binary" << "-" << "4096";
    QTest::newRow("path hit on binary") << "bin" << "Bin" << "path" << "binary" << "-" << "-";
    QTest::newRow("FileList binary") << "dat" << "Binary" << "" << "binary" << "-" << "-";
    QTest::newRow("cell hit") << "xlsx" << "xlsx" << "Sheet1:B3" << "office" << "-" << "-";
    QTest::newRow("presence hit") << " .DOCX " << "docx" << "docx" << "office" << "-" << "-";
    QTest::newRow("office beats binary") << "xls" << "Binary" << "" << "office" << "-" << "-";
    // "+7" is not accepted as a line number, so no jump is made even for text.
    QTest::newRow("signed number") << "txt" << "cp932" << "+7" << "text" << "-" << "-";
    QTest::newRow("encoding is exact") << "txt" << "bin" << "7" << "text" << "7" << "-";
}

void TestOpenRules::open_kind_and_jump()
{
    QFETCH(QString, ext);
    QFETCH(QString, encode);
    QFETCH(QString, line);
    QFETCH(QString, kind);
    QFETCH(QString, jump_line);
    QFETCH(QString, jump_offset);
    // value_or turns "no value" into the same dash the table uses, so one QCOMPARE covers both
    // cases.
    QCOMPARE(open_kind(ext, encode), kind);
    QCOMPARE(::jump_line(encode, line).value_or(QStringLiteral("-")), jump_line);
    QCOMPARE(::jump_offset(encode, line).value_or(QStringLiteral("-")), jump_offset);
}

void TestOpenRules::editor_lists()
{
    // The string "not an entry" is skipped, a disabled entry is left out, and binary_editors given
    // as an object yields no binary editors.
    const AppSettings settings = app_settings_from_json(ojson::parse(R"({
        "editors": [
            {"name": "off", "enabled": false, "default": true},
            {"name": "plain"},
            {"name": "first", "default": true},
            {"name": "second", "default": true},
            "not an entry"
        ],
        "binary_editors": {"name": "not a list"}
    })"));
    std::vector<QString> names;
    for (const EditorEntry& e : settings.enabled_editors(false))
        names.push_back(e.name.value_or(QString()));
    QCOMPARE(names, (std::vector<QString>{"plain", "first", "second"}));
    // "off" is marked default but disabled, and of the enabled defaults the first in list order,
    // "first", wins over "second".
    QCOMPARE(settings.default_editor(false)->name.value_or(QString()), QStringLiteral("first"));
    QVERIFY(settings.enabled_editors(true).empty());
    QVERIFY(!settings.default_editor(true));
    // Default-constructed settings have no editors and so no default editor.
    QVERIFY(!AppSettings().default_editor(false));
}

void TestOpenRules::odd_setting_values()
{
    // Members of the wrong kind read as missing: an entry is then shown and
    // not the default, and a setting keeps its default.
    const AppSettings s = app_settings_from_json(ojson::parse(R"({
        "show_os_default": 0, "block_extensions": 12, "dblclick_action": null,
        "editors": [{"name": 5, "enabled": 0, "default": "yes", "path": "/x"}]})"));
    // 0 is not a boolean, so show_os_default keeps its default of true.
    QCOMPARE(s.show_os_default, true);
    QCOMPARE(s.block_extensions, QStringLiteral("exe;bat;cmd;ps1;vbs"));
    QCOMPARE(s.dblclick_action, QStringLiteral("none"));
    QCOMPARE(s.editors.size(), size_t(1));
    // A number for name, 0 for enabled and "yes" for default each leave the matching optional
    // empty; the valid path string is still read.
    QVERIFY(!s.editors[0].name && !s.editors[0].enabled && !s.editors[0].is_default);
    QCOMPARE(s.editors[0].path.value_or(QString()), QStringLiteral("/x"));
    // With enabled missing the entry is shown, and with default missing it is not the default, so
    // there is no default editor at all.
    QVERIFY(s.editors[0].shown() && !s.editors[0].marked_default());
    QVERIFY(!s.default_editor(false));
}

// QTEST_APPLESS_MAIN makes a main without a QApplication, and the .moc include supplies the
// meta-object code for the Q_OBJECT class declared in this .cpp.
QTEST_APPLESS_MAIN(TestOpenRules)
#include "test_open_rules.moc"
