// Starts the window on the database in the working folder, as the program
// does, and reports for each step how long it takes until its result is
// shown and the event loop is idle, and the GUI thread's longest stall
// meanwhile (the longest time the window could not paint): start-up
// (construction, the restore that fills the FileList table and rebuilds the
// grep tabs, first paint), switching to the largest grep tab, scrolling it
// to its end, filtering it on a column and clearing the filter, filling its
// tab anew as after a grep, "保存" (a copy of the set) and "読込" of that
// copy, and deleting the largest generation; then the peak memory. One line
// per step, for bench/window.sh.

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include "gui/background_work.h"
#include "gui/main_window.h"
#include "gui/grep_panel.h"
#include "gui/filelist_panel.h"
#include "gui/prompt.h"
#include "gui/result_tabs.h"
#include "gui/table_models.h"
#include "gui/theme.h"

using namespace trawlex;
using namespace trawlex::gui;

namespace {

// Runs the event loop until it has nothing left to do: a zero timer fires
// only after the pending events (layout, paint) have been handled; two in a
// row make sure the paints posted by the first round are done too.
void wait_idle()
{
    for (int round = 0; round < 2; ++round) {
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// The same, after the work the window runs off the GUI thread has ended.
void settle(MainWindow& w)
{
    while (w.background().busy()) {
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    wait_idle();
}

// The longest gap between two turns of the event loop: a timer that asks
// for every millisecond fires as soon as the GUI thread is free.
class StallMeter {
public:
    StallMeter()
    {
        timer_.setInterval(1);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            max_ns_ = std::max(max_ns_, since_.nsecsElapsed());
            since_.restart();
        });
    }
    void start()
    {
        max_ns_ = 0;
        since_.start();
        timer_.start();
    }
    // The longest stall since start, counting the one that may be under way.
    double stop_ms()
    {
        timer_.stop();
        return double(std::max(max_ns_, since_.nsecsElapsed())) / 1e6;
    }

private:
    QTimer timer_;
    QElapsedTimer since_;
    qint64 max_ns_ = 0;
};

// Answers every question with Yes and every file dialog with one name.
class BenchPrompter : public Prompter {
public:
    QString file;
    void warning(QWidget*, const QString&, const QString&) override {}
    void critical(QWidget*, const QString&, const QString& text) override
    {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
    }
    void information(QWidget*, const QString&, const QString&) override {}
    QMessageBox::StandardButton question(QWidget*, const QString&, const QString&, QMessageBox::StandardButtons,
                                         QMessageBox::StandardButton) override
    {
        return QMessageBox::Yes;
    }
    QString get_existing_directory(QWidget*, const QString&, const QString&) override { return {}; }
    QString get_save_file_name(QWidget*, const QString&, const QString&, const QString&, bool) override
    {
        return file;
    }
    QString get_open_file_name(QWidget*, const QString&, const QString&, const QString&) override { return file; }
    QString get_text(QWidget*, const QString&, const QString&, const QString&, bool* ok) override
    {
        *ok = false;
        return {};
    }
    QAction* exec_menu(QMenu*, const QPoint&) override { return nullptr; }
    int exec_dialog(QDialog*) override { return 0; }
};

long peak_rss_kb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

double cpu_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Wall time since t, the CPU time of this process since cpu0 (the wall
// time of a loaded machine says little on its own), and the longest stall.
void report(const char* step, const QElapsedTimer& t, double cpu0, double stall_ms = -1)
{
    std::printf("%-18s %.3f s wall, %.3f s cpu", step, double(t.nsecsElapsed()) / 1e9, cpu_seconds() - cpu0);
    if (stall_ms >= 0)
        std::printf(", longest stall %.0f ms", stall_ms);
    std::printf("\n");
    std::fflush(stdout);
}

// Times one step: what it starts, then until its result is shown.
template <class Step>
void timed(const char* name, MainWindow& w, StallMeter& meter, Step step)
{
    QElapsedTimer t;
    t.start();
    const double cpu0 = cpu_seconds();
    meter.start();
    step();
    settle(w);
    report(name, t, cpu0, meter.stop_ms());
}

QTableView* largest_tab(MainWindow& w, std::optional<GrepKey>& key)
{
    QTableView* big = nullptr;
    for (const GrepKey& k : w.tabs().keys()) {
        QTableView* table = w.tabs().table_of(k);
        if (!big || table->model()->rowCount() > big->model()->rowCount()) {
            big = table;
            key = k;
        }
    }
    return big;
}

}  // namespace

int main(int argc, char* argv[])
{
    QElapsedTimer total;
    total.start();
    const double cpu_start = cpu_seconds();
    QApplication app(argc, argv);
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setStyleSheet(build_stylesheet());
    BenchPrompter prompts;
    set_prompter(&prompts);
    StallMeter meter;

    meter.start();
    std::unique_ptr<MainWindow> w = MainWindow::create();
    if (!w)
        return 1;
    report("constructed", total, cpu_start);
    w->show();
    settle(*w);
    report("startup_idle", total, cpu_start, meter.stop_ms());

    // The largest grep tab is current after the rebuild; switch away and back.
    std::optional<GrepKey> key;
    QTableView* big = largest_tab(*w, key);
    std::printf("%-18s %d\n", "filelist_rows", w->filelist().table()->model()->rowCount());
    std::printf("%-18s %d\n", "largest_tab_rows", big ? big->model()->rowCount() : 0);
    if (big) {
        w->tabs().widget()->setCurrentWidget(w->filelist().table());
        wait_idle();
        timed("switch_tab", *w, meter, [&] { w->tabs().widget()->setCurrentWidget(big); });
        timed("scroll_to_end", *w, meter, [&] { big->scrollToBottom(); });

        const QString ext = big->model()->index(big->model()->rowCount() - 1, 4).data().toString();
        timed("filter_ext", *w, meter, [&] { w->tabs().set_filter(*key, {4, ext}); });
        std::printf("%-18s %d (ext = %s)\n", "filtered_rows", big->model()->rowCount(), qPrintable(ext));
        timed("unfilter", *w, meter, [&] { w->tabs().set_filter(*key, {}); });

        // As after a grep: the tab made and filled anew.
        const GrepGeneration gen{*key, w->tabs().parent_of(*key), w->tabs().word_of(*key)};
        timed("fill_new_tab", *w, meter, [&] { w->tabs().show_generation(gen); });

        prompts.file = QDir::current().absoluteFilePath(QStringLiteral("copy.db"));
        timed("save_set", *w, meter, [&] { w->_on_save_set(); });
        timed("load_set", *w, meter, [&] { w->_on_load_set(); });

        big = largest_tab(*w, key);
        if (big)
            timed("delete_tab", *w, meter, [&] { w->tabs()._delete_grep_subtree(*key); });
    }
    std::printf("%-18s %ld MB\n", "peak_rss", peak_rss_kb() / 1024);
    w.reset();
    return 0;
}
