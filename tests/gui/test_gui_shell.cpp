// The application shell: start-up, layout, enable rules, panels, window state
// and its autosave, the FileList table and status, and the style sheet.

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <QPaintEngine>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionButton>

#include "engine/store/db.h"
#include "gui/dialogs.h"
#include "gui/logo.h"
#include "gui/main_window.h"
#include "gui/grep_panel.h"
#include "gui/filelist_panel.h"
#include "gui/result_tabs.h"
#include "gui/theme.h"
#include "fake_prompter.h"
#include "test_support.h"
#include "widget_lookup.h"
#include "window_settle.h"

using namespace trawlex;
using namespace trawlex::gui;
using namespace trawlex::testing;

namespace {

// The value must already hold a string. Callers use it only on entries that are known to be text.
QString text_of(const ojson& v)
{
    return QString::fromStdString(v.get<std::string>());
}

// Writes raw Preference rows into the current database (as other software might).
void put_pref_rows(const std::vector<std::pair<QString, QString>>& rows)
{
    // init_db() runs first so that the Preference table exists before any row is written. The rows
    // are therefore in place when a MainWindow built afterwards loads its preferences.
    init_db();
    auto conn = get_conn();
    for (const auto& [key, value] : rows) {
        // Each value is bound as raw text, so malformed entries such as not json or [1, 2] reach
        // the table unchanged. INSERT OR REPLACE replaces any existing row that the insert would
        // conflict with.
        SQLite::Statement st(*conn, "INSERT OR REPLACE INTO Preference (key, value) VALUES (?, ?)");
        bind_text(st, 1, key);
        bind_text(st, 2, value);
        st.exec();
    }
}

// Counts every Preference row. The tests use it to tell whether a save has reached the database: 0
// right after start-up, and 32 after one save, one row per key of the collected state.
int pref_row_count()
{
    auto conn = get_conn();
    SQLite::Statement q(*conn, "SELECT COUNT(*) FROM Preference");
    q.executeStep();
    return q.getColumn(0).getInt();
}

// Records path as db_path in preference.json, together with DEFAULT_APP_SETTINGS() and an empty
// array. A MainWindow built afterwards reads it at start-up.
void remember_db(const QString& path)
{
    save_preference_json(path, DEFAULT_APP_SETTINGS(), ojson::array());
}

// Reads back the db_path that preference.json holds now. Tests call it after a window has closed,
// to see which database was remembered.
QString remembered_db()
{
    return text_of(load_preference_json()["db_path"]);
}

// A paint device that records the texts drawn on it and ignores the rest.
class TextRecorder : public QPaintEngine {
public:
    // Collects the text of every run handed to drawTextItem, in drawing order.
    QStringList texts;
    // Declaring every feature means QPainter passes its calls to the overrides below rather than
    // emulating them.
    TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
    // begin and end succeed with no setup, so a QPainter can open on the device and later finish
    // with it.
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}
    void drawLines(const QLineF*, int) override {}
    // This is the only override that keeps anything. item.text() is the string of one text run, so
    // a delegate that draws a single elided line adds exactly one entry.
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
    // User marks the engine as a custom type, not one of Qt's built-in engines.
    Type type() const override { return QPaintEngine::User; }
};

class TextRecordingDevice : public QPaintDevice {
public:
    // Declared mutable because paintEngine() is const but must return a non-const pointer to this
    // member.
    mutable TextRecorder engine;
    QPaintEngine* paintEngine() const override { return &engine; }
protected:
    // Reports a fixed 800 × 100 surface at 96 dpi, 32-bit depth and a pixel ratio of 1. The scaled
    // ratio returns the scale factor itself, which stands for a ratio of 1 in scaled units. Every
    // other metric returns 0.
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return 800;
        case PdmHeight: return 100;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return 0;
        }
    }
};

// Applies the application's style sheet for its lifetime.
struct StyledApp {
    // The sheet is set on the whole application and cleared in the destructor, so later tests run
    // unstyled. Declaring a StyledApp before the MainWindow means the window is destroyed first,
    // while the sheet is still in force.
    StyledApp() { qApp->setStyleSheet(build_stylesheet()); }
    ~StyledApp() { qApp->setStyleSheet(QString()); }
};

// The colour drawn at a point of a widget.
QColor pixel(QWidget* widget, const QPoint& at)
{
    // grab() renders the widget into a pixmap. The colour read back is the one actually drawn,
    // style sheet included.
    return widget->grab().toImage().pixelColor(at);
}

// Returns the centre of the indicator box under the button's current style. A QRadioButton asks
// for the radio indicator; any other button is measured as a check box.
QPoint indicator_centre(QAbstractButton* button)
{
    QStyleOptionButton opt;
    opt.initFrom(button);
    const QStyle::SubElement element = qobject_cast<QRadioButton*>(button) ? QStyle::SE_RadioButtonIndicator
                                                                           : QStyle::SE_CheckBoxIndicator;
    return button->style()->subElementRect(element, &opt, button).center();
}

// Where a button's label is drawn: the pixels that differ from the button's
// own background, away from its rounded corners.
QRect ink_rect(QWidget* button)
{
    // The background is sampled at mid-width on row 1. Rows 0–3 and the last four rows are skipped
    // to stay clear of the rounded border. Every pixel in the remaining rows whose summed RGB
    // difference from the background exceeds 96 is added to the rectangle. For example, white
    // (255,255,255) on (37,99,235) differs by 218 + 156 + 20 = 394 and counts as ink.
    const QImage img = button->grab().toImage();
    const QColor ground = img.pixelColor(img.width() / 2, 1);
    QRect ink;
    // Only rows are trimmed. Every column is scanned, so a border colour at the far left or right
    // would widen the result.
    for (int y = 4; y < img.height() - 4; ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green())
                    + std::abs(c.blue() - ground.blue()) > 96)
                ink |= QRect(x, y, 1, 1);
        }
    }
    // The result is an empty QRect, with width 0, when no pixel differs enough.
    return ink;
}

}  // namespace

// Slots run in the order declared. Each slot with a _data twin runs once per row of that table,
// and QFETCH reads the row's columns by name. Most tests build a MainWindow inside a ScopedWorkDir
// and call settle() before checking anything.
class TestGuiShell : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startup_with_defaults();
    void startup_database_choice_data();
    void startup_database_choice();
    void startup_database_unusable_data();
    void startup_database_unusable();
    void enable_rules();
    void toggles_flip_and_survive_restart();
    void burst_of_changes_writes_once();
    void close_soon_after_change_still_saves();
    void close_with_unwritable_files_is_silent();
    void every_autosave_trigger_schedules();
    void apply_round_trip_schedules_nothing();
    void wrong_kind_values_data();
    void wrong_kind_values();
    void folder_choice();
    void filelist_table_and_status();
    void table_keys_and_release();
    void path_elided_on_the_left();
    void stylesheet_rules();
    void window_as_shown();
    void logo_and_icon();
};

