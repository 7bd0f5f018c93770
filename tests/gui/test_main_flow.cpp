// The window's main flow: jobs under the progress dialog, the FileList
// build, greps narrowed into the tab tree, its rebuild, exports and deletes;
// and the tree rules on their own.

#include <atomic>
#include <cstdio>

#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QDateEdit>
#include <QProcess>
#include <QFile>
#include <QHeaderView>
#include <QRadioButton>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QThread>

#include "engine/jobs/worker_signals.h"
#include "engine/store/db.h"
#include "gui/dialogs.h"
#include "engine/store/grep_tree.h"
#include "gui/job_runner.h"
#include "gui/main_window.h"
#include "gui/grep_panel.h"
#include "gui/filelist_panel.h"
#include "gui/result_tabs.h"
#include "gui/row_actions.h"
#include "gui/table_models.h"
#include "fake_prompter.h"
#include "test_support.h"
#include "widget_lookup.h"
#include "window_settle.h"

using namespace trawlex;
using namespace trawlex::gui;
using namespace trawlex::testing;

// A job that reports once and then waits for its cancel flag, or fails.
class ScriptedWorker : public QObject {
    Q_OBJECT
public:
    explicit ScriptedWorker(bool fail) : fail_(fail) {}
    std::unique_ptr<WorkerSignals> signals = std::make_unique<WorkerSignals>();
public Q_SLOTS:
    void run()
    {
        const JobProgress walking{JobPhase::Scanning, 7, 0, 0, {}};
        Q_EMIT signals->progressed(walking);
        Q_EMIT signals->progress(progress_percent(walking), progress_text(walking));
        JobOutcome outcome;
        if (fail_) {
            outcome.status = JobStatus::Failed;
            outcome.text = QStringLiteral("disk full");
            Q_EMIT signals->ended(outcome);
            Q_EMIT signals->error(outcome.text);
            return;
        }
        while (!cancelled_.load())
            QThread::msleep(1);
        outcome.status = JobStatus::Cancelled;
        outcome.text = QStringLiteral("キャンセルしました");
        Q_EMIT signals->ended(outcome);
        Q_EMIT signals->finished(outcome.text);
    }
    void cancel() { cancelled_.store(true); }

private:
    bool fail_;
    std::atomic<bool> cancelled_{false};
};

namespace {

const QString YES_NO_FILELIST = QStringLiteral("FileListを作成します。\n現在のFileList・Grep結果は削除されます。\nよろしいですか？");

QStringList tab_texts(const MainWindow& w)
{
    QStringList out;
    for (int i = 0; i < w.tabs().widget()->count(); ++i)
        out << w.tabs().widget()->tabText(i);
    return out;
}

QStringList target_texts(const MainWindow& w)
{
    QStringList out;
    for (int i = 0; i < child<QComboBox>(&w, "cb_grep_target")->count(); ++i)
        out << child<QComboBox>(&w, "cb_grep_target")->itemText(i);
    return out;
}

QString cell(QTableView* t, int r, int c)
{
    return t->model()->index(r, c).data().toString();
}

// A folder of small text files, each line naming the words it holds.
QString make_tree(const ScopedWorkDir& wd)
{
    const QString root = wd.file(QStringLiteral("src"));
    write_bytes(root + QStringLiteral("/a.txt"), "foo bar baz qux hello\nfoo\tbar tab\n");
    write_bytes(root + QStringLiteral("/b.txt"), "foo bar\nhello\n");
    write_bytes(root + QStringLiteral("/c.log"), "nothing here\n");
    return root;
}

// Builds the FileList of folder through the window, answering Yes.
void build_filelist(MainWindow& w, FakePrompter& fake, const QString& folder)
{
    w.filelist().set_folders(QStringList{folder});
    fake.questions.push_back(QMessageBox::Yes);
    w.filelist()._on_filelist();
    settle(w);
}

void grep(MainWindow& w, FakePrompter& fake, const QString& text, int target_index)
{
    child<QComboBox>(&w, "cb_grep_target")->setCurrentIndex(target_index);
    child<QComboBox>(&w, "cb_search")->setEditText(text);
    fake.questions.push_back(QMessageBox::Yes);
    w.grep()._on_grep();
    settle(w);
}

QString log_text()
{
    return QString::fromUtf8(read_bytes(LOG_PATH));
}

}  // namespace

class TestMainFlow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tree_rules();
    void rebuild_order_and_damaged_lineage();
    void cancelled_and_failed_jobs();
    void progress_label_shows_the_newest_text();
    void filelist_validation();
    void refresh_from_the_panel();
    void refresh_of_a_list_built_elsewhere();
    void window_and_command_line_log_alike();
    void build_grep_narrow_restart();
    void grep_validation_and_history();
    void exports_and_deletes();
    void empty_generation_key_reused();
    void database_errors_reach_the_status_bar();
    void unseen_failures_are_said();
    void result_table_filter();
    void set_changed_by_another_program();
};

