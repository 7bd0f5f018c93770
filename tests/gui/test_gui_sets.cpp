// Database sets and bookmarks, driven through the window's handlers with the
// scripted prompter: "新規", "保存", "読込", the bookmark list, the switches
// that fail, and the top bar's bookmark button.

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStyleFactory>
#include <QTest>

#include "engine/store/db.h"
#include "gui/main_window.h"
#include "gui/grep_panel.h"
#include "gui/filelist_panel.h"
#include "gui/theme.h"
#include "fake_prompter.h"
#include "test_support.h"
#include "widget_lookup.h"
#include "window_settle.h"

using namespace trawlex;
using namespace trawlex::gui;
using namespace trawlex::testing;

namespace {

// A database at path with rows FileList rows (texts of text_size bytes) and a
// stored window state whose include list is inc and whose size is w x h. The
// current path is left as it was.
void make_set(const QString& path, int rows, const QString& inc, int w = 800, int h = 600,
              int text_size = 10)
{
    // The current path is read first because every store call below works on whichever path
    // set_db_path last chose; the store is pointed at the new file for the schema, the rows and
    // the state, then pointed back.
    const QString previous = get_db_path();
    // Creating the parent folder lets a set live in a subfolder that does not exist yet, as
    // "sets/b.db" does in the load test.
    QDir().mkpath(QFileInfo(path).absolutePath());
    set_db_path(path);
    // The tables are made in the file just chosen, so the FileList inserts below have a table to
    // go into.
    init_db();
    {
        // The connection lives only inside this block, so it is released before the state is saved
        // through the store.
        auto conn = get_conn();
        // One transaction holds every insert, so the rows are committed together at commit(); if
        // an exec throws first, the Transaction's destructor rolls them back.
        SQLite::Transaction tx(*conn);
        // One prepared statement serves every row; its three placeholders take the full path, the
        // file name and the content.
        SQLite::Statement ins(*conn, "INSERT INTO FileList (fullpath, filename, content) "
                                     "VALUES (?, ?, ?)");
        for (int i = 0; i < rows; ++i) {
            // reset() clears the statement after its previous exec so it can run again; on the
            // first pass it has nothing to clear.
            ins.reset();
            bind_text(ins, 1, QStringLiteral("/src/f%1.txt").arg(i));
            bind_text(ins, 2, QStringLiteral("f%1.txt").arg(i));
            // Each row's text is one letter repeated text_size times, cycling a to z: row 0 gets
            // 'a', row 26 gets 'a' again. Forty rows of 50000 bytes come to 2,000,000 bytes of
            // text, which the half-way copy test relies on.
            bind_text(ins, 3, QString(text_size, QLatin1Char('a' + i % 26)));
            ins.exec();
        }
        tx.commit();
    }
    // The stored state starts from the defaults, so only the include list and the window size
    // differ from a fresh set. It is written into the file at path because the store still points
    // there.
    ojson state = DEFAULT_PREFS();
    state["include_exts"] = inc.toStdString();
    state["window_width"] = w;
    state["window_height"] = h;
    save_prefs_to_db(state);
    // Restoring the path here is what leaves the caller's current set untouched.
    set_db_path(previous);
}

// The write-ahead log of another database, with committed rows still in it:
// left beside a new file, SQLite would replay its pages into that file.
QByteArray foreign_wal(const QString& donor)
{
    // The donor is an empty set, so the only rows in its log are the two inserted below.
    make_set(donor, 0, "donor");
    const QString previous = get_db_path();
    set_db_path(donor);
    auto holder = get_conn();  // keeps the log from being folded in at close
    // With the holder open, these committed rows stay in the donor's -wal file rather than in the
    // main file.
    get_conn()->exec("INSERT INTO FileList (fullpath) VALUES ('/stale/1'), ('/stale/2')");
    // The log is read while the holder is still open, so the bytes still hold the two stale rows.
    const QByteArray wal = read_bytes(donor + "-wal");
    // The holder is released only after the copy of the log is taken.
    holder.reset();
    set_db_path(previous);
    return wal;
}

int rows_in(const QString& path)
{
    // Counting through a separate read-only connection sees what another process would see in the
    // file at path. That count includes rows that are still in the log.
    SQLite::Database conn(db_path_utf8(path), SQLite::OPEN_READONLY);
    SQLite::Statement q(conn, "SELECT COUNT(*) FROM FileList");
    // COUNT(*) always yields one row, so the step's result need not be checked.
    q.executeStep();
    return q.getColumn(0).getInt();
}

// A text value of the window state stored in the file at path; "<none>" when absent.
QString stored(const QString& path, const char* key)
{
    // Preference rows hold JSON text keyed by name; this reads the file directly, apart from the
    // window's own connection.
    SQLite::Database conn(db_path_utf8(path), SQLite::OPEN_READONLY);
    SQLite::Statement q(conn, "SELECT value FROM Preference WHERE key = ?");
    q.bind(1, key);
    if (!q.executeStep())
        return QStringLiteral("<none>");
    const ojson v = ojson::parse(q.getColumn(0).getString());
    // Strings are unwrapped and other values are shown as their JSON text, so a stored width of
    // 800 reads as "800".
    return v.is_string() ? QString::fromStdString(v.get<std::string>())
                         : QString::fromStdString(v.dump());
}

QString remembered_db()
{
    // The set named in preference.json, which is the one a restart opens (see
    // restart_opens_the_last_set).
    return QString::fromStdString(load_preference_json()["db_path"].get<std::string>());
}

QStringList favorite_paths(const ojson& favs)
{
    QStringList out;
    // value() gives an empty string for an entry with no "path", so a path-less bookmark still
    // takes its place in the list.
    for (const ojson& f : favs)
        out << QString::fromStdString(f.value("path", std::string()));
    return out;
}

QStringList favorite_names(const ojson& favs)
{
    QStringList out;
    for (const ojson& f : favs)
        out << QString::fromStdString(f.value("name", std::string()));
    return out;
}

// The Bookmark overloads go through bookmarks_to_json, so the checks compare the form that is
// written to preference.json.
QStringList favorite_paths(const std::vector<Bookmark>& favs)
{
    return favorite_paths(bookmarks_to_json(favs));
}

QStringList favorite_names(const std::vector<Bookmark>& favs)
{
    return favorite_names(bookmarks_to_json(favs));
}

// The combo's item texts in display order, checked against the favorites list.
QStringList combo_texts(const QComboBox* cb)
{
    QStringList out;
    for (int i = 0; i < cb->count(); ++i)
        out << cb->itemText(i);
    return out;
}

// Builds an entry with the path written before the name; select_favorite sets it against an entry
// written name first.
ojson favorite(const QString& path, const QString& name)
{
    ojson e = ojson::object();
    e["path"] = path.toStdString();
    e["name"] = name.toStdString();
    return e;
}

// Returns 0 when stat fails. A file replaced by a renamed copy gets a new inode, so an equal inode
// means the file itself was kept.
ino_t inode_of(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_ino;
}

// The temporary files a copy writes beside its target match "*.tmp-*". Hidden entries are
// included, so a name starting with a dot is caught too.
QStringList leftovers(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.tmp-*")}, QDir::Files | QDir::Hidden);
}

// Lowers the largest file this process may write, so that a copy stops part
// of the way; writes beyond it fail instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    // Only the soft limit is lowered and the hard limit is kept, so the destructor may raise it
    // back.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        // The signal is ignored before the limit is lowered. No write in between can kill the
        // process, and a write past the limit fails with an error instead.
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = old_;
        lower.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit()
    {
        // The limit is restored first, then the handler, so SIGXFSZ is still ignored while the
        // limit stands.
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

// The scripted prompter, also keeping the text that a text input proposes.
class ProposalRecorder : public FakePrompter {
public:
    // Every text offered as the default, in call order; add_favorite expects exactly one, the
    // set's file name without its extension.
    QStringList proposals;
    QString get_text(QWidget* parent, const QString& title, const QString& label,
                     const QString& text, bool* ok) override
    {
        // The proposal is recorded before the scripted answer is taken, so a cancelled prompt is
        // recorded too.
        proposals << text;
        return FakePrompter::get_text(parent, title, label, text, ok);
    }
};

// The title of the save-as dialog, which the save tests check on the last save prompt.
const QString SAVE_DIALOG_TITLE = QStringLiteral("名前を付けてDB保存");

}  // namespace

class TestGuiSets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs each test once per row that its _data slot adds, and QFETCH reads that row's
    // columns by name.
    void new_db_data();
    void new_db();
    void save_set_copies_the_latest_rows_and_continues_in_the_copy();
    void save_set_under_its_own_name_copies_nothing();
    void save_set_asks_before_replacing_a_file_the_suffix_names();
    void load_set();
    void failed_switch_keeps_previous_set_data();
    void failed_switch_keeps_previous_set();
    void restart_opens_the_last_set();
    void favorites_combo_rebuild();
    void add_favorite_data();
    void add_favorite();
    void favorites_order_and_limit();
    void add_favorite_with_unwritable_preference_file();
    void same_bookmark_under_windows_rules_data();
    void same_bookmark_under_windows_rules();
    void select_favorite();
    void select_missing_favorite();
    void bookmark_button_shows_its_whole_text();
};

