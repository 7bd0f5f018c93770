// preference.json, the process log and the window state in the Preference table.

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include "engine/store/app_settings.h"
#include "engine/store/db.h"
#include "engine/store/window_state.h"
#include "test_support.h"

using namespace trawlex;
using namespace trawlex::testing;

// Declared before the helpers: moc stops reading at their raw string literals.
class TestPrefs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // preference.json
    void missing_file_gives_defaults_and_creates_nothing();
    void settings_merge_one_level();
    void own_setting_member_survives_save();
    void written_form_is_exact();
    void empty_favorites_written_as_empty_array();
    void loading_tolerates_bad_files_data();
    void loading_tolerates_bad_files();
    void failed_write_raises();
    void typed_json_round_trip_data();
    void typed_json_round_trip();
    // process log
    void log_record_form();
    void log_appends_records_separated_by_one_empty_line();
    void log_failure_is_silent();
    // window state
    void empty_database_gives_defaults();
    void unreadable_database_gives_defaults();
    void encode_pref_value_form_data();
    void encode_pref_value_form();
    void window_state_round_trip_with_escapes();
    void stored_values_of_other_forms();
    void failed_save_keeps_nothing();
};

namespace {

ojson parse(const char* text)
{
    return ojson::parse(text);
}

// Reads one Preference row's stored text as the table holds it, without the window-state decoding,
// so tests can see the exact encoded form. A missing key gives "<no row>" and an SQL NULL gives
// "<null>", so these two cases and an empty text compare as three different strings.
QString raw_pref_value(const QString& key)
{
    auto conn = get_conn();
    SQLite::Statement st(*conn, "SELECT value FROM Preference WHERE key = ?");
    bind_text(st, 1, key);
    if (!st.executeStep())
        return QStringLiteral("<no row>");
    return column_text(st.getColumn(0)).value_or(QStringLiteral("<null>"));
}

// Writes a row straight into Preference without the encoder, to plant values a save would not
// produce: plain text, bare numbers, a null value or deep nesting. INSERT OR REPLACE lets it
// overwrite a row that an earlier save made.
void put_raw_pref(const QString& key, const std::optional<QString>& value)
{
    auto conn = get_conn();
    SQLite::Statement st(*conn, "INSERT OR REPLACE INTO Preference (key, value) VALUES (?, ?)");
    bind_text(st, 1, key);
    bind_text(st, 2, value);
    st.exec();
}

// Lists member names in the order the object holds them. With ojson that is insertion order, so
// comparing two of these lists checks the order of the keys as well as the set of keys.
std::vector<std::string> keys_of(const ojson& obj)
{
    std::vector<std::string> keys;
    for (auto it = obj.begin(); it != obj.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// The exact bytes a save must produce. Indentation is two spaces and the members come in the order
// db_path, app_settings, favorites. Non-ASCII text is written as raw UTF-8 and control characters
// as escapes. The own member extra follows the nine defaults, and no line break follows the
// closing brace.
const char* const kSampleJson = R"JSON({
  "db_path": "D:/データ/work.db",
  "app_settings": {
    "show_os_default": true,
    "editors": [
      {
        "key": "editor_0_1.5",
        "enabled": true,
        "default": false,
        "name": "秀丸",
        "path": "C:\\Program Files\\Hidemaru\\Hidemaru.exe",
        "option": "/j{line} \"{file}\"\t\u0001"
      }
    ],
    "binary_editors": [],
    "block_extensions": "exe;bat;cmd;ps1;vbs",
    "dblclick_action": "none",
    "enter_action": "copy_file",
    "default_include_exts": "java;jsp;js;sql;xml;bat;htm;html;mac;frm;bas",
    "default_exclude_exts": "jar;class;obj",
    "default_special_dirs": ".svn;.git;.hg;.vscode;node_modules",
    "extra": {}
  },
  "favorites": [
    {
      "path": "/db/案件.db",
      "name": "案件"
    }
  ]
})JSON";

// The defaults as the file and the window state must hold them, written out
// here rather than taken from the program's own constants.
const char* const kDefaultAppSettings = R"JSON({
  "show_os_default": true,
  "editors": [],
  "binary_editors": [],
  "block_extensions": "exe;bat;cmd;ps1;vbs",
  "dblclick_action": "none",
  "enter_action": "none",
  "default_include_exts": "java;jsp;js;sql;xml;bat;htm;html;mac;frm;bas",
  "default_exclude_exts": "jar;class;obj",
  "default_special_dirs": ".svn;.git;.hg;.vscode;node_modules"
})JSON";