void TestMainFlow::tree_rules()
{
    // The example: foo, bar under #1, baz under #1, qux under #1.1, hello.
    GrepParentMap parents;
    std::vector<std::optional<GrepKey>> pages{std::nullopt};  // the FileList tab
    struct Step {
        GrepKey key;
        std::optional<long long> parent;
    };
    for (const Step& s : {Step{{1, 1}, std::nullopt}, Step{{1, 2}, 1}, Step{{1, 3}, 1},
                          Step{{1, 4}, 2}, Step{{2, 1}, std::nullopt}}) {
        parents[s.key] = s.parent;
        std::optional<GrepKey> parent_key;
        if (s.parent)
            parent_key = GrepKey{s.key.first, *s.parent};
        const int at = grep_insert_index(pages, parents, parent_key);
        pages.insert(pages.begin() + at, s.key);
    }
    const std::vector<std::optional<GrepKey>> expected{
        std::nullopt, GrepKey{1, 1}, GrepKey{1, 2}, GrepKey{1, 4}, GrepKey{1, 3}, GrepKey{2, 1}};
    QVERIFY(pages == expected);
    QCOMPARE(grep_depth(parents, {1, 4}), 2);
    QCOMPARE(grep_depth(parents, {2, 1}), 0);
    // A parent without a tab sends the child to the end.
    QCOMPARE(grep_insert_index(pages, parents, GrepKey{1, 9}), int(pages.size()));
    // The target list's and the command line's text: four spaces a level,
    // the marker below the top level, the whole label.
    const QString long_word(40, QLatin1Char('w'));
    QCOMPARE(grep_target_text(parents, {1, 1}, QStringLiteral("foo")),
             grep_tab_label(1, 1, QStringLiteral("foo"), false));
    QCOMPARE(grep_target_text(parents, {1, 4}, long_word),
             QStringLiteral("        └ ") + grep_tab_label(1, 4, long_word, false));

    // Damaged links: a cycle and a self-parent end every walk.
    GrepParentMap cyclic{{{1, 2}, 3}, {{1, 3}, 2}, {{1, 5}, 5}};
    // Lineage 2 reuses lineage 1's grep numbers: #2.1 is a child of #2.
    const GrepParentMap two_roots{{{1, 1}, std::nullopt}, {{2, 1}, std::nullopt}, {{2, 2}, 1}};
    // Chains that need every entry of their map: one whose top ancestor has
    // no entry of its own, and a cycle that comes back to its start.
    const GrepParentMap long_chain{{{1, 4}, 3}, {{1, 3}, 2}, {{1, 2}, 1}};
    const GrepParentMap loop{{{1, 2}, 3}, {{1, 3}, 2}};
    struct Descent {
        const char* what;
        const GrepParentMap& map;
        GrepKey key;
        GrepKey ancestor;
        bool descends;
    };
    for (const Descent& d : {
             Descent{"grandchild", parents, {1, 4}, {1, 1}, true},
             Descent{"sibling", parents, {1, 3}, {1, 2}, false},
             Descent{"itself", parents, {1, 1}, {1, 1}, false},
             Descent{"root of another lineage", parents, {2, 1}, {1, 1}, false},
             Descent{"same grep numbers in another lineage", two_roots, {2, 2}, {1, 1}, false},
             Descent{"child in its own lineage", two_roots, {2, 2}, {2, 1}, true},
             Descent{"cycle never reaching the ancestor", cyclic, {1, 2}, {1, 1}, false},
             Descent{"cycle through the ancestor", cyclic, {1, 2}, {1, 3}, true},
             Descent{"ancestor without an entry, every entry walked", long_chain, {1, 4}, {1, 1}, true},
             Descent{"cycle back to the key, every entry walked", loop, {1, 2}, {1, 2}, true},
         })
        QVERIFY2(grep_is_descendant(d.map, d.key, d.ancestor) == d.descends, d.what);
    QCOMPARE(grep_depth(cyclic, {1, 2}), 2);
    QCOMPARE(grep_depth(cyclic, {1, 5}), 1);
    QCOMPARE(grep_target_text(cyclic, {1, 5}, QString()),
             QStringLiteral("    └ ") + grep_tab_label(1, 5, QString(), false));
    std::vector<std::optional<GrepKey>> cyc_pages{std::nullopt, GrepKey{1, 2}, GrepKey{1, 3}};
    QCOMPARE(grep_insert_index(cyc_pages, cyclic, GrepKey{1, 2}), 3);

    QVERIFY(grep_key_from_variant(grep_key_variant({3, 2})) == GrepKey(3, 2));
    QVERIFY(!grep_key_from_variant(QVariant()));
}

void TestMainFlow::rebuild_order_and_damaged_lineage()
{
    auto keys = [](const std::vector<GrepGeneration>& order) {
        std::vector<GrepKey> out;
        for (const auto& g : order)
            out.push_back(g.key);
        return out;
    };
    const std::vector<GrepGeneration> stored{{{1, 1}, std::nullopt, "a"}, {{1, 2}, 1, "b"},
                                             {{1, 3}, 1, "c"},           {{1, 4}, 2, "d"},
                                             {{2, 1}, std::nullopt, "e"}};
    QVERIFY((keys(grep_rebuild_order(stored)) ==
             std::vector<GrepKey>{{1, 1}, {1, 2}, {1, 4}, {1, 3}, {2, 1}}));
    // Cycles and orphans are left out; nothing hangs.
    const std::vector<GrepGeneration> damaged{{{1, 1}, std::nullopt, "a"}, {{1, 2}, 3, "x"},
                                              {{1, 3}, 2, "y"},           {{1, 4}, 4, "self"},
                                              {{1, 5}, 9, "orphan"},      {{1, 6}, 1, "kid"}};
    QVERIFY((keys(grep_rebuild_order(damaged)) == std::vector<GrepKey>{{1, 1}, {1, 6}}));

    // The window rebuilds the example from the database, and a damaged file
    // with a cycle and a generation stored under two parents opens.
    ScopedWorkDir wd;
    init_db();
    {
        auto conn = get_conn();
        conn->exec("INSERT INTO GrepResult (root_id, grep_id, parent_grep_id, grep_word, fullpath, line_no, content) VALUES "
                   "(1, 1, NULL, 'foo', '/a', '1', 'x'), (1, 2, 1, 'bar', '/a', '1', 'x'),"
                   "(1, 3, 1, 'baz', '/a', '1', 'x'), (1, 4, 2, 'qux', '/a', '1', 'x'),"
                   "(2, 1, NULL, 'hello', '/a', '1', 'x'),"
                   "(3, 1, NULL, 'r', '/a', '1', 'x'), (3, 2, 3, 'p', '/a', '1', 'x'), (3, 3, 2, 'q', '/a', '1', 'x'),"
                   "(3, 4, 1, 'two', '/a', '1', 'x'), (3, 4, 3, 'two', '/a', '2', 'y')");
    }
    MainWindow w;
    settle(w);
    QCOMPARE(tab_texts(w), (QStringList{"FileList", "#1: foo", "#1.1: bar", "#1.3: qux",
                                        "#1.2: baz", "#2: hello", "#3: r"}));
    // (3, 4)'s last hit names parent 3, part of the cycle: no tab.
    QCOMPARE(w.tabs().widget()->currentIndex(), 6);
    QCOMPARE(child<QComboBox>(&w, "cb_grep_target")->currentIndex(), 0);
    QCOMPARE(child<QComboBox>(&w, "cb_grep_target")->itemText(3), QStringLiteral("        └ #1.3: qux"));
}

