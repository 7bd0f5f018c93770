// trawlex-cli: the headless front end. It builds the FileList, runs greps and
// exports CSV over the same engine and database files as the window, and
// leaves the same process-log records behind.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include <sys/ioctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTime>

#include "engine/constants.h"
#include "engine/text/csv.h"
#include "engine/store/db.h"
#include "engine/text/numfmt.h"
#include "engine/text/text_rules.h"
#include "engine/jobs/filelist_worker.h"
#include "engine/jobs/grep_worker.h"

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_CANCELLED = 130;

const char* const USAGE_TEXT = R"(Usage:
  trawlex-cli filelist [--db FILE] [options] FOLDER...
  trawlex-cli grep [--db FILE] [--regex] [--narrow ROOT_ID:GREP_ID]
                   [--no-content] [--no-cache] [--no-path] TEXT
  trawlex-cli export filelist [--db FILE] OUT.csv
  trawlex-cli export grep [--db FILE] [--key ROOT_ID:GREP_ID] OUT.csv
  trawlex-cli stats [--db FILE]
  trawlex-cli --help

Every command:
  --db FILE               database file (default: trawlex.db in the working folder)

filelist: scan the FOLDERs and replace the FileList (all grep results are deleted).
  --include EXTS          keep only files with these extensions (";"-separated)
  --exclude EXTS          drop files with these extensions (not with --include)
  --all-files             keep files that are not text as well (stored as Binary)
  --no-import             do not store the text of text files
  --import-limit-kb N     store no text of files larger than N KB (1 KB = 1024 bytes)
  --no-office-import      do not store the text of Excel and Word files
  --modified-since DATE   keep files modified at or after DATE 00:00:00 (YYYY-MM-DD, local time)
  --modified-until DATE   keep files modified at or before DATE 00:00:00
  --max-size-kb N         drop files larger than N KB
  --path-filter TEXT      keep files whose full path contains TEXT (any letter case)
  --path-regex            --path-filter TEXT is a regular expression (case-sensitive)
  --include-special-dirs  also enter the special folders
  --special-dirs NAMES    special folder names (default ".svn;.git;.hg;.vscode;node_modules")
  --include-hidden-files  keep files whose name begins with "."

grep: search the FileList (or one earlier result) for TEXT (any letter case).
  --regex                 TEXT is a regular expression (case-sensitive)
  --narrow ROOT_ID:GREP_ID  search only the files with hits in that grep result
                          (2:1 is #2, 2:2 is #2.1, 2:3 is #2.2, ...)
  --no-content            do not search file contents (paths only)
  --no-cache              read the files again instead of the stored text
  --no-path               do not match the file paths
  (put "--" before a TEXT that begins with "-": trawlex-cli grep -- -foo)

export: write CSV (UTF-8 with BOM, CR LF).
  export filelist         the FileList rows
  export grep             all grep results with their "grep#" label,
                          or one grep result with --key ROOT_ID:GREP_ID

stats: print row counts and the size of the stored text.

Progress goes to stderr, the final message to stdout. A record of every
finished or cancelled filelist and grep run is appended to Trawlex.log in the
working folder.

Exit status: 0 done, 1 failed, 2 usage error, 130 cancelled (SIGINT or SIGTERM;
the database keeps its earlier FileList; a second signal ends at once).
)";

// A command line the program cannot run: exit status 2.
struct UsageError {
    QString message;
};
// An operation that failed: exit status 1.
struct Failure {
    QString message;
};

void put(FILE* f, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), f);
}

void put_line(FILE* f, const QString& text)
{
    put(f, text + QLatin1Char('\n'));
    std::fflush(f);
}

QString s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// ---- command-line reading ----------------------------------------------------

struct ParsedArgs {
    std::map<QString, QString> values;  // option with a value: the last one given wins
    std::set<QString> flags;
    QStringList positional;

    bool has(const QString& name) const { return flags.count(name) || values.count(name); }
    std::optional<QString> value(const QString& name) const
    {
        const auto it = values.find(name);
        if (it == values.end())
            return std::nullopt;
        return it->second;
    }
};

