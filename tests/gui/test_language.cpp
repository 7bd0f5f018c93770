// The language: the choice from the setting and the locale, the setting's
// place in preference.json and in the settings dialog, and the window and the
// settings dialog in English, where no Japanese text may be left (a text
// that skipped the translation shows up here).

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabBar>
#include <QTest>

#include "engine/language.h"
#include "engine/store/app_settings.h"
#include "gui/main_window.h"
#include "gui/settings_dialog.h"
#include "fake_prompter.h"
#include "test_support.h"
#include "widget_lookup.h"
#include "window_settle.h"

using namespace trawlex;
using namespace trawlex::gui;
using namespace trawlex::testing;

namespace {

using OptText = std::optional<QString>;

// Japanese punctuation, kana, kanji and full-width forms (the ideographic
// space is spacing in any language).
bool has_japanese(const QString& text)
{
    // A static pattern, built once and reused by every call; match finds a character from these
    // ranges anywhere in the text.
    static const QRegularExpression re(QStringLiteral("[\\x{3001}-\\x{30ff}\\x{4e00}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    return re.match(text).hasMatch();
}

// Every text a user reads in a widget tree, with where it stands.
QStringList visible_texts(const QWidget* root)
{
    QStringList out;
    // Drops empty texts and prefixes each entry with "objectName/ClassName what:", so a failure
    // message shows which widget holds the text.
    auto add = [&out](const QObject* w, const QString& what, const QString& text) {
        if (!text.isEmpty())
            out << w->objectName() + QLatin1Char('/') + QString::fromLatin1(w->metaObject()->className()) +
                       QLatin1Char(' ') + what + QStringLiteral(": ") + text;
    };
    // findChildren searches recursively, so the list holds the root and every widget below it.
    QList<const QWidget*> all{root};
    for (const QWidget* w : root->findChildren<QWidget*>())
        all << w;
    for (const QWidget* w : all) {
        // Only windows have a title to read; for other widgets the empty string is skipped by add.
        add(w, QStringLiteral("title"), w->isWindow() ? w->windowTitle() : QString());
        add(w, QStringLiteral("tip"), w->toolTip());
        add(w, QStringLiteral("name"), w->accessibleName());
        if (auto* l = qobject_cast<const QLabel*>(w))
            add(w, QStringLiteral("text"), l->text());
        if (auto* b = qobject_cast<const QAbstractButton*>(w))
            add(w, QStringLiteral("text"), b->text());
        if (auto* g = qobject_cast<const QGroupBox*>(w))
            add(w, QStringLiteral("title"), g->title());
        if (auto* e = qobject_cast<const QLineEdit*>(w))
            add(w, QStringLiteral("placeholder"), e->placeholderText());
        if (auto* e = qobject_cast<const QPlainTextEdit*>(w))
            add(w, QStringLiteral("placeholder"), e->placeholderText());
        if (auto* t = qobject_cast<const QTabBar*>(w))
            for (int i = 0; i < t->count(); ++i)
                add(w, QStringLiteral("tab"), t->tabText(i));
        if (auto* c = qobject_cast<const QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i)
                add(w, QStringLiteral("item"), c->itemText(i));
        // A header without a model has no texts; otherwise each section's header data is read for
        // the header's own orientation.
        if (auto* h = qobject_cast<const QHeaderView*>(w); h && h->model())
            for (int i = 0; i < h->count(); ++i)
                add(w, QStringLiteral("header"), h->model()->headerData(i, h->orientation()).toString());
    }
    return out;
}

// English for the lifetime of the scope, then Japanese again.
struct EnglishScope {
    // The destructor switches back to Japanese even when a check fails and the test returns early,
    // so the tests after it start in Japanese.
    EnglishScope() { use_language(*QCoreApplication::instance(), Language::English); }
    ~EnglishScope() { use_language(*QCoreApplication::instance(), Language::Japanese); }
};

}  // namespace

// Lets std::optional<QString> be used as a QTest data column and fetched with QFETCH.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestLanguage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decision_data();
    void decision();
    void locale_from_environment_data();
    void locale_from_environment();
    void setting_in_preference_file_data();
    void setting_in_preference_file();
    void settings_dialog_choice_data();
    void settings_dialog_choice();
    void window_in_english();
    void japanese_by_default();
};

// Each row gives the stored setting (absent, or its raw string), the locale name, and whether
// English must be chosen.
void TestLanguage::decision_data()
{
    QTest::addColumn<OptText>("setting");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("english");
    const OptText none;
    QTest::newRow("no setting, Japanese locale") << none << "ja_JP.UTF-8" << false;
    QTest::newRow("no setting, bare ja") << none << "ja" << false;
    QTest::newRow("no setting, EUC-JP") << none << "ja_JP.eucJP" << false;
    // Japanese is recognised in every locale form shown here: with territory and encoding, bare
    // "ja", EUC-JP and the hyphenated "ja-JP".
    QTest::newRow("no setting, BCP 47 name") << none << "ja-JP" << false;
    QTest::newRow("no setting, English locale") << none << "en_US.UTF-8" << true;
    QTest::newRow("no setting, C locale") << none << "C.UTF-8" << true;
    // An empty locale name gives English.
    QTest::newRow("no setting, no locale") << none << "" << true;
    // The language part must be exactly "ja": "jam_JM.UTF-8" is not Japanese.
    QTest::newRow("no setting, jam is not ja") << none << "jam_JM.UTF-8" << true;
    QTest::newRow("no setting, German locale") << none << "de_DE.UTF-8" << true;
    QTest::newRow("auto follows the locale, ja") << OptText(QStringLiteral("auto")) << "ja_JP.UTF-8" << false;
    QTest::newRow("auto follows the locale, en") << OptText(QStringLiteral("auto")) << "en_GB.UTF-8" << true;
    // An explicit "ja" or "en" overrides the locale in either direction.
    QTest::newRow("ja wins over English") << OptText(QStringLiteral("ja")) << "en_US.UTF-8" << false;
    QTest::newRow("ja wins over C") << OptText(QStringLiteral("ja")) << "C" << false;
    QTest::newRow("en wins over Japanese") << OptText(QStringLiteral("en")) << "ja_JP.UTF-8" << true;
    // A value that is not "ja", "en" or "auto" falls back to the locale, like "auto".
    QTest::newRow("unknown value is auto, ja") << OptText(QStringLiteral("fr")) << "ja_JP.UTF-8" << false;
    QTest::newRow("unknown value is auto, en") << OptText(QStringLiteral("日本語")) << "en_US.UTF-8" << true;
    // Matching is case-sensitive, so "EN" is unknown and the Japanese locale decides.
    QTest::newRow("upper case is unknown") << OptText(QStringLiteral("EN")) << "ja_JP.UTF-8" << false;
    QTest::newRow("empty value is auto") << OptText(QString()) << "ja_JP.UTF-8" << false;
}

void TestLanguage::decision()
{
    QFETCH(OptText, setting);
    QFETCH(QString, locale);
    QFETCH(bool, english);
    QCOMPARE(decide_language(setting, locale) == Language::English, english);
}

void TestLanguage::locale_from_environment_data()
{
    // Each entry is NAME=value; rows that leave a variable out must see it as unset.
    QTest::addColumn<QStringList>("vars");  // NAME=value
    QTest::addColumn<QString>("expected");
    QTest::newRow("LANG") << QStringList{"LANG=ja_JP.UTF-8"} << "ja_JP.UTF-8";
    QTest::newRow("LC_MESSAGES over LANG") << QStringList{"LANG=ja_JP.UTF-8", "LC_MESSAGES=en_US.UTF-8"}
                                           << "en_US.UTF-8";
    // LC_ALL outranks LC_MESSAGES, which in turn outranks LANG.
    QTest::newRow("LC_ALL over both")
        << QStringList{"LANG=en_US.UTF-8", "LC_MESSAGES=en_US.UTF-8", "LC_ALL=ja_JP.UTF-8"} << "ja_JP.UTF-8";
    // An empty LC_ALL counts as unset, so the search goes on to LANG.
    QTest::newRow("empty LC_ALL is unset") << QStringList{"LC_ALL=", "LANG=ja_JP.UTF-8"} << "ja_JP.UTF-8";
    // LANGUAGE's first colon-separated entry beats LANG, but only while a locale other than C is
    // set.
    QTest::newRow("LANGUAGE's first entry") << QStringList{"LANG=en_US.UTF-8", "LANGUAGE=ja:en"} << "ja";
    QTest::newRow("LANGUAGE ignored in C") << QStringList{"LC_ALL=C.UTF-8", "LANGUAGE=ja"} << "C.UTF-8";
    QTest::newRow("LANGUAGE ignored without a locale") << QStringList{"LANGUAGE=ja"} << "";
    QTest::newRow("nothing") << QStringList{} << "";
}

void TestLanguage::locale_from_environment()
{
    QFETCH(QStringList, vars);
    QFETCH(QString, expected);
    // A fresh environment, empty apart from the row's variables, so the machine's own locale
    // cannot affect the result.
    QProcessEnvironment env;
    for (const QString& v : vars)
        env.insert(v.section(QLatin1Char('='), 0, 0), v.section(QLatin1Char('='), 1));
    QCOMPARE(messages_locale_name(env), expected);
}

void TestLanguage::setting_in_preference_file_data()
{
    // The written column lists only the members after default_special_dirs in the output, since
    // the members before it do not depend on the language.
    QTest::addColumn<QString>("stored");   // app_settings as stored
    QTest::addColumn<OptText>("read");     // the typed value
    QTest::addColumn<QString>("written");  // the members after default_special_dirs, as written again
    QTest::newRow("missing: not written") << R"({"x": 1})" << OptText() << R"({"x":1})";
    // An unknown member "x" is kept, and "language" is written ahead of it.
    QTest::newRow("en kept before own members")
        << R"({"x": 1, "language": "en"})" << OptText(QStringLiteral("en")) << R"({"language":"en","x":1})";
    QTest::newRow("auto kept") << R"({"language": "auto"})" << OptText(QStringLiteral("auto")) << R"({"language":"auto"})";
    QTest::newRow("unknown value kept as stored")
        << R"({"language": "klingon"})" << OptText(QStringLiteral("klingon")) << R"({"language":"klingon"})";
    // A value that is not a string is read as absent and not written back.
    QTest::newRow("wrong kind dropped") << R"({"language": ["en"]})" << OptText() << R"({})";
}

void TestLanguage::setting_in_preference_file()
{
    QFETCH(QString, stored);
    QFETCH(OptText, read);
    QFETCH(QString, written);
    const AppSettings s = app_settings_from_json(ojson::parse(stored.toStdString()));
    QCOMPARE(s.language, read);
    const ojson out = app_settings_to_json(s);
    ojson tail = ojson::object();
    bool after = false;
    // The flag is set only after a member has been checked, so default_special_dirs itself stays
    // out of the tail; the result depends on the order in which out lists its members.
    for (auto m = out.begin(); m != out.end(); ++m) {
        if (after)
            tail[m.key()] = m.value();
        after = after || m.key() == "default_special_dirs";
    }
    // dump() writes compact JSON with no spaces, matching the written column.
    QCOMPARE(QString::fromStdString(tail.dump()), written);
}

// The combo's index 0 is auto, 1 Japanese and 2 English, as the item texts and rows below show.
void TestLanguage::settings_dialog_choice_data()
{
    QTest::addColumn<OptText>("stored");
    QTest::addColumn<int>("shown");   // the combo's index as opened
    QTest::addColumn<int>("chosen");  // the index chosen before saving
    QTest::addColumn<OptText>("saved");
    const OptText none;
    // Saving without touching the combo leaves a missing setting missing, rather than storing
    // "auto".
    QTest::newRow("untouched missing stays missing") << none << 0 << 0 << none;
    QTest::newRow("missing to English") << none << 0 << 2 << OptText(QStringLiteral("en"));
    QTest::newRow("missing to Japanese") << none << 0 << 1 << OptText(QStringLiteral("ja"));
    QTest::newRow("English back to auto") << OptText(QStringLiteral("en")) << 2 << 0 << OptText(QStringLiteral("auto"));
    QTest::newRow("Japanese kept") << OptText(QStringLiteral("ja")) << 1 << 1 << OptText(QStringLiteral("ja"));
    // An unknown stored value is shown as auto and saved unchanged while auto stays selected;
    // choosing any other index replaces it.
    QTest::newRow("unknown shown as auto, kept") << OptText(QStringLiteral("fr")) << 0 << 0 << OptText(QStringLiteral("fr"));
    QTest::newRow("unknown replaced by a choice") << OptText(QStringLiteral("fr")) << 0 << 2 << OptText(QStringLiteral("en"));
}

void TestLanguage::settings_dialog_choice()
{
    QFETCH(OptText, stored);
    QFETCH(int, shown);
    QFETCH(int, chosen);
    QFETCH(OptText, saved);
    FakePrompterScope prompts;
    AppSettings settings;
    settings.language = stored;
    SettingsDialog dlg(settings);
    QComboBox* combo = child<QComboBox>(&dlg, "cb_language");
    QCOMPARE(combo->currentIndex(), shown);
    // Each language is offered under its own name.
    QCOMPARE(combo->itemText(1), QStringLiteral("日本語"));
    QCOMPARE(combo->itemText(2), QStringLiteral("English"));
    combo->setCurrentIndex(chosen);
    // Saving fills get_result(), which holds the settings the dialog would store.
    dlg._on_save();
    QVERIFY(dlg.get_result());
    QCOMPARE(dlg.get_result()->language, saved);
}

void TestLanguage::window_in_english()
{
    ScopedWorkDir wd;
    FakePrompterScope prompts;
    EnglishScope english;
    MainWindow w;
    settle(w);
    // Key controls read as an English desktop program's.
    QCOMPARE(child<QAbstractButton>(&w, "btn_filelist")->text(), QStringLiteral("Build FileList"));
    QCOMPARE(child<QAbstractButton>(&w, "btn_grep")->text(), QStringLiteral("Grep"));
    QCOMPARE(child<QAbstractButton>(&w, "btn_folder")->text(), QStringLiteral("Choose Folders"));
    QCOMPARE(child<QAbstractButton>(&w, "chk_regex")->text(), QStringLiteral("Regular expression"));
    // The file-list status label's text before any list is built.
    QCOMPARE(child<QLabel>(&w, "lbl_fl_status")->text(), QStringLiteral("[not built]"));
    QCOMPARE(child<QComboBox>(&w, "cb_dir")->currentText(), QStringLiteral("on or after"));

    const QStringList texts = visible_texts(&w);
    // Fewer texts would mean the walk missed the panels, and an empty Japanese list would then
    // prove nothing.
    QVERIFY(texts.size() > 60);  // the walk reaches the panels' controls
    QStringList japanese;
    for (const QString& t : texts)
        if (has_japanese(t))
            japanese << t;
    // On failure, every Japanese text found is listed, with the widget it stands in.
    QVERIFY2(japanese.isEmpty(), qPrintable(japanese.join(QLatin1Char('\n'))));

    // Built from default settings and parented to the window, while the English translation is
    // still in place.
    SettingsDialog dlg(AppSettings{}, &w);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Trawlex Settings"));
    QCOMPARE(SettingsDialog::fav_col_headers(), (QStringList{"Name", "Database path", "Browse"}));
    // The same list is reused; it is empty at this point, so any entry comes from the dialog.
    for (const QString& t : visible_texts(&dlg))
        // The language list names Japanese in Japanese, as language lists do.
        if (has_japanese(t) && !t.endsWith(QStringLiteral("item: 日本語")))
            japanese << t;
    QVERIFY2(japanese.isEmpty(), qPrintable(japanese.join(QLatin1Char('\n'))));
}

// The tests' window speaks Japanese whatever the machine's locale: no
// translation is installed unless a test asks for one.
void TestLanguage::japanese_by_default()
{
    ScopedWorkDir wd;
    MainWindow w;
    settle(w);
    // No EnglishScope is active here, so the controls must show their Japanese texts.
    QCOMPARE(child<QAbstractButton>(&w, "btn_filelist")->text(), QStringLiteral("FileList作成"));
    QCOMPARE(child<QComboBox>(&w, "cb_dir")->currentText(), QStringLiteral("以降に限定"));
}

// Creates the QApplication and runs every private slot; the .moc include supplies the meta-object
// code for the Q_OBJECT class declared in this file.
QTEST_MAIN(TestLanguage)
#include "test_language.moc"