// Start-up in an empty folder creates trawlex.db there. Loading the preferences leaves
// _loading_prefs cleared and the save timer idle, so nothing is written: the Preference table
// stays at 0 rows.
void TestGuiShell::startup_with_defaults()
{
    ScopedWorkDir wd;
    MainWindow w;
    settle(w);
    QCOMPARE(w.windowTitle(), QStringLiteral("Trawlex"));
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("ready"));
    QCOMPARE(w.lbl_set_db->text(), QStringLiteral("[DB: trawlex.db]"));
    QVERIFY(QFileInfo::exists(wd.file("trawlex.db")));
    QVERIFY(!w._loading_prefs);
    QVERIFY(!w._prefs_save_timer->isActive());
    QCOMPARE(pref_row_count(), 0);

    QVERIFY(child<QRadioButton>(&w, "rb_none")->isChecked());
    QVERIFY(!child<QLineEdit>(&w, "le_inc")->isEnabled() && !child<QLineEdit>(&w, "le_exc")->isEnabled());
    QVERIFY(!child<QDateEdit>(&w, "de_date")->isEnabled() && !child<QComboBox>(&w, "cb_dir")->isEnabled());
    QVERIFY(!child<QLineEdit>(&w, "le_size_filter")->isEnabled() && !child<QLineEdit>(&w, "le_path_filter")->isEnabled());
    QVERIFY(!child<QCheckBox>(&w, "chk_path_regex")->isEnabled() && !child<QLineEdit>(&w, "le_import_size_limit")->isEnabled());
    QVERIFY(child<QLineEdit>(&w, "le_folder")->isReadOnly());
    QCOMPARE(child<QLabel>(&w, "lbl_fl_status")->text(), QStringLiteral("[未作成]"));
    QCOMPARE(child<QLabel>(&w, "lbl_fl_status_header")->text(), QStringLiteral("[未作成]"));
    QCOMPARE(child<QLabel>(&w, "lbl_gr_status")->text(), QStringLiteral("[未作成]"));
    QCOMPARE(child<QLabel>(&w, "lbl_gr_status_header")->text(), QStringLiteral("[未作成]"));
    QCOMPARE(child<QPushButton>(&w, "btn_fl_toggle")->text(), QStringLiteral("▼"));
    // Page 1 of the header stack is shown while a panel is expanded. The toggle test shows page 0
    // once it is collapsed.
    QCOMPARE(child<QStackedWidget>(&w, "fl_header_stack")->currentIndex(), 1);
    QCOMPARE(child<QComboBox>(&w, "cb_grep_target")->count(), 1);
    QCOMPARE(child<QComboBox>(&w, "cb_grep_target")->itemText(0), QStringLiteral("FileList"));
    // The FileList entry of the grep-target combo carries no item data, only its text.
    QVERIFY(!child<QComboBox>(&w, "cb_grep_target")->itemData(0).isValid());
    QCOMPARE(w.tabs().widget()->count(), 1);
    QCOMPARE(w.tabs().widget()->tabText(0), QStringLiteral("FileList"));
    QCOMPARE(w.filelist().table()->model()->columnCount(), 7);
    QCOMPARE(w.filelist().table()->model()->headerData(5, Qt::Horizontal).toString(), QStringLiteral("modified at"));
    QCOMPARE(w.filelist().table()->horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);
    QCOMPARE(w.btn_settings->toolTip(), QStringLiteral("設定"));

    // The collected state is the default state, with today's date filled in.
    const ojson collected = window_state_to_json(w._collect_prefs());
    // Both sides are compared as dumped JSON text, so key order, value kinds and values must all
    // match. The expected value is DEFAULT_PREFS() with date_value replaced by today, in
    // yyyy-MM-dd form.
    ojson expected = DEFAULT_PREFS();
    expected["date_value"] = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    QCOMPARE(QString::fromStdString(collected.dump()), QString::fromStdString(expected.dump()));

    // Every text-bearing widget uses the small font.
    const QList<QWidget*> widgets = w.findChildren<QWidget*>();
    for (QWidget* c : widgets) {
        if (qobject_cast<QLabel*>(c) || qobject_cast<QAbstractButton*>(c) ||
            qobject_cast<QLineEdit*>(c) || qobject_cast<QComboBox*>(c) ||
            qobject_cast<QDateEdit*>(c)) {
            if (qobject_cast<QLineEdit*>(c) && qobject_cast<QAbstractSpinBox*>(c->parentWidget()))
                continue;  // the date edit's inner field
            if (qobject_cast<QLineEdit*>(c) && qobject_cast<QComboBox*>(c->parentWidget()))
                continue;  // an editable combo's inner field
            if (c->window() != &w)
                continue;
            QVERIFY2(c->font().pointSize() == SMALL_FONT_SIZE, qPrintable(c->metaObject()->className()));
        }
    }
    QCOMPARE(w.filelist().table()->font().pointSize(), SMALL_FONT_SIZE);
    QCOMPARE(w.tabs().widget()->font().pointSize(), SMALL_FONT_SIZE);
    QCOMPARE(w.statusBar()->font().pointSize(), SMALL_FONT_SIZE);
}

// Each row gives the db_path stored in preference.json, whether that file's folder exists, the
// database file expected to be opened, and whether start-up falls back to trawlex.db.
void TestGuiShell::startup_database_choice_data()
{
    QTest::addColumn<QString>("remembered");     // db_path in preference.json
    QTest::addColumn<bool>("make_folder");       // create the remembered file's folder
    QTest::addColumn<QString>("expected_file");  // relative to the working folder
    QTest::addColumn<bool>("fallback");

    // With the folder gone, the window opens trawlex.db in the working folder. It reports the
    // fallback in the status bar.
    QTest::newRow("folder deleted") << "gone/old.db" << false << "trawlex.db" << true;
    // With the folder present but no file in it, no fallback occurs. The file is created at the
    // remembered place.
    QTest::newRow("file deleted, folder kept") << "kept/old.db" << true << "kept/old.db" << false;
    QTest::newRow("relative to the working folder") << "sub/rel.db" << true << "sub/rel.db" << false;
}

