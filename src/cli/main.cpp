// trawlex-cli: the headless front end. It builds the FileList, runs greps and
// exports CSV over the same engine and database files as the window, and
// leaves the same process-log records behind.

#include <cstdio>
#include <exception>

#include <QCoreApplication>

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/process_heap.h"
#include "engine/store/app_paths.h"

using namespace trawlex;
using namespace trawlex::cli;

namespace {

const char* const USAGE_TEXT = R"(Usage:
  trawlex-cli [--data-folder] COMMAND ...
  trawlex-cli filelist [--db FILE] [options] FOLDER...
  trawlex-cli filelist --refresh [--db FILE] [--no-index] [--verbose]
  trawlex-cli grep [--db FILE] [--regex] [--narrow ROOT_ID:GREP_ID]
                   [--no-content] [--no-cache] [--no-path] [--show] TEXT
  trawlex-cli show [--db FILE] [--key ROOT_ID:GREP_ID] [--json] [--color auto|always|never]
  trawlex-cli export filelist [--db FILE] OUT.csv
  trawlex-cli export grep [--db FILE] [--key ROOT_ID:GREP_ID] OUT.csv
  trawlex-cli stats [--db FILE]
  trawlex-cli --help

Before the command:
  --data-folder           keep Trawlex.log and the default trawlex.db in the
                          user's data folder ($XDG_DATA_HOME/Trawlex, by default
                          ~/.local/share/Trawlex), as the window started from
                          the desktop menu does; other file names given stay
                          relative to the working folder

Every command:
  --db FILE               database file (default: trawlex.db in the working folder)

filelist: scan the FOLDERs and replace the FileList (all grep results are deleted).
  --include EXTS          keep only files with these extensions (";"-separated)
  --exclude EXTS          drop files with these extensions (not with --include)
  --all-files             keep files that are not text as well (stored as Binary)
  --no-import             do not store the text of text files
  --import-limit-kb N     store no text of files larger than N KB (1 KB = 1024 bytes)
  --no-office-import      do not store the text of Excel and Word files
  --no-index              build no search index of the stored text (a smaller
                          database; greps then read every stored text)
  --modified-since DATE   keep files modified at or after DATE 00:00:00 (YYYY-MM-DD, local time)
  --modified-until DATE   keep files modified at or before DATE 00:00:00
  --max-size-kb N         drop files larger than N KB
  --path-filter TEXT      keep files whose full path contains TEXT (any letter case)
  --path-regex            --path-filter TEXT is a regular expression (case-sensitive)
  --include-special-dirs  also enter the special folders
  --special-dirs NAMES    special folder names (default ".svn;.git;.hg;.vscode;node_modules")
  --include-hidden-files  keep files whose name begins with "."
  --verbose               list every file or folder left out because it could
                          not be read (otherwise the first 20 on stderr)
  --refresh               build the same FileList, but take each file whose path,
                          size, modification and change times are unchanged since
                          the last filelist from the stored list, unread; without
                          FOLDERs it uses the folders and options stored with the
                          list (no other option may be given then); with other
                          folders or options than the stored ones, or none
                          stored, every file is read, and it says so

grep: search the FileList (or one earlier result) for TEXT (any letter case).
  --regex                 TEXT is a regular expression (case-sensitive)
  --narrow ROOT_ID:GREP_ID  search only the files with hits in that grep result
                          (2:1 is #2, 2:2 is #2.1, 2:3 is #2.2, ...)
  --no-content            do not search file contents (paths only)
  --no-cache              read the files again instead of the stored text
  --no-path               do not match the file paths
  --show                  print the new grep result's hits when it finishes (as show does)
  (put "--" before a TEXT that begins with "-": trawlex-cli grep -- -foo)

export: write CSV (UTF-8 with BOM, CR LF).
  export filelist         the FileList rows
  export grep             all grep results with their "grep#" label,
                          or one grep result with --key ROOT_ID:GREP_ID

stats: print row counts and the size of the stored text.

show: print one grep result's hits (default: the newest), one per line:
  path:LINE:content for text, path:@OFFSET:hex for binary files,
  path:Sheet1:A1:value for workbooks, path:path:[path match] for path hits.
  --key ROOT_ID:GREP_ID   the grep result to print
  --json                  one JSON object per hit: path, kind, line / offset /
                          location, codeset, text, and the matches as
                          [start, end) byte ranges of the UTF-8 text
  --color WHEN            colour the matches: auto (on a terminal), always, never

grep, export and stats only work on a database that filelist made; they never
add tables to another file, and export and stats write nothing to it (a file
that may not be written can be read).

Progress goes to stderr, the final message to stdout. A record of every
finished or cancelled filelist and grep run is appended to Trawlex.log in the
working folder (with --data-folder, in the data folder).

Exit status: 0 done, 1 failed, 2 usage error, 3 done but some lines could not
be decided (a pattern that backtracks without end there; hits may be missing),
130 cancelled (SIGINT or SIGTERM; the database keeps its earlier FileList; a
second signal ends at once).
)";

// A command line the program cannot run: exit status 2.

int dispatch(const QStringList& args)
{
    if (args.isEmpty())
        throw UsageError{s("no command given")};
    // --help counts wherever it stands as an option, not after "--" ("grep -- -h").
    for (const QString& arg : args) {
        if (arg == QLatin1String("--"))
            break;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            put(stdout, QString::fromUtf8(USAGE_TEXT));
            std::fflush(stdout);
            return EXIT_OK;
        }
    }
    // The files folder is chosen before the command, once, as the window does.
    const qsizetype first = args[0] == DATA_FOLDER_OPTION ? 1 : 0;
    if (first >= args.size())
        throw UsageError{s("no command given")};
    if (first == 1)
        use_files_folder(choose_files_folder(true, QProcessEnvironment::systemEnvironment()));
    const QString command = args[first];
    const QStringList rest = args.mid(first + 1);
    if (command == QLatin1String("filelist"))
        return cmd_filelist(rest);
    if (command == QLatin1String("grep"))
        return cmd_grep(rest);
    if (command == QLatin1String("export"))
        return cmd_export(rest);
    if (command == QLatin1String("stats"))
        return cmd_stats(rest);
    if (command == QLatin1String("show"))
        return cmd_show(rest);
    throw UsageError{s("unknown command '%1'").arg(command)};
}

}  // namespace

int main(int argc, char** argv)
{
    tune_process_heap();
    QCoreApplication app(argc, argv);
    try {
        return dispatch(QCoreApplication::arguments().mid(1));
    } catch (const UsageError& e) {
        put_line(stderr, s("trawlex-cli: ") + e.message);
        put_line(stderr, s("Try 'trawlex-cli --help' for more information."));
        return EXIT_USAGE;
    } catch (const Failure& e) {
        put_line(stderr, s("trawlex-cli: ") + e.message);
        return EXIT_FAILED;
    } catch (const std::exception& e) {
        put_line(stderr, s("trawlex-cli: ") + QString::fromUtf8(e.what()));
        return EXIT_FAILED;
    }
}