void TestMainFlow::cancelled_and_failed_jobs()
{
    ScopedWorkDir wd;
    FakePrompterScope prompts;
    MainWindow w;
    settle(w);

    // Cancelled: the dialog cannot be dismissed while running; cancel is
    // disabled after one click; the record counts "キャンセル".
    bool checked = false;
    auto play = [&](ProgressDialog* dlg) {
        dlg->show();
        QTRY_COMPARE(dlg->_label->text(), QStringLiteral("スキャン中... 7 件"));
        QCOMPARE(dlg->_bar->maximum(), 0);  // 0 percent keeps the busy indicator
        dlg->reject();
        QTest::keyClick(dlg, Qt::Key_Escape);
        dlg->close();
        QVERIFY(dlg->isVisible());
        QTest::mouseClick(dlg->_btn_cancel, Qt::LeftButton);
        QVERIFY(!dlg->_btn_cancel->isEnabled());
        QCOMPARE(dlg->_btn_cancel->text(), QStringLiteral("中断中..."));
        QTRY_VERIFY(dlg->is_done());
        QVERIFY(dlg->_btn_close->isVisibleTo(dlg) && !dlg->_btn_cancel->isVisibleTo(dlg));
        QVERIFY(QRegularExpression(QStringLiteral("^処理時間: \\d+\\.\\d 秒$"))
                    .match(dlg->_time_label->text()).hasMatch());
        // Cancelled while walking: the bar shows where it stopped, not full.
        QCOMPARE(dlg->_bar->value(), 0);
        QTest::mouseClick(dlg->_btn_close, Qt::LeftButton);
        checked = !dlg->isVisible();
    };
    prompts.fake.dialog_script = [&](QDialog* d) {
        auto* dlg = static_cast<ProgressDialog*>(d);
        play(dlg);
        // A failed check leaves the dialog open: end the job for the next case.
        Q_EMIT dlg->cancelled();
        for (int i = 0; i < 1000 && !dlg->is_done(); ++i)
            QTest::qWait(10);
        dlg->hide();
        return dlg->result();
    };
    auto* worker = new ScriptedWorker(false);
    w.jobs()._run_worker(worker, worker->signals.get(), QStringLiteral("FileList作成中"),
                         JobLogRecord{QStringLiteral("FileList作成"),
                                      LogParams{{QStringLiteral("対象フォルダ"), QStringLiteral("/x")}},
                                      w._db->path()});
    QVERIFY(checked);
    QVERIFY(!w.jobs().progress_dialog()->isVisible());
    QCOMPARE(w.jobs().progress_dialog()->_label->text(), QStringLiteral("キャンセルしました"));
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("キャンセルしました"));
    QVERIFY(log_text().contains(QStringLiteral("件数: キャンセル")));
    QVERIFY(!w.jobs().pending_log());

    // Failed: the dialog shows the error, a critical box follows, no record.
    prompts.fake.dialog_script = nullptr;
    const QString log_before = log_text();
    auto* failing = new ScriptedWorker(true);
    w.jobs()._run_worker(failing, failing->signals.get(), QStringLiteral("FileList作成中"),
                         JobLogRecord{QStringLiteral("FileList作成"), LogParams{}, w._db->path()});
    QCOMPARE(w.jobs().progress_dialog()->_label->text(), QStringLiteral("エラー: disk full"));
    const PromptCall* box = prompts.fake.last(QStringLiteral("critical"));
    QVERIFY(box && box->title == QStringLiteral("エラー") && box->text == QStringLiteral("disk full"));
    QCOMPARE(log_text(), log_before);
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("キャンセルしました"));
}

void TestMainFlow::progress_label_shows_the_newest_text()
{
    // Reports come once per file: the bar follows every one, the label shows
    // the newest text within its interval, and a text still waiting never
    // covers the final one.
    ProgressDialog dlg(QStringLiteral("Grep実行中"));
    for (int i = 1; i <= 1000; ++i)
        dlg.update_progress(i / 10, QStringLiteral("検索中 %1/1000").arg(i));
    QCOMPARE(dlg._bar->value(), 100);
    QTRY_COMPARE(dlg._label->text(), QStringLiteral("検索中 1000/1000"));
    dlg.update_progress(100, QStringLiteral("late"));
    dlg.update_progress(100, QStringLiteral("later"));
    dlg.set_finished(QStringLiteral("Grep完了: 3 件ヒット (#1)"));
    QTest::qWait(3 * ProgressDialog::kLabelIntervalMs);
    QCOMPARE(dlg._label->text(), QStringLiteral("Grep完了: 3 件ヒット (#1)"));
}

// The records of a log without their time stamps, in order.
QStringList records_without_time(const QString& log)
{
    QStringList out;
    for (QString record : log.split(QString(60, QLatin1Char('=')) + QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QStringList lines = record.split(QLatin1Char('\n'));
        lines[0] = lines[0].left(lines[0].indexOf(QLatin1Char(']')) + 1);
        out << lines.join(QLatin1Char('\n'));
    }
    return out;
}

// The 更新 button: there once a FileList is, it asks as the build does,
// reads only what changed and says how much, and says when the panel's
// folders or options make it read everything.
void TestMainFlow::refresh_from_the_panel()
{
    ScopedWorkDir wd;
    FakePrompterScope prompts;
    FakePrompter& fake = prompts.fake;
    MainWindow w;
    settle(w);
    const QString root = make_tree(wd);
    auto* button = child<QPushButton>(&w, "btn_fl_refresh");
    QVERIFY(!button->isEnabled());
    QVERIFY(!button->toolTip().isEmpty());

    pass_clock_tick();
    build_filelist(w, fake, root);
    QVERIFY(button->isEnabled());
    write_bytes(root + QStringLiteral("/b.txt"), "foo bar\nhello again\n");
    pass_clock_tick();
    fake.questions.push_back(QMessageBox::Yes);
    button->click();
    settle(w);
    QCOMPARE(fake.last(QStringLiteral("question"))->text,
             QStringLiteral("FileListを更新します。\n変更のないファイルは読み込まず、前回の内容を使います。\n"
                            "現在のGrep結果は削除されます。\nよろしいですか？"));
    QCOMPARE(fake.last(QStringLiteral("dialog"))->title, QStringLiteral("FileList更新中"));
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("FileList作成完了: 3 件 (読込 1 件 / 再利用 2 件)"));
    // Logged as a build is.
    const QString log = log_text();
    QCOMPARE(log.count(QStringLiteral("[FileList作成]")), 2);
    QVERIFY(log.mid(log.lastIndexOf(QStringLiteral("[FileList作成]"))).contains(QStringLiteral("\n件数: 3\n")));

    // Other options than the stored ones: declined, nothing runs.
    child<QCheckBox>(&w, "chk_hidden_files")->setChecked(false);
    const int dialogs = fake.count(QStringLiteral("dialog"));
    button->click();
    settle(w);
    QVERIFY2(fake.last(QStringLiteral("question"))
                 ->text.contains(QStringLiteral("\nフォルダまたは条件が前回と異なるため、すべてのファイルを読み込みます。\n")),
             qPrintable(fake.last(QStringLiteral("question"))->text));
    QCOMPARE(fake.count(QStringLiteral("dialog")), dialogs);

    fake.questions.push_back(QMessageBox::Yes);
    w.filelist()._on_fl_del();
    settle(w);
    QVERIFY(!button->isEnabled());
}