// ---- 新規 ---------------------------------------------------------------------

void TestGuiSets::new_db_data()
{
    // The typed name is joined to the working folder, standing for what the save dialog returns.
    QTest::addColumn<QString>("typed");      // relative to the working folder
    QTest::addColumn<QString>("expected");   // file that becomes current
    // asked tells whether the window's own overwrite question appears; answer_yes queues a Yes for
    // it.
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("answer_yes");

    // A name without a suffix gets ".db" appended.
    QTest::newRow("name without suffix") << "work" << "work.db" << false << false;
    // The suffix is matched without regard to letter case, so "Work.DB" is kept as typed rather
    // than becoming "Work.DB.db".
    QTest::newRow("suffix in other case taken as typed") << "Work.DB" << "Work.DB" << false << false;
    QTest::newRow("existing file, No") << "other.db" << "other.db" << true << false;
    // The existence check runs after the suffix is added, so "other" still hits other.db and
    // brings the question.
    QTest::newRow("existing only after the suffix, No") << "other" << "other.db" << true << false;
    QTest::newRow("existing file, Yes") << "other.db" << "other.db" << true << true;
    // Recreating the current file after Yes must also work.
    QTest::newRow("the current file, Yes") << "trawlex.db" << "trawlex.db" << true << true;
}