// `known` maps each long option name (without "--") to whether it takes a
// value. Options may stand anywhere; "--" ends them; "--name=value" works too.
ParsedArgs parse_args(const QStringList& args, const std::map<QString, bool>& known)
{
    ParsedArgs out;
    bool options_done = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (options_done || arg == QLatin1String("-") || !arg.startsWith(QLatin1Char('-'))) {
            out.positional << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            options_done = true;
            continue;
        }
        if (!arg.startsWith(QLatin1String("--")))
            throw UsageError{s("unknown option '%1'").arg(arg)};
        QString name = arg.mid(2);
        std::optional<QString> inline_value;
        const qsizetype eq = name.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            inline_value = name.mid(eq + 1);
            name = name.left(eq);
        }
        const auto it = known.find(name);
        if (it == known.end())
            throw UsageError{s("unknown option '--%1'").arg(name)};
        if (it->second) {
            if (inline_value) {
                out.values[name] = *inline_value;
            } else {
                if (i + 1 >= args.size())
                    throw UsageError{s("option '--%1' needs a value").arg(name)};
                out.values[name] = args[++i];
            }
        } else {
            if (inline_value)
                throw UsageError{s("option '--%1' takes no value").arg(name)};
            out.flags.insert(name);
        }
    }
    return out;
}

// "ROOT_ID:GREP_ID", both whole numbers from 1.
std::pair<long long, long long> parse_key(const QString& option, const QString& text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() == 2) {
        bool ok_root = false;
        bool ok_grep = false;
        const long long root = parts[0].toLongLong(&ok_root);
        const long long grep = parts[1].toLongLong(&ok_grep);
        if (ok_root && ok_grep && root >= 1 && grep >= 1)
            return {root, grep};
    }
    throw UsageError{s("invalid value '%1' for --%2 (expected ROOT_ID:GREP_ID, for example 1:2)")
                         .arg(text, option)};
}

QString default_pref_text(const char* key)
{
    return QString::fromStdString(DEFAULT_PREFS().at(key).get<std::string>());
}

bool default_pref_bool(const char* key)
{
    return DEFAULT_PREFS().at(key).get<bool>();
}

// ---- database ----------------------------------------------------------------

void open_db(const ParsedArgs& args, bool must_exist)
{
    const QString path = args.value(QStringLiteral("db")).value_or(DEFAULT_DB_PATH);
    if (path.isEmpty())
        throw UsageError{s("--db needs a file name")};
    if (must_exist && !QFileInfo(path).isFile())
        throw Failure{s("database not found: %1").arg(path)};
    set_db_path(path);
    try {
        init_db();
    } catch (const std::exception& e) {
        throw Failure{s("cannot open the database %1: %2").arg(path, QString::fromUtf8(e.what()))};
    }
}

// A count query; 0 when it cannot be read, as the window's log counts do.
long long count_rows(const char* sql, const std::vector<long long>& binds = {})
{
    try {
        auto conn = get_conn();
        SQLite::Statement st(*conn, sql);
        for (size_t i = 0; i < binds.size(); ++i)
            st.bind(static_cast<int>(i + 1), static_cast<int64_t>(binds[i]));
        if (st.executeStep())
            return st.getColumn(0).getInt64();
    } catch (const std::exception&) {
    }
    return 0;
}

long long generation_rows(long long root_id, long long grep_id)
{
    return count_rows("SELECT COUNT(*) FROM GrepResult WHERE root_id = ? AND grep_id = ?",
                      {root_id, grep_id});
}