// A list built by the command line: the window opened on it shows the
// folders and options it was built with, and 更新 with the folder field
// emptied fills the panel again and refreshes, reading only what changed,
// where it warned that no folder was given. With no list stored it still
// warns.
void TestMainFlow::refresh_of_a_list_built_elsewhere()
{
    ScopedWorkDir wd;
    FakePrompterScope prompts;
    FakePrompter& fake = prompts.fake;
    const QString root = make_tree(wd);
    {
        MainWindow w;
        settle(w);
        QVERIFY(w.filelist().folders().isEmpty());
        w.filelist()._on_fl_refresh();
        QCOMPARE(fake.last(QStringLiteral("warning"))->text, QStringLiteral("有効なフォルダを指定してください"));
        QCOMPARE(fake.count(QStringLiteral("question")), 0);
        QVERIFY(w.filelist().folders().isEmpty());
    }
    pass_clock_tick();
    {
        QProcess p;
        p.setWorkingDirectory(wd.path());
        p.start(QStringLiteral(TRAWLEX_CLI),
                {"filelist", "--include", "txt; log", "--import-limit-kb", "2048", "--max-size-kb", "1.5",
                 "--modified-since", "2020-01-01", "--path-filter", "[ab]\\.", "--path-regex", root});
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    }
    write_bytes(root + QStringLiteral("/b.txt"), "foo bar\nhello again\n");
    pass_clock_tick();

    MainWindow w;
    settle(w);
    QCOMPARE(w.filelist().folders(), QStringList{root});
    QCOMPARE(child<QLineEdit>(&w, "le_folder")->text(), root);
    QVERIFY(child<QRadioButton>(&w, "rb_inc")->isChecked());
    QCOMPARE(child<QLineEdit>(&w, "le_inc")->text(), QStringLiteral("txt; log"));
    QVERIFY(child<QCheckBox>(&w, "chk_size_filter")->isChecked());
    QCOMPARE(child<QLineEdit>(&w, "le_size_filter")->text(), QStringLiteral("1.5"));
    QCOMPARE(child<QLineEdit>(&w, "le_import_size_limit")->text(), QStringLiteral("2048"));
    QVERIFY(child<QCheckBox>(&w, "chk_date")->isChecked());
    QCOMPARE(child<QDateEdit>(&w, "de_date")->date(), QDate(2020, 1, 1));
    QVERIFY(child<QCheckBox>(&w, "chk_path_regex")->isChecked());
    QCOMPARE(child<QLineEdit>(&w, "le_path_filter")->text(), QStringLiteral("[ab]\\."));

    w.filelist().set_folders({});
    fake.questions.push_back(QMessageBox::Yes);
    child<QPushButton>(&w, "btn_fl_refresh")->click();
    settle(w);
    QCOMPARE(w.filelist().folders(), QStringList{root});
    QCOMPARE(fake.last(QStringLiteral("question"))->text,
             QStringLiteral("FileListを更新します。\n変更のないファイルは読み込まず、前回の内容を使います。\n"
                            "現在のGrep結果は削除されます。\nよろしいですか？"));
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("FileList作成完了: 2 件 (読込 1 件 / 再利用 1 件)"));
}

void TestMainFlow::window_and_command_line_log_alike()
{
    // A build and two greps through the window, then the same through the
    // command line on the same database: the records differ only in time.
    ScopedWorkDir wd;
    FakePrompterScope prompts;
    FakePrompter& fake = prompts.fake;
    const QString root = make_tree(wd);
    write_bytes(root + QStringLiteral("/sub/d.java"), "foo bar\n");
    {
        MainWindow w;
        settle(w);
        child<QRadioButton>(&w, "rb_inc")->setChecked(true);
        child<QLineEdit>(&w, "le_inc")->setText(QStringLiteral("txt; java"));
        child<QLineEdit>(&w, "le_exc")->setText(QStringLiteral("jar;class;obj"));
        child<QCheckBox>(&w, "chk_textonly")->setChecked(true);
        child<QCheckBox>(&w, "chk_import")->setChecked(true);
        child<QCheckBox>(&w, "chk_import_office")->setChecked(true);
        child<QCheckBox>(&w, "chk_import_size_limit")->setChecked(true);
        child<QLineEdit>(&w, "le_import_size_limit")->setText(QStringLiteral("2048"));
        child<QCheckBox>(&w, "chk_size_filter")->setChecked(true);
        child<QLineEdit>(&w, "le_size_filter")->setText(QStringLiteral("1.5"));
        child<QCheckBox>(&w, "chk_date")->setChecked(true);
        child<QDateEdit>(&w, "de_date")->setDate(QDate(2020, 1, 1));
        child<QComboBox>(&w, "cb_dir")->setCurrentText(QStringLiteral("以降に限定"));
        child<QCheckBox>(&w, "chk_path_filter")->setChecked(true);
        child<QLineEdit>(&w, "le_path_filter")->setText(QStringLiteral("a\\.txt|sub"));
        child<QCheckBox>(&w, "chk_path_regex")->setChecked(true);
        child<QCheckBox>(&w, "chk_special_dirs")->setChecked(true);
        w.filelist().set_special_dirs(QStringLiteral("node_modules, .git"));
        child<QCheckBox>(&w, "chk_hidden_files")->setChecked(true);
        build_filelist(w, fake, root);
        child<QCheckBox>(&w, "chk_regex")->setChecked(false);
        child<QCheckBox>(&w, "chk_content")->setChecked(true);
        child<QCheckBox>(&w, "chk_cached")->setChecked(true);
        child<QCheckBox>(&w, "chk_filepath")->setChecked(true);
        grep(w, fake, QStringLiteral("foo"), 0);
        grep(w, fake, QStringLiteral("bar"), 1);
    }
    const auto cli = [&](const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(wd.path());
        p.start(QStringLiteral(TRAWLEX_CLI), args);
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    };
    cli({"filelist", "--include", "txt; java", "--import-limit-kb", "2048", "--max-size-kb", "1.5",
         "--modified-since", "2020-01-01", "--path-filter", "a\\.txt|sub", "--path-regex", "--special-dirs",
         "node_modules, .git", root});
    cli({"grep", "foo"});
    cli({"grep", "--narrow", "1:1", "bar"});

    const QStringList records = records_without_time(log_text());
    if (records.size() != 6 || records.mid(3) != records.mid(0, 3))
        qWarning().noquote() << records.join(QStringLiteral("----\n"));
    QCOMPARE(records.size(), 6);
    QCOMPARE(records.mid(3), records.mid(0, 3));
    // And they say what was done.
    QVERIFY(records[0].contains(QStringLiteral("\nパスフィルタ: a\\.txt|sub（正規表現）\n")));
    QVERIFY(records[0].contains(QStringLiteral("\n件数: 2\n")));
    QVERIFY(records[1].contains(QStringLiteral("\ngrep文字列: foo\n")));
    QVERIFY(records[2].contains(QStringLiteral("\ngrep対象: ")));
    QVERIFY(records[2].contains(QStringLiteral("\n件数: 3\n")));
}