void TestGuiSets::new_db()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QFETCH(bool, asked);
    QFETCH(bool, answer_yes);

    ScopedWorkDir wd;
    // The current set has 3 rows and the other set 4, so a count after the switch shows which file
    // is which.
    make_set(wd.file("trawlex.db"), 3, "cur");
    make_set(wd.file("other.db"), 4, "oth");
    // Its bytes are kept to prove that a No leaves other.db untouched.
    const QByteArray other_bytes = read_bytes(wd.file("other.db"));
    const QByteArray stale = foreign_wal(wd.file("donor.db"));
    QVERIFY(stale.size() > 0);
    // If the new database took the name other.db and this log stayed beside it, SQLite would
    // replay the donor's two rows into it, and rows_in would give 2 instead of 0.
    write_bytes(wd.file("other.db-wal"), stale);
    // preference.json names the relative "trawlex.db" as the set the window opens first.
    save_preference_json("trawlex.db", DEFAULT_APP_SETTINGS(), ojson::array());
    FakePrompterScope p;
    MainWindow w;
    // The window finishes its start-up work before a handler is driven.
    settle(w);
    w.app_settings.default_include_exts = QStringLiteral("c;h");
    w.app_settings.default_special_dirs = QStringLiteral("build;dist");
    // This path filter belongs to the current set: it must be saved into trawlex.db before the
    // switch and be gone in the new set.
    child<QLineEdit>(&w, "le_path_filter")->setText(QStringLiteral("left-behind"));
    // The spy counts state saves, so a No can be shown to have saved nothing.
    QSignalSpy saved(&w, &MainWindow::prefs_saved);
    // Only the Yes rows queue an answer; the No rows and the rows with no question queue none.
    if (answer_yes)
        p.fake.questions.push_back(QMessageBox::Yes);
    p.fake.save_names.push_back(wd.file(typed));

    w._on_new_db();
    settle(w);

    const QString path = wd.file(expected);
    QCOMPARE(p.fake.last("save")->title, QStringLiteral("新規DBを作成"));
    // The dialog opens at the current file's absolute path, although the set was opened by a
    // relative name.
    QCOMPARE(p.fake.last("save")->text, wd.file("trawlex.db"));
    // One question about an existing file: ours, not the dialog's as well.
    QVERIFY(!p.fake.save_confirms_overwrite);
    QCOMPARE(p.fake.count("question"), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(p.fake.last("question")->title, QStringLiteral("確認"));
        QCOMPARE(p.fake.last("question")->text,
                 QStringLiteral("既に存在するファイルです。上書きして新規DBを作成しますか？\n") + path);
    }
    QCOMPARE(p.fake.count("critical"), 0);

    if (asked && !answer_yes) {
        // Nothing happened, not even the save of the current state.
        QCOMPARE(saved.count(), 0);
        // The path is still the relative form that preference.json gave at start-up.
        QCOMPARE(w._db->path(), QStringLiteral("trawlex.db"));
        QCOMPARE(read_bytes(path), other_bytes);
        QCOMPARE(read_bytes(wd.file("other.db-wal")), stale);
        QCOMPARE(child<QLineEdit>(&w, "le_path_filter")->text(), QStringLiteral("left-behind"));
        return;
    }

    // After the switch the current path is the absolute one, whatever was typed.
    QCOMPARE(w._db->path(), path);
    QCOMPARE(remembered_db(), path);
    QCOMPARE(rows_in(path), 0);  // the stale log was removed, not replayed
    // When the target was trawlex.db itself, its old rows and filter were replaced, so they are
    // checked only for the other targets.
    if (expected != QLatin1String("trawlex.db")) {
        QCOMPARE(stored(wd.file("trawlex.db"), "path_filter_value"), QStringLiteral("left-behind"));
        QCOMPARE(rows_in(wd.file("trawlex.db")), 3);
    }
    // The new set's state: defaults with the settings' lists, stored and shown.
    QCOMPARE(child<QLineEdit>(&w, "le_inc")->text(), QStringLiteral("c;h"));
    // The exclude list, the 960 x 660 size and the open panels come from the defaults, not from
    // the 800 x 600 stored in the previous set.
    QCOMPARE(child<QLineEdit>(&w, "le_exc")->text(), QStringLiteral("jar;class;obj"));
    QCOMPARE(w.filelist().special_dirs(), QStringLiteral("build;dist"));
    QCOMPARE(child<QLineEdit>(&w, "le_path_filter")->text(), QString());
    QCOMPARE(stored(path, "include_exts"), QStringLiteral("c;h"));
    QCOMPARE(stored(path, "special_dirs"), QStringLiteral("build;dist"));
    QCOMPARE(w.size(), QSize(960, 660));
    QVERIFY(!w.filelist().collapsed() && !w.grep().collapsed());
    QCOMPARE(w.filelist().table()->model()->rowCount(), 0);
    // The label shows only the file name of the new set.
    QCOMPARE(w.lbl_set_db->text(), QStringLiteral("[DB: ") + expected + QStringLiteral("]"));
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("新規DB作成完了: ") + path);
}

// ---- 保存 ---------------------------------------------------------------------

void TestGuiSets::save_set_copies_the_latest_rows_and_continues_in_the_copy()
{
    ScopedWorkDir wd;
    make_set(wd.file("trawlex.db"), 3, "cur");
    FakePrompterScope p;
    MainWindow w;
    settle(w);
    // This filter is expected in both files after the save: in the original, saved before the
    // copy, and in the copy.
    child<QLineEdit>(&w, "le_path_filter")->setText(QStringLiteral("at-saving"));

    // Rows that sit only in the log: an open connection keeps SQLite from
    // folding the log into the file when the writer closes.
    auto holder = get_conn();
    get_conn()->exec("INSERT INTO FileList (fullpath) VALUES ('/late/1'), ('/late/2')");
    // A non-empty log confirms that the two late rows are not yet in the main file.
    QVERIFY(QFileInfo(wd.file("trawlex.db-wal")).size() > 0);

    const QString dest = wd.file("copies/copy.db");
    QDir(wd.path()).mkdir("copies");
    // If this stale log were replayed into the copy, it would add two rows to the expected five.
    write_bytes(dest + "-wal", foreign_wal(wd.file("donor.db")));  // stale
    // Typed without its suffix, the name becomes copy.db.
    p.fake.save_names.push_back(wd.file("copies/copy"));
    w._on_save_set();
    settle(w);
    // The holder is released only after the save, so the checkpoint had to work while another
    // connection was open.
    holder.reset();

    QCOMPARE(p.fake.count("critical"), 0);
    QCOMPARE(p.fake.last("save")->title, SAVE_DIALOG_TITLE);
    QCOMPARE(p.fake.last("save")->text, wd.file("trawlex.db"));
    // Checkpointed before the copy; the copy holds every row.
    QCOMPARE(QFileInfo(wd.file("trawlex.db-wal")).size(), 0);
    // The five rows are the 3 from make_set plus the 2 that were only in the log.
    QCOMPARE(rows_in(dest), 5);
    QCOMPARE(rows_in(wd.file("trawlex.db")), 5);
    QCOMPARE(w._db->path(), dest);
    QCOMPARE(remembered_db(), dest);
    QCOMPARE(w.lbl_set_db->text(), QStringLiteral("[DB: copy.db]"));
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("名前を付けて保存完了: ") + dest);
    // The copy carries the state as it stood at saving, and the original keeps the same.
    QCOMPARE(stored(dest, "path_filter_value"), QStringLiteral("at-saving"));
    QCOMPARE(stored(wd.file("trawlex.db"), "path_filter_value"), QStringLiteral("at-saving"));
    QVERIFY(leftovers(wd.file("copies")).isEmpty());
    // Nothing was re-applied, and later changes go to the copy only.
    QCOMPARE(child<QLineEdit>(&w, "le_path_filter")->text(), QStringLiteral("at-saving"));
    child<QLineEdit>(&w, "le_path_filter")->setText(QStringLiteral("later"));
    // Writes the pending state at once, so the next check reads it from the file.
    w._flush_prefs_save();
    QCOMPARE(stored(dest, "path_filter_value"), QStringLiteral("later"));
    QCOMPARE(stored(wd.file("trawlex.db"), "path_filter_value"), QStringLiteral("at-saving"));
}

