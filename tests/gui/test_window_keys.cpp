// The window driven from the keyboard and showing its state: Tab leaves a
// table, moving with the keys shows the row's path, the keys for the tabs,
// the grep's target line, the filter bar and the lifting of a filter, column
// widths that fit their texts, and the progress dialog's elapsed time,
// step names and bar.

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "engine/store/db.h"
#include "gui/dialogs.h"
#include "gui/filelist_panel.h"
#include "gui/grep_panel.h"
#include "gui/main_window.h"
#include "gui/result_tabs.h"
#include "gui/row_actions.h"
#include "gui/table_models.h"
#include "gui/theme.h"
#include "fake_prompter.h"
#include "test_support.h"
#include "widget_lookup.h"
#include "window_settle.h"

using namespace trawlex;
using namespace trawlex::gui;
using namespace trawlex::testing;

namespace {

// A window over a fresh working folder: a FileList of `files` rows (every
// third one "c", the others "txt") and, when asked, two generations #1 (two
// hits) and #1.1 (one hit) in their tabs.
struct Fixture {
    // The fakes and the folder are declared before the window, so they are in place while
    // MainWindow is built and outlive it: members are destroyed in reverse order, the window
    // first.
    ScopedWorkDir wd;
    FakePrompterScope prompts;
    FakeLauncherScope launches;
    MainWindow w;

    // Defaults to five FileList rows and no GrepResult rows; tests that need the generation tabs
    // or the target combo pass generations = true.
    explicit Fixture(int files = 5, bool generations = false)
    {
        settle(w);
        {
            // The connection lives only in this block, so it is released before the panels below
            // reread the database.
            auto conn = get_conn();
            for (int i = 0; i < files; ++i) {
                SQLite::Statement st(*conn,
                                     "INSERT INTO FileList (fullpath, filename, extension, codeset, "
                                     "filesize) VALUES (?, ?, ?, 'utf-8', 1)");
                // Rows 2, 5 and 8 get "c" and the rest "txt", so nine files give three "c" and six
                // "txt" rows, the counts the filter test expects.
                const QString ext = i % 3 == 2 ? QStringLiteral("c") : QStringLiteral("txt");
                // For example i = 2 gives "f2.c" and i = 0 gives "f0.txt"; fullpath points into
                // the working folder, though no file is written there.
                const QString name = QStringLiteral("f%1.%2").arg(i).arg(ext);
                bind_text(st, 1, path(name));
                bind_text(st, 2, name);
                bind_text(st, 3, ext);
                st.exec();
            }
            // Two rows with grep_id 1 and no parent, then one with grep_id 2 and parent 1; the
            // tests reach these as tabs {1, 1} and {1, 2}, listed in the target combo as #1 (2
            // hits) and #1.1 (1 hit).
            if (generations) {
                for (const char* sql :
                     {"INSERT INTO GrepResult (root_id, grep_id, parent_grep_id, grep_word, fullpath, "
                      "filename, extension, charset, line_no, content) VALUES (1, 1, NULL, 'w', 'p', 'f', "
                      "'txt', 'utf-8', '1', 'c')",
                      "INSERT INTO GrepResult (root_id, grep_id, parent_grep_id, grep_word, fullpath, "
                      "filename, extension, charset, line_no, content) VALUES (1, 1, NULL, 'w', 'q', 'g', "
                      "'txt', 'utf-8', '2', 'c')",
                      "INSERT INTO GrepResult (root_id, grep_id, parent_grep_id, grep_word, fullpath, "
                      "filename, extension, charset, line_no, content) VALUES (1, 2, 1, 'v', 'p', 'f', "
                      "'txt', 'utf-8', '1', 'c')"})
                    conn->exec(sql);
            }
        }
        // The rows were written behind the panels' backs: the FileList table is reread, and cached
        // counts are dropped so the target line counts again.
        w.filelist()._refresh_fl_table();
        w.grep().forget_counts();
        if (generations) {
            // Tabs are rebuilt and the window settled before the target combo is refilled, so the
            // combo finds both generations and ends with three entries.
            w.tabs()._rebuild_grep_tabs_from_db();
            settle(w);
            w.grep()._refresh_grep_target_combo();
        }
        // Every test starts with the FileList table as the current tab.
        w.tabs().widget()->setCurrentWidget(table());
        w.resize(1200, 800);
        w.show();
        // Key clicks need an active window; if it never becomes active the fixture only warns, and
        // the key tests fail later on their own checks.
        QApplication::setActiveWindow(&w);
        if (!QTest::qWaitForWindowActive(&w))
            qWarning("window not active");
        settle(w);
    }
    QString path(const QString& name) const { return wd.file(name); }
    QTableView* table() { return w.filelist().table(); }
    QString status() { return w.statusBar()->currentMessage(); }
    // Chooses an entry of the row menu on a cell of the FileList table.
    void menu(int row, int col, const QString& choose)
    {
        // The centre of the cell in viewport coordinates, so the cell must be on screen.
        const QPoint at = table()->visualRect(table()->model()->index(row, col)).center();
        // The choice is queued before the menu opens because the fake prompter takes it from the
        // front of the queue; a text that matches no entry dismisses the menu.
        prompts.fake.menu_choices.push_back(choose);
        w.row_actions()._on_context_menu(table(), at, 1);
    }
};

}  // namespace