void TestMainFlow::filelist_validation()
{
    ScopedWorkDir wd;
    FakePrompterScope prompts;
    FakePrompter& fake = prompts.fake;
    MainWindow w;
    settle(w);
    const QString root = make_tree(wd);

    w.filelist().set_folders({});
    w.filelist()._on_filelist();
    QCOMPARE(fake.last(QStringLiteral("warning"))->text, QStringLiteral("有効なフォルダを指定してください"));

    w.filelist().set_folders(QStringList{root, wd.file(QStringLiteral("gone"))});
    w.filelist()._on_filelist();
    QCOMPARE(fake.last(QStringLiteral("warning"))->text,
             QStringLiteral("以下のフォルダが見つかりません:\n") + wd.file(QStringLiteral("gone")));

    // Declined: nothing runs. Bad inputs are refused before the question
    // that warns of the deletion is asked.
    w.filelist().set_folders(QStringList{root});
    w.filelist()._on_filelist();
    QCOMPARE(fake.last(QStringLiteral("question"))->text, YES_NO_FILELIST);
    const int questions = fake.count(QStringLiteral("question"));
    const struct {
        bool import_on;
        const char* size;
        const char* import;
        const char* path_pattern;
        const char* warning;
    } refused[] = {
        {false, "1,024", "", "", "サイズ指定には数値を入力してください"},
        {false, "-5", "", "", "サイズ指定には 0 より大きく 1000000000 以下の数値を入力してください"},
        {true, "１０２４", "big", "", "インポート上限には数値を入力してください"},
        {true, "１０２４", "0", "", "インポート上限には 0 より大きく 1000000000 以下の数値を入力してください"},
        {true, "１０２４", "2048", "a[", "パスフィルタの正規表現を解釈できません: missing terminating ] for character class (位置 2)"},
    };
    child<QCheckBox>(&w, "chk_size_filter")->setChecked(true);
    child<QCheckBox>(&w, "chk_path_regex")->setChecked(true);
    for (const auto& r : refused) {
        child<QCheckBox>(&w, "chk_import_size_limit")->setChecked(r.import_on);
        child<QLineEdit>(&w, "le_size_filter")->setText(QString::fromUtf8(r.size));
        child<QLineEdit>(&w, "le_import_size_limit")->setText(QString::fromUtf8(r.import));
        child<QCheckBox>(&w, "chk_path_filter")->setChecked(*r.path_pattern != 0);
        child<QLineEdit>(&w, "le_path_filter")->setText(QString::fromUtf8(r.path_pattern));
        w.filelist()._on_filelist();
        QCOMPARE(fake.last(QStringLiteral("warning"))->text, QString::fromUtf8(r.warning));
    }
    QCOMPARE(fake.count(QStringLiteral("question")), questions);
    QCOMPARE(fake.count(QStringLiteral("dialog")), 0);
    child<QCheckBox>(&w, "chk_path_filter")->setChecked(false);
    child<QCheckBox>(&w, "chk_path_regex")->setChecked(false);
    child<QLineEdit>(&w, "le_path_filter")->clear();

    // Full-width digits are a number; the record shows the parameters.
    child<QLineEdit>(&w, "le_import_size_limit")->setText(QStringLiteral("2048"));
    child<QRadioButton>(&w, "rb_exc")->setChecked(true);
    child<QLineEdit>(&w, "le_exc")->setText(QStringLiteral(".LOG; ;"));
    fake.questions.push_back(QMessageBox::Yes);
    w.filelist()._on_filelist();
    QCOMPARE(fake.last(QStringLiteral("dialog"))->title, QStringLiteral("FileList作成中"));
    QCOMPARE(w.filelist().table()->model()->rowCount(), 2);  // c.log excluded
    const QString log = log_text();
    for (const char* line : {"拡張子モード: 除外", "除外拡張子: .LOG; ;", "サイズフィルタ: 1024.0KB以下",
                             "インポートサイズ制限: 2048.0KB", "更新日フィルタ: なし", "件数: 2"})
        QVERIFY2(log.contains(QString::fromUtf8(line)), line);
    QCOMPARE(w.tabs().widget()->currentWidget(), static_cast<QWidget*>(w.filelist().table()));
    QVERIFY(child<QLabel>(&w, "lbl_fl_status")->text().endsWith(QStringLiteral("  2件 ]")));
    QVERIFY(w.jobs().progress_dialog()->_label->text().contains(QStringLiteral("2")));

    QCOMPARE(FileListPanel::_parse_exts(QStringLiteral(".Java; JSP ;;.;")),
             (std::set<QString>{QString(), QStringLiteral("java"), QStringLiteral("jsp")}));
}

void TestMainFlow::build_grep_narrow_restart()
{
    ScopedWorkDir wd;
    FakePrompterScope prompts;
    FakePrompter& fake = prompts.fake;
    {
        MainWindow w;
        settle(w);
        build_filelist(w, fake, make_tree(wd));
        QCOMPARE(w.filelist().table()->model()->rowCount(), 3);
        QStringList names;
        for (int r = 0; r < 3; ++r)
            names << cell(w.filelist().table(), r, 2);
        names.sort();
        QCOMPARE(names, (QStringList{"a.txt", "b.txt", "c.log"}));

        grep(w, fake, QStringLiteral("foo"), 0);  // #1: foo over the FileList
        QCOMPARE(child<QComboBox>(&w, "cb_grep_target")->currentIndex(), 1);
        grep(w, fake, QStringLiteral("bar"), 1);  // #1.1 narrows #1
        grep(w, fake, QStringLiteral("baz"), 1);  // #1.2 narrows #1 again
        grep(w, fake, QStringLiteral("qux"), 2);  // #1.3 narrows #1.1
        grep(w, fake, QStringLiteral("hello"), 0);
        QCOMPARE(tab_texts(w), (QStringList{"FileList", "#1: foo", "#1.1: bar", "#1.3: qux",
                                            "#1.2: baz", "#2: hello"}));
        QCOMPARE(target_texts(w),
                 (QStringList{"FileList", "#1: foo", "    └ #1.1: bar", "        └ #1.3: qux",
                              "    └ #1.2: baz", "#2: hello"}));
        QCOMPARE(child<QComboBox>(&w, "cb_grep_target")->currentIndex(), 5);
        QCOMPARE(w.tabs().widget()->currentIndex(), 5);

        // The #1 tab: every hit of foo in both files and paths, tab shown as spaces.
        auto* t = static_cast<QTableView*>(w.tabs().widget()->widget(1));
        QVERIFY(t->model()->rowCount() >= 3);
        QCOMPARE(cell(t, 0, 0), QStringLiteral("1"));
        QCOMPARE(cell(t, 0, 1), QStringLiteral("foo"));
        bool tab_seen = false;
        for (int r = 0; r < t->model()->rowCount(); ++r)
            if (cell(t, r, 7) == QStringLiteral("foo\tbar tab")) {
                tab_seen = true;
                auto* delegate = t->itemDelegateForColumn(7);
                QCOMPARE(static_cast<TabReplaceDelegate*>(delegate)->displayText(
                             cell(t, r, 7), QLocale()),
                         QStringLiteral("foo  bar tab"));
                QCOMPARE(t->model()->index(r, 6).data(Qt::TextAlignmentRole).toInt(),
                         int(Qt::AlignRight | Qt::AlignVCenter));
            }
        QVERIFY(tab_seen);
        QCOMPARE(t->verticalHeader()->defaultSectionSize(), 18);
        QVERIFY(t->alternatingRowColors());

        // Grep status, log record of the last grep.
        QVERIFY(child<QLabel>(&w, "lbl_gr_status")->text().contains(QStringLiteral("件 (#2: hello) ]")));
        const QString log = log_text();
        QVERIFY(log.contains(QStringLiteral("grep対象:     └ #1.1: bar")));
        QVERIFY(log.contains(QStringLiteral("grep文字列: hello")));
    }
    // Restart: the same tabs in the same order, the largest key current.
    MainWindow again;
    settle(again);
    QCOMPARE(tab_texts(again), (QStringList{"FileList", "#1: foo", "#1.1: bar", "#1.3: qux",
                                            "#1.2: baz", "#2: hello"}));
    QCOMPARE(again.tabs().widget()->currentIndex(), 5);
    QCOMPARE(child<QComboBox>(&again, "cb_grep_target")->currentIndex(), 0);
    QVERIFY(child<QLabel>(&again, "lbl_gr_status")->text().endsWith(QStringLiteral("件 (#2: hello) ]")));
    again.tabs().widget()->setCurrentIndex(2);
    settle(again);  // counted off the GUI thread
    QVERIFY(child<QLabel>(&again, "lbl_gr_status")->text().endsWith(QStringLiteral("件 (#1.1: bar) ]")));
}

