<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja_JP">
<context>
    <name>Cli</name>
    <message>
        <source>FileList CSV出力: </source>
        <translation>FileList exported to CSV: </translation>
    </message>
    <message>
        <source>Grep結果 CSV出力: </source>
        <translation>Grep results exported to CSV: </translation>
    </message>
    <message>
        <source>GrepResult CSV出力: </source>
        <translation>GrepResult exported to CSV: </translation>
    </message>
    <message>
        <source>有効なフォルダを指定してください</source>
        <translation>Choose a valid folder</translation>
    </message>
    <message>
        <source>以下のフォルダが見つかりません:
</source>
        <translation>These folders were not found:
</translation>
    </message>
    <message>
        <source>サイズ指定には数値を入力してください</source>
        <translation>Enter a number for the size limit</translation>
    </message>
    <message>
        <source>インポート上限には数値を入力してください</source>
        <translation>Enter a number for the import limit</translation>
    </message>
    <message>
        <source>サイズ指定には 0 より大きく %1 以下の数値を入力してください</source>
        <translation>Enter a size limit greater than 0 and at most %1</translation>
    </message>
    <message>
        <source>インポート上限には 0 より大きく %1 以下の数値を入力してください</source>
        <translation>Enter an import limit greater than 0 and at most %1</translation>
    </message>
    <message>
        <source>パスフィルタの正規表現を解釈できません: %1</source>
        <translation>Invalid path filter regular expression: %1</translation>
    </message>
    <message>
        <source>警告: 読み取れないため %1 件のファイル・フォルダを除外しました</source>
        <translation>Warning: %1 unreadable files or folders were left out</translation>
    </message>
    <message>
        <source>  ... ほか %1 件 (--verbose ですべて表示)</source>
        <translation>  ... and %1 more (--verbose shows all)</translation>
    </message>
    <message>
        <source>検索文字列を入力してください</source>
        <translation>Enter a search text</translation>
    </message>
    <message>
        <source>正規表現を解釈できません: %1</source>
        <translation>Invalid regular expression: %1</translation>
    </message>
    <message>
        <source>「内容Grep」と「ファイルパスGrep」が両方Noのため、検索対象がありません。
いずれか一方は有効にしてください。</source>
        <translation>Nothing to search: both content grep and file path grep are off.
Turn on at least one of them.</translation>
    </message>
    <message>
        <source>エラー: </source>
        <translation>Error: </translation>
    </message>
    <message>
        <source>警告: 索引を作成できませんでした (Grepは索引を使わずに検索します): %1</source>
        <translation>Warning: the index could not be built (grep searches without it): %1</translation>
    </message>
    <message>
        <source>警告: 正規表現の計算量が上限を超えたため %1 行を判定できませんでした (ヒットが欠けている可能性があります)</source>
        <translation>Warning: %1 lines could not be decided because the regular expression exceeded its work limit (hits may be missing)</translation>
    </message>
    <message>
        <source>中断中...</source>
        <translation>Cancelling...</translation>
    </message>
    <message>
        <source>使い方:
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

コマンドの前:
  --data-folder           Trawlex.log と既定の trawlex.db をユーザーのデータフォルダ
                          ($XDG_DATA_HOME/Trawlex、既定は ~/.local/share/Trawlex)
                          に置きます (デスクトップのメニューから起動したウィンドウと
                          同じ)。指定したほかのファイル名は作業フォルダからの相対パス
                          のままです

すべてのコマンド:
  --db FILE               データベースファイル (既定: 作業フォルダの trawlex.db)

filelist: FOLDER を走査して FileList を作り直します (Grep結果はすべて削除されます)。
  --include EXTS          これらの拡張子のファイルだけを残す (&quot;;&quot; 区切り)
  --exclude EXTS          これらの拡張子のファイルを除く (--include とは併用不可)
  --all-files             テキストでないファイルも残す (Binary として登録)
  --no-import             テキストファイルの内容をインポートしない
  --import-limit-kb N     N KB より大きいファイルの内容はインポートしない (1 KB = 1024 バイト)
  --no-office-import      Excel・Word ファイルの内容をインポートしない
  --no-index              インポートした内容の索引を作らない (DB は小さくなり、
                          Grep は保存されたすべての内容を読みます)
  --modified-since DATE   DATE 00:00:00 以降に更新されたファイルに限定 (YYYY-MM-DD、ローカル時刻)
  --modified-until DATE   DATE 00:00:00 以前に更新されたファイルに限定
  --max-size-kb N         N KB より大きいファイルを除く
  --path-filter TEXT      フルパスに TEXT を含むファイルに限定 (大文字小文字を区別しない)
  --path-regex            --path-filter の TEXT を正規表現とする (大文字小文字を区別する)
  --include-special-dirs  特殊フォルダにも入る
  --special-dirs NAMES    特殊フォルダ名 (既定 &quot;.svn;.git;.hg;.vscode;node_modules&quot;)
  --include-hidden-files  名前が &quot;.&quot; で始まるファイルも残す
  --verbose               読み取れずに除外したファイル・フォルダをすべて表示
                          (指定しなければ最初の 20 件を stderr に表示)
  --refresh               同じ FileList を作りますが、前回の filelist からパス・サイズ・
                          更新時刻・変更時刻が変わっていないファイルは読まずに保存済み
                          の一覧から取ります。FOLDER を省くと一覧とともに保存された
                          フォルダと条件を使います (ほかの条件は指定できません)。保存
                          されたものと異なるフォルダや条件のとき、または保存された
                          ものがないときは、すべてのファイルを読み、そう表示します