class TestWindowKeys : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tab_leaves_tables_data();
    void tab_leaves_tables();
    void keys_move_and_show_the_path();
    void keys_switch_tabs();
    void target_line_follows_the_target();
    void filter_bar_and_lifting_keeps_the_row();
    void selected_row_draws_in_place();
    void columns_fit_their_texts_data();
    void columns_fit_their_texts();
    void progress_shows_time_step_and_stop();
    void failed_start_names_program_and_file();
};

void TestWindowKeys::tab_leaves_tables_data()
{
    QTest::addColumn<bool>("grep_table");
    QTest::addColumn<int>("modifiers");
    // Each of the two tables is tried with Tab and with Shift+Tab, four rows in all.
    QTest::newRow("FileList, Tab") << false << int(Qt::NoModifier);
    QTest::newRow("FileList, Shift+Tab") << false << int(Qt::ShiftModifier);
    QTest::newRow("result, Tab") << true << int(Qt::NoModifier);
    QTest::newRow("result, Shift+Tab") << true << int(Qt::ShiftModifier);
}

void TestWindowKeys::tab_leaves_tables()
{
    QFETCH(bool, grep_table);
    QFETCH(int, modifiers);
    Fixture f(5, true);
    // Tab {1, 1} is the table of generation #1, built by the fixture's GrepResult rows.
    QTableView* table = grep_table ? f.w.tabs().table_of({1, 1}) : f.table();
    f.w.tabs().widget()->setCurrentWidget(table);
    table->setFocus();
    // A current cell in column 1, not 0, lets a Tab that moved between cells show up as a changed
    // column.
    table->setCurrentIndex(table->model()->index(0, 1));
    QVERIFY(table->hasFocus());
    // Qt delivers Shift+Tab as Key_Backtab, so the key is sent as that with the Shift modifier.
    const Qt::Key key = modifiers ? Qt::Key_Backtab : Qt::Key_Tab;
    QTest::keyClick(table, key, Qt::KeyboardModifiers(modifiers));
    QVERIFY2(!table->hasFocus(), "the table kept the focus");
    // Focus must have moved to another widget, not merely left the table.
    QVERIFY(QApplication::focusWidget() != nullptr);
    // The row stays where it was: Tab did not move between cells.
    QCOMPARE(table->currentIndex().row(), 0);
    QCOMPARE(table->currentIndex().column(), 1);
}