void TestMainFlow::grep_validation_and_history()
{
    ScopedWorkDir wd;
    FakePrompterScope prompts;
    FakePrompter& fake = prompts.fake;
    MainWindow w;
    settle(w);
    child<QComboBox>(&w, "cb_search")->setEditText(QStringLiteral(" \u3000 "));
    w.grep()._on_grep();
    QCOMPARE(fake.last(QStringLiteral("warning"))->text, QStringLiteral("検索文字列を入力してください"));
    child<QComboBox>(&w, "cb_search")->setEditText(QStringLiteral("x"));
    child<QCheckBox>(&w, "chk_content")->setChecked(false);
    child<QCheckBox>(&w, "chk_filepath")->setChecked(false);
    w.grep()._on_grep();
    QCOMPARE(fake.last(QStringLiteral("warning"))->text,
             QStringLiteral("「内容Grep」と「ファイルパスGrep」が両方Noのため、検索対象がありません。\n"
                            "いずれか一方は有効にしてください。"));
    QCOMPARE(child<QComboBox>(&w, "cb_search")->count(), 0);
    child<QCheckBox>(&w, "chk_content")->setChecked(true);
    w.grep()._on_grep();  // declined
    QCOMPARE(fake.last(QStringLiteral("question"))->text, QStringLiteral("Grepを実行します。よろしいですか？"));
    QCOMPARE(child<QComboBox>(&w, "cb_search")->count(), 0);
    // Enter in the search text asks the same, as the button does.
    const int asked = fake.count(QStringLiteral("question"));
    QTest::keyClick(child<QComboBox>(&w, "cb_search"), Qt::Key_Return);  // the box has the focus, its line edit the key
    QCOMPARE(fake.count(QStringLiteral("question")), asked + 1);
    QCOMPARE(fake.last(QStringLiteral("question"))->text, QStringLiteral("Grepを実行します。よろしいですか？"));
    QCOMPARE(child<QComboBox>(&w, "cb_search")->count(), 0);

    // History: trimmed, once per exact text, newest first; the field keeps its text.
    for (const char* text : {"  abc ", "abc", "ABC"}) {
        child<QComboBox>(&w, "cb_search")->setEditText(QString::fromUtf8(text));
        fake.questions.push_back(QMessageBox::Yes);
        w.grep()._on_grep();
        QCOMPARE(child<QComboBox>(&w, "cb_search")->currentText(), QString::fromUtf8(text));
    }
    QCOMPARE(child<QComboBox>(&w, "cb_search")->count(), 2);
    QCOMPARE(child<QComboBox>(&w, "cb_search")->itemText(0), QStringLiteral("ABC"));
    QCOMPARE(child<QComboBox>(&w, "cb_search")->itemText(1), QStringLiteral("abc"));
}

void TestMainFlow::exports_and_deletes()
{
    ScopedWorkDir wd;
    FakePrompterScope prompts;
    FakePrompter& fake = prompts.fake;
    MainWindow w;
    settle(w);
    build_filelist(w, fake, make_tree(wd));
    grep(w, fake, QStringLiteral("foo"), 0);
    grep(w, fake, QStringLiteral("bar"), 1);
    grep(w, fake, QStringLiteral("hello"), 1);
    grep(w, fake, QStringLiteral("hello"), 0);
    QCOMPARE(tab_texts(w), (QStringList{"FileList", "#1: foo", "#1.1: bar", "#1.2: hello", "#2: hello"}));

    // One generation, filtered on "ext": every row is exported.
    auto* t = static_cast<QTableView*>(w.tabs().widget()->widget(1));
    const int all = t->model()->rowCount();
    w.tabs().set_filter({1, 1}, {4, QStringLiteral("nothing")});
    w.tabs()._populate_grep_tab(1, 1, 4, QStringLiteral("NOTHING"));
    settle(w);
    QCOMPARE(t->model()->rowCount(), 0);
    w.tabs()._populate_grep_tab(1, 1, 3, QStringLiteral("B.TXT"));
    settle(w);
    QVERIFY(t->model()->rowCount() > 0 && t->model()->rowCount() < all);
    w.tabs()._populate_grep_tab(1, 1, 0, QStringLiteral("7"));
    settle(w);
    QCOMPARE(t->model()->rowCount(), all);
    w.tabs()._populate_grep_tab(1, 1, 4, QStringLiteral("nothing"));
    settle(w);
    fake.save_names.push_back(wd.file(QStringLiteral("one.csv")));
    w.tabs()._on_tab_csv_export({1, 1});
    QCOMPARE(fake.last(QStringLiteral("save"))->title, QStringLiteral("Grep結果 CSV保存"));
    QCOMPARE(fake.last(QStringLiteral("save"))->text, wd.file(QStringLiteral("grepresult_1-1.csv")));
    const QByteArray one = read_bytes(wd.file(QStringLiteral("one.csv")));
    QVERIFY(one.startsWith("\xEF\xBB\xBFNo,grep word,file path,file name,ext,encode,line/offset,content\r\n1,foo,"));
    QCOMPARE(int(one.count("\r\n")), all + 1);
    QVERIFY(one.contains("foo\tbar tab"));
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Grep結果 CSV出力: ") + wd.file(QStringLiteral("one.csv")));

    // All results: numbered per generation, in numeric order.
    fake.save_names.push_back(wd.file(QStringLiteral("all.csv")));
    w.grep()._on_gr_csv();
    const QList<QByteArray> lines = read_bytes(wd.file(QStringLiteral("all.csv"))).split('\n');
    QVERIFY(lines[0].startsWith("\xEF\xBB\xBFNo,grep#,grep word,"));
    QVERIFY(lines[1].startsWith("1,#1: foo,foo,"));
    QVERIFY(lines[all + 1].startsWith("1,#1.1: bar,bar,"));

    // Deleting #1 asks about its descendants, removes three tabs and rows.
    w.tabs()._delete_grep_subtree({1, 1});
    QCOMPARE(fake.last(QStringLiteral("question"))->text,
             QStringLiteral("Grep結果 #1: foo を削除します。\nこのGrep結果に紐づくGrep（#1.1: bar, #1.2: hello）も同時に削除されますがよろしいですか？"));
    QCOMPARE(w.tabs().widget()->count(), 5);  // declined
    fake.questions.push_back(QMessageBox::Yes);
    w.tabs()._delete_grep_subtree({1, 1});
    // The delete runs off the GUI thread: the tabs stay until it is done,
    // and the window takes no click or key meanwhile.
    QVERIFY(w.background().busy());
    QCOMPARE(w.tabs().widget()->count(), 5);
    const int asked = fake.count(QStringLiteral("question"));
    auto* del_all = child<QPushButton>(&w, "btn_gr_del");
    const QPointF centre = QRectF(del_all->rect()).center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, centre, del_all->mapToGlobal(centre), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(del_all, &click);
    }
    QCOMPARE(fake.count(QStringLiteral("question")), asked);
    settle(w);
    QCOMPARE(tab_texts(w), (QStringList{"FileList", "#2: hello"}));
    QCOMPARE(target_texts(w), (QStringList{"FileList", "#2: hello"}));
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Grep結果削除完了: #1: foo, #1.1: bar, #1.2: hello"));
    QVERIFY(!w.tabs().filter_of({1, 1}).active());
    QCOMPARE(w.tabs().keys(), (std::vector<GrepKey>{GrepKey{2, 1}}));
    {
        auto conn = get_conn();
        SQLite::Statement q(*conn, "SELECT COUNT(*) FROM GrepResult WHERE root_id = 1");
        q.executeStep();
        QCOMPARE(q.getColumn(0).getInt(), 0);
    }
    fake.questions.push_back(QMessageBox::Yes);
    w.tabs()._delete_grep_subtree({2, 1});
    settle(w);
    QCOMPARE(fake.last(QStringLiteral("question"))->text, QStringLiteral("Grep結果 #2: hello を削除します。\nよろしいですか？"));
    grep(w, fake, QStringLiteral("foo"), 0);
    QCOMPARE(tab_texts(w), (QStringList{"FileList", "#1: foo"}));  // numbering from the stored rows

    // All results, then the FileList.
    fake.questions.push_back(QMessageBox::Yes);
    w.grep()._on_gr_del();
    settle(w);
    QCOMPARE(tab_texts(w), QStringList{"FileList"});
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("GrepResult 削除完了"));
    QCOMPARE(child<QLabel>(&w, "lbl_gr_status")->text(), QStringLiteral("[未作成]"));
    fake.save_names.push_back(wd.file(QStringLiteral("fl.csv")));
    w.filelist()._on_fl_csv();
    QVERIFY(read_bytes(wd.file(QStringLiteral("fl.csv"))).startsWith(
        "\xEF\xBB\xBF" "FileID,fullpath,filename,extension,modified_at,filesize,codeset\r\n1,"));
    fake.questions.push_back(QMessageBox::Yes);
    w.filelist()._on_fl_del();
    settle(w);
    QCOMPARE(fake.last(QStringLiteral("question"))->text, QStringLiteral("FileListを削除しますか?"));
    QCOMPARE(w.filelist().table()->model()->rowCount(), 0);
    QCOMPARE(child<QLabel>(&w, "lbl_fl_status")->text(), QStringLiteral("[未作成]"));
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("FileList・GrepResult 削除完了"));
    // Every question of the flow, the deletes above all, leaves No to Enter.
    for (const PromptCall& c : fake.calls)
        if (c.kind == QLatin1String("question"))
            QVERIFY2(c.default_button == QMessageBox::No, qPrintable(c.text));
    fake.save_names.push_back(wd.file(QStringLiteral("empty.csv")));
    w.filelist()._on_fl_csv();
    QCOMPARE(read_bytes(wd.file(QStringLiteral("empty.csv"))),
             QByteArray("\xEF\xBB\xBF" "FileID,fullpath,filename,extension,modified_at,filesize,codeset\r\n"));
}