// The 32 window-state keys in the order a load returns them; stored_values_of_other_forms checks
// that size. Size limits are held as text and window sizes as numbers, and the round-trip rows
// test both kinds.
const char* const kDefaultWindowState = R"JSON({
  "folder": [],
  "include_checked": false,
  "include_exts": "java;jsp;js;sql;xml;bat;htm;html;mac;frm;bas",
  "exclude_checked": false,
  "exclude_exts": "jar;class;obj",
  "text_only": true,
  "import_text": true,
  "import_size_limit_checked": false,
  "import_size_limit_kb": "1024",
  "import_office_text": true,
  "fl_collapsed": false,
  "gr_collapsed": false,
  "date_filter": false,
  "date_value": "",
  "date_direction": "以降に限定",
  "exclude_special_dirs": true,
  "special_dirs": ".svn;.git;.hg;.vscode;node_modules",
  "exclude_hidden_files": true,
  "path_filter_checked": false,
  "path_filter_value": "",
  "path_filter_regex": false,
  "size_filter_checked": false,
  "size_filter_kb": "1024",
  "search_str": "",
  "use_regex": false,
  "use_content": true,
  "use_cached": true,
  "use_filepath": true,
  "window_width": 960,
  "window_height": 660,
  "preview_open": false,
  "preview_height": 220
})JSON";

// Parsed again on each call, so a test can change the result without changing the defaults another
// test sees.
ojson default_app_settings()
{
    return ojson::parse(kDefaultAppSettings);
}

// The whole loaded document when the file gives nothing. Its member order db_path, app_settings,
// favorites is part of what COMPARE_JSON checks.
ojson default_preference()
{
    ojson pref = ojson::object();
    pref["db_path"] = "trawlex.db";
    pref["app_settings"] = default_app_settings();
    pref["favorites"] = ojson::array();
    return pref;
}

ojson default_window_state()
{
    return ojson::parse(kDefaultWindowState);
}

// The defaults of one kind with some members changed in place and members
// of their own appended.
QString defaults_with(const ojson& defaults, const char* changed, const char* own = "{}")
{
    // Works on a copy of the defaults. In an ordered object an existing key keeps its place when
    // assigned and a new key goes to the end. Example: defaults_with(settings, {"show_os_default":
    // false}, {"zeta": 1}) gives the nine defaults, with show_os_default false in its usual second
    // place, then zeta.
    ojson out = defaults;
    for (const char* members : {changed, own}) {
        const ojson parsed = ojson::parse(members);
        for (auto it = parsed.begin(); it != parsed.end(); ++it)
            out[it.key()] = it.value();
    }
    // Dumped compactly, the same form the round-trip test produces with dump(), so the two texts
    // compare directly.
    return QString::fromStdString(out.dump());
}

// ordered_json compares members in order, so these checks cover the order too.
#define COMPARE_JSON(actual, expected) \
    QCOMPARE(QString::fromStdString((actual).dump()), QString::fromStdString((expected).dump()))

}  // namespace


// ---- preference.json ---------------------------------------------------------

void TestPrefs::missing_file_gives_defaults_and_creates_nothing()
{
    // The load is expected to look for preference.json under this directory, so the check below
    // sees only what the load itself created.
    ScopedWorkDir wd;
    const ojson pref = load_preference_json();
    COMPARE_JSON(pref, default_preference());
    // Loading must not write the defaults out: a missing file stays missing.
    QVERIFY(!QFile::exists(wd.file("preference.json")));
}

void TestPrefs::settings_merge_one_level()
{
    ScopedWorkDir wd;
    // Only two members of app_settings are given. db_path and favorites must come back as
    // defaults, and so must every other setting.
    write_bytes(wd.file("preference.json"),
                R"({"app_settings": {"enter_action": "copy_file",
                    "editors": [{"name": "vim", "path": "/usr/bin/vim"}]}})");
    const ojson pref = load_preference_json();
    QCOMPARE(pref["db_path"].get<std::string>(), std::string("trawlex.db"));
    const ojson& s = pref["app_settings"];
    ojson expected = default_app_settings();
    // A changed value keeps its place among the nine defaults rather than moving to the end.
    expected["enter_action"] = "copy_file";
    // An editor list is taken whole, not merged entry by entry.
    expected["editors"] = parse(R"([{"name": "vim", "path": "/usr/bin/vim"}])");
    COMPARE_JSON(s, expected);
    QVERIFY(pref["favorites"].is_array() && pref["favorites"].empty());
}