void TestGuiSets::save_set_under_its_own_name_copies_nothing()
{
    ScopedWorkDir wd;
    make_set(wd.file("trawlex.db"), 3, "cur");
    FakePrompterScope p;
    MainWindow w;
    settle(w);
    const QString label = w.lbl_set_db->text();
    // The inode is recorded to show that saving under the set's own name leaves the file in place.
    const ino_t inode = inode_of(wd.file("trawlex.db"));
    child<QLineEdit>(&w, "le_path_filter")->setText(QStringLiteral("own-name"));
    // "trawlex" plus the added suffix names the current file itself.
    p.fake.save_names.push_back(wd.file("trawlex"));

    w._on_save_set();
    settle(w);

    QCOMPARE(p.fake.count("critical"), 0);
    QCOMPARE(inode_of(wd.file("trawlex.db")), inode);  // not replaced by a copy
    QCOMPARE(rows_in(wd.file("trawlex.db")), 3);
    QCOMPARE(stored(wd.file("trawlex.db"), "path_filter_value"), QStringLiteral("own-name"));
    // The current path becomes the absolute form of the same file, where the window began with the
    // relative one.
    QCOMPARE(w._db->path(), wd.file("trawlex.db"));
    QCOMPARE(remembered_db(), wd.file("trawlex.db"));
    // The label shows only the file name, so it is unchanged.
    QCOMPARE(w.lbl_set_db->text(), label);
    QCOMPARE(w.statusBar()->currentMessage(),
             QStringLiteral("名前を付けて保存完了: ") + wd.file("trawlex.db"));
}

void TestGuiSets::save_set_asks_before_replacing_a_file_the_suffix_names()
{
    ScopedWorkDir wd;
    make_set(wd.file("trawlex.db"), 3, "cur");
    // backup.db starts with 7 rows and the current set with 3, so a count tells whether it was
    // replaced.
    make_set(wd.file("backup.db"), 7, "old backup");
    FakePrompterScope p;
    MainWindow w;
    settle(w);
    QSignalSpy saved(&w, &MainWindow::prefs_saved);

    // Typed without ".db": the dialog knew nothing of backup.db. No keeps it.
    p.fake.save_names = {wd.file("backup")};
    w._on_save_set();
    settle(w);
    // Exactly one question, from the window, because the typed name lacked the suffix the dialog
    // would have checked.
    QCOMPARE(p.fake.count("question"), 1);
    QCOMPARE(p.fake.last("question")->title, QStringLiteral("確認"));
    QCOMPARE(p.fake.last("question")->text,
             QStringLiteral("既に存在するファイルです。上書きして保存しますか？\n") + wd.file("backup.db"));
    QCOMPARE(rows_in(wd.file("backup.db")), 7);
    // After No the current path is still the relative start-up one, and no state was saved.
    QCOMPARE(w._db->path(), QStringLiteral("trawlex.db"));
    QCOMPARE(saved.count(), 0);

    p.fake.save_names = {wd.file("backup")};
    // With Yes, backup.db is replaced by a copy of the current 3 rows and becomes current.
    p.fake.questions = {QMessageBox::Yes};
    w._on_save_set();
    settle(w);
    QCOMPARE(rows_in(wd.file("backup.db")), 3);
    QCOMPARE(w._db->path(), wd.file("backup.db"));

    // Typed with ".db", the dialog has asked already.
    p.fake.save_names = {wd.file("trawlex.db")};
    w._on_save_set();
    settle(w);
    // Still two questions: the earlier calls asked once each, and this call asks none.
    QCOMPARE(p.fake.count("question"), 2);
    // Saving back under trawlex.db makes it current again, now by its absolute path.
    QCOMPARE(w._db->path(), wd.file("trawlex.db"));
}

// ---- 読込 ---------------------------------------------------------------------

void TestGuiSets::load_set()
{
    ScopedWorkDir wd;
    make_set(wd.file("trawlex.db"), 3, "cur");
    // The set in a subfolder stores a 900 x 640 window, which the load must apply.
    make_set(wd.file("sets/b.db"), 5, "bbb", 900, 640);
    FakePrompterScope p;
    MainWindow w;
    settle(w);
    QSignalSpy saved(&w, &MainWindow::prefs_saved);
    child<QLineEdit>(&w, "le_path_filter")->setText(QStringLiteral("left-behind"));

    // Nothing at the chosen path: a warning and nothing else.
    p.fake.open_names.push_back(wd.file("sets/gone.db"));
    w._on_load_set();
    settle(w);
    QCOMPARE(p.fake.last("open")->title, QStringLiteral("既存DB読込（DBファイル選択）"));
    // The open dialog starts at the working folder, not at the current file.
    QCOMPARE(p.fake.last("open")->text, wd.path());
    QCOMPARE(p.fake.last("warning")->title, QStringLiteral("警告"));
    QCOMPARE(p.fake.last("warning")->text, QStringLiteral("指定されたDBファイルが見つかりません"));
    QCOMPARE(saved.count(), 0);
    QCOMPARE(w._db->path(), QStringLiteral("trawlex.db"));

    // Cancelled: nothing either.
    w._on_load_set();
    settle(w);
    QCOMPARE(saved.count(), 0);

    p.fake.open_names.push_back(wd.file("sets/b.db"));
    w._on_load_set();
    settle(w);
    QCOMPARE(p.fake.count("critical"), 0);
    // The previous set's state was saved before the switch.
    QCOMPARE(stored(wd.file("trawlex.db"), "path_filter_value"), QStringLiteral("left-behind"));
    QCOMPARE(w._db->path(), wd.file("sets/b.db"));
    QCOMPARE(remembered_db(), wd.file("sets/b.db"));
    QCOMPARE(child<QLineEdit>(&w, "le_inc")->text(), QStringLiteral("bbb"));
    // b.db's stored state has no filter of its own, so the typed one does not follow.
    QCOMPARE(child<QLineEdit>(&w, "le_path_filter")->text(), QString());
    QCOMPARE(w.size(), QSize(900, 640));
    QCOMPARE(w.filelist().table()->model()->rowCount(), 5);
    QCOMPARE(w.lbl_set_db->text(), QStringLiteral("[DB: b.db]"));
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("DB読込完了: ") + wd.file("sets/b.db"));
    // The loading flag is cleared again once the load is over.
    QVERIFY(!w._loading_prefs);
}

// ---- switches that fail --------------------------------------------------------