void TestWindowKeys::keys_move_and_show_the_path()
{
    // 300 rows are more than a page, so PageUp and PageDown move by several rows and End lands far
    // from the top.
    Fixture f(300);
    QTableView* t = f.table();
    t->setFocus();
    t->setCurrentIndex(t->model()->index(0, 1));
    const int last = t->model()->rowCount() - 1;
    struct Step {
        Qt::Key key;
        std::function<bool(int)> where;  // of the row that becomes current
    };
    // Each check is relative to the row before it: from last - 1 PageUp only has to go higher, and
    // from row 0 PageDown only has to go lower.
    const std::vector<Step> steps = {
        {Qt::Key_Down, [](int row) { return row == 1; }},
        {Qt::Key_End, [last](int row) { return row == last; }},
        {Qt::Key_Up, [last](int row) { return row == last - 1; }},
        {Qt::Key_PageUp, [last](int row) { return row < last - 1; }},
        {Qt::Key_Home, [](int row) { return row == 0; }},
        {Qt::Key_PageDown, [](int row) { return row > 0; }},
    };
    for (const Step& step : steps) {
        // Reset before every key, so a match below proves the key itself rewrote the status.
        f.w.statusBar()->showMessage(QStringLiteral("before"));
        QTest::keyClick(t, step.key);
        const int row = t->currentIndex().row();
        QVERIFY2(step.where(row), qPrintable(QStringLiteral("key %1 -> row %2").arg(step.key).arg(row)));
        // The status must show the column 1 text of the row the key made current.
        QCOMPARE(f.status(), t->model()->index(row, 1).data().toString());
    }
    // A row made current by the program, not by the user, leaves the status.
    t->clearFocus();
    f.w.statusBar()->showMessage(QStringLiteral("job done"));
    t->setCurrentIndex(t->model()->index(3, 1));
    QCOMPARE(f.status(), QStringLiteral("job done"));
}

void TestWindowKeys::keys_switch_tabs()
{
    // Three tabs: the FileList and the two generations.
    Fixture f(3, true);
    QTabWidget* tabs = f.w.tabs().widget();
    QCOMPARE(tabs->count(), 3);
    tabs->setCurrentIndex(0);
    f.table()->setFocus();
    const struct {
        QKeyCombination keys;
        int expected;
    } steps[] = {
        {Qt::CTRL | Qt::Key_Tab, 1},       {Qt::CTRL | Qt::Key_PageDown, 2},
        {Qt::CTRL | Qt::Key_Tab, 0},       {Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, 2},
        {Qt::CTRL | Qt::Key_PageUp, 1},
    };
    for (const auto& step : steps) {
        // Switching tabs can move the focus, so each key goes to whatever widget holds it now, or
        // to the window when none does.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &f.w,
                        step.keys.key(), step.keys.keyboardModifiers());
        QCOMPARE(tabs->currentIndex(), step.expected);
    }
}

void TestWindowKeys::target_line_follows_the_target()
{
    Fixture f(4, true);
    auto* target = child<QComboBox>(&f.w, "cb_grep_target");
    auto* line = child<QLabel>(&f.w, "lbl_grep_target");
    // The FileList entry followed by #1 and #1.1.
    QCOMPARE(target->count(), 3);
    const QString expected[] = {QStringLiteral("検索対象: FileList (4 ファイル)"),
                                QStringLiteral("検索対象: #1: w (2 件)"),
                                QStringLiteral("検索対象: #1.1: v (1 件)")};
    // The order also goes back to an earlier entry and picks entry 2 a second time, so the line
    // must follow every change, not only the first.
    for (int i : {1, 2, 0, 2}) {
        target->setCurrentIndex(i);
        QCOMPARE(line->text(), expected[i]);
    }
    // A grep's end makes its generation the target; the line follows.
    JobOutcome done;
    // The generation {1, 1} with no parent and word "w" is the fixture's #1, so the target moves
    // to entry 1.
    done.generation = GrepGeneration{{1, 1}, std::nullopt, QStringLiteral("w")};
    f.w.grep()._on_grep_done(done);
    QCOMPARE(line->text(), expected[1]);
    // Large counts in groups of three.
    {
        auto conn = get_conn();
        // Adds 1230 rows numbered 1 to 1230 to the four from the fixture, 1234 in all, which must
        // be shown as "1,234".
        conn->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1230) "
                   "INSERT INTO FileList (fullpath, filename) SELECT 'x' || i, 'x' FROM n");
    }
    // Without this the cached count of 4 would still be shown.
    f.w.grep().forget_counts();
    target->setCurrentIndex(0);
    QCOMPARE(line->text(), QStringLiteral("検索対象: FileList (1,234 ファイル)"));
}