void TestPrefs::own_setting_member_survives_save()
{
    ScopedWorkDir wd;
    // my_own is not among the defaults. The file lists it first and db_path last, yet the load
    // must order the defaults first and put my_own after them.
    write_bytes(wd.file("preference.json"),
                R"({"app_settings": {"my_own": {"x": [1, 2]}, "show_os_default": false},
                    "favorites": [{"name": "案件", "path": "/d/案件.db"}], "db_path": "a.db"})");
    const ojson first = load_preference_json();
    std::vector<std::string> expected_keys = keys_of(default_app_settings());
    expected_keys.push_back("my_own");
    QCOMPARE(keys_of(first["app_settings"]), expected_keys);
    QVERIFY(first["app_settings"]["show_os_default"] == false);

    // Saves exactly what was loaded. The load that follows must give the same document, so own
    // members are written back and not dropped.
    save_preference_json(QString::fromStdString(first["db_path"].get<std::string>()),
                         first["app_settings"], first["favorites"]);
    const ojson second = load_preference_json();
    QVERIFY(second == first);
    QVERIFY(second["app_settings"]["my_own"] == parse(R"({"x": [1, 2]})"));
}

void TestPrefs::written_form_is_exact()
{
    ScopedWorkDir wd;
    // Starts from the program's own defaults and sets exactly what kSampleJson holds: one editor,
    // enter_action copy_file and an empty own member extra.
    ojson settings = DEFAULT_APP_SETTINGS();
    settings["editors"] = parse(R"([{"key": "editor_0_1.5", "enabled": true, "default": false,
        "name": "秀丸", "path": "C:\\Program Files\\Hidemaru\\Hidemaru.exe",
        "option": "/j{line} \"{file}\"\t\u0001"}])");
    settings["enter_action"] = "copy_file";
    settings["extra"] = ojson::object();
    const ojson favorites = parse(R"([{"path": "/db/案件.db", "name": "案件"}])");

    // The file must equal kSampleJson byte for byte, including the indentation and the missing
    // final line break.
    save_preference_json(QStringLiteral("D:/データ/work.db"), settings, favorites);
    QCOMPARE(read_bytes(wd.file("preference.json")), QByteArray(kSampleJson));

    // The Windows form differs only in its line breaks.
    QByteArray crlf(kSampleJson);
    crlf.replace("\n", "\r\n");
    // preference_json_text builds the bytes without writing them. The platform is given
    // explicitly, so the Windows form can be checked on any host.
    QCOMPARE(preference_json_text(QStringLiteral("D:/データ/work.db"), settings, favorites,
                                  PathPlatform::Windows),
             crlf);

    // Invalid UTF-8 in a held text is written replaced, never thrown out.
    ojson bad = settings;
    // A lone 0xFF byte is not valid UTF-8. The check below expects U+FFFD (EF BF BD) in its place,
    // rather than a failed save or a dropped member.
    bad["block_extensions"] = std::string("exe\xff;bat");
    const QByteArray text = preference_json_text(QStringLiteral("x.db"), bad, ojson::array(),
                                                 PathPlatform::Posix);
    QVERIFY(text.contains("\"block_extensions\": \"exe\xEF\xBF\xBD;bat\""));
}

void TestPrefs::empty_favorites_written_as_empty_array()
{
    ScopedWorkDir wd;
    // No favorites are passed, and they must still appear, as an empty array.
    save_preference_json(QStringLiteral("trawlex.db"), DEFAULT_APP_SETTINGS());
    const QByteArray text = read_bytes(wd.file("preference.json"));
    // favorites is the last member, and the file ends at the closing brace with no line break
    // after it.
    QVERIFY(text.endsWith("\n  \"favorites\": []\n}"));
    QVERIFY(text.contains("\n    \"editors\": [],\n"));
    // No byte-order mark is written, although a load skips one (see the BOM row).
    QVERIFY(!text.startsWith("\xEF\xBB\xBF"));
}