void TestGuiSets::failed_switch_keeps_previous_set_data()
{
    QTest::addColumn<QString>("action");  // new, save, load, bookmark
    QTest::addColumn<QString>("target");  // relative to the working folder
    // The message is the prefix the error box must start with; the error's own description follows
    // after a line feed.
    QTest::addColumn<QString>("message");

    const QString load = QStringLiteral("読み込み失敗:");
    const QString create = QStringLiteral("新規DB作成に失敗しました:");
    const QString save = QStringLiteral("名前を付けて保存に失敗しました:");
    const QString fav = QStringLiteral("お気に入りDBの読込に失敗しました:");
    QTest::newRow("load a file that is not a database") << "load" << "notdb.db" << load;
    // folder.db is a directory made by the test, so it stands for a name that is not a file.
    QTest::newRow("load a folder") << "load" << "folder.db" << load;
    // preference.json is turned into a directory: other.db opens, but remembering it fails.
    QTest::newRow("load with preference.json unwritable") << "load" << "other.db" << load;
    // The bookmark at index 1 points at the target, here the text file.
    QTest::newRow("bookmark of a file that is not a database") << "bookmark" << "notdb.db" << fav;
    // plain.txt is a regular file, so x.db would need a file as its folder.
    QTest::newRow("new in a folder that is a file") << "new" << "plain.txt/x.db" << create;
    QTest::newRow("new in a missing folder") << "new" << "nofolder/x.db" << create;
    QTest::newRow("save into a missing folder") << "save" << "nofolder/x.db" << save;
    QTest::newRow("save over a folder") << "save" << "folder.db" << save;
    // Only this row lowers the file size limit during the save.
    QTest::newRow("save with the copy failing half-way") << "save" << "dest.db" << save;
}

void TestGuiSets::failed_switch_keeps_previous_set()
{
    QFETCH(QString, action);
    QFETCH(QString, target);
    QFETCH(QString, message);
    // The dest.db row alone stands for the copy that fails part of the way.
    const bool half_way = target == QLatin1String("dest.db");
    // The preference row is told apart by its data tag, not by a column.
    const bool pref_blocked = QString::fromUtf8(QTest::currentDataTag()).contains("preference");

    ScopedWorkDir wd;
    // A current set big enough that its copy passes the write limit below.
    make_set(wd.file("trawlex.db"), half_way ? 40 : 3, "cur", 800, 600, half_way ? 50000 : 10);
    make_set(wd.file("other.db"), 2, "oth");
    // 200 copies of a 27-byte line, 5400 bytes of text with nothing of a database in them.
    const QByteArray not_db = QByteArray("plain text, not a database\n").repeated(200);
    write_bytes(wd.file("notdb.db"), not_db);
    write_bytes(wd.file("plain.txt"), "text");
    // An older set under the name the copy goes to.
    make_set(wd.file("dest.db"), 6, "older");
    // The older set's bytes prove that a failed copy never reached dest.db.
    const QByteArray precious = read_bytes(wd.file("dest.db"));
    QDir(wd.path()).mkdir("folder.db");
    if (pref_blocked)
        QDir(wd.path()).mkdir(PREFERENCE_PATH);  // cannot be replaced by a file
    else
        save_preference_json("trawlex.db", DEFAULT_APP_SETTINGS(), ojson::array());

    FakePrompterScope p;
    MainWindow w;
    settle(w);
    // Bookmark 0 is a working set and bookmark 1 is the row's target, which the bookmark action
    // selects.
    w.favorites = bookmarks_from_json(ojson::array({favorite(wd.file("other.db"), "o"),
                                favorite(wd.file(target), "bad")}));
    w._refresh_favorites_combo();
    child<QLineEdit>(&w, "le_path_filter")->setText(QStringLiteral("before"));
    const QString label = w.lbl_set_db->text();
    // The folder's entries, hidden ones included, are taken before the action to compare with
    // those after it.
    const QStringList entries_before = QDir(wd.path()).entryList(QDir::AllEntries | QDir::Hidden);

    if (action == QLatin1String("new")) {
        p.fake.save_names.push_back(wd.file(target));
        w._on_new_db();
        settle(w);
    } else if (action == QLatin1String("save")) {
        p.fake.save_names.push_back(wd.file(target));
        // The limit lives only in this block, so it is lifted before the checks below write
        // anything.
        if (half_way) {
            // The checkpoint and the state save write below 512 KiB of the
            // 2 MB set; the copy fails part of the way through.
            FileSizeLimit limit(512 * 1024);
            w._on_save_set();
            settle(w);
        } else {
            w._on_save_set();
            settle(w);
        }
    } else if (action == QLatin1String("load")) {
        p.fake.open_names.push_back(wd.file(target));
        w._on_load_set();
        settle(w);
    } else {
        // Selects the "bad" bookmark, whose path is the row's target.
        w._on_favorite_selected(1);
        settle(w);
    }

    // The operation's error box with the error's description.
    QCOMPARE(p.fake.count("critical"), 1);
    QCOMPARE(p.fake.last("critical")->title, QStringLiteral("エラー"));
    const QString text = p.fake.last("critical")->text;
    // The text must hold more than the prefix and its line feed, which means the error's own
    // description is shown.
    QVERIFY2(text.startsWith(message + QLatin1Char('\n')) && text.size() > message.size() + 1,
             qPrintable(text));
    if (half_way) {
        // It was the copy that failed: the checkpoint before it had emptied
        // the log, and the rename after it never ran.
        QCOMPARE(QFileInfo(wd.file("trawlex.db-wal")).size(), 0);
        QVERIFY2(!text.contains(QStringLiteral("dest.db")), qPrintable(text));
    }

    // The previous set is still current, shown, and named by preference.json.
    QCOMPARE(w._db->path(), QStringLiteral("trawlex.db"));
    // With preference.json blocked it cannot be read, so what it names is checked only in the
    // other rows.
    if (!pref_blocked)
        QCOMPARE(remembered_db(), QStringLiteral("trawlex.db"));
    QCOMPARE(w.lbl_set_db->text(), label);
    QCOMPARE(child<QLineEdit>(&w, "le_path_filter")->text(), QStringLiteral("before"));
    QCOMPARE(child<QLineEdit>(&w, "le_inc")->text(), QStringLiteral("cur"));
    // The bookmarks keep their order, and the combo agrees, so a failed switch neither moves nor
    // drops an entry.
    QCOMPARE(favorite_names(w.favorites), QStringList({"o", "bad"}));
    QCOMPARE(combo_texts(w.cb_favorites), QStringList({"o", "bad"}));

    // Nothing of it is lost, and it keeps working.
    QCOMPARE(rows_in(wd.file("trawlex.db")), half_way ? 40 : 3);
    QCOMPARE(stored(wd.file("trawlex.db"), "path_filter_value"), QStringLiteral("before"));
    // A state save and a row insert after the failure both reach trawlex.db, so its connection
    // still works.
    child<QLineEdit>(&w, "le_path_filter")->setText(QStringLiteral("after"));
    w._flush_prefs_save();
    QCOMPARE(stored(wd.file("trawlex.db"), "path_filter_value"), QStringLiteral("after"));
    get_conn()->exec("INSERT INTO FileList (fullpath) VALUES ('/still/works')");
    QCOMPARE(rows_in(wd.file("trawlex.db")), half_way ? 41 : 4);

    // The target is as it was, and nothing is left beside it.
    QCOMPARE(read_bytes(wd.file("notdb.db")), not_db);
    QCOMPARE(read_bytes(wd.file("dest.db")), precious);
    QVERIFY(leftovers(wd.path()).isEmpty());
    // The current set's log and shared-memory files may come and go with its connection, so they
    // are left out of both lists.
    QStringList entries_after = QDir(wd.path()).entryList(QDir::AllEntries | QDir::Hidden);
    entries_after.removeAll(QStringLiteral("trawlex.db-wal"));
    entries_after.removeAll(QStringLiteral("trawlex.db-shm"));
    QStringList expected_entries = entries_before;
    expected_entries.removeAll(QStringLiteral("trawlex.db-wal"));
    expected_entries.removeAll(QStringLiteral("trawlex.db-shm"));
    if (pref_blocked) {
        // other.db opened fine before preference.json failed; it may now
        // hold its log files.
        entries_after.removeAll(QStringLiteral("other.db-wal"));
        entries_after.removeAll(QStringLiteral("other.db-shm"));
    }
    // Apart from those, the folder holds exactly the entries it had: no new file, folder or
    // part-written copy.
    QCOMPARE(entries_after, expected_entries);
}