// The text the window's grep target list shows for a generation: four spaces
// per level of depth, the "└ " marker below the top level, the whole label.
QString grep_target_entry_text(long long root_id, long long grep_id)
{
    struct Gen {
        std::optional<long long> parent;
        QString word;
    };
    std::map<long long, Gen> gens;
    auto conn = get_conn();
    SQLite::Statement st(*conn,
                         "SELECT DISTINCT grep_id, parent_grep_id, grep_word FROM GrepResult "
                         "WHERE root_id = ? AND grep_id IS NOT NULL ORDER BY grep_id");
    st.bind(1, static_cast<int64_t>(root_id));
    while (st.executeStep()) {
        Gen g;
        if (!st.getColumn(1).isNull())
            g.parent = st.getColumn(1).getInt64();
        g.word = column_text(st.getColumn(2)).value_or(QString());
        gens[st.getColumn(0).getInt64()] = g;  // the later row wins, as in the window
    }
    // Walk up the parent links; a damaged database may hold a cycle, so the
    // walk takes at most as many steps as there are generations.
    int depth = 0;
    long long current = grep_id;
    for (size_t steps = 0; steps < gens.size(); ++steps) {
        const auto it = gens.find(current);
        if (it == gens.end() || !it->second.parent)
            break;
        ++depth;
        current = *it->second.parent;
    }
    const auto self = gens.find(grep_id);
    const QString word = self == gens.end() ? QString() : self->second.word;
    QString text(depth * 4, QLatin1Char(' '));
    if (depth > 0)
        text += s("└ ");
    return text + grep_tab_label(root_id, grep_id, word, false);
}

// ---- progress and cancellation ---------------------------------------------

// Terminal columns a character takes: East Asian wide and full-width forms take two.
int char_columns(char32_t c)
{
    if (c < 0x1100)
        return 1;
    if ((c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3)
        || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F)
        || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6)
        || (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x20000 && c <= 0x3FFFD))
        return 2;
    return 1;
}

// The text cut so that it fits into `columns` terminal columns.
QString fit_columns(const QString& text, int columns)
{
    QString out;
    int used = 0;
    for (const char32_t c : text.toUcs4()) {
        const char32_t shown = (c < 0x20 || c == 0x7F) ? U' ' : c;
        const int w = char_columns(shown);
        if (used + w > columns)
            break;
        used += w;
        out += QString::fromUcs4(&shown, 1);
    }
    return out;
}

// Progress on stderr: on a terminal one live line rewritten in place,
// otherwise (a log file, a pipe) a plain line now and then.
class ProgressPrinter {
public:
    ProgressPrinter() : tty_(isatty(STDERR_FILENO) == 1) { clock_.start(); }

    bool tty() const { return tty_; }

    void update(int percent, const QString& message)
    {
        const QString text = percent > 0 ? s("%1% %2").arg(percent, 3).arg(message) : message;
        const qint64 now = clock_.elapsed();
        if (tty_) {
            // A terminal redraw per file would slow a long run down: at most
            // ten redraws a second, and every change of the percentage.
            if (last_ms_ >= 0 && now - last_ms_ < 100 && percent == last_percent_)
                return;
            last_ms_ = now;
            last_percent_ = percent;
            put(stderr, QStringLiteral("\r") + fit_columns(text, terminal_columns() - 1)
                            + QStringLiteral("\x1b[K"));
            std::fflush(stderr);
            live_ = true;
            return;
        }
        if (last_ms_ >= 0 && now - last_ms_ < 1000 && percent - last_percent_ < 10)
            return;
        last_ms_ = now;
        last_percent_ = percent;
        put_line(stderr, text);
    }

    // Removes the live line before the final text is printed.
    void end()
    {
        if (live_) {
            put(stderr, QStringLiteral("\r\x1b[K"));
            std::fflush(stderr);
            live_ = false;
        }
    }

private:
    static int terminal_columns()
    {
        winsize ws{};
        if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 10)
            return ws.ws_col;
        return 80;
    }

    bool tty_;
    bool live_ = false;
    QElapsedTimer clock_;
    qint64 last_ms_ = -1;
    int last_percent_ = 0;
};

// What the signal handler may touch: the running job's cancel entry point
// (it only stores into the job's atomic flag) and a count of signals.
using CancelFn = void (*)(void*);
std::atomic<CancelFn> g_cancel_fn{nullptr};
std::atomic<void*> g_cancel_target{nullptr};
std::atomic<int> g_signals{0};
bool g_stderr_tty = false;

extern "C" void on_stop_signal(int)
{
    if (g_signals.fetch_add(1) > 0)
        _exit(EXIT_CANCELLED);  // second signal: stop without waiting for the job
    static const char tty_note[] = "\r\x1b[K中断中...\n";
    static const char plain_note[] = "中断中...\n";
    if (g_stderr_tty)
        (void)!write(STDERR_FILENO, tty_note, sizeof tty_note - 1);
    else
        (void)!write(STDERR_FILENO, plain_note, sizeof plain_note - 1);
    const CancelFn fn = g_cancel_fn.load();
    void* target = g_cancel_target.load();
    if (fn && target)
        fn(target);
}