grep: FileList (または以前の Grep結果) から TEXT を検索します (大文字小文字を区別しない)。
  --regex                 TEXT を正規表現とする (大文字小文字を区別する)
  --narrow ROOT_ID:GREP_ID  その Grep結果でヒットしたファイルだけを検索
                          (2:1 は #2、2:2 は #2.1、2:3 は #2.2、...)
  --no-content            ファイルの内容を検索しない (パスのみ)
  --no-cache              インポートした内容ではなくファイルを読み直す
  --no-path               ファイルパスを検索しない
  --show                  終了後に新しい Grep結果のヒットを表示 (show と同じ)
  (&quot;-&quot; で始まる TEXT の前には &quot;--&quot; を置きます: trawlex-cli grep -- -foo)

export: CSV を書き出します (BOM 付き UTF-8、CR LF)。
  export filelist         FileList の行
  export grep             すべての Grep結果 (&quot;grep#&quot; ラベル付き)、
                          または --key ROOT_ID:GREP_ID で一つの Grep結果

stats: 行数と保存された内容のサイズを表示します。

show: 一つの Grep結果のヒットを一行ずつ表示します (既定: 最新):
  テキストは path:LINE:content、バイナリファイルは path:@OFFSET:hex、
  ブックは path:Sheet1:A1:value、パスの一致は path:path:[path match]。
  --key ROOT_ID:GREP_ID   表示する Grep結果
  --json                  ヒットごとに一つの JSON オブジェクト: path、kind、line /
                          offset / location、codeset、text、一致箇所 (UTF-8 テキスト
                          の [start, end) バイト範囲)
  --color WHEN            一致箇所の色付け: auto (端末のとき)、always、never

grep、export、stats は filelist が作ったデータベースでのみ動作します。ほかの
ファイルにテーブルを追加することはなく、export と stats は書き込みません
(書き込めないファイルも読めます)。

進捗は stderr に、最後のメッセージは stdout に出力します。終了または
キャンセルした filelist と grep の記録は作業フォルダ (--data-folder では
データフォルダ) の Trawlex.log に追記されます。

終了ステータス: 0 完了、1 失敗、2 使い方の誤り、3 完了したが判定できない行
があった (際限なくバックトラックするパターン。ヒットが欠けている可能性があり
ます)、130 キャンセル (SIGINT または SIGTERM。DB は以前の FileList を保持します。
二度目のシグナルで直ちに終了します)。
</source>
        <translation>Usage:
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
                          user&apos;s data folder ($XDG_DATA_HOME/Trawlex, by default
                          ~/.local/share/Trawlex), as the window started from
                          the desktop menu does; other file names given stay
                          relative to the working folder

Every command:
  --db FILE               database file (default: trawlex.db in the working folder)

filelist: scan the FOLDERs and replace the FileList (all grep results are deleted).
  --include EXTS          keep only files with these extensions (&quot;;&quot;-separated)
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
  --special-dirs NAMES    special folder names (default &quot;.svn;.git;.hg;.vscode;node_modules&quot;)
  --include-hidden-files  keep files whose name begins with &quot;.&quot;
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
  --show                  print the new grep result&apos;s hits when it finishes (as show does)
  (put &quot;--&quot; before a TEXT that begins with &quot;-&quot;: trawlex-cli grep -- -foo)

export: write CSV (UTF-8 with BOM, CR LF).
  export filelist         the FileList rows
  export grep             all grep results with their &quot;grep#&quot; label,
                          or one grep result with --key ROOT_ID:GREP_ID

stats: print row counts and the size of the stored text.

show: print one grep result&apos;s hits (default: the newest), one per line:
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
</translation>
    </message>
    <message>
        <source>不明なオプションです: %1</source>
        <translation>unknown option &apos;%1&apos;</translation>
    </message>
    <message>
        <source>不明なオプションです: --%1</source>
        <translation>unknown option &apos;--%1&apos;</translation>
    </message>
    <message>
        <source>オプション --%1 には値が必要です</source>
        <translation>option &apos;--%1&apos; needs a value</translation>
    </message>
    <message>
        <source>オプション --%1 は値を取りません</source>
        <translation>option &apos;--%1&apos; takes no value</translation>
    </message>
    <message>
        <source>--%2 の値 &apos;%1&apos; が正しくありません (ROOT_ID:GREP_ID の形で指定してください。例: 1:2)</source>
        <translation>invalid value &apos;%1&apos; for --%2 (expected ROOT_ID:GREP_ID, for example 1:2)</translation>
    </message>
    <message>
        <source>--db にはファイル名を指定してください</source>
        <translation>--db needs a file name</translation>
    </message>
    <message>
        <source>データベース %1 を開けません: %2</source>
        <translation>cannot open the database %1: %2</translation>
    </message>
    <message>
        <source>データベースが見つかりません: %1</source>
        <translation>database not found: %1</translation>
    </message>
    <message>
        <source>%1 はTrawlexのデータベースではありません (FileListとGrepResultの表がありません)。データベースを作成するのは filelist だけです</source>
        <translation>%1 is not a Trawlex database (it has no FileList and GrepResult tables); only filelist creates one</translation>
    </message>
    <message>
        <source>--key %1:%2: データベースにGrep結果 %3 がありません</source>
        <translation>--key %1:%2: the database holds no grep result %3</translation>
    </message>
    <message>
        <source>export には filelist か grep を指定してください</source>
        <translation>export needs &apos;filelist&apos; or &apos;grep&apos;</translation>
    </message>
    <message>
        <source>不明な出力対象です: %1 (filelist か grep を指定してください)</source>
        <translation>unknown export &apos;%1&apos; (use &apos;filelist&apos; or &apos;grep&apos;)</translation>
    </message>
    <message>
        <source>export %1 には出力ファイル (OUT.csv) を1つ指定してください</source>
        <translation>export %1 needs one output file (OUT.csv)</translation>
    </message>
    <message>
        <source>--%2 の日付 &apos;%1&apos; が正しくありません (YYYY-MM-DD の形で指定してください)</source>
        <translation>invalid date &apos;%1&apos; for --%2 (expected YYYY-MM-DD)</translation>
    </message>
    <message>
        <source>フォルダを指定しない --refresh は保存されたフォルダと条件を使います。--%1 を使うにはフォルダも指定してください</source>
        <translation>--refresh without folders takes the stored folders and options; give the folders too to use --%1</translation>
    </message>
    <message>
        <source>前回の作成時のフォルダと条件が保存されていません。フォルダを指定して作成してください</source>
        <translation>The folders and options of the last build are not stored. Give the folders to build the FileList</translation>
    </message>
    <message>
        <source>--include と --exclude は同時に指定できません</source>
        <translation>--include and --exclude cannot be used together</translation>
    </message>
    <message>
        <source>--modified-since と --modified-until は同時に指定できません</source>
        <translation>--modified-since and --modified-until cannot be used together</translation>
    </message>
    <message>
        <source>--path-regex には --path-filter が必要です</source>
        <translation>--path-regex needs --path-filter</translation>
    </message>
    <message>
        <source>grep には検索文字列を1つ指定してください (空白を含む文字列は引用符で囲んでください)</source>
        <translation>grep takes one search text (quote a text with spaces)</translation>
    </message>
    <message>
        <source>--narrow %1:%2: 絞り込むGrep結果 %3 がデータベースにありません</source>
        <translation>--narrow %1:%2: the database holds no grep result %3 to narrow</translation>
    </message>
    <message>
        <source>show は引数を取りません</source>
        <translation>show takes no arguments</translation>
    </message>
    <message>
        <source>--color の値 &apos;%1&apos; が正しくありません (auto, always, never のいずれかを指定してください)</source>
        <translation>invalid value &apos;%1&apos; for --color (use auto, always or never)</translation>
    </message>
    <message>
        <source>データベースにGrep結果がありません</source>
        <translation>the database holds no grep result</translation>
    </message>
    <message>
        <source>stats は引数を取りません</source>
        <translation>stats takes no arguments</translation>
    </message>
    <message>
        <source>コマンドが指定されていません</source>
        <translation>no command given</translation>
    </message>
    <message>
        <source>不明なコマンドです: %1</source>
        <translation>unknown command &apos;%1&apos;</translation>
    </message>
    <message>
        <source>詳しくは &apos;trawlex-cli --help&apos; を実行してください。</source>
        <translation>Try &apos;trawlex-cli --help&apos; for more information.</translation>
    </message>
</context>
<context>
    <name>Database</name>
    <message>
        <source>読み取り専用のため書き込めません (ファイルまたはフォルダが読み取り専用です)</source>
        <translation>Cannot write: the file or folder is read-only</translation>
    </message>
</context>
<context>
    <name>FileListWorker</name>
    <message>
        <source>スキャン中... %1 件</source>
        <translation>Scanning... %1 files</translation>
    </message>
    <message>
        <source>スキャン完了: %1 件</source>
        <translation>Scan complete: %1 files</translation>
    </message>
    <message>
        <source>登録中 %1/%2: %3</source>
        <translation>Storing %1/%2: %3</translation>
    </message>
    <message>
        <source>索引作成中... %1 件</source>
        <translation>Indexing... %1 files</translation>
    </message>
    <message>
        <source>フォルダ走査・ファイル読み込み</source>
        <translation>Scanning folders and reading files</translation>
    </message>
    <message>
        <source>走査完了</source>
        <translation>Scan complete</translation>
    </message>
    <message>
        <source>DB登録</source>
        <translation>Storing in the database</translation>
    </message>
    <message>
        <source>索引作成</source>
        <translation>Indexing</translation>
    </message>
    <message>
        <source>スキャン中... %1 件 (再利用 %2 件)</source>
        <translation>Scanning... %1 files (%2 reused)</translation>
    </message>
</context>
<context>
    <name>Files</name>
    <message>
        <source>データフォルダが決まりません: XDG_DATA_HOME も HOME も絶対パスではありません</source>
        <translation>No data folder: neither XDG_DATA_HOME nor HOME is an absolute path</translation>
    </message>
    <message>
        <source>データフォルダ %1 を作成できません</source>
        <translation>Cannot create the data folder %1</translation>
    </message>
    <message>
        <source>%1 に書き込めません: %2</source>
        <translation>Cannot write %1: %2</translation>
    </message>
    <message>
        <source>%1 を削除できません: %2</source>
        <translation>Cannot delete %1: %2</translation>
    </message>
</context>
<context>
    <name>GrepWorker</name>
    <message>
        <source>検索中 %1/%2 ヒット:%3</source>
        <translation>Searching %1/%2 hits:%3</translation>
    </message>
    <message>
        <source>読み込み失敗: %1</source>
        <translation>Read failed: %1</translation>
    </message>
    <message>
        <source>ファイル読み込み・検索</source>
        <translation>Reading and searching files</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>%1 CSV出力に失敗しました: %2</source>
        <translation>%1 CSV export failed: %2</translation>
    </message>
    <message>
        <source>%1 CSV出力: %2</source>
        <translation>%1 exported to CSV: %2</translation>
    </message>
    <message>
        <source>次のタブ: Ctrl+Tab / Ctrl+PgDown、前のタブ: Ctrl+Shift+Tab / Ctrl+PgUp</source>
        <translation>Next tab: Ctrl+Tab / Ctrl+PgDown, previous tab: Ctrl+Shift+Tab / Ctrl+PgUp</translation>
    </message>
</context>
<context>
    <name>OptionSplit</name>
    <message>
        <source>引用符 &apos; が閉じられていません</source>
        <translation>Unclosed quote &apos;</translation>
    </message>
    <message>
        <source>引用符 &quot; が閉じられていません</source>
        <translation>Unclosed quote &quot;</translation>
    </message>
    <message>
        <source>末尾の \ の後に文字がありません</source>
        <translation>Nothing follows the final \</translation>
    </message>
</context>
<context>
    <name>Pattern</name>
    <message>
        <source>%1 (位置 %2)</source>
        <translation>%1 (at %2)</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Trawlex: フォルダ内のファイルを一覧にして全文検索します。</source>
        <translation>Trawlex: lists the files of folders and searches their full text.</translation>
    </message>
    <message>
        <source>preference.json、Trawlex.log、既定の trawlex.db を作業フォルダではなくデータフォルダ ($XDG_DATA_HOME/Trawlex) に置きます。</source>
        <translation>Keep preference.json, Trawlex.log and the default trawlex.db in the data folder ($XDG_DATA_HOME/Trawlex) instead of the working folder.</translation>
    </message>
</context>
<context>
    <name>trawlex::FileListWorker</name>
    <message>
        <source>名前がUTF-8ではありません</source>
        <translation>The name is not UTF-8</translation>
    </message>
    <message>
        <source>アクセスが拒否されました</source>
        <translation>Access denied</translation>
    </message>
    <message>
        <source>パスが長すぎます</source>
        <translation>The path is too long</translation>
    </message>
    <message>
        <source>シンボリックリンクが循環しています</source>
        <translation>Symbolic link loop</translation>
    </message>
    <message>
        <source>FileList作成完了: %1 件</source>
        <translation>FileList built: %1 files</translation>
    </message>
    <message>
        <source>キャンセル (%1/%2)</source>
        <translation>Cancelled (%1/%2)</translation>
    </message>
    <message>
        <source>キャンセルしました</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>FileListが更新中に他から変更されました。もう一度実行してください</source>
        <translation>The FileList was changed by another program during the refresh. Run it again</translation>
    </message>
    <message>
        <source>前回の作成時の情報がないため、すべてのファイルを読み込みました</source>
        <translation>Every file was read: nothing was stored from the last build</translation>
    </message>
    <message>
        <source>フォルダまたは条件が前回と異なるため、すべてのファイルを読み込みました</source>
        <translation>Every file was read: the folders or options differ from the last build</translation>
    </message>
    <message>
        <source> (読込 %1 件 / 再利用 %2 件)</source>
        <translation> (%1 read / %2 reused)</translation>
    </message>
</context>
<context>
    <name>trawlex::GrepWorker</name>
    <message>
        <source>Grep中にFileListが作り直されたため、Grepを中止しました。</source>
        <translation>The grep was stopped because the FileList was rebuilt meanwhile.</translation>
    </message>
    <message>
        <source>Grep完了: %1 件ヒット (#%2%3)</source>
        <translation>Grep done: %1 hits (#%2%3)</translation>
    </message>
    <message>
        <source>キャンセル (ヒット:%1)</source>
        <translation>Cancelled (hits: %1)</translation>
    </message>
</context>
<context>
    <name>trawlex::gui::FileListPanel</name>
    <message>
        <source>対象フォルダ指定</source>
        <translation>Choose Folders</translation>
    </message>
    <message>
        <source>拡張子</source>
        <translation>Extensions</translation>
    </message>
    <message>
        <source>指定なし</source>
        <translation>All</translation>
    </message>
    <message>
        <source>対象</source>
        <translation>Include</translation>
    </message>
    <message>
        <source>除外</source>
        <translation>Exclude</translation>
    </message>
    <message>
        <source>ファイル更新日</source>
        <translation>Modified</translation>
    </message>
    <message>
        <source>以降に限定</source>
        <translation>on or after</translation>
    </message>
    <message>
        <source>以前に限定</source>
        <translation>on or before</translation>
    </message>
    <message>
        <source>ファイルサイズ</source>
        <translation>File size</translation>
    </message>
    <message>
        <source>KB以下に限定</source>
        <translation>KB or less</translation>
    </message>
    <message>
        <source>パスフィルタ</source>
        <translation>Path filter</translation>
    </message>
    <message>
        <source>正規表現指定</source>
        <translation>Regular expression</translation>
    </message>
    <message>
        <source>テキスト・エクセル・ワード判定ファイルに限定（それ以外のバイナリを除外）</source>
        <translation>Only text, Excel and Word files (leave out other binary files)</translation>
    </message>
    <message>
        <source>特殊フォルダを除外</source>
        <translation>Skip special folders</translation>
    </message>
    <message>
        <source>隠しファイルを除外</source>
        <translation>Skip hidden files</translation>
    </message>
    <message>
        <source>テキスト判定の場合内容インポート</source>
        <translation>Import the text of text files</translation>
    </message>
    <message>
        <source>インポートファイルサイズ制限</source>
        <translation>Import size limit</translation>
    </message>
    <message>
        <source>xlsx,docx,xls,docのテキスト内容を抽出しインポート（docは簡易抽出）</source>
        <translation>Extract and import the text of xlsx, docx, xls and doc files (doc: basic extraction)</translation>
    </message>
    <message>
        <source>FileList作成</source>
        <translation>Build FileList</translation>
    </message>
    <message>
        <source>[未作成]</source>
        <translation>[not built]</translation>
    </message>
    <message>
        <source>CSV出力</source>
        <translation>Export CSV</translation>
    </message>
    <message>
        <source>削除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>FileListを</source>
        <translation>FileList:</translation>
    </message>
    <message>
        <source>FileListをCSV出力</source>
        <translation>Export the FileList to CSV</translation>
    </message>
    <message>
        <source>FileListの読み込みに失敗しました: %1</source>
        <translation>Could not load the FileList: %1</translation>
    </message>
    <message>
        <source>フォルダ選択</source>
        <translation>Choose Folder</translation>
    </message>
    <message>
        <source>確認</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>さらに追加でフォルダを指定しますか？</source>
        <translation>Add another folder?</translation>
    </message>
    <message>
        <source>有効なフォルダを指定してください</source>
        <translation>Choose a valid folder</translation>
    </message>
    <message>
        <source>以下のフォルダが見つかりません:</source>
        <translation>These folders were not found:</translation>
    </message>
    <message>
        <source>サイズ指定には数値を入力してください</source>
        <translation>Enter a number for the size limit</translation>
    </message>
    <message>
        <source>インポート上限には数値を入力してください</source>
        <translation>Enter a number for the import limit</translation>
    </message>
    <message>
        <source>サイズ指定には 0 より大きく %1 以下の数値を入力してください</source>
        <translation>Enter a size limit greater than 0 and at most %1</translation>
    </message>
    <message>
        <source>インポート上限には 0 より大きく %1 以下の数値を入力してください</source>
        <translation>Enter an import limit greater than 0 and at most %1</translation>
    </message>
    <message>
        <source>パスフィルタの正規表現を解釈できません: %1</source>
        <translation>Invalid path filter regular expression: %1</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>FileListを作成します。</source>
        <translation>Build the FileList.</translation>
    </message>
    <message>
        <source>現在のFileList・Grep結果は削除されます。</source>
        <translation>The current FileList and grep results will be deleted.</translation>
    </message>
    <message>
        <source>よろしいですか？</source>
        <translation>Continue?</translation>
    </message>
    <message>
        <source>FileList作成中</source>
        <translation>Building FileList</translation>
    </message>
    <message>
        <source>FileList CSV保存</source>
        <translation>Save FileList CSV</translation>
    </message>
    <message>
        <source>FileListを削除しますか?</source>
        <translation>Delete the FileList?</translation>
    </message>
    <message>
        <source>FileListを削除中...</source>
        <translation>Deleting the FileList...</translation>
    </message>
    <message>
        <source>FileList・GrepResult 削除完了</source>
        <translation>FileList and GrepResult deleted</translation>
    </message>
    <message>
        <source>FileList・GrepResult 削除に失敗しました: %1</source>
        <translation>Could not delete FileList and GrepResult: %1</translation>
    </message>
    <message>
        <source>[ %1  %2件 ]</source>
        <translation>[ %1  %2 files ]</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>変更・追加されたファイルだけを読み込んで、FileListを作り直します</source>
        <translation>Rebuild the FileList reading only changed and new files</translation>
    </message>
    <message>
        <source>変更のないファイルは読み込まず、前回の内容を使います。</source>
        <translation>Unchanged files are not read again; their stored contents are used.</translation>
    </message>
    <message>
        <source>前回の作成時の情報がないため、すべてのファイルを読み込みます。</source>
        <translation>Every file will be read: nothing was stored from the last build.</translation>
    </message>
    <message>
        <source>フォルダまたは条件が前回と異なるため、すべてのファイルを読み込みます。</source>
        <translation>Every file will be read: the folders or options differ from the last build.</translation>
    </message>
    <message>
        <source>FileListを更新します。</source>
        <translation>The FileList will be refreshed.</translation>
    </message>
    <message>
        <source>現在のGrep結果は削除されます。</source>
        <translation>The current grep results will be deleted.</translation>
    </message>
    <message>
        <source>FileList更新中</source>
        <translation>Refreshing the FileList</translation>
    </message>
</context>
<context>
    <name>trawlex::gui::FilterBar</name>
    <message>
        <source>フィルタ解除</source>
        <translation>Clear Filter</translation>
    </message>
    <message>
        <source>%1 / %2 件</source>
        <translation>%1 / %2 rows</translation>
    </message>
    <message>
        <source>フィルタ: [%1] = %2</source>
        <translation>Filter: [%1] = %2</translation>
    </message>
    <message>
        <source>%1 列が「%2」の行だけを表示しています</source>
        <translation>Showing only the rows whose %1 is &quot;%2&quot;</translation>
    </message>
</context>
<context>
    <name>trawlex::gui::GrepPanel</name>
    <message>
        <source>grep対象</source>
        <translation>Search in</translation>
    </message>
    <message>
        <source>grep文字列</source>
        <translation>Search for</translation>
    </message>
    <message>
        <source>正規表現指定</source>
        <translation>Regular expression</translation>
    </message>
    <message>
        <source>内容grep</source>
        <translation>Content</translation>
    </message>
    <message>
        <source>インポートデータを優先利用</source>
        <translation>Use imported text</translation>
    </message>
    <message>
        <source>ファイルパスもgrep対象とする</source>
        <translation>Match file paths too</translation>
    </message>
    <message>
        <source>grep実行</source>
        <translation>Grep</translation>
    </message>
    <message>
        <source>[未作成]</source>
        <translation>[not built]</translation>
    </message>
    <message>
        <source>CSV出力</source>
        <translation>Export CSV</translation>
    </message>
    <message>
        <source>全削除</source>
        <translation>Delete All</translation>
    </message>
    <message>
        <source>grep結果を</source>
        <translation>Results:</translation>
    </message>
    <message>
        <source>検索する文字列</source>
        <translation>Text to search for</translation>
    </message>
    <message>
        <source>grep結果をCSV出力</source>
        <translation>Export the grep results to CSV</translation>
    </message>
    <message>
        <source>検索対象: %1</source>
        <translation>Searching: %1</translation>
    </message>
    <message>
        <source>検索対象: FileList (%1 ファイル)</source>
        <translation>Searching: FileList (%1 files)</translation>
    </message>
    <message>
        <source>検索対象: %1 (%2 件)</source>
        <translation>Searching: %1 (%2 rows)</translation>
    </message>
    <message>
        <source>このGrep結果の中から検索します。全体から検索するには grep対象 で FileList を選んでください</source>
        <translation>Searches within this grep result. To search everything, choose FileList under Search in</translation>
    </message>
    <message>
        <source>FileList の全ファイルから検索します</source>
        <translation>Searches all files of the FileList</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>検索文字列を入力してください</source>
        <translation>Enter a search text</translation>
    </message>
    <message>
        <source>正規表現を解釈できません: %1</source>
        <translation>Invalid regular expression: %1</translation>
    </message>
    <message>
        <source>「内容Grep」と「ファイルパスGrep」が両方Noのため、検索対象がありません。</source>
        <translation>Nothing to search: both content grep and file path grep are off.</translation>
    </message>
    <message>
        <source>いずれか一方は有効にしてください。</source>
        <translation>Turn on at least one of them.</translation>
    </message>
    <message>
        <source>確認</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>Grepを実行します。よろしいですか？</source>
        <translation>The grep will start. Continue?</translation>
    </message>
    <message>
        <source>Grep実行中</source>
        <translation>Running grep</translation>
    </message>
    <message>
        <source>GrepResult CSV保存</source>
        <translation>Save GrepResult CSV</translation>
    </message>
    <message>
        <source>Grep結果を削除しますか?</source>
        <translation>Delete grep results?</translation>
    </message>
    <message>
        <source>Grep結果を削除中...</source>
        <translation>Deleting grep results...</translation>
    </message>
    <message>
        <source>GrepResult 削除完了</source>
        <translation>GrepResult deleted</translation>
    </message>
    <message>
        <source>GrepResult 削除に失敗しました: %1</source>
        <translation>Could not delete GrepResult: %1</translation>
    </message>
    <message>
        <source>[ %1  %2件 (%3) ]</source>
        <translation>[ %1  %2 hits (%3) ]</translation>
    </message>
</context>
<context>
    <name>trawlex::gui::JobRunner</name>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>処理中です</source>
        <translation>A job is running</translation>
    </message>
    <message>
        <source>正規表現に誤りがあるため、内容・パスとも一致しません: %1</source>
        <translation>The regular expression is invalid, so neither contents nor paths match: %1</translation>
    </message>
    <message>
        <source>パスフィルタの正規表現に誤りがあるため、絞り込みませんでした: %1</source>
        <translation>The path filter regular expression is invalid, so it was not applied: %1</translation>
    </message>
    <message>
        <source>正規表現の計算量が上限を超えたため %1 行を判定できませんでした (ヒットが欠けている可能性があります)</source>
        <translation>%1 lines could not be decided because the regular expression exceeded its work limit (hits may be missing)</translation>
    </message>
    <message>
        <source>索引を作成できませんでした (Grepは索引を使わずに検索します): %1</source>
        <translation>The index could not be built (grep searches without it): %1</translation>
    </message>
    <message>
        <source>読み取れないため %1 件のファイル・フォルダを除外しました</source>
        <translation>%1 unreadable files or folders were left out</translation>
    </message>
    <message>
        <source>  ／  </source>
        <translation>  /  </translation>
    </message>
    <message>
        <source>エラー: </source>
        <translation>Error: </translation>
    </message>
    <message>
        <source>エラー</source>
        <translation>Error</translation>
    </message>
</context>
<context>
    <name>trawlex::gui::MainWindow</name>
    <message>
        <source>データベースを開けませんでした。</source>
        <translation>Could not open the database.</translation>
    </message>
    <message>
        <source>前回のDBフォルダが見つからないため、既定のDB(%1)で起動しました</source>
        <translation>The last database folder was not found; started with the default database (%1)</translation>
    </message>
    <message>
        <source>エラー</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>新規</source>
        <translation>New</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>読込</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>ブックマークに追加</source>
        <translation>Add Bookmark</translation>
    </message>
    <message>
        <source>ブックマーク呼出し</source>
        <translation>Bookmarks</translation>
    </message>
    <message>
        <source>設定</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>プレビュー</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>選択したヒットの前後を表示します (F4)</source>
        <translation>Shows the lines around the selected hit (F4)</translation>
    </message>
    <message>
        <source>空き領域を整理中...</source>
        <translation>Reclaiming free space...</translation>
    </message>
    <message>
        <source>他のプログラムがこのDBを変更したため、表示を更新しました</source>
        <translation>Another program changed this database; the view was refreshed</translation>
    </message>
    <message>
        <source>新規DBを作成</source>
        <translation>New Database</translation>
    </message>
    <message>
        <source>確認</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>既に存在するファイルです。上書きして新規DBを作成しますか？</source>
        <translation>The file already exists. Overwrite it with a new database?</translation>
    </message>
    <message>
        <source>新規DB作成に失敗しました:</source>
        <translation>Could not create the new database:</translation>
    </message>
    <message>
        <source>新規DB作成完了: </source>
        <translation>New database created: </translation>
    </message>
    <message>
        <source>名前を付けてDB保存</source>
        <translation>Save Database As</translation>
    </message>
    <message>
        <source>既に存在するファイルです。上書きして保存しますか？</source>
        <translation>The file already exists. Overwrite it?</translation>
    </message>
    <message>
        <source>名前を付けて保存に失敗しました:</source>
        <translation>Save as failed:</translation>
    </message>
    <message>
        <source>DBを保存中...</source>
        <translation>Saving the database...</translation>
    </message>
    <message>
        <source>名前を付けて保存完了: </source>
        <translation>Saved as: </translation>
    </message>
    <message>
        <source>既存DB読込（DBファイル選択）</source>
        <translation>Open Database</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>指定されたDBファイルが見つかりません</source>
        <translation>The database file was not found</translation>
    </message>
    <message>
        <source>読み込み失敗:</source>
        <translation>Could not open:</translation>
    </message>
    <message>
        <source>DB読込完了: </source>
        <translation>Database opened: </translation>
    </message>
    <message>
        <source>お気に入りに追加</source>
        <translation>Add Bookmark</translation>
    </message>
    <message>
        <source>表示名を入力してください:</source>
        <translation>Enter a name:</translation>
    </message>
    <message>
        <source>表示名を入力してください</source>
        <translation>Enter a name</translation>
    </message>
    <message>
        <source>お気に入りの保存に失敗しました:</source>
        <translation>Could not save the bookmark:</translation>
    </message>
    <message>
        <source>お気に入りに追加しました: </source>
        <translation>Bookmark added: </translation>
    </message>
    <message>
        <source>お気に入りのDBファイルが見つかりません:</source>
        <translation>The bookmarked database file was not found:</translation>
    </message>
    <message>
        <source>お気に入りDBの読込に失敗しました:</source>
        <translation>Could not open the bookmarked database:</translation>
    </message>
    <message>
        <source>お気に入りDBに切替完了: </source>
        <translation>Switched to the bookmarked database: </translation>
    </message>
    <message>
        <source>設定ファイルを保存できませんでした:
%1</source>
        <translation>Could not save the settings file:
%1</translation>
    </message>
    <message>
        <source>設定を保存しました</source>
        <translation>Settings saved</translation>
    </message>
</context>
<context>
    <name>trawlex::gui::PreviewPane</name>
    <message>
        <source>プレビュー</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>ヒットを選ぶと、その前後をここに表示します</source>
        <translation>Select a hit to see the lines around it here</translation>
    </message>
    <message>
        <source>プレビューを読み込めませんでした: %1</source>
        <translation>Could not load the preview: %1</translation>
    </message>
    <message>
        <source>ファイルが見つかりません（FileList作成後に削除または移動されています）。</source>
        <translation>File not found (deleted or moved since the FileList was built).</translation>
    </message>
    <message>
        <source>ファイルはFileList作成後に変更されています。</source>
        <translation>The file has changed since the FileList was built.</translation>
    </message>
    <message>
        <source>パスの一致です。内容のプレビューはありません。</source>
        <translation>A path match: there is no content to preview.</translation>
    </message>
    <message>
        <source>内容を読み込めませんでした。</source>
        <translation>Could not read the content.</translation>
    </message>
    <message>
        <source>該当箇所が見つかりません。</source>
        <translation>The matching text was not found.</translation>
    </message>
    <message>
        <source>%1 行目</source>
        <translation>line %1</translation>
    </message>
    <message>
        <source>（FileListの保存テキスト）</source>
        <translation>(stored FileList text)</translation>
    </message>
</context>
<context>
    <name>trawlex::gui::ProgressDialog</name>
    <message>
        <source>処理を開始しています...</source>
        <translation>Starting...</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>閉じる</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>経過 %1</source>
        <translation>Elapsed %1</translation>
    </message>
    <message>
        <source>中断中...</source>
        <translation>Cancelling...</translation>
    </message>
    <message>
        <source>完了</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>中断</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>処理終了しました</source>
        <translation>Finished</translation>
    </message>
    <message>
        <source>処理時間: %1 秒</source>
        <translation>Time: %1 s</translation>
    </message>
</context>
<context>
    <name>trawlex::gui::ResultTabs</name>
    <message>
        <source>Grep結果の読み込みに失敗しました: %1</source>
        <translation>Could not load the grep results: %1</translation>
    </message>
    <message>
        <source>Grep結果を読み込み中...</source>
        <translation>Loading grep results...</translation>
    </message>
    <message>
        <source>Grep結果 %1 の読み込みに失敗しました: %2</source>
        <translation>Could not load grep result %1: %2</translation>
    </message>
    <message>
        <source>最後のヒットです</source>
        <translation>Last hit</translation>
    </message>
    <message>
        <source>最初のヒットです</source>
        <translation>First hit</translation>
    </message>
    <message>
        <source>CSV出力</source>
        <translation>Export CSV</translation>
    </message>
    <message>
        <source>このGrep結果を削除</source>
        <translation>Delete This Grep Result</translation>
    </message>
    <message>
        <source>Grep結果 CSV保存</source>
        <translation>Save Grep Result CSV</translation>
    </message>
    <message>
        <source>Grep結果</source>
        <translation>Grep result</translation>
    </message>
    <message>
        <source>Grep結果 %1 を削除します。</source>
        <translation>Delete grep result %1.</translation>
    </message>
    <message>
        <source>よろしいですか？</source>
        <translation>Continue?</translation>
    </message>
    <message>
        <source>このGrep結果に紐づくGrep（%1）も同時に削除されますがよろしいですか？</source>
        <translation>The grep results made from it (%1) will be deleted too. Continue?</translation>
    </message>
    <message>
        <source>確認</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>Grep結果を削除中...</source>
        <translation>Deleting grep results...</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Grep結果 %1 は他のプログラムによって変更されているため、削除しませんでした。表示を最新の内容に更新します。</source>
        <translation>Grep result %1 was not deleted because another program changed it. The view is refreshed.</translation>
    </message>
    <message>
        <source>Grep結果削除完了: </source>
        <translation>Grep results deleted: </translation>
    </message>
    <message>
        <source>Grep結果削除に失敗しました: %1</source>
        <translation>Could not delete the grep results: %1</translation>
    </message>
</context>
<context>
    <name>trawlex::gui::RowActions</name>
    <message>
        <source>ファイルが見つかりません</source>
        <translation>File Not Found</translation>
    </message>
    <message>
        <source>以下のファイルは既に存在しません:
%1</source>
        <translation>This file no longer exists:
%1</translation>
    </message>
    <message>
        <source>エラー</source>
        <translation>Error</translation>
    </message>
    <message>
        <source> のパスが設定されていません</source>
        <translation>: no program path is set</translation>
    </message>
    <message>
        <source> の起動に失敗しました:</source>
        <translation> could not be started:</translation>
    </message>
    <message>
        <source>プログラム: %1</source>
        <translation>Program: %1</translation>
    </message>
    <message>
        <source>ファイル: %1</source>
        <translation>File: %1</translation>
    </message>
    <message>
        <source>ファイルを開けませんでした:
%1</source>
        <translation>Could not open the file:
%1</translation>
    </message>
    <message>
        <source>ファイルをコピーしました: </source>
        <translation>File copied: </translation>
    </message>
    <message>
        <source>ファイルパスをコピー</source>
        <translation>Copy File Path</translation>
    </message>
    <message>
        <source>ファイルをコピー</source>
        <translation>Copy File</translation>
    </message>
    <message>
        <source>ファイルの場所を開く</source>
        <translation>Open File Location</translation>
    </message>
    <message>
        <source>OS既定のアプリで開く</source>
        <translation>Open with Default App</translation>
    </message>
    <message>
        <source>この値でフィルタ</source>
        <translation>Filter by This Value</translation>
    </message>
    <message>
        <source>フィルタ解除</source>
        <translation>Clear Filter</translation>
    </message>
    <message>
        <source>フィルタ中: [%1] = %2</source>
        <translation>Filtered: [%1] = %2</translation>
    </message>
    <message>
        <source>%1で開く</source>
        <translation>Open with %1</translation>
    </message>
</context>
<context>
    <name>trawlex::gui::SettingsDialog</name>
    <message>
        <source>何もしない</source>
        <translation>Do nothing</translation>
    </message>
    <message>
        <source>ファイルの場所を開く</source>
        <translation>Open File Location</translation>
    </message>
    <message>
        <source>デフォルトエディタで開く</source>
        <translation>Open in default editor</translation>
    </message>
    <message>
        <source>ファイルをコピー</source>
        <translation>Copy File</translation>
    </message>
    <message>
        <source>表示</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>デフォルト</source>
        <translation>Default</translation>
    </message>
    <message>
        <source>表示アプリ名</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>アプリパス</source>
        <translation>Program path</translation>
    </message>
    <message>
        <source>参照</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>※起動オプション</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>表示名</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>DBパス</source>
        <translation>Database path</translation>
    </message>
    <message>
        <source>Trawlex設定画面</source>
        <translation>Trawlex Settings</translation>
    </message>
    <message>
        <source>■ブックマークリスト管理</source>
        <translation>Bookmarks</translation>
    </message>
    <message>
        <source>追加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>削除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>「削除」はブックマークから削除するのみです。DB自体は削除されません</source>
        <translation>&quot;Delete&quot; removes the bookmark only; the database itself stays</translation>
    </message>
    <message>
        <source>■ 新規DB作成時のデフォルト値</source>
        <translation>Defaults for new databases</translation>
    </message>
    <message>
        <source>拡張子&#x3000;対象</source>
        <translation>Extensions: include</translation>
    </message>
    <message>
        <source>除外</source>
        <translation>Exclude</translation>
    </message>
    <message>
        <source>;で複数指定</source>
        <translation>(&quot;;&quot; separated)</translation>
    </message>
    <message>
        <source>特殊フォルダ&#x3000;</source>
        <translation>Special folders</translation>
    </message>
    <message>
        <source>■ ListViewコンテキストメニュー設定</source>
        <translation>Row context menu</translation>
    </message>
    <message>
        <source>「OSの既定アプリで開く」を表示</source>
        <translation>Show &quot;Open with Default App&quot;</translation>
    </message>
    <message>
        <source>●テキストエディタ</source>
        <translation>Text editors</translation>
    </message>
    <message>
        <source>※プレースホルダ: {file}=ファイルパス  {line}=行番号  {column}=列番号</source>
        <translation>Placeholders: {file}=file path  {line}=line  {column}=column</translation>
    </message>
    <message>
        <source>●バイナリエディタ</source>
        <translation>Binary editors</translation>
    </message>
    <message>
        <source>※プレースホルダ: {file}=ファイルパス  {offset}=バイナリオフセット</source>
        <translation>Placeholders: {file}=file path  {offset}=byte offset</translation>
    </message>
    <message>
        <source>●拡張子xlsx,docx,xls,docは「OS既定アプリで開く」のみの表示</source>
        <translation>xlsx, docx, xls and doc files offer only &quot;Open with Default App&quot;</translation>
    </message>
    <message>
        <source>■マウス・キーボード操作</source>
        <translation>Mouse and keyboard</translation>
    </message>
    <message>
        <source>行ダブルクリック</source>
        <translation>Double-click on a row</translation>
    </message>
    <message>
        <source>エンターキー押下</source>
        <translation>Enter key</translation>
    </message>
    <message>
        <source>起動防止拡張子（「OS規定アプリで開く」を無効化）</source>
        <translation>Blocked extensions (no &quot;Open with Default App&quot;)</translation>
    </message>
    <message>
        <source>自動</source>
        <translation>Automatic</translation>
    </message>
    <message>
        <source>言語</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>(再起動後に反映)</source>
        <translation>(applies after restart)</translation>
    </message>
    <message>
        <source>設定を保存</source>
        <translation>Save Settings</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>エディタアプリを選択</source>
        <translation>Choose Editor</translation>
    </message>
    <message>
        <source>実行ファイル (*.exe);;All Files (*)</source>
        <translation>Programs (*.exe);;All Files (*)</translation>
    </message>
    <message>
        <source>DBファイルを選択</source>
        <translation>Choose Database File</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>表示名が未入力の行があります</source>
        <translation>A row has no name</translation>
    </message>
    <message>
        <source>お気に入りの表示名またはDBパスが未入力の行があります</source>
        <translation>A bookmark row has no name or database path</translation>
    </message>
</context>
</TS>