void TestGuiSets::restart_opens_the_last_set()
{
    ScopedWorkDir wd;
    make_set(wd.file("trawlex.db"), 3, "cur");
    make_set(wd.file("b.db"), 5, "bbb", 900, 640);
    {
        FakePrompterScope p;
        MainWindow w;
        settle(w);
        p.fake.open_names.push_back(wd.file("b.db"));
        w._on_load_set();
        settle(w);
        // Typed in b.db just before close(), this filter must be the one the restarted window
        // shows.
        child<QLineEdit>(&w, "le_path_filter")->setText(QStringLiteral("in-b"));
        w.close();
    }
    set_db_path(DEFAULT_DB_PATH);  // as a new process starts
    // The new window starts from preference.json alone, which names b.db.
    MainWindow again;
    settle(again);
    QCOMPARE(again._db->path(), wd.file("b.db"));
    QCOMPARE(again.lbl_set_db->text(), QStringLiteral("[DB: b.db]"));
    QCOMPARE(child<QLineEdit>(&again, "le_inc")->text(), QStringLiteral("bbb"));
    QCOMPARE(child<QLineEdit>(&again, "le_path_filter")->text(), QStringLiteral("in-b"));
    QCOMPARE(again.filelist().table()->model()->rowCount(), 5);
}

// ---- bookmarks -----------------------------------------------------------------

void TestGuiSets::favorites_combo_rebuild()
{
    ScopedWorkDir wd;
    MainWindow w;
    settle(w);
    // The spy shows that rebuilding the combo emits no index change, so no switch is started by
    // it.
    QSignalSpy changed(w.cb_favorites, &QComboBox::currentIndexChanged);
    // A tooltip left from an earlier pick must be cleared by the rebuild.
    w.cb_favorites->setToolTip(QStringLiteral("stale"));
    w.favorites = bookmarks_from_json(ojson::array({favorite("/a/one.db", "one"), favorite("/b/two.db", "two"),
                                ojson::object({{"name", "no path"}})}));
    w._refresh_favorites_combo();
    QCOMPARE(combo_texts(w.cb_favorites), QStringList({"one", "two", "no path"}));
    // Each item's tooltip is its bookmark's path; the entry with no path gets an empty one.
    QCOMPARE(w.cb_favorites->itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("/b/two.db"));
    QCOMPARE(w.cb_favorites->itemData(2, Qt::ToolTipRole).toString(), QString());
    // After a rebuild no item is selected.
    QCOMPARE(w.cb_favorites->currentIndex(), -1);
    QCOMPARE(w.cb_favorites->toolTip(), QString());
    QCOMPARE(changed.count(), 0);
}

void TestGuiSets::add_favorite_data()
{
    QTest::addColumn<QString>("db");       // current path
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");   // empty: nothing added

    // The proposed name is the file name without its last extension.
    QTest::newRow("default set") << "trawlex.db" << "trawlex" << true << "trawlex" << "trawlex";
    QTest::newRow("last extension only") << "a.b.db" << "a.b" << true << "x" << "x";
    // A name that is only a leading dot and "db" has no extension, so it is proposed whole.
    QTest::newRow("leading dot is no extension") << ".db" << ".db" << true << "x" << "x";
    // Both ASCII white space and the ideographic space U+3000 are trimmed from the typed name.
    QTest::newRow("spaces trimmed") << "trawlex.db" << "trawlex" << true
                                    << QStringLiteral(" \t名前 \u3000") << QStringLiteral("名前");
    // A name left empty after trimming brings a warning and adds nothing.
    QTest::newRow("white only is refused") << "trawlex.db" << "trawlex" << true
                                           << QStringLiteral(" \u3000 ") << "";
    // Cancelling adds nothing and brings no warning.
    QTest::newRow("cancelled") << "trawlex.db" << "trawlex" << false << "" << "";
}