// The window is built and closed inside its own scope. That way preference.json is read only after
// the window has been destroyed.
void TestGuiShell::startup_database_choice()
{
    QFETCH(QString, remembered);
    QFETCH(bool, make_folder);
    QFETCH(QString, expected_file);
    QFETCH(bool, fallback);

    ScopedWorkDir wd;
    // QFileInfo("kept/old.db").path() is "kept", so only the folder is created, never the file.
    if (make_folder)
        QVERIFY(QDir(wd.path()).mkpath(QFileInfo(remembered).path()));
    // Absolute paths are remembered as absolute, relative ones as relative.
    remember_db(remembered);
    {
        MainWindow w;
        settle(w);
        QCOMPARE(w._startup_db_fallback, fallback);
        // Comparing absolute paths makes the check hold whether the window stores the path
        // relative to the working folder or as an absolute one.
        QVERIFY(QFileInfo::exists(wd.file(expected_file)));
        QCOMPARE(QFileInfo(w._db->path()).absoluteFilePath(),
                 QFileInfo(wd.file(expected_file)).absoluteFilePath());
        QCOMPARE(w.statusBar()->currentMessage(),
                 fallback ? QStringLiteral("前回のDBフォルダが見つからないため、既定のDB(trawlex.db)で起動しました")
                          : QStringLiteral("ready"));
        w.close();
    }
    // After closing, db_path names the database actually opened. After a fallback, it is stored as
    // the bare relative name trawlex.db.
    QCOMPARE(QFileInfo(remembered_db()).absoluteFilePath(),
             QFileInfo(wd.file(expected_file)).absoluteFilePath());
    if (fallback)
        QCOMPARE(remembered_db(), QStringLiteral("trawlex.db"));
}

// Both rows leave something unusable where trawlex.db should be: a file of 4096 'x' bytes, or a
// folder.
void TestGuiShell::startup_database_unusable_data()
{
    QTest::addColumn<bool>("as_folder");
    QTest::newRow("not a database") << false;
    QTest::newRow("a folder in its place") << true;
}

void TestGuiShell::startup_database_unusable()
{
    QFETCH(bool, as_folder);
    ScopedWorkDir wd;
    FakePrompterScope prompts;
    if (as_folder)
        QVERIFY(QDir(wd.path()).mkdir(QStringLiteral("trawlex.db")));
    else
        write_bytes(wd.file("trawlex.db"), QByteArray(4096, 'x'));

    // create() returns null instead of a window. The failure is reported through exactly one
    // critical prompt titled エラー.
    std::unique_ptr<MainWindow> w = MainWindow::create();
    QVERIFY(!w);
    QCOMPARE(prompts.fake.count(QStringLiteral("critical")), 1);
    const PromptCall* box = prompts.fake.last(QStringLiteral("critical"));
    QCOMPARE(box->title, QStringLiteral("エラー"));
    // The prompt text contains the database's absolute path. After the first blank line it carries
    // a further non-empty part, since section(sep, 1) returns everything past the first separator.
    QVERIFY2(box->text.contains(QFileInfo(wd.file("trawlex.db")).absoluteFilePath()),
             qPrintable(box->text));
    // SQLite's own message follows the path.
    QVERIFY2(box->text.section(QStringLiteral("\n\n"), 1).trimmed().size() > 0, qPrintable(box->text));
}

// Each radio click enables only the line edit that matches it and leaves both texts untouched.
// Clicking rb_none disables both.
void TestGuiShell::enable_rules()
{
    ScopedWorkDir wd;
    MainWindow w;
    settle(w);
    child<QLineEdit>(&w, "le_inc")->setText(QStringLiteral("java"));
    child<QLineEdit>(&w, "le_exc")->setText(QStringLiteral("class"));
    struct Case {
        QRadioButton* click;
        bool inc;
        bool exc;
    };
    for (const Case& c : {Case{child<QRadioButton>(&w, "rb_inc"), true, false}, Case{child<QRadioButton>(&w, "rb_exc"), false, true},
                          Case{child<QRadioButton>(&w, "rb_none"), false, false}}) {
        c.click->click();
        QCOMPARE(child<QLineEdit>(&w, "le_inc")->isEnabled(), c.inc);
        QCOMPARE(child<QLineEdit>(&w, "le_exc")->isEnabled(), c.exc);
    }
    QCOMPARE(child<QLineEdit>(&w, "le_inc")->text(), QStringLiteral("java"));
    QCOMPARE(child<QLineEdit>(&w, "le_exc")->text(), QStringLiteral("class"));

    child<QLineEdit>(&w, "le_path_filter")->setText(QStringLiteral("src"));
    // Each check box is paired with the widgets it controls. Setting it on, off, on, off shows
    // that the dependents follow it in both directions, and more than once.
    const std::vector<std::pair<QCheckBox*, std::vector<QWidget*>>> rules = {
        {child<QCheckBox>(&w, "chk_date"), {child<QDateEdit>(&w, "de_date"), child<QComboBox>(&w, "cb_dir")}},
        {child<QCheckBox>(&w, "chk_size_filter"), {child<QLineEdit>(&w, "le_size_filter")}},
        {child<QCheckBox>(&w, "chk_path_filter"), {child<QLineEdit>(&w, "le_path_filter"), child<QCheckBox>(&w, "chk_path_regex")}},
        {child<QCheckBox>(&w, "chk_import_size_limit"), {child<QLineEdit>(&w, "le_import_size_limit")}},
    };
    for (const auto& [box, deps] : rules) {
        for (bool on : {true, false, true, false}) {
            box->setChecked(on);
            for (QWidget* d : deps)
                QCOMPARE(d->isEnabled(), on);
        }
    }
    // The unit label stays enabled even though the size filter was left switched off by the loop
    // above.
    QVERIFY(child<QLabel>(&w, "lbl_size_unit")->isEnabled());
    // Turning the path filter off keeps both the tick on chk_path_regex and the path text.
    child<QCheckBox>(&w, "chk_path_regex")->setEnabled(true);
    child<QCheckBox>(&w, "chk_path_filter")->setChecked(true);
    child<QCheckBox>(&w, "chk_path_regex")->setChecked(true);
    child<QCheckBox>(&w, "chk_path_filter")->setChecked(false);
    QVERIFY(child<QCheckBox>(&w, "chk_path_regex")->isChecked());
    QCOMPARE(child<QLineEdit>(&w, "le_path_filter")->text(), QStringLiteral("src"));
}