// Routes SIGINT and SIGTERM to the job's own cancel path while it runs.
template <class Worker>
class CancelOnSignal {
public:
    explicit CancelOnSignal(Worker& worker, bool stderr_tty)
    {
        g_stderr_tty = stderr_tty;
        g_cancel_target.store(&worker);
        g_cancel_fn.store([](void* w) { static_cast<Worker*>(w)->cancel(); });
        struct sigaction sa {};
        sa.sa_handler = on_stop_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
    }
    ~CancelOnSignal()
    {
        // The handlers stay: a signal after the job has ended finds no target
        // and the short rest of the work (the log record) still completes.
        g_cancel_fn.store(nullptr);
        g_cancel_target.store(nullptr);
    }
    CancelOnSignal(const CancelOnSignal&) = delete;
    CancelOnSignal& operator=(const CancelOnSignal&) = delete;
};

struct JobOutcome {
    bool failed = false;
    QString text;  // the finished text, or the error message
    bool cancelled() const { return !failed && text.contains(s("キャンセル")); }
};

template <class Worker>
JobOutcome run_job(Worker& worker)
{
    JobOutcome outcome;
    ProgressPrinter printer;
    WorkerSignals* sig = worker.signals.get();
    QObject::connect(sig, &WorkerSignals::progress, sig,
                     [&](int percent, const QString& message) { printer.update(percent, message); });
    QObject::connect(sig, &WorkerSignals::finished, sig, [&](const QString& message) {
        outcome.failed = false;
        outcome.text = message;
    });
    QObject::connect(sig, &WorkerSignals::error, sig, [&](const QString& message) {
        outcome.failed = true;
        outcome.text = message;
    });
    {
        CancelOnSignal<Worker> guard(worker, printer.tty());
        worker.run();
    }
    printer.end();
    return outcome;
}

// Prints the job's end and gives the exit status.
int report_outcome(const JobOutcome& outcome)
{
    if (outcome.failed) {
        put_line(stderr, s("エラー: ") + outcome.text);
        return EXIT_FAILED;
    }
    put_line(stdout, outcome.text);
    return outcome.cancelled() ? EXIT_CANCELLED : EXIT_OK;
}

// ---- filelist ----------------------------------------------------------------

double read_kb(const ParsedArgs& args, const QString& option, const char* message)
{
    const std::optional<double> kb = parse_float_text(*args.value(option));
    if (!kb)
        throw UsageError{s(message)};
    return *kb;
}

QDate read_date(const QString& option, const QString& text)
{
    const QDate date = QDate::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        throw UsageError{s("invalid date '%1' for --%2 (expected YYYY-MM-DD)").arg(text, option)};
    return date;
}