void TestGuiSets::add_favorite()
{
    QFETCH(QString, db);
    QFETCH(QString, proposed);
    QFETCH(bool, answered);
    QFETCH(QString, typed);
    QFETCH(QString, stored);

    ScopedWorkDir wd;
    save_preference_json(db, DEFAULT_APP_SETTINGS(), ojson::array());  // the set to start in
    // A local scope installs the recorder instead of the plain fake, so the proposed text is kept;
    // it is uninstalled at the end.
    struct Scope {
        ProposalRecorder fake;
        Scope() { set_prompter(&fake); }
        ~Scope() { set_prompter(nullptr); }
    } p;
    MainWindow w;
    settle(w);
    // Taken before the add, to prove that nothing is written when nothing is added.
    const ojson before = load_preference_json();
    // Only the answered rows queue a text; the others meet a prompt with nothing to answer.
    if (answered)
        p.fake.texts.push_back(typed);
    w._on_add_favorite();

    QCOMPARE(p.fake.last("text")->title, QStringLiteral("お気に入りに追加"));
    QCOMPARE(p.fake.last("text")->text, QStringLiteral("表示名を入力してください:"));
    QCOMPARE(p.fake.proposals, QStringList({proposed}));
    if (stored.isEmpty()) {
        QVERIFY(w.favorites.empty());
        QCOMPARE(w.cb_favorites->count(), 0);
        QCOMPARE(load_preference_json().dump(), before.dump());
        QCOMPARE(p.fake.count("warning"), answered ? 1 : 0);
        if (answered)
            QCOMPARE(p.fake.last("warning")->text, QStringLiteral("表示名を入力してください"));
        return;
    }
    QCOMPARE(favorite_names(w.favorites), QStringList({stored}));
    // The bookmark stores the set's absolute path, even though the set was opened by a relative
    // name.
    QCOMPARE(favorite_paths(w.favorites), QStringList({wd.file(db)}));
    // In the JSON form, "path" is the first key of the entry.
    QCOMPARE(QString::fromStdString(bookmarks_to_json(w.favorites)[0].begin().key()), QStringLiteral("path"));
    QCOMPARE(combo_texts(w.cb_favorites), QStringList({stored}));
    QCOMPARE(w.cb_favorites->currentIndex(), -1);
    QCOMPARE(favorite_names(load_preference_json()["favorites"]), QStringList({stored}));
    // Adding a bookmark leaves the remembered set as it was typed.
    QCOMPARE(remembered_db(), db);
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("お気に入りに追加しました: ") + stored);
}

void TestGuiSets::favorites_order_and_limit()
{
    ScopedWorkDir wd;
    FakePrompterScope p;
    MainWindow w;
    settle(w);

    // The same set twice: one bookmark, the newer name, at the top.
    w.favorites = bookmarks_from_json(ojson::array({favorite("/x/1.db", "1"), favorite("/x/2.db", "2")}));
    // One name per call; the current set is the same both times, so the second call replaces the
    // first entry.
    p.fake.texts = {QStringLiteral("first"), QStringLiteral("second")};
    w._on_add_favorite();
    w._on_add_favorite();
    QCOMPARE(favorite_names(w.favorites), QStringList({"second", "1", "2"}));

    // A full list of 20 drops its last entry; a longer one (as the settings
    // dialog may save) is cut to 20.
    for (int n : {20, 25}) {
        w.favorites.clear();
        // The entries are named "0" to "n-1".
        for (int i = 0; i < n; ++i)
            w.favorites.push_back(new_bookmark(QStringLiteral("/x/%1.db").arg(i), QString::number(i)));
        p.fake.texts = {QStringLiteral("new")};
        w._on_add_favorite();
        QCOMPARE(int(w.favorites.size()), FAVORITES_MAX);
        QCOMPARE(favorite_names(w.favorites).first(), QStringLiteral("new"));
        // The new entry plus "0" to "18" makes 20, so "18" is last for both 20 and 25.
        QCOMPARE(favorite_names(w.favorites).last(), QStringLiteral("18"));
        QCOMPARE(w.cb_favorites->count(), FAVORITES_MAX);
        QCOMPARE(int(load_preference_json()["favorites"].size()), FAVORITES_MAX);
    }
}

void TestGuiSets::add_favorite_with_unwritable_preference_file()
{
    ScopedWorkDir wd;
    // Writing preference.json fails because a folder holds its name.
    QDir(wd.path()).mkdir(PREFERENCE_PATH);  // cannot be replaced by a file
    FakePrompterScope p;
    MainWindow w;
    settle(w);
    w.favorites = bookmarks_from_json(ojson::array({favorite("/x/1.db", "1")}));
    w._refresh_favorites_combo();
    p.fake.texts = {QStringLiteral("mine")};
    w._on_add_favorite();

    QCOMPARE(p.fake.last("critical")->title, QStringLiteral("エラー"));
    QVERIFY(p.fake.last("critical")->text.startsWith(QStringLiteral("お気に入りの保存に失敗しました:\n")));
    // No success message is shown when the write failed.
    QVERIFY(!w.statusBar()->currentMessage().startsWith(QStringLiteral("お気に入りに追加しました")));
    // Kept in memory, to be written at the next occasion; the list matches it.
    QCOMPARE(favorite_names(w.favorites), QStringList({"mine", "1"}));
    QCOMPARE(combo_texts(w.cb_favorites), QStringList({"mine", "1"}));
}

void TestGuiSets::same_bookmark_under_windows_rules_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("same");
    // Each stored path is compared with "/w/sets/a.db".
    QTest::newRow("letter case") << "/W/Sets/A.DB" << true;
    QTest::newRow("backslashes") << "\\w\\sets\\a.db" << true;
    // Read with both separators, dropping "." and going back on "..", this path names the same
    // file as "/w/sets/a.db".
    QTest::newRow("mixed, dot parts") << "\\W/sets/./x/..\\A.db" << true;
    QTest::newRow("other file") << "/w/sets/b.db" << false;
}

void TestGuiSets::same_bookmark_under_windows_rules()
{
    QFETCH(QString, stored);
    QFETCH(bool, same);
    ScopedWorkDir wd;
    MainWindow w;
    settle(w);
    // Windows rules are forced whatever the host system is.
    w._path_platform = PathPlatform::Windows;
    w.favorites = bookmarks_from_json(ojson::array({favorite("/other.db", "other"), favorite(stored, "old")}));
    // The new entry goes first; a stored entry that names the same file is removed.
    w._upsert_favorite(QStringLiteral("/w/sets/a.db"), QStringLiteral("new"));
    QCOMPARE(favorite_names(w.favorites),
             same ? QStringList({"new", "other"}) : QStringList({"new", "other", "old"}));
    // The path passed to the upsert is kept, not the stored spelling.
    QCOMPARE(favorite_paths(w.favorites).first(), QStringLiteral("/w/sets/a.db"));

    // Under the native rule of this system letter case tells files apart.
    w._path_platform = PathPlatform::Posix;
    w.favorites = bookmarks_from_json(ojson::array({favorite("/W/Sets/A.DB", "old")}));
    w._upsert_favorite(QStringLiteral("/w/sets/a.db"), QStringLiteral("new"));
    QCOMPARE(int(w.favorites.size()), 2);
}