// The first window collapses both panels and closes. The second window must come up with both
// panels collapsed, which shows the collapse flags are saved and restored.
void TestGuiShell::toggles_flip_and_survive_restart()
{
    ScopedWorkDir wd;
    {
        MainWindow w;
        settle(w);
        // A grep hit exists but the status texts were computed before it.
        {
            // The GrepResult row is written straight to the database after start-up. The grep
            // status labels therefore still show the text computed before the row existed.
            auto conn = get_conn();
            conn->exec("INSERT INTO GrepResult (root_id, grep_id, grep_word, created_at) "
                       "VALUES (1, 1, 'foo', '2024-05-01 09:03:07')");
        }
        child<QPushButton>(&w, "btn_fl_toggle")->click();
        QVERIFY(w.filelist().collapsed());
        QVERIFY(child<QWidget>(&w, "fl_body")->isHidden());
        QCOMPARE(child<QPushButton>(&w, "btn_fl_toggle")->text(), QStringLiteral("▶"));
        QCOMPARE(child<QStackedWidget>(&w, "fl_header_stack")->currentIndex(), 0);
        // Toggling the FileList panel must not refresh the grep panel's status.
        QCOMPARE(child<QLabel>(&w, "lbl_gr_status")->text(), QStringLiteral("[未作成]"));  // not refreshed by the FileList panel
        QVERIFY(w._prefs_save_timer->isActive());

        child<QPushButton>(&w, "btn_gr_toggle")->click();
        QVERIFY(w.grep().collapsed());
        QVERIFY(child<QWidget>(&w, "gr_body")->isHidden());
        QCOMPARE(child<QPushButton>(&w, "btn_gr_toggle")->text(), QStringLiteral("▶"));
        QCOMPARE(child<QStackedWidget>(&w, "gr_header_stack")->currentIndex(), 0);
        settle(w);  // counted off the GUI thread
        // The header shows created_at as 2024/05/01 with two spaces before the time, then the hit
        // count 1件.
        QCOMPARE(child<QLabel>(&w, "lbl_gr_status_header")->text(),
                 QStringLiteral("[ 2024/05/01  09:03:07  1件 (#1) ]"));
        w.close();
    }
    {
        MainWindow w;
        settle(w);
        QVERIFY(w.filelist().collapsed() && w.grep().collapsed());
        QVERIFY(child<QWidget>(&w, "fl_body")->isHidden() && child<QWidget>(&w, "gr_body")->isHidden());
        QCOMPARE(child<QStackedWidget>(&w, "fl_header_stack")->currentIndex(), 0);
        QCOMPARE(child<QStackedWidget>(&w, "gr_header_stack")->currentIndex(), 0);
        QCOMPARE(child<QPushButton>(&w, "btn_gr_toggle")->text(), QStringLiteral("▶"));
        // Expanding both panels again switches each header stack back to page 1 and shows the
        // body.
        child<QPushButton>(&w, "btn_fl_toggle")->click();
        child<QPushButton>(&w, "btn_gr_toggle")->click();
        QVERIFY(!child<QWidget>(&w, "fl_body")->isHidden() && !child<QWidget>(&w, "gr_body")->isHidden());
        QCOMPARE(child<QStackedWidget>(&w, "fl_header_stack")->currentIndex(), 1);
        QCOMPARE(child<QStackedWidget>(&w, "gr_header_stack")->currentIndex(), 1);
        QCOMPARE(child<QPushButton>(&w, "btn_fl_toggle")->text(), QStringLiteral("▼"));
    }
}

// Three text edits and two resizes arrive while the save timer is pending. Together they must
// produce a single save.
void TestGuiShell::burst_of_changes_writes_once()
{
    ScopedWorkDir wd;
    MainWindow w;
    settle(w);
    QSignalSpy saves(&w, &MainWindow::prefs_saved);
    for (const char* t : {"a", "ab", "abc"})
        child<QLineEdit>(&w, "le_inc")->setText(QString::fromLatin1(t));
    w.resize(1000, 700);
    w.resize(1010, 710);
    // Posted events, the resize events among them, are delivered before counting. This ensures no
    // save has happened synchronously yet.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(saves.count(), 0);
    QCOMPARE(pref_row_count(), 0);
    QVERIFY(w._prefs_save_timer->isActive());

    // Exactly one prefs_saved signal is expected within 10 s. A further 600 ms wait confirms no
    // second save follows.
    QTRY_COMPARE_WITH_TIMEOUT(saves.count(), 1, 10000);
    QTest::qWait(600);
    QCOMPARE(saves.count(), 1);
    const ojson stored = load_prefs_from_db();
    QCOMPARE(text_of(stored["include_exts"]), QStringLiteral("abc"));
    // The saved state holds the last text, abc, and one row per key: 32, the same number of keys
    // that DEFAULT_PREFS() holds.
    QCOMPARE(pref_row_count(), 32);
}

// Closing while a save is still pending stops the timer and writes the changes at once. They are
// in the database when the window is gone.
void TestGuiShell::close_soon_after_change_still_saves()
{
    ScopedWorkDir wd;
    {
        MainWindow w;
        settle(w);
        child<QCheckBox>(&w, "chk_regex")->setChecked(true);
        child<QComboBox>(&w, "cb_search")->setEditText(QStringLiteral("以降"));
        w.close();
        QVERIFY(!w._prefs_save_timer->isActive());
    }
    const ojson stored = load_prefs_from_db();
    QCOMPARE(stored["use_regex"].get<bool>(), true);
    QCOMPARE(text_of(stored["search_str"]), QStringLiteral("以降"));
    // Closing also records the database in use as db_path, by its relative name.
    QCOMPARE(remembered_db(), QStringLiteral("trawlex.db"));
}

// A folder named preference.json makes that file unwritable, and dropping Preference makes the
// database save fail too. close() still returns true, hides the window and opens no prompt.
void TestGuiShell::close_with_unwritable_files_is_silent()
{
    ScopedWorkDir wd;
    FakePrompterScope prompts;
    MainWindow w;
    settle(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // preference.json cannot be written where a folder stands, and the
    // database's tables are gone.
    QVERIFY(QDir(wd.path()).mkdir(QStringLiteral("preference.json")));
    {
        auto conn = get_conn();
        conn->exec("DROP TABLE Preference");
    }
    child<QCheckBox>(&w, "chk_regex")->setChecked(true);
    QVERIFY(w.close());
    QVERIFY(!w.isVisible());
    QVERIFY(prompts.fake.calls.empty());
}

// Each entry names a change that must start the save timer. The name becomes the failure message.
void TestGuiShell::every_autosave_trigger_schedules()
{
    ScopedWorkDir wd;
    MainWindow w;
    settle(w);
    std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"radio click", [&] { child<QRadioButton>(&w, "rb_exc")->click(); }},
        {"date", [&] { child<QDateEdit>(&w, "de_date")->setDate(QDate(2020, 1, 2)); }},
        {"direction", [&] { child<QComboBox>(&w, "cb_dir")->setCurrentIndex(1); }},
        {"search text", [&] { child<QComboBox>(&w, "cb_search")->setEditText(QStringLiteral("x")); }},
        {"fl toggle", [&] { child<QPushButton>(&w, "btn_fl_toggle")->click(); }},
        {"gr toggle", [&] { child<QPushButton>(&w, "btn_gr_toggle")->click(); }},
    };
    for (QLineEdit* e : {child<QLineEdit>(&w, "le_inc"), child<QLineEdit>(&w, "le_exc"), child<QLineEdit>(&w, "le_import_size_limit"), child<QLineEdit>(&w, "le_size_filter"), child<QLineEdit>(&w, "le_path_filter")})
        changes.push_back({"line edit", [e] { e->setText(e->text() + QStringLiteral("1")); }});
    for (QCheckBox* c : {child<QCheckBox>(&w, "chk_textonly"), child<QCheckBox>(&w, "chk_import"), child<QCheckBox>(&w, "chk_import_size_limit"), child<QCheckBox>(&w, "chk_import_office"),
                         child<QCheckBox>(&w, "chk_date"), child<QCheckBox>(&w, "chk_size_filter"), child<QCheckBox>(&w, "chk_path_filter"), child<QCheckBox>(&w, "chk_path_regex"),
                         child<QCheckBox>(&w, "chk_special_dirs"), child<QCheckBox>(&w, "chk_hidden_files"), child<QCheckBox>(&w, "chk_regex"), child<QCheckBox>(&w, "chk_content"),
                         child<QCheckBox>(&w, "chk_cached"), child<QCheckBox>(&w, "chk_filepath")})
        changes.push_back({"check box", [c] { c->toggle(); }});
    // The timer is stopped before each change. If it is active afterwards, that change alone
    // started it.
    for (const auto& [name, change] : changes) {
        w._prefs_save_timer->stop();
        change();
        QVERIFY2(w._prefs_save_timer->isActive(), name);
    }
}

