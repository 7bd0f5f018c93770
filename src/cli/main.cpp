// trawlex-cli: the headless front end. It builds the FileList, runs greps and
// exports CSV over the same engine and database files as the window, and
// leaves the same process-log records behind.

#include <cstdio>
#include <exception>

#include <QCoreApplication>

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "cli/process_heap.h"
#include "engine/language.h"
#include "engine/store/app_paths.h"

using namespace trawlex;
using namespace trawlex::cli;

namespace {

// The usage text: Japanese, translated like every other text (the English
// translation keeps the same options and layout).
const char* const USAGE_TEXT = QT_TRANSLATE_NOOP(
    "Cli",
    "使い方:\n"
    "  trawlex-cli [--data-folder] COMMAND ...\n"
    "  trawlex-cli filelist [--db FILE] [options] FOLDER...\n"
    "  trawlex-cli filelist --refresh [--db FILE] [--no-index] [--verbose]\n"
    "  trawlex-cli grep [--db FILE] [--regex] [--narrow ROOT_ID:GREP_ID]\n"
    "                   [--no-content] [--no-cache] [--no-path] [--show] TEXT\n"
    "  trawlex-cli show [--db FILE] [--key ROOT_ID:GREP_ID] [--json] [--color auto|always|never]\n"
    "  trawlex-cli export filelist [--db FILE] OUT.csv\n"
    "  trawlex-cli export grep [--db FILE] [--key ROOT_ID:GREP_ID] OUT.csv\n"
    "  trawlex-cli stats [--db FILE]\n"
    "  trawlex-cli --help\n"
    "\n"
    "コマンドの前:\n"
    "  --data-folder           Trawlex.log と既定の trawlex.db をユーザーのデータフォルダ\n"
    "                          ($XDG_DATA_HOME/Trawlex、既定は ~/.local/share/Trawlex)\n"
    "                          に置きます (デスクトップのメニューから起動したウィンドウと\n"
    "                          同じ)。指定したほかのファイル名は作業フォルダからの相対パス\n"
    "                          のままです\n"
    "\n"
    "すべてのコマンド:\n"
    "  --db FILE               データベースファイル (既定: 作業フォルダの trawlex.db)\n"
    "\n"
    "filelist: FOLDER を走査して FileList を作り直します (Grep結果はすべて削除されます)。\n"
    "  --include EXTS          これらの拡張子のファイルだけを残す (\";\" 区切り)\n"
    "  --exclude EXTS          これらの拡張子のファイルを除く (--include とは併用不可)\n"
    "  --all-files             テキストでないファイルも残す (Binary として登録)\n"
    "  --no-import             テキストファイルの内容をインポートしない\n"
    "  --import-limit-kb N     N KB より大きいファイルの内容はインポートしない (1 KB = 1024 バイト)\n"
    "  --no-office-import      Excel・Word ファイルの内容をインポートしない\n"
    "  --no-index              インポートした内容の索引を作らない (DB は小さくなり、\n"
    "                          Grep は保存されたすべての内容を読みます)\n"
    "  --modified-since DATE   DATE 00:00:00 以降に更新されたファイルに限定 (YYYY-MM-DD、ローカル時刻)\n"
    "  --modified-until DATE   DATE 00:00:00 以前に更新されたファイルに限定\n"
    "  --max-size-kb N         N KB より大きいファイルを除く\n"
    "  --path-filter TEXT      フルパスに TEXT を含むファイルに限定 (大文字小文字を区別しない)\n"
    "  --path-regex            --path-filter の TEXT を正規表現とする (大文字小文字を区別する)\n"
    "  --include-special-dirs  特殊フォルダにも入る\n"
    "  --special-dirs NAMES    特殊フォルダ名 (既定 \".svn;.git;.hg;.vscode;node_modules\")\n"
    "  --include-hidden-files  名前が \".\" で始まるファイルも残す\n"
    "  --verbose               読み取れずに除外したファイル・フォルダをすべて表示\n"
    "                          (指定しなければ最初の 20 件を stderr に表示)\n"
    "  --refresh               同じ FileList を作りますが、前回の filelist からパス・サイズ・\n"
    "                          更新時刻・変更時刻が変わっていないファイルは読まずに保存済み\n"
    "                          の一覧から取ります。FOLDER を省くと一覧とともに保存された\n"
    "                          フォルダと条件を使います (ほかの条件は指定できません)。保存\n"
    "                          されたものと異なるフォルダや条件のとき、または保存された\n"
    "                          ものがないときは、すべてのファイルを読み、そう表示します\n"
    "\n"
    "grep: FileList (または以前の Grep結果) から TEXT を検索します (大文字小文字を区別しない)。\n"
    "  --regex                 TEXT を正規表現とする (大文字小文字を区別する)\n"
    "  --narrow ROOT_ID:GREP_ID  その Grep結果でヒットしたファイルだけを検索\n"
    "                          (2:1 は #2、2:2 は #2.1、2:3 は #2.2、...)\n"
    "  --no-content            ファイルの内容を検索しない (パスのみ)\n"
    "  --no-cache              インポートした内容ではなくファイルを読み直す\n"
    "  --no-path               ファイルパスを検索しない\n"
    "  --show                  終了後に新しい Grep結果のヒットを表示 (show と同じ)\n"
    "  (\"-\" で始まる TEXT の前には \"--\" を置きます: trawlex-cli grep -- -foo)\n"
    "\n"
    "export: CSV を書き出します (BOM 付き UTF-8、CR LF)。\n"
    "  export filelist         FileList の行\n"
    "  export grep             すべての Grep結果 (\"grep#\" ラベル付き)、\n"
    "                          または --key ROOT_ID:GREP_ID で一つの Grep結果\n"
    "\n"
    "stats: 行数と保存された内容のサイズを表示します。\n"
    "\n"
    "show: 一つの Grep結果のヒットを一行ずつ表示します (既定: 最新):\n"
    "  テキストは path:LINE:content、バイナリファイルは path:@OFFSET:hex、\n"
    "  ブックは path:Sheet1:A1:value、パスの一致は path:path:[path match]。\n"
    "  --key ROOT_ID:GREP_ID   表示する Grep結果\n"
    "  --json                  ヒットごとに一つの JSON オブジェクト: path、kind、line /\n"
    "                          offset / location、codeset、text、一致箇所 (UTF-8 テキスト\n"
    "                          の [start, end) バイト範囲)\n"
    "  --color WHEN            一致箇所の色付け: auto (端末のとき)、always、never\n"
    "\n"
    "grep、export、stats は filelist が作ったデータベースでのみ動作します。ほかの\n"
    "ファイルにテーブルを追加することはなく、export と stats は書き込みません\n"
    "(書き込めないファイルも読めます)。\n"
    "\n"
    "進捗は stderr に、最後のメッセージは stdout に出力します。終了または\n"
    "キャンセルした filelist と grep の記録は作業フォルダ (--data-folder では\n"
    "データフォルダ) の Trawlex.log に追記されます。\n"
    "\n"
    "終了ステータス: 0 完了、1 失敗、2 使い方の誤り、3 完了したが判定できない行\n"
    "があった (際限なくバックトラックするパターン。ヒットが欠けている可能性があり\n"
    "ます)、130 キャンセル (SIGINT または SIGTERM。DB は以前の FileList を保持します。\n"
    "二度目のシグナルで直ちに終了します)。\n");

// A command line the program cannot run: exit status 2.

int dispatch(const QStringList& args)
{
    // An empty command line is a usage error, exit status 2.
    if (args.isEmpty())
        throw UsageError{Cli::tr("コマンドが指定されていません")};
    // --help counts wherever it stands as an option, not after "--" ("grep -- -h").
    for (const QString& arg : args) {
        // Everything after "--" belongs to the command, so a search for -h is not taken as help.
        if (arg == QLatin1String("--"))
            break;
        // Help wins over anything else before "--": "grep foo --help" prints the usage and exits 0
        // without running grep.
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            // The usage text is translated here at print time; QT_TRANSLATE_NOOP only marked it
            // for translation.
            put(stdout, Cli::tr(USAGE_TEXT));
            std::fflush(stdout);
            return EXIT_OK;
        }
    }
    // The files folder is chosen before the command, once, as the window does.
    const qsizetype first = args[0] == DATA_FOLDER_OPTION ? 1 : 0;
    // The option alone, with no command after it, is a usage error.
    if (first >= args.size())
        throw UsageError{Cli::tr("コマンドが指定されていません")};
    // The chosen folder is set before any command code runs, so every command sees it.
    if (first == 1)
        use_files_folder(choose_files_folder(true, QProcessEnvironment::systemEnvironment()));
    const QString command = args[first];
    // Each command gets only the arguments after its own name.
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
    // Any other word is reported as an unknown command, exit status 2.
    throw UsageError{Cli::tr("不明なコマンドです: %1").arg(command)};
}

}  // namespace