void TestPrefs::loading_tolerates_bad_files_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("pointer");   // "" = the whole object
    QTest::addColumn<QString>("expected");  // JSON text; "" = the default at that place

    // Each of these first rows yields no usable object, so the whole result must equal the
    // defaults.
    QTest::newRow("invalid JSON") << QByteArray("{\"db_path\": ") << "" << "";
    QTest::newRow("top level array") << QByteArray("[1, 2]") << "" << "";
    QTest::newRow("not UTF-8") << QByteArray("{\"db_path\": \"a\xff.db\"}") << "" << "";
    QTest::newRow("empty file") << QByteArray() << "" << "";
    // 100000 nested brackets under one setting. The load must return, and the expectation is that
    // app_settings comes back as the plain defaults, so the deep member is not kept.
    QTest::newRow("deep nesting")
        << QByteArray("{\"app_settings\": {\"deep\": ") + QByteArray(100000, '[') +
               QByteArray(100000, ']') + QByteArray("}}")
        << "/app_settings" << "";
    // The byte-order mark is skipped and the file's own db_path is taken.
    QTest::newRow("BOM skipped") << QByteArray("\xEF\xBB\xBF{\"db_path\": \"b.db\"}")
                                 << "/db_path" << "\"b.db\"";
    // A member of the wrong kind falls back to its default on its own; the checks above still
    // require all three members.
    QTest::newRow("db_path not text") << QByteArray("{\"db_path\": 5}") << "/db_path" << "";
    QTest::newRow("app_settings not object")
        << QByteArray("{\"app_settings\": [\"x\"], \"db_path\": \"c.db\"}") << "/app_settings" << "";
    QTest::newRow("favorites not array")
        << QByteArray("{\"favorites\": {\"name\": \"a\"}}") << "/favorites" << "";
    // Only object elements survive. Inside the one that does, path is not text and is removed,
    // leaving {"name": "a"}.
    QTest::newRow("favorites non-object elements")
        << QByteArray("{\"favorites\": [1, {\"name\": \"a\", \"path\": 7}, \"x\", null]}")
        << "/favorites" << "[{\"name\": \"a\"}]";
    QTest::newRow("editors not array")
        << QByteArray("{\"app_settings\": {\"editors\": \"vim\", \"enter_action\": \"none\"}}")
        << "/app_settings/editors" << "";
    // The number entry is dropped. In the object, enabled of the wrong kind is removed while name
    // and default, including an explicit true, stay.
    QTest::newRow("editor entries not objects")
        << QByteArray("{\"app_settings\": {\"binary_editors\": [3, {\"name\": \"hx\", "
                      "\"enabled\": \"yes\", \"default\": true}]}}")
        << "/app_settings/binary_editors" << "[{\"name\": \"hx\", \"default\": true}]";
    // Settings of the wrong kind fall back one by one; nothing valid is given, so the whole object
    // equals the defaults.
    QTest::newRow("setting of wrong kind")
        << QByteArray("{\"app_settings\": {\"show_os_default\": \"no\", \"block_extensions\": 1}}")
        << "/app_settings" << "";
}

void TestPrefs::loading_tolerates_bad_files()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, pointer);
    QFETCH(QString, expected);
    ScopedWorkDir wd;
    write_bytes(wd.file("preference.json"), content);
    const ojson pref = load_preference_json();

    // Whatever the file holds, the result has the three members of the right kinds.
    QVERIFY(pref.is_object() && pref.size() == 3);
    QVERIFY(pref["db_path"].is_string());
    QVERIFY(pref["app_settings"].is_object());
    QVERIFY(pref["favorites"].is_array());

    // An empty pointer addresses the root, so those rows compare whole documents. An empty
    // expected value takes the default at the same pointer.
    const ojson::json_pointer ptr(pointer.toStdString());
    const ojson want = expected.isEmpty() ? default_preference()[ptr]
                                          : ojson::parse(expected.toStdString());
    QVERIFY2(pref[ptr] == want, pref[ptr].dump().c_str());
}

void TestPrefs::failed_write_raises()
{
    ScopedWorkDir wd;
    // A folder in the file's place cannot be replaced by a file.
    QVERIFY(QDir().mkpath(wd.file("preference.json")));
    try {
        // The save must throw std::runtime_error whose message names the file, instead of
        // returning quietly.
        save_preference_json(QStringLiteral("trawlex.db"), DEFAULT_APP_SETTINGS());
        QFAIL("no error");
    } catch (const std::runtime_error& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("preference.json")), e.what());
    }
    // The failed write leaves the folder where it was.
    QVERIFY(QFileInfo(wd.file("preference.json")).isDir());
}