void TestWindowKeys::filter_bar_and_lifting_keeps_the_row()
{
    // Nine files, so the "c" rows are f2, f5 and f8.
    Fixture f(9);
    auto* bar = child<QWidget>(&f.w, "filter_bar");
    auto* what = child<QLabel>(&f.w, "lbl_filter");
    auto* count = child<QLabel>(&f.w, "lbl_filter_count");
    auto* clear = child<QPushButton>(&f.w, "btn_filter_clear");
    QVERIFY(bar->isHidden());

    // Column 3 holds the extension, so filtering on row 2's cell keeps only the "c" rows.
    f.menu(2, 3, QStringLiteral("この値でフィルタ"));  // row 2 holds "c": f2, f5, f8
    QCOMPARE(f.table()->model()->rowCount(), 3);
    QVERIFY(!bar->isHidden());
    QCOMPARE(what->text(), QStringLiteral("フィルタ: [ext] = c"));
    QCOMPARE(count->text(), QStringLiteral("3 / 9 件"));

    // Another tab has no filter; coming back shows it again.
    f.w.tabs().widget()->addTab(new QWidget, QStringLiteral("other"));
    f.w.tabs().widget()->setCurrentIndex(1);
    QVERIFY(bar->isHidden());
    f.w.tabs().widget()->setCurrentWidget(f.table());
    QVERIFY(!bar->isHidden());

    // The row chosen in the filtered table is current after lifting, at its
    // place in the whole table.
    auto* model = qobject_cast<RowsModel*>(f.table()->model());
    // Row 2 of the filtered table is the last "c" file, f8.c; its key is taken to find the same
    // row once the filter is gone.
    f.table()->setCurrentIndex(model->index(2, 2));
    const int64_t key = model->keys()[2];
    QCOMPARE(model->index(2, 2).data().toString(), QStringLiteral("f8.c"));
    clear->click();
    QVERIFY(bar->isHidden());
    QVERIFY(!f.w.filelist().filter().active());
    QCOMPARE(model->rowCount(), 9);
    const QModelIndex current = f.table()->currentIndex();
    QVERIFY(current.isValid());
    QCOMPARE(model->keys()[size_t(current.row())], key);
    // With rows in the order they were written, f8 is row 8 of the nine, and it must also be
    // scrolled into view.
    QCOMPARE(current.row(), 8);
    QVERIFY(f.table()->viewport()->rect().intersects(f.table()->visualRect(current)));

    // A refill of the whole list (after a job) lifts the filter: the bar goes.
    f.menu(0, 3, QStringLiteral("この値でフィルタ"));
    QCOMPARE(count->text(), QStringLiteral("6 / 9 件"));
    f.w.filelist()._refresh_fl_table();
    QVERIFY(bar->isHidden());
    QVERIFY(!f.w.filelist().filter().active());
}

void TestWindowKeys::selected_row_draws_in_place()
{
    // The text of a selected row stands where the same text stands in a row
    // that is not selected, whole, left- and right-aligned alike.
    qApp->setStyleSheet(build_stylesheet());
    Fixture f(0);
    {
        auto conn = get_conn();
        // Two rows that differ only in name and path, so columns 3, 4 and 6 hold the same text in
        // both.
        conn->exec("INSERT INTO FileList (fullpath, filename, extension, codeset, filesize) VALUES "
                   "('/d/a.xlsx', 'a.xlsx', 'xlsx', 'utf-8', 1234), ('/d/b.xlsx', 'b.xlsx', 'xlsx', 'utf-8', 1234)");
    }
    f.w.filelist()._refresh_fl_table();
    settle(f.w);
    QTableView* t = f.table();
    t->selectRow(1);
    QApplication::processEvents();
    // The viewport's own pixels, in the same coordinates as visualRect.
    const QImage image = t->viewport()->grab().toImage();
    // The dark pixels of a cell, relative to the cell.
    auto ink = [&](int row, int col) {
        const QRect cell = t->visualRect(t->model()->index(row, col));
        QRect found;
        // Pixels darker than lightness 110 count as ink; their union is the text's bounding box,
        // made relative to the cell so the two rows can be compared.
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x < cell.right(); ++x)
                if (image.pixelColor(x, y).lightness() < 110)
                    found |= QRect(x - cell.left(), y - cell.top(), 1, 1);
        return found;
    };
    for (int col : {3, 4, 6}) {  // ext, encode (left), size (right-aligned)
        const QRect plain = ink(0, col);
        const QRect selected = ink(1, col);
        // An empty box would make the comparison below pass with nothing drawn.
        QVERIFY2(!plain.isEmpty(), qPrintable(QStringLiteral("column %1 shows nothing").arg(col)));
        QVERIFY2(plain == selected, qPrintable(QStringLiteral("column %1: %2,%3 %4 wide, selected %5,%6 %7 wide")
                                                   .arg(col).arg(plain.x()).arg(plain.y()).arg(plain.width())
                                                   .arg(selected.x()).arg(selected.y()).arg(selected.width())));
    }
    qApp->setStyleSheet(QString());
}