int main(int argc, char** argv)
{
    // Called first, before QCoreApplication or anything else allocates from the heap.
    tune_process_heap();
    // arguments() below reads the command line from this application object.
    QCoreApplication app(argc, argv);
    // The language of the locale (LC_ALL, LC_MESSAGES, LANG): Japanese for a
    // Japanese one, English otherwise. preference.json's setting is the
    // window's alone. Qt's own messages (a pattern's error) stay English, as
    // scripts reading them have always seen them.
    use_language(app, language_of_locale(messages_locale_name(QProcessEnvironment::systemEnvironment())),
                 false);
    try {
        // mid(1) drops the program name; the command's return value becomes the exit status.
        return dispatch(QCoreApplication::arguments().mid(1));
    } catch (const UsageError& e) {
        // A usage error gets its message, a pointer to --help, and exit status 2.
        put_line(stderr, s("trawlex-cli: ") + e.message);
        put_line(stderr, Cli::tr("詳しくは 'trawlex-cli --help' を実行してください。"));
        return EXIT_USAGE;
    } catch (const Failure& e) {
        // A Failure prints only its message and exits with status 1.
        put_line(stderr, s("trawlex-cli: ") + e.message);
        return EXIT_FAILED;
    } catch (const std::exception& e) {
        // Any other standard exception is reported the same way as a Failure.
        put_line(stderr, s("trawlex-cli: ") + QString::fromUtf8(e.what()));
        return EXIT_FAILED;
    }
}