void TestPrefs::typed_json_round_trip_data()
{
    QTest::addColumn<QString>("kind");      // "settings", "favorites" or "window"
    QTest::addColumn<QString>("stored");    // JSON as a file or the table holds it
    QTest::addColumn<QString>("expected");  // JSON written back after reading; "=" as stored

    // Expected texts are built from this file's own defaults with defaults_with, so each row
    // states only what differs from them.
    const ojson settings = default_app_settings();
    const ojson window = default_window_state();
    QTest::newRow("settings: none stored") << "settings" << "{}" << defaults_with(settings, "{}");
    // Own members follow the nine defaults in the order they were stored. The known member
    // show_os_default keeps its default place with the stored value.
    QTest::newRow("settings: own members after the nine, in stored order")
        << "settings" << R"({"zeta": 1, "show_os_default": false, "alpha": [1, {"b": 2}]})"
        << defaults_with(settings, R"({"show_os_default": false})",
                         R"({"zeta": 1, "alpha": [1, {"b": 2}]})");
    // An object for editors, a number for text and text for a boolean are each replaced by
    // defaults, while the valid enter_action is kept.
    QTest::newRow("settings: wrong kinds keep the defaults")
        << "settings"
        << R"({"editors": {}, "block_extensions": 5, "show_os_default": "no", "enter_action": "copy_file"})"
        << defaults_with(settings, R"({"enter_action": "copy_file"})");
    // The entry 3 is dropped but the empty object stays. Within an entry, the own member x with
    // null keeps its place, and enabled of the wrong kind is removed.
    QTest::newRow("settings: entries keep their order and own members")
        << "settings"
        << R"({"binary_editors": [{"path": "/v", "x": null, "name": "V", "enabled": "yes", "default": true}, 3, {}]})"
        << defaults_with(settings,
                         R"({"binary_editors": [{"path": "/v", "x": null, "name": "V", "default": true}, {}]})");
    QTest::newRow("settings: Japanese texts and escapes")
        << "settings" << R"({"editors": [{"name": "秀丸\t\"q\"", "option": "-j{line}"}], "dblclick_action": "copy_file"})"
        << defaults_with(settings,
                         R"({"editors": [{"name": "秀丸\t\"q\"", "option": "-j{line}"}], "dblclick_action": "copy_file"})");
    // The favorite whose name is a number keeps only its path; the text and the array elements are
    // dropped; the own member pinned survives.
    QTest::newRow("favorites: order, own members, wrong kinds and non-entries")
        << "favorites" << R"([{"path": "/a", "name": "A", "pinned": true}, {"name": 7, "path": "/b"}, "x", []])"
        << R"([{"path":"/a","name":"A","pinned":true},{"path":"/b"}])";
    QTest::newRow("favorites: none") << "favorites" << "[]" << "[]";
    QTest::newRow("window: none stored") << "window" << "{}" << defaults_with(window, "{}");
    // Width 0 is kept but height -5 is not. A single folder text becomes a one-element list. Text
    // for a boolean and the unknown key extra are both dropped.
    QTest::newRow("window: values of other kinds")
        << "window"
        << R"({"window_width": 0, "window_height": -5, "folder": "/one", "use_regex": "true", "search_str": "検索", "extra": 1})"
        << defaults_with(window, R"({"window_width": 0, "folder": ["/one"], "search_str": "検索"})");
    // 100001 is above the accepted width and 700.0 is a float, so both fall back. A folder list
    // holding a number is replaced by the default as a whole, not filtered.
    QTest::newRow("window: too wide, float and folder list with a number")
        << "window" << R"({"window_width": 100001, "window_height": 700.0, "folder": ["/a", 3]})"
        << defaults_with(window, "{}");
    // Every key gets a valid non-default value, including width 100000 and height 1 at the edges,
    // and all must come back unchanged.
    QTest::newRow("window: every key changed")
        << "window"
        << R"({"folder": ["/a", "/b"], "include_checked": true, "include_exts": "c", "exclude_checked": true,
              "exclude_exts": "o", "text_only": false, "import_text": false, "import_size_limit_checked": true,
              "import_size_limit_kb": "x", "import_office_text": false, "fl_collapsed": true, "gr_collapsed": true,
              "date_filter": true, "date_value": "2024-01-02", "date_direction": "以前に限定",
              "exclude_special_dirs": false, "special_dirs": "", "exclude_hidden_files": false,
              "path_filter_checked": true, "path_filter_value": "src", "path_filter_regex": true,
              "size_filter_checked": true, "size_filter_kb": "9", "search_str": "s", "use_regex": true,
              "use_content": false, "use_cached": false, "use_filepath": false, "window_width": 100000,
              "window_height": 1, "preview_open": true, "preview_height": 300})"
        << "=";
}

void TestPrefs::typed_json_round_trip()
{
    QFETCH(QString, kind);
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    // "=" stands for the stored text itself, normalised through parse and dump so it matches the
    // compact dump compared below.
    if (expected == QLatin1String("="))
        expected = QString::fromStdString(ojson::parse(stored.toStdString()).dump());
    // What is read once and written again is the stored form: a second round
    // gives the same bytes.
    auto read_and_write = [&](const ojson& in) {
        // Any kind other than settings or favorites is treated as window state.
        if (kind == QLatin1String("settings"))
            return app_settings_to_json(app_settings_from_json(in));
        if (kind == QLatin1String("favorites"))
            return bookmarks_to_json(bookmarks_from_json(in));
        return window_state_to_json(window_state_from_json(in));
    };
    const ojson once = read_and_write(ojson::parse(stored.toStdString()));
    QCOMPARE(QString::fromStdString(once.dump()), expected);
    // Running the written form through a second time must give the same text, so reading is stable
    // on its own output.
    QCOMPARE(QString::fromStdString(read_and_write(once).dump()), expected);
}