void TestMainFlow::empty_generation_key_reused()
{
    ScopedWorkDir wd;
    FakePrompterScope prompts;
    FakePrompter& fake = prompts.fake;
    MainWindow w;
    settle(w);
    build_filelist(w, fake, make_tree(wd));
    grep(w, fake, QStringLiteral("foo"), 0);
    grep(w, fake, QStringLiteral("zzz-none"), 1);  // #1.1, empty
    QCOMPARE(tab_texts(w), (QStringList{"FileList", "#1: foo", "#1.1: zzz-none"}));
    QCOMPARE(child<QLabel>(&w, "lbl_gr_status")->text(), QStringLiteral("[未作成]"));
    // The next root search gets (2, 1); the next narrowing of #1 gets (1, 2)
    // again: a tab of its own, labelled by its own word.
    grep(w, fake, QStringLiteral("hello"), 0);
    grep(w, fake, QStringLiteral("bar"), 1);
    QCOMPARE(tab_texts(w), (QStringList{"FileList", "#1: foo", "#1.1: bar", "#2: hello"}));
    QCOMPARE(w.tabs().word_of({1, 2}), QStringLiteral("bar"));
    QCOMPARE(w.tabs().widget()->currentIndex(), 2);
    QCOMPARE(child<QComboBox>(&w, "cb_grep_target")->currentText(), QStringLiteral("    └ #1.1: bar"));
    QVERIFY(w.tabs().widget()->currentWidget() && static_cast<QTableView*>(w.tabs().widget()->currentWidget())->model()->rowCount() > 0);

    // A completed FileList build empties the grep results: every grep tab goes.
    build_filelist(w, fake, wd.file(QStringLiteral("src")));
    QCOMPARE(tab_texts(w), QStringList{"FileList"});
    QCOMPARE(target_texts(w), QStringList{"FileList"});
    QCOMPARE(child<QLabel>(&w, "lbl_gr_status")->text(), QStringLiteral("[未作成]"));
    QCOMPARE(w.tabs().widget()->currentWidget(), static_cast<QWidget*>(w.filelist().table()));
}

void TestMainFlow::database_errors_reach_the_status_bar()
{
    ScopedWorkDir wd;
    FakePrompterScope prompts;
    FakePrompter& fake = prompts.fake;
    MainWindow w;
    settle(w);
    build_filelist(w, fake, make_tree(wd));
    grep(w, fake, QStringLiteral("foo"), 0);
    auto* t = static_cast<QTableView*>(w.tabs().widget()->widget(1));
    const int rows = t->model()->rowCount();
    {
        auto conn = get_conn();
        conn->exec("ALTER TABLE GrepResult RENAME TO Gone");
    }
    w.tabs()._populate_grep_tab(1, 1, 2, QStringLiteral("x"));
    settle(w);
    QVERIFY(w.statusBar()->currentMessage().startsWith(QStringLiteral("Grep結果 #1: foo の読み込みに失敗しました: ")));
    QCOMPARE(t->model()->rowCount(), rows);
    fake.save_names.push_back(wd.file(QStringLiteral("x.csv")));
    w.tabs()._on_tab_csv_export({1, 1});
    QVERIFY(w.statusBar()->currentMessage().startsWith(QStringLiteral("Grep結果 CSV出力に失敗しました: ")));
    fake.questions.push_back(QMessageBox::Yes);
    w.tabs()._delete_grep_subtree({1, 1});
    settle(w);
    QVERIFY(w.statusBar()->currentMessage().startsWith(QStringLiteral("Grep結果削除に失敗しました: ")));
    QCOMPARE(w.tabs().widget()->count(), 2);
    // Cells of rows that can no longer be read are empty, with one message.
    static_cast<RowsModel*>(t->model())->set_rows(w._db, {1, 2});
    QCOMPARE(cell(t, 0, 2), QString());
    QCOMPARE(cell(t, 1, 0), QStringLiteral("2"));
    QTRY_VERIFY(w.statusBar()->currentMessage().startsWith(QStringLiteral("Grep結果の読み込みに失敗しました: ")));
    // An export to a file that cannot be written says so.
    {
        auto conn = get_conn();
        conn->exec("ALTER TABLE Gone RENAME TO GrepResult");
    }
    fake.save_names.push_back(wd.file(QStringLiteral("no/such/folder/x.csv")));
    w.grep()._on_gr_csv();
    QVERIFY(w.statusBar()->currentMessage().startsWith(QStringLiteral("GrepResult CSV出力に失敗しました: ")));
}