// The state sets all 32 keys, as many as DEFAULT_PREFS() has, so no key falls back to a default.
// Applying it then collecting it must give back identical JSON.
void TestGuiShell::apply_round_trip_schedules_nothing()
{
    ScopedWorkDir wd;
    MainWindow w;
    settle(w);
    ojson state = ojson::object();
    state["folder"] = ojson::array({"/data/a", "/data/b"});
    state["include_checked"] = false;
    state["include_exts"] = "c;h";
    state["exclude_checked"] = true;
    state["exclude_exts"] = "o";
    state["text_only"] = false;
    state["import_text"] = false;
    state["import_size_limit_checked"] = true;
    state["import_size_limit_kb"] = "12";
    state["import_office_text"] = false;
    state["fl_collapsed"] = true;
    state["gr_collapsed"] = true;
    state["date_filter"] = true;
    state["date_value"] = "2024-05-01";
    state["date_direction"] = "以前に限定";
    state["exclude_special_dirs"] = false;
    state["special_dirs"] = ".git";
    state["exclude_hidden_files"] = false;
    state["path_filter_checked"] = true;
    state["path_filter_value"] = "src";
    state["path_filter_regex"] = true;
    state["size_filter_checked"] = true;
    state["size_filter_kb"] = "99";
    state["search_str"] = "検索";
    state["use_regex"] = true;
    state["use_content"] = false;
    state["use_cached"] = false;
    state["use_filepath"] = false;
    state["window_width"] = 1000;
    state["window_height"] = 700;
    state["preview_open"] = true;
    state["preview_height"] = 300;
    QCOMPARE(state.size(), DEFAULT_PREFS().size());

    QSignalSpy saves(&w, &MainWindow::prefs_saved);
    w._prefs = window_state_from_json(state);
    // Applying prefs clears _loading_prefs again and schedules no save. The widget signals it
    // fires therefore do not count as user changes.
    w._apply_prefs();
    QVERIFY(!w._loading_prefs);
    QVERIFY(!w._prefs_save_timer->isActive());
    QCOMPARE(QString::fromStdString(window_state_to_json(w._collect_prefs()).dump()),
             QString::fromStdString(state.dump()));
    // Two folders are displayed as the first one plus "...and other 1 folder(s)", that is, 2 − 1.
    QCOMPARE(child<QLineEdit>(&w, "le_folder")->text(), QStringLiteral("/data/a ...and other 1 folder(s)"));
    // include_checked false and exclude_checked true leave only le_exc enabled. date_filter and
    // path_filter_checked, both true, enable de_date and chk_path_regex.
    QVERIFY(!child<QLineEdit>(&w, "le_inc")->isEnabled());
    QVERIFY(child<QLineEdit>(&w, "le_exc")->isEnabled() && child<QDateEdit>(&w, "de_date")->isEnabled() && child<QCheckBox>(&w, "chk_path_regex")->isEnabled());
    QTest::qWait(500);
    QCOMPARE(saves.count(), 0);
}

// Each row stores one raw Preference value and gives the JSON the window must collect for that
// key. Ill-typed values are replaced rather than converted.
void TestGuiShell::wrong_kind_values_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");    // raw text of the Preference row
    QTest::addColumn<QString>("expected");  // JSON of the collected value; "TODAY" for today's date

    QTest::newRow("text for a check box") << "text_only" << "\"yes\"" << "true";
    QTest::newRow("null for a check box") << "use_regex" << "null" << "false";
    QTest::newRow("list for a text") << "include_exts" << "[1, 2]"
                                     << "\"java;jsp;js;sql;xml;bat;htm;html;mac;frm;bas\"";
    // 1.5e3 is a number but not an integer, so the width is 960 rather than 1500. A negative
    // height likewise gives 660.
    QTest::newRow("float for a width") << "window_width" << "1.5e3" << "960";
    QTest::newRow("negative height") << "window_height" << "-5" << "660";
    QTest::newRow("text for a collapse flag") << "fl_collapsed" << "\"true\"" << "false";
    // A single string becomes a one-element folder list, and an empty string becomes []. A list
    // containing any non-string is rejected as a whole.
    QTest::newRow("folder as one text") << "folder" << "\"/srv/one\"" << "[\"/srv/one\"]";
    QTest::newRow("folder as empty text") << "folder" << "\"\"" << "[]";
    QTest::newRow("folder list with a number") << "folder" << "[\"/a\", 3]" << "[]";
    QTest::newRow("date in the stored form") << "date_value" << "\"2024-05-01\"" << "\"2024-05-01\"";
    QTest::newRow("date empty") << "date_value" << "\"\"" << "TODAY";
    // February 30 does not exist, so the date is replaced by today, as are an empty text and a
    // bare number.
    QTest::newRow("date not a date") << "date_value" << "\"2024-02-30\"" << "TODAY";
    QTest::newRow("date as a number") << "date_value" << "20240501" << "TODAY";
    QTest::newRow("direction unknown") << "date_direction" << "\"sideways\"" << "\"以降に限定\"";
    QTest::newRow("direction known") << "date_direction" << "\"以前に限定\"" << "\"以前に限定\"";
    // A value that does not parse as JSON is kept as plain text.
    QTest::newRow("search text not JSON") << "search_str" << "not json" << "\"not json\"";
}

