// Starts the window on the database in the working folder, as the program
// does, and reports how long each step takes until the event loop is idle:
// start-up (construction, the restore that fills the FileList table and
// rebuilds the grep tabs, first paint), switching to the largest grep tab,
// scrolling it to its end, and filtering it on a column; then the peak
// memory. One line per step, "name seconds", for bench/window.sh.

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include "gui/main_window.h"
#include "gui/grep_panel.h"
#include "gui/filelist_panel.h"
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

// Wall time since t, and the CPU time of this process since cpu0 (the wall
// time of a loaded machine says little on its own).
void report(const char* step, const QElapsedTimer& t, double cpu0)
{
    std::printf("%-18s %.3f s wall, %.3f s cpu\n", step, double(t.nsecsElapsed()) / 1e9,
                cpu_seconds() - cpu0);
    std::fflush(stdout);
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

    std::unique_ptr<MainWindow> w = MainWindow::create();
    if (!w)
        return 1;
    report("constructed", total, cpu_start);
    w->show();
    wait_idle();
    report("startup_idle", total, cpu_start);

    // The largest grep tab is current after the rebuild; switch away and back.
    QTableView* big = nullptr;
    std::optional<GrepKey> key;
    for (const GrepKey& k : w->tabs().keys()) {
        QTableView* table = w->tabs().table_of(k);
        if (!big || table->model()->rowCount() > big->model()->rowCount()) {
            big = table;
            key = k;
        }
    }
    std::printf("%-18s %d\n", "filelist_rows", w->filelist().table()->model()->rowCount());
    std::printf("%-18s %d\n", "largest_tab_rows", big ? big->model()->rowCount() : 0);
    if (big) {
        w->tabs().widget()->setCurrentWidget(w->filelist().table());
        wait_idle();
        QElapsedTimer t;
        t.start();
        double cpu0 = cpu_seconds();
        w->tabs().widget()->setCurrentWidget(big);
        wait_idle();
        report("switch_tab", t, cpu0);

        t.restart();
        cpu0 = cpu_seconds();
        big->scrollToBottom();
        wait_idle();
        report("scroll_to_end", t, cpu0);

        const QString ext = big->model()->index(big->model()->rowCount() - 1, 4).data().toString();
        t.restart();
        cpu0 = cpu_seconds();
        w->tabs()._populate_grep_tab(key->first, key->second, 4, ext);
        wait_idle();
        report("filter_ext", t, cpu0);
        std::printf("%-18s %d (ext = %s)\n", "filtered_rows", big->model()->rowCount(),
                    qPrintable(ext));

        t.restart();
        cpu0 = cpu_seconds();
        w->tabs()._populate_grep_tab(key->first, key->second);
        wait_idle();
        report("unfilter", t, cpu0);
    }
    std::printf("%-18s %ld MB\n", "peak_rss", peak_rss_kb() / 1024);
    w.reset();
    return 0;
}