int cmd_filelist(const QStringList& argv)
{
    const ParsedArgs args = parse_args(argv, {
        {QStringLiteral("db"), true},
        {QStringLiteral("include"), true},
        {QStringLiteral("exclude"), true},
        {QStringLiteral("all-files"), false},
        {QStringLiteral("no-import"), false},
        {QStringLiteral("import-limit-kb"), true},
        {QStringLiteral("no-office-import"), false},
        {QStringLiteral("modified-since"), true},
        {QStringLiteral("modified-until"), true},
        {QStringLiteral("max-size-kb"), true},
        {QStringLiteral("path-filter"), true},
        {QStringLiteral("path-regex"), false},
        {QStringLiteral("include-special-dirs"), false},
        {QStringLiteral("special-dirs"), true},
        {QStringLiteral("include-hidden-files"), false},
    });

    // Like the window's radio buttons, one extension mode at a time.
    const std::optional<QString> include_text = args.value(QStringLiteral("include"));
    const std::optional<QString> exclude_text = args.value(QStringLiteral("exclude"));
    if (include_text && exclude_text)
        throw UsageError{s("--include and --exclude cannot be used together")};
    const std::optional<QString> since = args.value(QStringLiteral("modified-since"));
    const std::optional<QString> until = args.value(QStringLiteral("modified-until"));
    if (since && until)
        throw UsageError{s("--modified-since and --modified-until cannot be used together")};
    const std::optional<QString> path_filter = args.value(QStringLiteral("path-filter"));
    if (args.has(QStringLiteral("path-regex")) && !path_filter)
        throw UsageError{s("--path-regex needs --path-filter")};

    FileListParams p;
    p.include_exts = include_text ? parse_exts(*include_text) : std::set<QString>{};
    p.exclude_exts = exclude_text ? parse_exts(*exclude_text) : std::set<QString>{};
    p.text_only = args.has(QStringLiteral("all-files")) ? false : default_pref_bool("text_only");
    p.import_text = args.has(QStringLiteral("no-import")) ? false : default_pref_bool("import_text");
    p.import_office_text = args.has(QStringLiteral("no-office-import"))
                               ? false
                               : default_pref_bool("import_office_text");
    p.exclude_special_dirs = args.has(QStringLiteral("include-special-dirs"))
                                 ? false
                                 : default_pref_bool("exclude_special_dirs");
    const QString special_dirs_text =
        args.value(QStringLiteral("special-dirs")).value_or(default_pref_text("special_dirs"));
    p.special_dirs_list = parse_dir_names(special_dirs_text);
    p.exclude_hidden_files = args.has(QStringLiteral("include-hidden-files"))
                                 ? false
                                 : default_pref_bool("exclude_hidden_files");

    p.date_direction = default_pref_text("date_direction");
    std::optional<QDate> date;
    if (since) {
        date = read_date(QStringLiteral("modified-since"), *since);
        p.date_direction = s("以降に限定");
    } else if (until) {
        date = read_date(QStringLiteral("modified-until"), *until);
        p.date_direction = s("以前に限定");
    }
    if (date) {
        p.date_filter = true;
        p.date_value = QDateTime(*date, QTime(0, 0));
    }

    if (path_filter) {
        p.path_filter_checked = true;
        p.path_filter_value = *path_filter;
        p.path_filter_regex = args.has(QStringLiteral("path-regex"));
    }
    if (args.has(QStringLiteral("max-size-kb"))) {
        p.size_filter_checked = true;
        p.size_filter_kb = read_kb(args, QStringLiteral("max-size-kb"),
                                   "サイズ指定には数値を入力してください");
    }
    if (args.has(QStringLiteral("import-limit-kb"))) {
        p.import_size_limit_checked = true;
        p.import_size_limit_kb = read_kb(args, QStringLiteral("import-limit-kb"),
                                         "インポート上限には数値を入力してください");
    }

    // Folders as the window holds them: normalised, each text once.
    for (const QString& arg : args.positional) {
        if (arg.isEmpty())
            continue;
        const QString folder = normalize_path(arg);
        if (!p.folders.contains(folder))
            p.folders << folder;
    }
    if (p.folders.isEmpty())
        throw UsageError{s("有効なフォルダを指定してください")};
    QStringList missing;
    for (const QString& folder : p.folders)
        if (!QFileInfo(folder).isDir())
            missing << folder;
    if (!missing.isEmpty())
        throw UsageError{s("以下のフォルダが見つかりません:\n") + missing.join(QLatin1Char('\n'))};

    // The process-log parameters, gathered before the job starts.
    const QString none = s("なし");
    QString ext_mode = s("指定なし");
    if (include_text)
        ext_mode = s("対象");
    else if (exclude_text)
        ext_mode = s("除外");
    QString path_log = none;
    if (p.path_filter_checked)
        path_log = p.path_filter_value + (p.path_filter_regex ? s("（正規表現）") : QString());
    const LogParams log_params = {
        {s("対象フォルダ"), p.folders.join(QLatin1Char(';'))},
        {s("拡張子モード"), ext_mode},
        {s("対象拡張子"), include_text.value_or(default_pref_text("include_exts"))},
        {s("除外拡張子"), exclude_text.value_or(default_pref_text("exclude_exts"))},
        {s("テキスト限定"), p.text_only},
        {s("内容インポート"), p.import_text},
        {s("インポートサイズ制限"),
         p.import_size_limit_checked ? float_repr(*p.import_size_limit_kb) + s("KB") : none},
        {s("Office文書インポート"), p.import_office_text},
        {s("更新日フィルタ"),
         date ? p.date_direction + QLatin1Char(' ') + date->toString(QStringLiteral("yyyy-MM-dd"))
              : none},
        {s("サイズフィルタ"),
         p.size_filter_checked ? float_repr(*p.size_filter_kb) + s("KB以下") : none},
        {s("パスフィルタ"), path_log},
        {s("特殊フォルダ除外"), p.exclude_special_dirs ? special_dirs_text : none},
        {s("隠しファイル除外"), p.exclude_hidden_files},
    };

    open_db(args, false);

    FileListWorker worker(std::move(p));
    const JobOutcome outcome = run_job(worker);
    if (!outcome.failed) {
        const LogCount count = outcome.cancelled()
                                   ? LogCount{s("キャンセル")}
                                   : LogCount{count_rows("SELECT COUNT(*) FROM FileList")};
        append_process_log(s("FileList作成"), log_params, count);
    }
    return report_outcome(outcome);
}

