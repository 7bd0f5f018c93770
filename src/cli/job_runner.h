#pragma once
// Running one job of the engine from the command line: progress on stderr,
// SIGINT and SIGTERM routed to the job's own cancel path, and its outcome.

#include <atomic>
#include <csignal>
#include <optional>

#include <sys/ioctl.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QObject>

#include "cli/cli_support.h"
#include "engine/jobs/job_outcome.h"
#include "engine/jobs/progress.h"
#include "engine/jobs/worker_signals.h"

namespace trawlex::cli {

// The text cut so that it fits into `columns` terminal columns.
QString fit_columns(const QString& text, int columns);

// Progress on stderr: on a terminal one live line rewritten in place,
// otherwise (a log file, a pipe) a plain line now and then.
class ProgressPrinter {
public:
    ProgressPrinter() : tty_(isatty(STDERR_FILENO) == 1) { clock_.start(); }

    bool tty() const { return tty_; }

    void update(const JobProgress& progress)
    {
        // Called once per file: the text is made only for what is shown, and
        // the clock (slow to read on some virtual machines) read only at a
        // change of the percentage or every 64th file.
        const int percent = progress_percent(progress);
        if (last_ms_ >= 0 && percent == seen_percent_ && (++unchanged_ & 63) != 0)
            return;
        seen_percent_ = percent;
        const qint64 now = clock_.elapsed();
        const auto text = [&] {
            const QString& message = texts_.text(progress);
            return percent > 0 ? s("%1% %2").arg(percent, 3).arg(message) : message;
        };
        if (tty_) {
            // A terminal redraw per file would slow a long run down: at most
            // ten redraws a second, and every change of the percentage.
            if (last_ms_ >= 0 && now - last_ms_ < 100 && percent == last_percent_)
                return;
            last_ms_ = now;
            last_percent_ = percent;
            put(stderr, QStringLiteral("\r") + fit_columns(text(), terminal_columns() - 1)
                            + QStringLiteral("\x1b[K"));
            std::fflush(stderr);
            live_ = true;
            return;
        }
        if (last_ms_ >= 0 && now - last_ms_ < 1000 && percent - last_percent_ < 10)
            return;
        last_ms_ = now;
        last_percent_ = percent;
        put_line(stderr, text());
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
    ProgressTexts texts_;
    bool live_ = false;
    QElapsedTimer clock_;
    qint64 last_ms_ = -1;
    int last_percent_ = 0;
    int seen_percent_ = -1;
    unsigned unchanged_ = 0;  // calls with seen_percent_, wrapping
};

// What the signal handler may touch: the running job's cancel entry point
// (it only stores into the job's atomic flag) and a count of signals.
using CancelFn = void (*)(void*);
extern std::atomic<CancelFn> g_cancel_fn;
extern std::atomic<void*> g_cancel_target;
extern std::atomic<int> g_signals;
extern bool g_stderr_tty;
// The note the handler writes, translated once before a handler is installed
// (the handler itself only writes its bytes).
extern QByteArray g_stop_note;
void prepare_stop_note();

extern "C" void on_stop_signal(int);

// Routes SIGINT and SIGTERM to the job's own cancel path while it runs.
template <class Worker>
class CancelOnSignal {
public:
    explicit CancelOnSignal(Worker& worker, bool stderr_tty)
    {
        g_stderr_tty = stderr_tty;
        prepare_stop_note();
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

// Runs the job on this thread and gives how it ended.
template <class Worker>
JobOutcome run_job(Worker& worker)
{
    std::optional<JobOutcome> outcome;
    ProgressPrinter printer;
    WorkerSignals* sig = worker.signals.get();
    QObject::connect(sig, &WorkerSignals::progressed, sig,
                     [&](const JobProgress& progress) { printer.update(progress); });
    QObject::connect(sig, &WorkerSignals::ended, sig, [&](const JobOutcome& ended) { outcome = ended; });
    {
        CancelOnSignal<Worker> guard(worker, printer.tty());
        worker.run();
    }
    printer.end();
    if (!outcome) {
        // Every worker sends its outcome; one that did not has failed somewhere.
        outcome.emplace();
        outcome->status = JobStatus::Failed;
        outcome->text = QStringLiteral("unknown error");
    }
    return std::move(*outcome);
}

// Prints the job's end and gives the exit status.
int report_outcome(const JobOutcome& outcome);

}  // namespace trawlex::cli