void TestGuiShell::wrong_kind_values()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    ScopedWorkDir wd;
    put_pref_rows({{key, stored}});
    MainWindow w;
    settle(w);
    const ojson collected = window_state_to_json(w._collect_prefs());
    // TODAY is replaced by today's date as a quoted JSON string, for example "2024-05-01".
    const QString want = expected == QStringLiteral("TODAY")
                             ? QStringLiteral("\"%1\"").arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")))
                             : expected;
    // The expected text is parsed and dumped again, so spacing inside the table's JSON does not
    // affect the comparison.
    QCOMPARE(QString::fromStdString(collected[key.toStdString()].dump()),
             QString::fromStdString(ojson::parse(want.toStdString()).dump()));
}

// The fake prompter hands out the queued folders and Yes/No answers in order and records each call
// it receives.
void TestGuiShell::folder_choice()
{
    ScopedWorkDir wd;
    FakePrompterScope prompts;
    auto& fake = prompts.fake;
    QDir(wd.path()).mkpath(QStringLiteral("a/b"));
    QDir(wd.path()).mkpath(QStringLiteral("c"));
    const QString a = QDir(wd.path()).absoluteFilePath(QStringLiteral("a"));
    const QString c = QDir(wd.path()).absoluteFilePath(QStringLiteral("c"));
    MainWindow w;
    settle(w);

    // Two folders, the same one twice (in another spelling), then No.
    fake.directories = {a, a + QStringLiteral("/b/.."), c};
    fake.questions = {QMessageBox::Yes, QMessageBox::Yes, QMessageBox::No};
    w.filelist()._on_select_folder();
    QCOMPARE(w.filelist().folders(), QStringList({QDir::toNativeSeparators(a), QDir::toNativeSeparators(c)}));
    QCOMPARE(fake.calls[0].title, QStringLiteral("フォルダ選択"));
    QCOMPARE(fake.calls[1].text, QStringLiteral("さらに追加でフォルダを指定しますか？"));
    // The calls alternate: folder dialog, question, folder dialog. The second dialog is opened at
    // a, the folder chosen just before it.
    QCOMPARE(fake.calls[2].text, QDir::toNativeSeparators(a));  // next dialog starts at the last choice
    QCOMPARE(child<QLineEdit>(&w, "le_folder")->text(), QDir::toNativeSeparators(a) + QStringLiteral(" ...and other 1 folder(s)"));
    QCOMPARE(child<QLineEdit>(&w, "le_folder")->toolTip(), w.filelist().folders().join(QLatin1Char('\n')));
    QVERIFY(w._prefs_save_timer->isActive());

    // Cancelling the first dialog leaves the list; it starts at the last folder.
    fake.calls.clear();
    // The queue is now empty. Only one call is recorded, with no follow-up question, and the
    // dialog opens at c, the last folder in the list. The list keeps its two entries.
    w.filelist()._on_select_folder();
    QCOMPARE(fake.calls.size(), size_t(1));
    QCOMPARE(fake.calls[0].text, QDir::toNativeSeparators(c));
    QCOMPARE(w.filelist().folders().size(), 2);

    // One folder and No replaces the earlier choice.
    fake.directories = {c};
    fake.questions = {QMessageBox::No};
    w.filelist()._on_select_folder();
    QCOMPARE(w.filelist().folders(), QStringList({QDir::toNativeSeparators(c)}));
    QCOMPARE(child<QLineEdit>(&w, "le_folder")->text(), QDir::toNativeSeparators(c));

    // With three folders the field shows the first plus "...and other 2 folder(s)". The tool tip
    // lists all three on separate lines.
    w.filelist().set_folders({QStringLiteral("/x"), QStringLiteral("/y"), QStringLiteral("/z")});
    w.filelist()._update_folder_display();
    QCOMPARE(child<QLineEdit>(&w, "le_folder")->text(), QStringLiteral("/x ...and other 2 folder(s)"));
    QCOMPARE(child<QLineEdit>(&w, "le_folder")->toolTip(), QStringLiteral("/x\n/y\n/z"));
}