// ---- grep --------------------------------------------------------------------

int cmd_grep(const QStringList& argv)
{
    const ParsedArgs args = parse_args(argv, {
        {QStringLiteral("db"), true},
        {QStringLiteral("regex"), false},
        {QStringLiteral("narrow"), true},
        {QStringLiteral("no-content"), false},
        {QStringLiteral("no-cache"), false},
        {QStringLiteral("no-path"), false},
    });
    if (args.positional.size() > 1)
        throw UsageError{s("grep takes one search text (quote a text with spaces)")};
    // QString::trimmed() removes every white-space character, U+3000 included.
    const QString text = args.positional.isEmpty() ? QString() : args.positional[0].trimmed();
    if (text.isEmpty())
        throw UsageError{s("検索文字列を入力してください")};

    GrepParams p;
    p.grep_str = text;
    p.use_regex = args.has(QStringLiteral("regex")) || default_pref_bool("use_regex");
    p.use_content = args.has(QStringLiteral("no-content")) ? false : default_pref_bool("use_content");
    p.use_cached = args.has(QStringLiteral("no-cache")) ? false : default_pref_bool("use_cached");
    p.use_filepath = args.has(QStringLiteral("no-path")) ? false : default_pref_bool("use_filepath");
    if (!p.use_content && !p.use_filepath)
        throw UsageError{s("「内容Grep」と「ファイルパスGrep」が両方Noのため、検索対象がありません。\n"
                           "いずれか一方は有効にしてください。")};
    std::optional<std::pair<long long, long long>> narrow;
    if (const auto key = args.value(QStringLiteral("narrow")))
        narrow = parse_key(QStringLiteral("narrow"), *key);

    open_db(args, true);

    QString target_text = QStringLiteral("FileList");
    if (narrow) {
        const auto [root_id, grep_id] = *narrow;
        if (generation_rows(root_id, grep_id) == 0)
            throw UsageError{s("--narrow %1:%2: the database holds no grep result %3 to narrow")
                                 .arg(root_id)
                                 .arg(grep_id)
                                 .arg(grep_tab_label(root_id, grep_id, QString(), false))};
        try {
            target_text = grep_target_entry_text(root_id, grep_id);
        } catch (const std::exception& e) {
            throw Failure{QString::fromUtf8(e.what())};
        }
        p.target_mode = QStringLiteral("narrow");
        p.target_root_id = root_id;
        p.target_grep_id = grep_id;
    } else {
        p.target_mode = QStringLiteral("filelist");
    }

    const LogParams log_params = {
        {s("grep対象"), target_text},
        {s("grep文字列"), text},
        {s("正規表現指定"), p.use_regex},
        {s("内容grep"), p.use_content},
        {s("インポートデータ優先利用"), p.use_cached},
        {s("ファイルパスgrep対象"), p.use_filepath},
    };

    GrepWorker worker(std::move(p));
    std::optional<std::pair<long long, long long>> done_key;
    QObject::connect(worker.signals.get(), &GrepWorkerSignals::grep_done, worker.signals.get(),
                     [&](int root_id, int grep_id, const QVariant&, const QString&) {
                         done_key = std::pair<long long, long long>(root_id, grep_id);
                     });
    const JobOutcome outcome = run_job(worker);
    if (!outcome.failed) {
        LogCount count = s("キャンセル");
        if (!outcome.cancelled())
            count = done_key ? generation_rows(done_key->first, done_key->second) : 0LL;
        append_process_log(s("Grep実行"), log_params, count);
    }
    return report_outcome(outcome);
}

