// Moving through the hits of a result tab with F3 and Shift+F3, across
// files, and the preview pane following the selection: opened with F4, its
// open state kept with the window's state.

#include <QComboBox>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "gui/filelist_panel.h"
#include "gui/grep_panel.h"
#include "gui/main_window.h"
#include "gui/preview_pane.h"
#include "gui/result_tabs.h"
#include "fake_prompter.h"
#include "test_support.h"
#include "widget_lookup.h"
#include "window_settle.h"

using namespace trawlex;
using namespace trawlex::gui;
using namespace trawlex::testing;

namespace {

QString cell(QTableView* t, int r, int c)
{
    return t->model()->index(r, c).data().toString();
}

// Three hits in two files, and a file without one.
void make_window_data(MainWindow& w, FakePrompter& fake, const ScopedWorkDir& wd)
{
    const QString root = wd.file(QStringLiteral("src"));
    write_bytes(root + "/a.txt", "foo one\ntwo\nthree foo\n");
    write_bytes(root + "/b.txt", "zero\nfoo FOO\n");
    write_bytes(root + "/c.txt", "nothing\n");
    w.filelist().set_folders(QStringList{root});
    fake.questions.push_back(QMessageBox::Yes);
    w.filelist()._on_filelist();
    child<QComboBox>(&w, "cb_search")->setEditText(QStringLiteral("foo"));
    fake.questions.push_back(QMessageBox::Yes);
    w.grep()._on_grep();
    settle(w);  // the new tab's rows are read off the GUI thread
}

// Where each row of the table points: "file:line".
QStringList hits_of(QTableView* t)
{
    QStringList out;
    for (int r = 0; r < t->model()->rowCount(); ++r)
        out << cell(t, r, 3) + ':' + cell(t, r, 6);
    return out;
}

}  // namespace

class TestHitNavigation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void f3_moves_across_files_and_the_preview_follows();
};

void TestHitNavigation::f3_moves_across_files_and_the_preview_follows()
{
    ScopedWorkDir wd;
    FakePrompterScope prompts;
    {
        MainWindow w;
        make_window_data(w, prompts.fake, wd);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* t = qobject_cast<QTableView*>(w.tabs().widget()->currentWidget());
        QVERIFY(t && w.tabs().current_key());
        QStringList hits = hits_of(t);
        hits.sort();
        QCOMPARE(hits, (QStringList{"a.txt:1", "a.txt:3", "b.txt:2"}));
        QVERIFY(cell(t, 0, 3) != cell(t, 2, 3));  // the steps below go from one file into the other
        t->setFocus();

        // Down the hits, into the next file, and no further at the end.
        const struct {
            Qt::KeyboardModifiers mods;
            int row;
            const char* status;  // a status message the step gives, or none (the row's path)
        } steps[] = {
            {Qt::NoModifier, 0, nullptr},  {Qt::NoModifier, 1, nullptr},
            {Qt::NoModifier, 2, nullptr},  {Qt::NoModifier, 2, "最後のヒットです"},
            {Qt::ShiftModifier, 1, nullptr}, {Qt::ShiftModifier, 0, nullptr},
            {Qt::ShiftModifier, 0, "最初のヒットです"},
        };
        for (const auto& s : steps) {
            w.statusBar()->clearMessage();
            QTest::keyClick(t, Qt::Key_F3, s.mods);
            QCOMPARE(t->currentIndex().row(), s.row);
            QCOMPARE(t->selectionModel()->selectedRows().size(), 1);
            QCOMPARE(t->selectionModel()->selectedRows().first().row(), s.row);
            // A move shows the row's path, as a click does; the ends say so.
            QCOMPARE(w.statusBar()->currentMessage(), s.status ? QString::fromUtf8(s.status) : cell(t, s.row, 2));
        }

        // F4 opens the preview on the selected hit; F3 moves it along.
        auto* pane = child<PreviewPane>(&w, "preview_pane");
        QVERIFY(!pane->isVisible());
        QSignalSpy shown(pane, &PreviewPane::shown);
        QTest::keyClick(t, Qt::Key_F4);
        QVERIFY(child<QToolButton>(&w, "btn_preview")->isChecked());
        QVERIFY(pane->isVisible());
        // The preview shows the hit of a row, its line marked, every match marked.
        auto shows_row = [&](int row) {
            const HitPreview& p = pane->preview();
            if (!p.path.endsWith('/' + cell(t, row, 3)) || p.hit_line < 0)
                return false;
            const PreviewLine& hit = p.lines[size_t(p.hit_line)];
            return hit.label == cell(t, row, 6) && hit.text == cell(t, row, 7)
                   && hit.ranges.size() == size_t(cell(t, row, 3) == "b.txt" ? 2 : 1)
                   && pane->text().contains(cell(t, row, 7));
        };
        QVERIFY(shown.wait());
        QVERIFY(shows_row(0));

        QTest::keyClick(t, Qt::Key_F3);
        QTest::keyClick(t, Qt::Key_F3);
        QCOMPARE(t->currentIndex().row(), 2);
        while (!shows_row(2) && shown.wait()) {
        }
        QVERIFY(shows_row(2));
        QVERIFY(pane->notice().isEmpty());
        w.close();
    }
    // The open pane is kept with the window's state.
    MainWindow again;
    QVERIFY(child<QToolButton>(&again, "btn_preview")->isChecked());
    QVERIFY(!child<PreviewPane>(&again, "preview_pane")->isHidden());
}

QTEST_MAIN(TestHitNavigation)
#include "test_hit_navigation.moc"