// Three FileList rows cover a large size, an upper-case name, an unparsable date and a NULL size.
void TestGuiShell::filelist_table_and_status()
{
    ScopedWorkDir wd;
    MainWindow w;
    settle(w);
    {
        auto conn = get_conn();
        conn->exec(
            "INSERT INTO FileList (fullpath, filename, extension, modified_at, filesize, codeset, created_at) VALUES "
            "('/d/a.txt', 'a.txt', 'txt', '2024-05-01 09:03:07', 1234567, 'utf-8', '2024-06-01 10:00:00'),"
            "('/d/B.TXT', 'B.TXT', 'txt', '2024-05-01 09:03:07', 12, 'cp932', '2024-06-01 10:00:01'),"
            "('/d/c.bin', 'c.bin', 'bin', 'odd', NULL, 'Binary', '2024-06-01 10:00:00')");
    }
    w.filelist()._refresh_fl_status();
    // The status shows the newest created_at, 10:00:01, reformatted, and the row count, 3件. The
    // header label copies it.
    QCOMPARE(child<QLabel>(&w, "lbl_fl_status")->text(), QStringLiteral("[ 2024/06/01  10:00:01  3件 ]"));
    QCOMPARE(child<QLabel>(&w, "lbl_fl_status_header")->text(), child<QLabel>(&w, "lbl_fl_status")->text());

    w.filelist()._refresh_fl_table();
    QCOMPARE(w.filelist().table()->model()->rowCount(), 3);
    // Column 0 holds a 1-based row number. Column 5 shows modified_at as yyyy/MM/dd, two spaces,
    // then the time. Column 6 shows the size with thousands separators, right-aligned, while other
    // columns are left-aligned.
    QCOMPARE(w.filelist().table()->model()->index(0, 0).data().toString(), QStringLiteral("1"));
    QCOMPARE(w.filelist().table()->model()->index(0, 1).data().toString(), QStringLiteral("/d/a.txt"));
    QCOMPARE(w.filelist().table()->model()->index(0, 5).data().toString(), QStringLiteral("2024/05/01  09:03:07"));
    QCOMPARE(w.filelist().table()->model()->index(0, 6).data().toString(), QStringLiteral("1,234,567"));
    QCOMPARE(w.filelist().table()->model()->index(0, 6).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    QCOMPARE(w.filelist().table()->model()->index(0, 4).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
    // A date that cannot be parsed is shown as stored, and a NULL size as empty text.
    QCOMPARE(w.filelist().table()->model()->index(2, 5).data().toString(), QStringLiteral("odd"));
    QCOMPARE(w.filelist().table()->model()->index(2, 6).data().toString(), QString());

    struct Filter {
        int col;
        const char* value;
        QStringList names;
    };
    // Each filter gives a column, a value and the names expected. Values are given in their
    // displayed form. b.txt matches B.TXT regardless of case, and a value in column 0 leaves all
    // three rows. After every filter the rows are renumbered from 1.
    for (const Filter& f : {Filter{5, "2024/05/01  09:03:07", {"a.txt", "B.TXT"}},
                            Filter{6, "1,234,567", {"a.txt"}},
                            Filter{2, "b.txt", {"B.TXT"}},
                            Filter{0, "2", {"a.txt", "B.TXT", "c.bin"}}}) {
        w.filelist()._refresh_fl_table(f.col, QString::fromUtf8(f.value));
        QStringList names;
        for (int r = 0; r < w.filelist().table()->model()->rowCount(); ++r) {
            names << w.filelist().table()->model()->index(r, 2).data().toString();
            QCOMPARE(w.filelist().table()->model()->index(r, 0).data().toString(), QString::number(r + 1));
        }
        QCOMPARE(names, f.names);
    }

    {
        auto conn = get_conn();
        conn->exec("DROP TABLE FileList");
    }
    // With the table gone, refreshing the status falls back to [未作成] rather than failing.
    w.filelist()._refresh_fl_status();
    QCOMPARE(child<QLabel>(&w, "lbl_fl_status")->text(), QStringLiteral("[未作成]"));
}

void TestGuiShell::table_keys_and_release()
{
    ScopedWorkDir wd;
    MainWindow w;
    settle(w);
    {
        auto conn = get_conn();
        conn->exec("INSERT INTO FileList (fullpath, filename, filesize) VALUES "
                   "('/d/one.txt', 'one.txt', 1), ('/d/two.txt', 'two.txt', 2)");
    }
    w.filelist()._refresh_fl_table();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    settle(w);  // the rows written beside the window are taken in first
    w.filelist().table()->setFocus();
    w.filelist().table()->setCurrentIndex(w.filelist().table()->model()->index(0, 0));

    // Up and Down are left to QTableView's own key handling and move the current row.
    QTest::keyClick(w.filelist().table(), Qt::Key_Down);  // the table's own handling moves on
    QCOMPARE(w.filelist().table()->currentIndex().row(), 1);
    QTest::keyClick(w.filelist().table(), Qt::Key_Up);
    QCOMPARE(w.filelist().table()->currentIndex().row(), 0);

    const QRect cell = w.filelist().table()->visualRect(w.filelist().table()->model()->index(1, 2));
    // A press and release on row 1 makes it current. The status bar then shows that row's
    // fullpath.
    QTest::mouseClick(w.filelist().table()->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(w.filelist().table()->currentIndex().row(), 1);  // press and release selected the row
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("/d/two.txt"));
}

// The delegate is painted on TextRecordingDevice, which needs no widget, and must draw exactly one
// text run.
void TestGuiShell::path_elided_on_the_left()
{
    const QString path = QStringLiteral("/srv/projects/some/deeply/nested/folder/of/sources/the_end.txt");
    QStandardItemModel model(1, 1);
    model.setItem(0, 0, new QStandardItem(path));
    ElideLeftDelegate delegate;
    for (int width : {120, 2000}) {
        QStyleOptionViewItem opt;
        opt.rect = QRect(0, 0, width, 18);
        opt.font = QApplication::font();
        opt.state = QStyle::State_Enabled | QStyle::State_Selected;
        TextRecordingDevice device;
        {
            QPainter painter(&device);
            delegate.paint(&painter, opt, model.index(0, 0));
        }
        QCOMPARE(device.engine.texts.size(), 1);
        const QString drawn = device.engine.texts.first();
        // At 2000 px the whole path fits and is drawn unchanged. At 120 px the text is cut from
        // the left: it starts with an ellipsis (U+2026), keeps the file name and is shorter than
        // the path.
        if (width == 2000) {
            QCOMPARE(drawn, path);
        } else {
            QVERIFY2(drawn.startsWith(QChar(0x2026)), qPrintable(drawn));
            QVERIFY2(drawn.endsWith(QStringLiteral("the_end.txt")), qPrintable(drawn));
            QVERIFY(drawn.size() < path.size());
        }
    }
}

void TestGuiShell::stylesheet_rules()
{
    // Qt accepts the whole text, and the widgets are drawn as it says.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*[Ss]tyle ?[Ss]heet.*")));
    StyledApp styled;
    ScopedWorkDir wd;
    MainWindow w;
    settle(w);
    {
        auto conn = get_conn();
        conn->exec("INSERT INTO FileList (fullpath, filename, extension, filesize) VALUES "
                   "('/d/one.txt', 'one.txt', 'txt', 1), ('/d/two.txt', 'two.txt', 'txt', 2)");
    }
    w.filelist()._refresh_fl_table();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // x = 3 lies inside a widget's border. Samples taken at x = 0 read the border colour itself.
    auto middle_left = [](QWidget* widget) { return QPoint(3, widget->height() / 2); };
    struct Case {
        const char* what;
        QWidget* widget;
        QPoint at;
        const char* colour;
    };
    // Line edits: le_folder is enabled and empty, le_size_filter disabled.
    const Case cases[] = {
        {"window background", w.centralWidget(), QPoint(2, 1), "#f8f8f8"},
        {"push button", child<QPushButton>(&w, "btn_filelist"), middle_left(child<QPushButton>(&w, "btn_filelist")), "#2563eb"},
        {"input", child<QLineEdit>(&w, "le_folder"), middle_left(child<QLineEdit>(&w, "le_folder")), "#ffffff"},
        {"input border", child<QLineEdit>(&w, "le_folder"), QPoint(0, child<QLineEdit>(&w, "le_folder")->height() / 2), "#cbd5e1"},
        {"disabled input", child<QLineEdit>(&w, "le_size_filter"), middle_left(child<QLineEdit>(&w, "le_size_filter")), "#e2e8f0"},
        {"disabled input border", child<QLineEdit>(&w, "le_size_filter"), QPoint(0, child<QLineEdit>(&w, "le_size_filter")->height() / 2), "#cbd5e1"},
        {"ticked check box", child<QCheckBox>(&w, "chk_textonly"), indicator_centre(child<QCheckBox>(&w, "chk_textonly")), "#2563eb"},
        {"clear check box", child<QCheckBox>(&w, "chk_date"), indicator_centre(child<QCheckBox>(&w, "chk_date")), "#ffffff"},
        {"disabled check box", child<QCheckBox>(&w, "chk_path_regex"), indicator_centre(child<QCheckBox>(&w, "chk_path_regex")), "#e2e8f0"},
        {"selected radio button", child<QRadioButton>(&w, "rb_none"), indicator_centre(child<QRadioButton>(&w, "rb_none")), "#2563eb"},
        {"disabled radio button", child<QRadioButton>(&w, "rb_inc"), indicator_centre(child<QRadioButton>(&w, "rb_inc")), "#ffffff"},
        {"status bar line", w.statusBar(), QPoint(w.statusBar()->width() / 2, 0), "#cbd5e1"},
        {"status bar", w.statusBar(), QPoint(w.statusBar()->width() / 2, 4), "#f8f8f8"},
    };
    // rb_inc is disabled only for the sampling loop and re-enabled afterwards. The pixels are
    // grabbed inside the loop, so they see it disabled.
    child<QRadioButton>(&w, "rb_inc")->setEnabled(false);
    for (const Case& c : cases)
        QVERIFY2(pixel(c.widget, c.at) == QColor(QLatin1String(c.colour)),
                 qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.what), pixel(c.widget, c.at).name())));
    child<QRadioButton>(&w, "rb_inc")->setEnabled(true);

    QWidget* header = w.filelist().table()->horizontalHeader();
    QCOMPARE(pixel(header, QPoint(2, 2)), QColor(QStringLiteral("#f1f5f9")));

    // A selected row, in the path column as in any other.
    w.filelist().table()->selectRow(1);
    QApplication::processEvents();
    for (int col : {1, 3}) {
        const QRect cell = w.filelist().table()->visualRect(w.filelist().table()->model()->index(1, col));
        QCOMPARE(pixel(w.filelist().table()->viewport(), QPoint(cell.left() + 2, cell.center().y())),
                 QColor(QStringLiteral("#dbeafe")));
        const QRect other = w.filelist().table()->visualRect(w.filelist().table()->model()->index(0, col));
        QCOMPARE(pixel(w.filelist().table()->viewport(), QPoint(other.left() + 2, other.center().y())),
                 QColor(QStringLiteral("#ffffff")));
    }
    w.filelist().table()->clearSelection();

    // A disabled push button turns grey.
    child<QPushButton>(&w, "btn_fl_csv")->setEnabled(false);
    QCOMPARE(pixel(child<QPushButton>(&w, "btn_fl_csv"), middle_left(child<QPushButton>(&w, "btn_fl_csv"))), QColor(QStringLiteral("#e2e8f0")));

    // The arrows of the 22 px toggle buttons and the settings gear are drawn
    // whole, not clipped by the buttons' padding.
    for (QPushButton* b : {child<QPushButton>(&w, "btn_fl_toggle"), child<QPushButton>(&w, "btn_gr_toggle"), w.btn_settings}) {
        // The drawn ink must be at least as wide as the text's font-metric bounding box, less 2
        // px. A glyph clipped by padding would come out narrower.
        const QRect ink = ink_rect(b);
        const QRect glyph = QFontMetrics(b->font()).boundingRect(b->text());
        QVERIFY2(ink.width() >= glyph.width() - 2,
                 qPrintable(QStringLiteral("%1: %2 of %3 px").arg(b->text()).arg(ink.width()).arg(glyph.width())));
    }
    QCOMPARE(child<QPushButton>(&w, "btn_fl_toggle")->width(), 22);

    // The date edit shows a date of wide digits whole beside the sheet's
    // padding (6 + 6 px), its 20 px drop-down, the frame (2) and the inner
    // line edit's margins (4).
    auto* date = child<QDateEdit>(&w, "de_date");
    date->setDate(QDate(2088, 8, 28));
    // 38 px is the sum named in the comment above: 6 + 6 padding, 20 for the drop-down, 2 for the
    // frame and 4 for the inner margins. 2088-08-28 is set as the date to be measured.
    QVERIFY2(date->fontMetrics().horizontalAdvance(date->text()) + 38 <= date->width(),
             qPrintable(QStringLiteral("%1 in %2 px").arg(date->text()).arg(date->width())));

    // The sheet leaves the fonts alone: the small font stays small, in its family.
    for (QWidget* widget : std::initializer_list<QWidget*>{child<QLabel>(&w, "lbl_fl_status"), child<QPushButton>(&w, "btn_filelist"), child<QLineEdit>(&w, "le_folder")}) {
        // A point size of 9 in the application's family shows that the sheet sets no font of its
        // own.
        QCOMPARE(widget->font().pointSize(), 9);
        QCOMPARE(widget->font().family(), QApplication::font().family());
    }
    w.close();
}

