#pragma once
// The settings of preference.json as typed values: the application settings
// ("app_settings") with their editor lists, and the bookmarks ("favorites").
// Each converts from and to JSON in one place and keeps what a hand-edited or
// older file holds: a member of a known name but the wrong kind is dropped
// (readers then find the default), members of their own travel along, and
// the stored order of every object's members stays, so that a file read and
// written again keeps its bytes.

#include <optional>
#include <vector>

#include <QString>

#include "engine/constants.h"

namespace trawlex {

// One entry of an editor list. A missing member stays missing when written.
struct EditorEntry {
    std::optional<QString> key;
    std::optional<bool> enabled;
    std::optional<bool> is_default;  // "default"
    std::optional<QString> name;
    std::optional<QString> path;
    std::optional<QString> option;
    // The entry as stored: the order of its members and members of its own.
    ojson stored = ojson::object();

    bool shown() const { return enabled.value_or(true); }
    bool marked_default() const { return is_default.value_or(false); }
};

// A bookmark of a database file.
struct Bookmark {
    std::optional<QString> name;
    std::optional<QString> path;
    ojson stored = ojson::object();  // as EditorEntry::stored
};

// A new bookmark as the window adds it: "path" first, then "name".
Bookmark new_bookmark(const QString& path, const QString& name);

struct AppSettings {
    bool show_os_default = true;
    std::vector<EditorEntry> editors;
    std::vector<EditorEntry> binary_editors;
    QString block_extensions = QStringLiteral("exe;bat;cmd;ps1;vbs");
    QString dblclick_action = QStringLiteral("none");
    QString enter_action = QStringLiteral("none");
    QString default_include_exts = QStringLiteral("java;jsp;js;sql;xml;bat;htm;html;mac;frm;bas");
    QString default_exclude_exts = QStringLiteral("jar;class;obj");
    QString default_special_dirs = QStringLiteral(".svn;.git;.hg;.vscode;node_modules");
    // The window's language ("auto", "ja" or "en"; engine/language.h): absent
    // in files from before it existed, and then not written either, so that
    // such a file keeps its bytes until the setting is chosen.
    std::optional<QString> language;
    // Members beyond these, in stored order; written after them.
    ojson own_members = ojson::object();

    // The shown entries of one list, in list order.
    std::vector<EditorEntry> enabled_editors(bool binary) const;
    // The first shown entry marked default; a hidden entry never is.
    std::optional<EditorEntry> default_editor(bool binary) const;
};

// Any JSON value: what is not an object gives the defaults.
AppSettings app_settings_from_json(const ojson& settings);
// The nine members in their fixed order, the language when set, then the
// members of its own.
ojson app_settings_to_json(const AppSettings& settings);

// Entries that are no objects are dropped; so is a list that is no array.
std::vector<EditorEntry> editor_entries_from_json(const ojson& list);
ojson editor_entries_to_json(const std::vector<EditorEntry>& entries);
std::vector<Bookmark> bookmarks_from_json(const ojson& list);
ojson bookmarks_to_json(const std::vector<Bookmark>& bookmarks);

// The whole of preference.json.
struct PreferenceFile {
    QString db_path = DEFAULT_DB_PATH;
    AppSettings app_settings;
    std::vector<Bookmark> favorites;
};

// load_preference_json() as typed values. Never throws.
PreferenceFile load_preference_file();
// save_preference_json() of typed values; throws std::runtime_error.
void save_preference_file(const QString& db_path, const AppSettings& settings,
                          const std::vector<Bookmark>& favorites);

}  // namespace trawlex