// ---- export ------------------------------------------------------------------

CsvField text_field(const SQLite::Column& col)
{
    const std::optional<QString> t = column_text(col);
    return t ? CsvField{*t} : CsvField{};
}

void export_filelist(const QString& out)
{
    auto conn = get_conn();
    SQLite::Statement st(*conn,
                         "SELECT FileID, fullpath, filename, extension, modified_at, filesize, codeset "
                         "FROM FileList ORDER BY FileID");
    CsvWriter csv(out, {QStringLiteral("FileID"), QStringLiteral("fullpath"), QStringLiteral("filename"),
                        QStringLiteral("extension"), QStringLiteral("modified_at"),
                        QStringLiteral("filesize"), QStringLiteral("codeset")});
    while (st.executeStep()) {
        CsvRow row;
        row.reserve(7);
        row.emplace_back(static_cast<long long>(st.getColumn(0).getInt64()));
        for (int c = 1; c < 7; ++c)
            row.push_back(text_field(st.getColumn(c)));
        csv.write_row(row);
    }
    csv.close();
    put_line(stdout, s("FileList CSV出力: ") + out);
}

void export_grep_generation(const QString& out, long long root_id, long long grep_id)
{
    auto conn = get_conn();
    SQLite::Statement st(*conn,
                         "SELECT grep_word, fullpath, filename, extension, charset, line_no, content "
                         "FROM GrepResult WHERE root_id = ? AND grep_id = ? ORDER BY ID");
    st.bind(1, static_cast<int64_t>(root_id));
    st.bind(2, static_cast<int64_t>(grep_id));
    CsvWriter csv(out, {QStringLiteral("No"), QStringLiteral("grep word"), QStringLiteral("file path"),
                        QStringLiteral("file name"), QStringLiteral("ext"), QStringLiteral("encode"),
                        QStringLiteral("line/offset"), QStringLiteral("content")});
    long long n = 0;
    while (st.executeStep()) {
        CsvRow row;
        row.reserve(8);
        row.emplace_back(++n);
        for (int c = 0; c < 7; ++c)
            row.push_back(text_field(st.getColumn(c)));
        csv.write_row(row);
    }
    csv.close();
    put_line(stdout, s("Grep結果 CSV出力: ") + out);
}

void export_grep_all(const QString& out)
{
    auto conn = get_conn();
    SQLite::Statement st(*conn,
                         "SELECT root_id, grep_id, grep_word, fullpath, filename, extension, charset, "
                         "line_no, content FROM GrepResult ORDER BY root_id, grep_id, ID");
    CsvWriter csv(out, {QStringLiteral("No"), QStringLiteral("grep#"), QStringLiteral("grep word"),
                        QStringLiteral("file path"), QStringLiteral("file name"), QStringLiteral("ext"),
                        QStringLiteral("encode"), QStringLiteral("line/offset"),
                        QStringLiteral("content")});
    using Key = std::pair<std::optional<long long>, std::optional<long long>>;
    std::optional<Key> previous;
    long long n = 0;
    while (st.executeStep()) {
        const SQLite::Column root_col = st.getColumn(0);
        const SQLite::Column grep_col = st.getColumn(1);
        Key key{root_col.isNull() ? std::nullopt : std::optional<long long>(root_col.getInt64()),
                grep_col.isNull() ? std::nullopt : std::optional<long long>(grep_col.getInt64())};
        if (!previous || *previous != key) {
            previous = key;
            n = 0;
        }
        const std::optional<QString> word = column_text(st.getColumn(2));
        QString label;
        if (key.first)  // a row without a grep number counts as its lineage's first generation
            label = grep_tab_label(*key.first, key.second.value_or(1), word.value_or(QString()), false);
        CsvRow row;
        row.reserve(9);
        row.emplace_back(++n);
        row.emplace_back(label);
        row.emplace_back(word ? CsvField{*word} : CsvField{});
        for (int c = 3; c < 9; ++c)
            row.push_back(text_field(st.getColumn(c)));
        csv.write_row(row);
    }
    csv.close();
    put_line(stdout, s("GrepResult CSV出力: ") + out);
}