// ---- process log -------------------------------------------------------------

void TestPrefs::log_record_form()
{
    ScopedWorkDir wd;
    const QString db_path = QStringLiteral("data/案件.db");
    // Booleans print as True and False, the 64-bit integer as digits, 1024.0 with its .0, 1e16 in
    // exponent form and 1.5 as is. Parameters print in the order given.
    const LogParams params = {
        {QStringLiteral("対象フォルダ"), QStringLiteral("C:\\src;D:\\doc")},
        {QStringLiteral("テキスト限定"), true},
        {QStringLiteral("内容インポート"), false},
        {QStringLiteral("件"), 42LL},
        {QStringLiteral("上限"), 1024.0},
        {QStringLiteral("大"), 1e16},
        {QStringLiteral("小"), 1.5},
    };
    // A fixed time, so the timestamp line can be compared exactly.
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9));
    // One record: a line of 60 '=', the kind with the time, the database path, each parameter,
    // then 件数 holding the result given (here the text キャンセル), and an empty line that ends it.
    const QByteArray expected = QStringLiteral(
        "============================================================\n"
        "[FileList作成]  2024-03-05 14:07:09\n"
        "DB: data/案件.db\n"
        "対象フォルダ: C:\\src;D:\\doc\n"
        "テキスト限定: True\n"
        "内容インポート: False\n"
        "件: 42\n"
        "上限: 1024.0\n"
        "大: 1e+16\n"
        "小: 1.5\n"
        "件数: キャンセル\n"
        "\n").toUtf8();
    // With Posix the record uses LF line breaks.
    QCOMPARE(process_log_record(db_path, QStringLiteral("FileList作成"), params, QStringLiteral("キャンセル"),
                                when, PathPlatform::Posix),
             expected);
    QByteArray crlf = expected;
    crlf.replace("\n", "\r\n");
    // The Windows form is the same record with CRLF line breaks.
    QCOMPARE(process_log_record(db_path, QStringLiteral("FileList作成"), params, QStringLiteral("キャンセル"),
                                when, PathPlatform::Windows),
             crlf);
}

void TestPrefs::log_appends_records_separated_by_one_empty_line()
{
    ScopedWorkDir wd;
    // DEFAULT_DB_PATH must show in the record as trawlex.db, and 3LL is the count printed after
    // 件数.
    append_process_log(DEFAULT_DB_PATH, QStringLiteral("FileList作成"), {{QStringLiteral("a"), true}}, 3LL);
    append_process_log(DEFAULT_DB_PATH, QStringLiteral("Grep実行"), {{QStringLiteral("b"), 0.0001}}, 0LL);
    QByteArray log = read_bytes(wd.file("Trawlex.log"));
#ifdef Q_OS_WIN
    // The Windows file holds CRLF, so it is turned back to LF before matching.
    log.replace("\r\n", "\n");
#endif
    const QString text = QString::fromUtf8(log);
    const QString sep = QString(60, QLatin1Char('='));
    // The real clock is used, so times are matched by pattern. ^ and $ around two records back to
    // back show that each ends with exactly one empty line and that the file holds nothing else.
    // The small float 0.0001 must print in plain form.
    static const QRegularExpression re(QStringLiteral(
        "^%1\\n\\[FileList作成\\]  \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\nDB: trawlex\\.db\\n"
        "a: True\\n件数: 3\\n\\n"
        "%1\\n\\[Grep実行\\]  \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\nDB: trawlex\\.db\\n"
        "b: 0\\.0001\\n件数: 0\\n\\n$").arg(sep));
    QVERIFY2(re.match(text).hasMatch(), qPrintable(text));
}