// The command line rebuilds and greps the set while the window shows it: a
// delete from a stale tab is refused (the generation under its key is
// another one now), and the window shows what the set holds once it looks.
void TestMainFlow::set_changed_by_another_program()
{
    ScopedWorkDir wd;
    FakePrompterScope prompts;
    FakePrompter& fake = prompts.fake;
    MainWindow w;
    settle(w);
    const QString root = make_tree(wd);
    build_filelist(w, fake, root);
    grep(w, fake, QStringLiteral("foo"), 0);
    QCOMPARE(tab_texts(w), (QStringList{"FileList", "#1: foo"}));

    write_bytes(root + QStringLiteral("/d.txt"), "hello again\n");
    for (const QStringList& args : {QStringList{"filelist", root}, QStringList{"grep", "hello"}}) {
        QProcess p;
        p.setWorkingDirectory(wd.path());
        p.start(QStringLiteral(TRAWLEX_CLI), args);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
    }
    // The tab "#1: foo" now stands over the command line's "#1: hello".
    fake.questions.push_back(QMessageBox::Yes);
    w.tabs()._delete_grep_subtree({1, 1});
    settle(w);
    QVERIFY(fake.last(QStringLiteral("warning")));
    QVERIFY2(fake.last(QStringLiteral("warning"))->text.startsWith(
                 QStringLiteral("Grep結果 #1: foo は他のプログラムによって変更されているため、削除しませんでした。")),
             qPrintable(fake.last(QStringLiteral("warning"))->text));
    {
        auto conn = get_read_conn();
        QCOMPARE(conn->execAndGet("SELECT COUNT(*) FROM GrepResult WHERE grep_word = 'hello'").getInt(), 3);
    }
    QCOMPARE(tab_texts(w), (QStringList{"FileList", "#1: hello"}));  // made again from the set

    // Another change, seen when the window looks (activation, or its timer).
    QProcess p;
    p.setWorkingDirectory(wd.path());
    p.start(QStringLiteral(TRAWLEX_CLI), {"grep", "--narrow", "1:1", "again"});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    w._check_set_changed();
    settle(w);
    QCOMPARE(tab_texts(w), (QStringList{"FileList", "#1: hello", "#1.1: again"}));
    QVERIFY(child<QLabel>(&w, "lbl_fl_status")->text().endsWith(QStringLiteral("  4件 ]")));
    QCOMPARE(w.filelist().table()->model()->rowCount(), 4);
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("他のプログラムがこのDBを変更したため、表示を更新しました"));
    // Nothing changed since: nothing is redone.
    w.statusBar()->showMessage(QStringLiteral("x"));
    w._check_set_changed();
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("x"));
}

QTEST_MAIN(TestMainFlow)

// What a job's rows cannot show is said after it: a pattern that does not
// compile (which matches nothing), and files the build had to leave out.
void TestMainFlow::unseen_failures_are_said()
{
    ScopedWorkDir wd;
    FakePrompterScope prompts;
    FakePrompter& fake = prompts.fake;
    MainWindow w;
    settle(w);
    const QString root = make_tree(wd);
    // A name that is not UTF-8 cannot be stored or opened again by name.
    {
        const QByteArray raw = QFile::encodeName(root) + "/bad\xff.txt";
        std::FILE* f = std::fopen(raw.constData(), "wb");
        QVERIFY(f != nullptr);
        std::fputs("foo\n", f);
        std::fclose(f);
    }

    build_filelist(w, fake, root);
    QCOMPARE(w.filelist().table()->model()->rowCount(), 3);
    QVERIFY2(w.statusBar()->currentMessage().contains(
                 QStringLiteral("読み取れないため 1 件のファイル・フォルダを除外しました")),
             qPrintable(w.statusBar()->currentMessage()));

    // A pattern that does not compile is refused before anything runs: the
    // warning says why, no question is asked, no tab or record is made and
    // the target stays.
    child<QCheckBox>(&w, "chk_regex")->setChecked(true);
    const int tabs_before = w.tabs().widget()->count();
    const QString log_before = log_text();
    const int questions_before = fake.count(QStringLiteral("question"));
    grep(w, fake, QStringLiteral("foo("), 0);
    fake.questions.clear();  // the answer prepared for a question never asked
    QCOMPARE(fake.count(QStringLiteral("question")), questions_before);
    QVERIFY(fake.last(QStringLiteral("warning")));
    QCOMPARE(fake.last(QStringLiteral("warning"))->text,
             QStringLiteral("正規表現を解釈できません: missing closing parenthesis (位置 4)"));
    QCOMPARE(w.tabs().widget()->count(), tabs_before);
    QCOMPARE(child<QComboBox>(&w, "cb_grep_target")->currentIndex(), 0);
    QCOMPARE(log_text(), log_before);

    // The corrected pattern searches the FileList as the target said (held
    // to a line's start: the work folder's random name may hold "fo").
    grep(w, fake, QStringLiteral("^fo+"), 0);
    QVERIFY2(w.statusBar()->currentMessage().startsWith(QStringLiteral("Grep完了: 3 件ヒット (#1)")),
             qPrintable(w.statusBar()->currentMessage()));
}

// The row menu's filter on a real result table keeps the rows whose cell
// holds the clicked value, and the status bar says which filter is set.
void TestMainFlow::result_table_filter()
{
    ScopedWorkDir wd;
    FakePrompterScope prompts;
    FakePrompter& fake = prompts.fake;
    MainWindow w;
    settle(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    build_filelist(w, fake, make_tree(wd));
    grep(w, fake, QStringLiteral("foo"), 0);  // a.txt twice, b.txt once
    auto* table = qobject_cast<QTableView*>(w.tabs().widget()->currentWidget());
    QVERIFY(table);
    QCOMPARE(table->model()->rowCount(), 3);
    int row = -1;
    for (int r = 0; r < 3; ++r)
        if (cell(table, r, 3) == QStringLiteral("b.txt"))
            row = r;
    QVERIFY(row >= 0);
    fake.menu_choices.push_back(QStringLiteral("この値でフィルタ"));
    w.row_actions()._on_context_menu(table, table->visualRect(table->model()->index(row, 3)).center(), 2);
    settle(w);
    QCOMPARE(table->model()->rowCount(), 1);
    QCOMPARE(cell(table, 0, 3), QStringLiteral("b.txt"));
    QCOMPARE(table->currentIndex().row(), 0);  // the clicked row stays the current one
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("フィルタ中: [file name] = b.txt"));
}

#include "test_main_flow.moc"