int cmd_export(const QStringList& argv)
{
    if (argv.isEmpty())
        throw UsageError{s("export needs 'filelist' or 'grep'")};
    const QString what = argv[0];
    const QStringList rest = argv.mid(1);
    std::map<QString, bool> known = {{QStringLiteral("db"), true}};
    if (what == QLatin1String("grep"))
        known[QStringLiteral("key")] = true;
    else if (what != QLatin1String("filelist"))
        throw UsageError{s("unknown export '%1' (use 'filelist' or 'grep')").arg(what)};
    const ParsedArgs args = parse_args(rest, known);
    if (args.positional.size() != 1 || args.positional[0].isEmpty())
        throw UsageError{s("export %1 needs one output file (OUT.csv)").arg(what)};
    const QString out = args.positional[0];
    std::optional<std::pair<long long, long long>> key;
    if (const auto k = args.value(QStringLiteral("key")))
        key = parse_key(QStringLiteral("key"), *k);

    open_db(args, true);
    if (key && generation_rows(key->first, key->second) == 0)
        throw UsageError{s("--key %1:%2: the database holds no grep result %3")
                             .arg(key->first)
                             .arg(key->second)
                             .arg(grep_tab_label(key->first, key->second, QString(), false))};
    try {
        if (what == QLatin1String("filelist"))
            export_filelist(out);
        else if (key)
            export_grep_generation(out, key->first, key->second);
        else
            export_grep_all(out);
    } catch (const std::exception& e) {
        throw Failure{s("%1: %2").arg(out, QString::fromUtf8(e.what()))};
    }
    return EXIT_OK;
}

// ---- stats -------------------------------------------------------------------

int cmd_stats(const QStringList& argv)
{
    const ParsedArgs args = parse_args(argv, {{QStringLiteral("db"), true}});
    if (!args.positional.isEmpty())
        throw UsageError{s("stats takes no arguments")};
    open_db(args, true);
    try {
        auto conn = get_conn();
        SQLite::Statement fl(*conn,
                             "SELECT COUNT(*), COUNT(content), "
                             "COALESCE(SUM(LENGTH(CAST(content AS BLOB))), 0), "
                             "COALESCE(SUM(CAST(filesize AS INTEGER)), 0) FROM FileList");
        fl.executeStep();
        SQLite::Statement gr(*conn, "SELECT COUNT(*) FROM GrepResult");
        gr.executeStep();
        SQLite::Statement gens(*conn,
                               "SELECT COUNT(*) FROM (SELECT DISTINCT root_id, grep_id FROM GrepResult)");
        gens.executeStep();
        put_line(stdout, s("filelist_rows=%1\nimported_files=%2\nimported_text_bytes=%3\n"
                           "file_bytes=%4\ngrep_rows=%5\ngrep_generations=%6")
                             .arg(fl.getColumn(0).getInt64())
                             .arg(fl.getColumn(1).getInt64())
                             .arg(fl.getColumn(2).getInt64())
                             .arg(fl.getColumn(3).getInt64())
                             .arg(gr.getColumn(0).getInt64())
                             .arg(gens.getColumn(0).getInt64()));
    } catch (const std::exception& e) {
        throw Failure{QString::fromUtf8(e.what())};
    }
    return EXIT_OK;
}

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
    const QString command = args[0];
    const QStringList rest = args.mid(1);
    if (command == QLatin1String("filelist"))
        return cmd_filelist(rest);
    if (command == QLatin1String("grep"))
        return cmd_grep(rest);
    if (command == QLatin1String("export"))
        return cmd_export(rest);
    if (command == QLatin1String("stats"))
        return cmd_stats(rest);
    throw UsageError{s("unknown command '%1'").arg(command)};
}

}  // namespace

int main(int argc, char** argv)
{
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