void TestGuiShell::window_as_shown()
{
    StyledApp styled;
    ScopedWorkDir wd;
    MainWindow w;
    settle(w);
    {
        auto conn = get_conn();
        conn->exec("INSERT INTO FileList (fullpath, filename, extension, modified_at, filesize) VALUES "
                   "('/d/one.txt', 'one.txt', 'txt', '2024-12-31 23:59:58', 1)");
    }
    w.filelist()._refresh_fl_table();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // A fresh window with no stored preferences opens at 960 × 660.
    QCOMPARE(w.size(), QSize(960, 660));

    // Rows are 18 px and hold their text.
    const QAbstractItemModel* model = w.filelist().table()->model();
    const QRect cell = w.filelist().table()->visualRect(model->index(0, 5));
    // Rows are 18 px high, and the table font's line height must fit within a cell.
    QCOMPARE(w.filelist().table()->rowHeight(0), 18);
    QVERIFY(QFontMetrics(w.filelist().table()->font()).height() <= cell.height());
    w.close();
}

void TestGuiShell::logo_and_icon()
{
    QImage logo;
    // The embedded logo decodes as a 100 × 30 PNG with an alpha channel.
    QVERIFY(logo.loadFromData(QByteArray::fromBase64(QByteArray(APP_LOGO_PNG_BASE64)), "PNG"));
    QCOMPARE(logo.size(), QSize(100, 30));
    QVERIFY(logo.hasAlphaChannel());

    QImageReader reader(fixture_path(QStringLiteral("../../resources/app_icon.ico")), "ico");
    QList<int> sizes;
    // The do/while reads the first frame before asking for the next one. Every frame must be
    // square, transparent at its bottom-left pixel, and have more fully opaque pixels than its
    // width: more than 16 for a 16 px frame.
    do {
        const QImage img = reader.read();
        QVERIFY2(!img.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(img.width(), img.height());
        // A drawn mark on a transparent ground.
        QCOMPARE(img.pixelColor(0, img.height() - 1).alpha(), 0);
        int opaque = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                opaque += img.pixelColor(x, y).alpha() == 255;
        QVERIFY(opaque > img.width());
        sizes << img.width();
    } while (reader.jumpToNextImage());
    std::sort(sizes.begin(), sizes.end());
    // Sorted, the frame sizes must be exactly 16, 32 and 48, with no duplicates or extra frames.
    QCOMPARE(sizes, QList<int>({16, 32, 48}));
}

QTEST_MAIN(TestGuiShell)
#include "test_gui_shell.moc"