void TestGuiSets::select_favorite()
{
    ScopedWorkDir wd;
    make_set(wd.file("trawlex.db"), 3, "cur");
    make_set(wd.file("b.db"), 5, "bbb", 900, 640);
    FakePrompterScope p;
    MainWindow w;
    settle(w);
    // The third bookmark, stored relative and written by the settings dialog
    // (name before path).
    w.favorites = bookmarks_from_json(ojson::array({favorite("/x/1.db", "1"), favorite("/x/2.db", "2"),
                                ojson::object({{"name", "B"}, {"path", "b.db"}})}));
    w._refresh_favorites_combo();
    child<QLineEdit>(&w, "le_path_filter")->setText(QStringLiteral("left-behind"));

    // The combo shows the pick as a click would, then the handler is called directly.
    w.cb_favorites->setCurrentIndex(2);
    w._on_favorite_selected(2);
    settle(w);

    QCOMPARE(p.fake.count("critical") + p.fake.count("warning"), 0);
    QCOMPARE(stored(wd.file("trawlex.db"), "path_filter_value"), QStringLiteral("left-behind"));
    QCOMPARE(w._db->path(), QStringLiteral("b.db"));  // as the bookmark stores it
    QCOMPARE(remembered_db(), QStringLiteral("b.db"));
    // The chosen bookmark moves to the top and is written with its path first.
    QCOMPARE(favorite_names(w.favorites), QStringList({"B", "1", "2"}));
    QCOMPARE(QString::fromStdString(bookmarks_to_json(w.favorites)[0].begin().key()), QStringLiteral("path"));
    QCOMPARE(favorite_names(load_preference_json()["favorites"]), QStringList({"B", "1", "2"}));
    QCOMPARE(combo_texts(w.cb_favorites), QStringList({"B", "1", "2"}));
    // After the switch the combo shows no selection again.
    QCOMPARE(w.cb_favorites->currentIndex(), -1);
    QCOMPARE(child<QLineEdit>(&w, "le_inc")->text(), QStringLiteral("bbb"));
    QCOMPARE(w.size(), QSize(900, 640));
    QCOMPARE(w.filelist().table()->model()->rowCount(), 5);
    QCOMPARE(w.lbl_set_db->text(), QStringLiteral("[DB: b.db]"));
    // The status message names the path as the bookmark stores it.
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("お気に入りDBに切替完了: b.db"));

    // The bookmark of the open set: the state is saved and applied again.
    child<QLineEdit>(&w, "le_path_filter")->setText(QStringLiteral("kept"));
    // The resize is part of the state that is saved and then applied again, so the size stays 700
    // x 500.
    w.resize(700, 500);
    // Index 0 is now "B", the set that is already open.
    w._on_favorite_selected(0);
    settle(w);
    QCOMPARE(w._db->path(), QStringLiteral("b.db"));
    QCOMPARE(child<QLineEdit>(&w, "le_path_filter")->text(), QStringLiteral("kept"));
    QCOMPARE(w.size(), QSize(700, 500));
    // The order is unchanged, as "B" was already at the top.
    QCOMPARE(favorite_names(w.favorites), QStringList({"B", "1", "2"}));
}

void TestGuiSets::select_missing_favorite()
{
    ScopedWorkDir wd;
    make_set(wd.file("trawlex.db"), 3, "cur");
    FakePrompterScope p;
    MainWindow w;
    settle(w);
    QSignalSpy saved(&w, &MainWindow::prefs_saved);
    // Bookmark 1 names a missing file and bookmark 2 has no path; both must warn and switch
    // nothing.
    w.favorites = bookmarks_from_json(ojson::array({favorite("/x/1.db", "1"), favorite(wd.file("deleted.db"), "gone"),
                                ojson::object({{"name", "no path"}})}));
    w._refresh_favorites_combo();

    for (int index : {1, 2}) {
        w.cb_favorites->setCurrentIndex(index);
        w._on_favorite_selected(index);
        settle(w);
        // The warning's second line is the bookmark's path, empty for the entry that has none.
        const QString path = index == 1 ? wd.file("deleted.db") : QString();
        QCOMPARE(p.fake.last("warning")->title, QStringLiteral("警告"));
        QCOMPARE(p.fake.last("warning")->text,
                 QStringLiteral("お気に入りのDBファイルが見つかりません:\n") + path);
        // The pick is cleared after the warning.
        QCOMPARE(w.cb_favorites->currentIndex(), -1);
    }
    w._on_favorite_selected(7);  // not a bookmark: nothing
    settle(w);
    // Two warnings in all: the index past the list warned about nothing.
    QCOMPARE(p.fake.count("warning"), 2);
    QCOMPARE(saved.count(), 0);
    QCOMPARE(w._db->path(), QStringLiteral("trawlex.db"));
    QCOMPARE(favorite_names(w.favorites), QStringList({"1", "gone", "no path"}));
    QCOMPARE(combo_texts(w.cb_favorites), QStringList({"1", "gone", "no path"}));
    // None of these picks wrote preference.json.
    QVERIFY(!QFile::exists(PREFERENCE_PATH));
}

// ---- the top bar ---------------------------------------------------------------

void TestGuiSets::bookmark_button_shows_its_whole_text()
{
    ScopedWorkDir wd;
    // The Fusion style and the app stylesheet make the button's size follow the theme rather than
    // the platform style.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    qApp->setStyleSheet(build_stylesheet());
    {
        MainWindow w;
        settle(w);
        // The window is shown and exposed so that the layout has given the widgets their real
        // geometry.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QPushButton* b = w.btn_fav_add;
        QCOMPARE(b->text(), QStringLiteral("ブックマークに追加"));
        // A width below the size hint would cut or elide the button's text.
        QVERIFY2(b->width() >= b->sizeHint().width(),
                 qPrintable(QStringLiteral("%1 < %2").arg(b->width()).arg(b->sizeHint().width())));
        // The theme's padding is 10 px on each side.
        QVERIFY(b->fontMetrics().horizontalAdvance(b->text()) <= b->width() - 20);
        // The button is also at least 110 px wide.
        QVERIFY(b->width() >= 110);
        // The order of the top bar is kept.
        const int x_label = w.lbl_set_db->mapTo(&w, QPoint()).x();
        const int x_button = b->mapTo(&w, QPoint()).x();
        const int x_combo = w.cb_favorites->mapTo(&w, QPoint()).x();
        QVERIFY(x_label < x_button && x_button < x_combo);
    }
    // The stylesheet is reset after the window is gone.
    qApp->setStyleSheet(QString());
}

// QTEST_MAIN makes a main that creates the application and runs every private slot in turn; the
// included moc file holds the Q_OBJECT code for the class declared in this file.
QTEST_MAIN(TestGuiSets)
#include "test_gui_sets.moc"