void TestPrefs::log_failure_is_silent()
{
    ScopedWorkDir wd;
    // A folder where the log file should be: the record cannot be written.
    // Nothing is thrown (an exception would fail this test), nothing is said,
    // and the record is not kept anywhere to turn up later.
    QVERIFY(QDir().mkpath(wd.file("Trawlex.log")));
    // A pattern matching everything turns any warning printed during the append into a test
    // failure.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    append_process_log(DEFAULT_DB_PATH, QStringLiteral("Grep実行"), {{QStringLiteral("lost"), true}}, 1LL);
    // The working folder holds only the blocking folder: no side file or fallback log was created.
    QCOMPARE(QDir(wd.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("Trawlex.log")});
    // Nothing was written inside the blocking folder either.
    QVERIFY(QDir(wd.file("Trawlex.log")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    // Once the log can be written again, the next record is the only one.
    QVERIFY(QDir().rmdir(wd.file("Trawlex.log")));
    append_process_log(DEFAULT_DB_PATH, QStringLiteral("Grep実行"), {{QStringLiteral("kept"), true}}, 2LL);
    const QString text = QString::fromUtf8(read_bytes(wd.file("Trawlex.log")));
    // A single separator line means a single record, so the lost record was not held back and
    // written now.
    QCOMPARE(text.count(QString(60, QLatin1Char('='))), 1);
    QVERIFY2(text.contains(QStringLiteral("kept: True")) && !text.contains(QStringLiteral("lost")),
             qPrintable(text));
}

// ---- window state ------------------------------------------------------------

void TestPrefs::empty_database_gives_defaults()
{
    ScopedWorkDir wd;
    // A fresh database with no saved rows. The load must give every default in the fixed key
    // order.
    init_db();
    const ojson state = load_prefs_from_db();
    COMPARE_JSON(state, default_window_state());
}

void TestPrefs::unreadable_database_gives_defaults()
{
    ScopedWorkDir wd;
    // No Preference table.
    {
        // Creates a real SQLite file whose only table is other, so reading Preference from it
        // cannot succeed.
        SQLite::Database plain(db_path_utf8(wd.file("bare.db")),
                               SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        plain.exec("CREATE TABLE other (x)");
    }
    set_db_path(wd.file("bare.db"));
    COMPARE_JSON(load_prefs_from_db(), default_window_state());
    // Not a database at all.
    write_bytes(wd.file("text.db"), QByteArray("plain text\n").repeated(100));
    set_db_path(wd.file("text.db"));
    COMPARE_JSON(load_prefs_from_db(), default_window_state());
    save_prefs_to_db(DEFAULT_PREFS());  // dropped silently
    // The save left the file's bytes as they were.
    QCOMPARE(read_bytes(wd.file("text.db")), QByteArray("plain text\n").repeated(100));
}

void TestPrefs::encode_pref_value_form_data()
{
    QTest::addColumn<QString>("json");  // the value, as ordinary JSON
    QTest::addColumn<QString>("stored");

    QTest::newRow("true") << "true" << "true";
    QTest::newRow("false") << "false" << "false";
    QTest::newRow("integer") << "960" << "960";
    QTest::newRow("negative") << "-5" << "-5";
    QTest::newRow("fraction") << "1.5" << "1.5";
    // A whole float keeps its .0, so it decodes back as a float and not an integer.
    QTest::newRow("whole float") << "1024.0" << "1024.0";
    // Large floats use exponent form with an explicit sign.
    QTest::newRow("large float") << "1e16" << "1e+16";
    QTest::newRow("null") << "null" << "null";
    QTest::newRow("empty text") << "\"\"" << "\"\"";
    QTest::newRow("short escapes") << R"("a\"b\\c\b\f\n\r\t")" << R"("a\"b\\c\b\f\n\r\t")";
    // DEL is escaped too, while ~ and space, the two ends of printable ASCII, are written as they
    // are.
    QTest::newRow("other controls") << R"("\u0001\u007f~ ")" << R"("\u0001\u007f~ ")";
    // Every character beyond ASCII is escaped with lower-case hex, so the stored text is pure
    // ASCII.
    QTest::newRow("latin") << "\"é\"" << R"("\u00e9")";
    QTest::newRow("japanese") << "\"以降に限定\"" << R"("\u4ee5\u964d\u306b\u9650\u5b9a")";
    // A character beyond the BMP becomes a UTF-16 surrogate pair.
    QTest::newRow("beyond BMP") << "\"😀\"" << R"("\ud83d\ude00")";
    QTest::newRow("empty list") << "[]" << "[]";
    // Lists and objects are written with a space after each comma and colon.
    QTest::newRow("list") << R"(["a", 1, true])" << R"(["a", 1, true])";
    QTest::newRow("folder list") << R"(["C:\\データ", "/tmp/x"])"
                                 << R"(["C:\\\u30c7\u30fc\u30bf", "/tmp/x"])";
    QTest::newRow("object") << R"({"k": "v", "n": 1})" << R"({"k": "v", "n": 1})";
}

void TestPrefs::encode_pref_value_form()
{
    QFETCH(QString, json);
    QFETCH(QString, stored);
    const ojson value = ojson::parse(json.toStdString());
    QCOMPARE(QString::fromStdString(encode_pref_value(value)), stored);
    // The stored form is ordinary JSON and decodes to the same value.
    QVERIFY(ojson::parse(stored.toStdString()) == value);
}

void TestPrefs::window_state_round_trip_with_escapes()
{
    ScopedWorkDir wd;
    init_db();
    ojson state = DEFAULT_PREFS();
    // Values that need escaping: non-ASCII text, a quote, a backslash, a tab and a character
    // beyond the BMP.
    state["folder"] = parse(R"(["C:\\データ", "/tmp/x"])");
    state["date_direction"] = "以前に限定";
    state["search_str"] = "a\"b\\c\t😀";
    state["include_checked"] = true;
    state["window_width"] = 1280;
    save_prefs_to_db(state);

    // The raw rows hold the same encoded forms that encode_pref_value_form checks.
    QCOMPARE(raw_pref_value(QStringLiteral("date_direction")),
             QStringLiteral(R"("\u4ee5\u524d\u306b\u9650\u5b9a")"));
    QCOMPARE(raw_pref_value(QStringLiteral("folder")),
             QStringLiteral(R"(["C:\\\u30c7\u30fc\u30bf", "/tmp/x"])"));
    QCOMPARE(raw_pref_value(QStringLiteral("window_width")), QStringLiteral("1280"));
    QCOMPARE(raw_pref_value(QStringLiteral("include_checked")), QStringLiteral("true"));

    const ojson loaded = load_prefs_from_db();
    QVERIFY2(loaded == state, loaded.dump().c_str());
    // Loaded keys keep the default order, whatever order the rows come from the table in.
    QCOMPARE(keys_of(loaded), keys_of(default_window_state()));
}

void TestPrefs::stored_values_of_other_forms()
{
    ScopedWorkDir wd;
    init_db();
    // A JSON text where a list is expected.
    put_raw_pref(QStringLiteral("folder"), QStringLiteral(R"("/only/one")"));
    // Not JSON at all; the load must keep it as plain text.
    put_raw_pref(QStringLiteral("search_str"), QStringLiteral("not json {"));
    put_raw_pref(QStringLiteral("size_filter_kb"), QStringLiteral("2048"));
    put_raw_pref(QStringLiteral("path_filter_value"), std::nullopt);
    // Nesting 5000 deep on each side. The check below expects it kept as its text, not decoded.
    put_raw_pref(QStringLiteral("date_value"),
                 QString(5000, QLatin1Char('[')) + QString(5000, QLatin1Char(']')));
    // A key outside the window state. The load must ignore it and saves must leave it alone.
    put_raw_pref(QStringLiteral("zz_other_tool"), QStringLiteral("keep me"));

    const ojson state = load_prefs_from_db();
    // Exactly the 32 default keys: nothing from the table is added.
    QCOMPARE(state.size(), std::size_t(32));
    QVERIFY(state["folder"] == "/only/one");  // a single folder as a text
    QVERIFY(state["search_str"] == "not json {");
    QVERIFY(state["size_filter_kb"] == 2048);  // decoded as JSON, the window copes with the kind
    QVERIFY(state["path_filter_value"] == "");  // a null value gives the default
    QVERIFY(state["date_value"].is_string());  // nested beyond reason: kept as its text
    QVERIFY(!state.contains("zz_other_tool"));

    // Two saves, the second of plain defaults: a save rewrites only window-state keys, and the
    // check below shows zz_other_tool still stored.
    save_prefs_to_db(state);
    save_prefs_to_db(DEFAULT_PREFS());
    QCOMPARE(raw_pref_value(QStringLiteral("zz_other_tool")), QStringLiteral("keep me"));
    // The default empty search text is stored as the JSON text "".
    QCOMPARE(raw_pref_value(QStringLiteral("search_str")), QStringLiteral("\"\""));
}

void TestPrefs::failed_save_keeps_nothing()
{
    ScopedWorkDir wd;
    init_db();
    ojson first = DEFAULT_PREFS();
    first["search_str"] = "before";
    // A first save that succeeds and sets the values the failed save must leave behind.
    save_prefs_to_db(first);
    {
        // A statement late in the save fails: the earlier ones must not stay.
        auto conn = get_conn();
        // ABORT fails only the insert of window_height. The expectations below require that
        // search_str, written in the same save, reverts too, so the save has to apply as a whole
        // or not at all.
        conn->exec("CREATE TRIGGER refuse BEFORE INSERT ON Preference "
                   "WHEN NEW.key = 'window_height' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    ojson second = first;
    second["search_str"] = "after";
    second["window_height"] = 700;
    // The save must not throw: an exception here would fail the test.
    save_prefs_to_db(second);
    QCOMPARE(raw_pref_value(QStringLiteral("search_str")), QStringLiteral("\"before\""));
    // window_height keeps 660 from the first save.
    QCOMPARE(raw_pref_value(QStringLiteral("window_height")), QStringLiteral("660"));
}

// Runs with a core application object only, since none of these tests opens a window.
QTEST_GUILESS_MAIN(TestPrefs)
#include "test_prefs.moc"
