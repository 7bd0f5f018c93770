/*
 * Holds the out-of-line parts of the job runner. fit_columns cuts progress text to the terminal
 * width, and a signal handler forwards a stop to the running job. report_outcome maps a job's
 * outcome to output and an exit status. The handler reads only the atomics and the prepared note,
 * which CancelOnSignal sets before it installs the handler.
 */
#include "cli/job_runner.h"

namespace trawlex::cli {

namespace {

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

}  // namespace

QString fit_columns(const QString& text, int columns)
{
    QString out;
    int used = 0;
    for (const char32_t c : text.toUcs4()) {
        // Control characters become spaces so they cannot move the cursor within the live line.
        const char32_t shown = (c < 0x20 || c == 0x7F) ? U' ' : c;
        const int w = char_columns(shown);
        // Stops at the first character that would overflow. Example: 5 columns and "ab日本" give
        // "ab日", using 4, since 本 would make 6.
        if (used + w > columns)
            break;
        used += w;
        out += QString::fromUcs4(&shown, 1);
    }
    return out;
}

std::atomic<CancelFn> g_cancel_fn{nullptr};
std::atomic<void*> g_cancel_target{nullptr};
std::atomic<int> g_signals{0};
bool g_stderr_tty = false;
QByteArray g_stop_note;

void prepare_stop_note()
{
    if (g_stop_note.isEmpty())
        g_stop_note = Cli::tr("中断中...").toUtf8() + '\n';
}

extern "C" void on_stop_signal(int)
{
    // fetch_add gives the count before this signal, so only the first signal takes the cancel
    // path.
    if (g_signals.fetch_add(1) > 0)
        _exit(EXIT_CANCELLED);  // second signal: stop without waiting for the job
    static const char clear_line[] = "\r\x1b[K";
    // On a terminal, the live progress line is cleared first so the note starts at column one.
    if (g_stderr_tty)
        (void)!write(STDERR_FILENO, clear_line, sizeof clear_line - 1);
    (void)!write(STDERR_FILENO, g_stop_note.constData(), size_t(g_stop_note.size()));
    const CancelFn fn = g_cancel_fn.load();
    void* target = g_cancel_target.load();
    if (fn && target)
        fn(target);
}

int report_outcome(const JobOutcome& outcome)
{
    if (outcome.failed()) {
        put_line(stderr, Cli::tr("エラー: ") + outcome.text);
        return EXIT_FAILED;
    }
    put_line(stdout, outcome.text);
    // A cancel returns before the warnings below; the index warning alone does not change the
    // status.
    if (outcome.cancelled())
        return EXIT_CANCELLED;
    if (outcome.index_error)
        put_line(stderr, Cli::tr("警告: 索引を作成できませんでした (Grepは索引を使わずに検索します): %1")
                             .arg(*outcome.index_error));
    if (outcome.undecided_lines > 0) {
        put_line(stderr, Cli::tr("警告: 正規表現の計算量が上限を超えたため %1 行を判定できませんでした "
                           "(ヒットが欠けている可能性があります)")
                             .arg(outcome.undecided_lines));
        return EXIT_UNDECIDED;
    }
    return EXIT_OK;
}

}  // namespace trawlex::cli