void TestWindowKeys::columns_fit_their_texts_data()
{
    QTest::addColumn<bool>("grep_table");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("widest");
    // Each row names a column and the widest text it is expected to hold without clipping.
    QTest::newRow("FileList No") << false << 0 << QStringLiteral("9,999,999");
    QTest::newRow("FileList ext") << false << 3 << QStringLiteral("xlsx");
    QTest::newRow("FileList encode") << false << 4 << QStringLiteral("utf-8-sig");
    QTest::newRow("FileList modified at") << false << 5 << QStringLiteral("2026/12/31 23:59:59");
    QTest::newRow("FileList size") << false << 6 << QStringLiteral("999,999,999");
    QTest::newRow("result No") << true << 0 << QStringLiteral("9,999,999");
    QTest::newRow("result ext") << true << 4 << QStringLiteral("xlsx");
    QTest::newRow("result encode") << true << 5 << QStringLiteral("utf-8-sig");
    QTest::newRow("result line/offset") << true << 6 << QStringLiteral("12345678");
}

void TestWindowKeys::columns_fit_their_texts()
{
    QFETCH(bool, grep_table);
    QFETCH(int, column);
    QFETCH(QString, widest);
    Fixture f(2, true);
    // Tab {1, 2} is generation #1.1.
    QTableView* table = grep_table ? f.w.tabs().table_of({1, 2}) : f.table();
    QFont header_font = table->horizontalHeader()->font();
    // The header text is measured in bold, the wider of its two weights.
    header_font.setBold(true);
    const QString header = table->model()->headerData(column, Qt::Horizontal).toString();
    // The theme pads headers by 4 px on each side, and the style keeps a
    // cell's text about as far from its grid lines.
    const int for_header = QFontMetrics(header_font).horizontalAdvance(header) + 8;
    // The widest value gets the same margin as the header.
    const int for_value = QFontMetrics(table->font()).horizontalAdvance(widest) + 8;
    QVERIFY2(table->columnWidth(column) >= for_header,
             qPrintable(QStringLiteral("%1: %2 < %3").arg(header).arg(table->columnWidth(column)).arg(for_header)));
    QVERIFY2(table->columnWidth(column) >= for_value,
             qPrintable(QStringLiteral("%1: %2 < %3").arg(widest).arg(table->columnWidth(column)).arg(for_value)));
}

void TestWindowKeys::progress_shows_time_step_and_stop()
{
    ProgressDialog dlg(QStringLiteral("FileList作成中"));
    qint64 now = 0;
    // The dialog reads the time from this clock, so each tick shows the time set just before it
    // with no real waiting.
    dlg.set_clock([&now] { return now; });
    auto* time = child<QLabel>(&dlg, "lbl_progress_time");
    auto* phase = child<QLabel>(&dlg, "lbl_progress_phase");
    auto* bar = child<QProgressBar>(&dlg, "progress_bar");
    auto* text = child<QLabel>(&dlg, "lbl_progress");

    // Elapsed time, with no progress arriving in between.
    const struct {
        qint64 ms;
        const char* shown;
    } times[] = {{0, "経過 0:00"}, {12'400, "経過 0:12"}, {62'000, "経過 1:02"}, {3'723'000, "経過 1:02:03"}};
    for (const auto& t : times) {
        now = t.ms;
        dlg.tick();
        QCOMPARE(time->text(), QString::fromUtf8(t.shown));
    }

    // Each step is named beside its text, which stays as it was.
    const struct {
        JobProgress progress;
        const char* step;
        bool busy;
    } steps[] = {
        {{JobPhase::Scanning, 200, 0, 0, {}}, "フォルダ走査・ファイル読み込み", true},
        {{JobPhase::Writing, 50, 200, 0, QStringLiteral("a.txt")}, "DB登録", false},
        {{JobPhase::Indexing, 200, 200, 0, {}}, "索引作成", true},
        {{JobPhase::Searching, 3, 12, 1, {}}, "ファイル読み込み・検索", false},
    };
    for (const auto& s : steps) {
        dlg.update_progress(s.progress);
        QCOMPARE(phase->text(), QString::fromUtf8(s.step));
        // A busy step must leave an indeterminate bar, which QProgressBar draws when its maximum
        // is 0.
        QCOMPARE(bar->maximum() == 0, s.busy);
    }
    // The text may be updated later than the step name, so it is polled until it matches or the
    // wait runs out.
    QTRY_COMPARE(text->text(), QStringLiteral("検索中 3/12 ヒット:1"));

    // The bar's text fits its height.
    QFont bar_font = bar->font();
    QVERIFY(bar->height() >= QFontMetrics(bar_font).height());

    // A cancelled job's bar stays where it stopped; a finished one is full.
    dlg.update_progress(JobProgress{JobPhase::Writing, 50, 200, 0, QStringLiteral("a.txt")});
    dlg.set_finished(QStringLiteral("キャンセル (50/200)"), false);
    // 50 of 200 is 25 percent, kept because the job was cancelled.
    QCOMPARE(bar->value(), 25);
    QCOMPARE(text->text(), QStringLiteral("キャンセル (50/200)"));
    ProgressDialog done(QStringLiteral("Grep実行中"));
    done.update_progress(JobProgress{JobPhase::Searching, 3, 12, 1, {}});
    // Without the second argument the job counts as finished, so the bar is full although only 3
    // of 12 were reached.
    done.set_finished(QStringLiteral("Grep完了"));
    QCOMPARE(child<QProgressBar>(&done, "progress_bar")->value(), 100);
}

void TestWindowKeys::failed_start_names_program_and_file()
{
    Fixture f(1);
    const QString path = f.path(QStringLiteral("a.txt"));
    // The file exists, so only the launch can fail.
    write_bytes(path, "text\n");
    // With result false both start_detached and open_url report failure; error_text reaches the
    // caller only through start_detached's error pointer.
    f.launches.fake.result = false;
    f.launches.fake.error_text = QStringLiteral("No such file or directory");
    EditorEntry editor;
    editor.key = QStringLiteral("k");
    editor.enabled = true;
    editor.name = QStringLiteral("MyEditor");
    editor.path = QStringLiteral("/opt/none/myeditor");
    editor.option = QString();

    const struct {
        std::function<void()> start;
        QString program;
    } cases[] = {
        {[&] { f.w.row_actions()._open_with_editor(path, editor, std::nullopt, std::nullopt); },
         QStringLiteral("/opt/none/myeditor")},
        {[&] { f.w.row_actions()._open_with_os_default(path); }, QStringLiteral("xdg-open")},
        {[&] { f.w.row_actions()._open_file_location(path); }, QStringLiteral("xdg-open")},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so only the prompts of that case are counted.
        f.prompts.fake.calls.clear();
        c.start();
        // Each failed start must show exactly one prompt.
        QCOMPARE(f.prompts.fake.calls.size(), size_t(1));
        const QString shown = f.prompts.fake.calls[0].text;
        QVERIFY2(shown.contains(f.launches.fake.error_text), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("プログラム: ") + c.program), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("ファイル: ") + path), qPrintable(shown));
    }
}

QTEST_MAIN(TestWindowKeys)
#include "test_window_keys.moc"
