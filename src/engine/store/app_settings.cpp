/*
 * Converts the members of preference.json between JSON and typed values. Reading copies each
 * editor entry or bookmark object whole into its `stored` member and keeps only those known
 * members that have the right kind. Writing starts from that copy and overwrites, adds or removes
 * each known member, so unknown members and their order come back unchanged. Top-level
 * app_settings members of unknown names are collected in own_members and written after the fixed
 * ones.
 */
#include "engine/store/app_settings.h"

#include <string>

#include "engine/store/db.h"

namespace trawlex {

namespace {

std::string utf8(const QString& s)
{
    // QString::toStdString gives UTF-8, the encoding the JSON texts are written in.
    return s.toStdString();
}

// A member of an entry: its value when of the right kind. The stored copy
// loses members of the wrong kind, so every reader finds them either of the
// right kind or missing.
std::optional<QString> take_text(ojson& stored, const char* key)
{
    // Takes `stored` by non-const reference because a wrong-kind member is erased from it:
    // {"name": 5} gives nullopt and leaves no "name" behind to be written back.
    const auto it = stored.find(key);
    if (it == stored.end())
        return std::nullopt;
    if (!it->is_string()) {
        stored.erase(it);
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

std::optional<bool> take_flag(ojson& stored, const char* key)
{
    const auto it = stored.find(key);
    if (it == stored.end())
        return std::nullopt;
    if (!it->is_boolean()) {
        stored.erase(it);
        return std::nullopt;
    }
    return it->get<bool>();
}

// Known members overwrite their stored place, new ones go last and missing
// ones are removed.
void put_text(ojson& out, const char* key, const std::optional<QString>& value)
{
    if (value)
        out[key] = utf8(*value);
    else
        out.erase(key);
}

void put_flag(ojson& out, const char* key, const std::optional<bool>& value)
{
    if (value)
        out[key] = *value;
    else
        out.erase(key);
}

EditorEntry editor_entry_from_json(const ojson& object)
{
    EditorEntry e;
    // The whole object is copied first; the take_ calls only prune that copy, so a member like "x"
    // stays in place.
    e.stored = object;
    e.key = take_text(e.stored, "key");
    e.enabled = take_flag(e.stored, "enabled");
    e.is_default = take_flag(e.stored, "default");
    e.name = take_text(e.stored, "name");
    e.path = take_text(e.stored, "path");
    e.option = take_text(e.stored, "option");
    return e;
}

ojson editor_entry_to_json(const EditorEntry& e)
{
    // Example: stored {"x":1,"name":"a"} with name set to "b" and path set to "/p" writes
    // {"x":1,"name":"b","path":"/p"}; an unset key or option is erased, which does nothing when it
    // was never there.
    ojson out = e.stored.is_object() ? e.stored : ojson::object();
    put_text(out, "key", e.key);
    put_flag(out, "enabled", e.enabled);
    put_flag(out, "default", e.is_default);
    put_text(out, "name", e.name);
    put_text(out, "path", e.path);
    put_text(out, "option", e.option);
    return out;
}

Bookmark bookmark_from_json(const ojson& object)
{
    Bookmark b;
    b.stored = object;
    b.name = take_text(b.stored, "name");
    b.path = take_text(b.stored, "path");
    return b;
}

ojson bookmark_to_json(const Bookmark& b)
{
    ojson out = b.stored.is_object() ? b.stored : ojson::object();
    put_text(out, "name", b.name);
    put_text(out, "path", b.path);
    return out;
}

}  // namespace

// Going through bookmark_from_json puts "path" before "name" in `stored`, so every later write
// keeps that order.
Bookmark new_bookmark(const QString& path, const QString& name)
{
    ojson entry = ojson::object();
    entry["path"] = utf8(path);
    entry["name"] = utf8(name);
    return bookmark_from_json(entry);
}

std::vector<EditorEntry> AppSettings::enabled_editors(bool binary) const
{
    std::vector<EditorEntry> out;
    // A missing "enabled" counts as shown, so entries from older files stay visible.
    for (const EditorEntry& e : binary ? binary_editors : editors)
        if (e.shown())
            out.push_back(e);
    return out;
}

std::optional<EditorEntry> AppSettings::default_editor(bool binary) const
{
    // The first match in list order wins; a missing "default" counts as not default.
    for (const EditorEntry& e : binary ? binary_editors : editors)
        if (e.shown() && e.marked_default())
            return e;
    return std::nullopt;
}

std::vector<EditorEntry> editor_entries_from_json(const ojson& list)
{
    std::vector<EditorEntry> out;
    // A non-array gives an empty list, and non-object elements are skipped, so result indexes need
    // not match positions in the stored array.
    if (!list.is_array())
        return out;
    for (const ojson& e : list)
        if (e.is_object())
            out.push_back(editor_entry_from_json(e));
    return out;
}

ojson editor_entries_to_json(const std::vector<EditorEntry>& entries)
{
    ojson out = ojson::array();
    for (const EditorEntry& e : entries)
        out.push_back(editor_entry_to_json(e));
    return out;
}

std::vector<Bookmark> bookmarks_from_json(const ojson& list)
{
    std::vector<Bookmark> out;
    if (!list.is_array())
        return out;
    for (const ojson& e : list)
        if (e.is_object())
            out.push_back(bookmark_from_json(e));
    return out;
}

ojson bookmarks_to_json(const std::vector<Bookmark>& bookmarks)
{
    ojson out = ojson::array();
    for (const Bookmark& b : bookmarks)
        out.push_back(bookmark_to_json(b));
    return out;
}

AppSettings app_settings_from_json(const ojson& settings)
{
    AppSettings s;
    if (!settings.is_object())
        return s;
    // Walking the stored members, rather than looking each known name up, collects the unknown
    // ones in their stored order; a known name whose value has the wrong kind leaves the default
    // in place.
    for (auto m = settings.begin(); m != settings.end(); ++m) {
        const std::string& key = m.key();
        const ojson& v = m.value();
        auto text = [&](QString& member) {
            if (v.is_string())
                member = QString::fromStdString(v.get<std::string>());
        };
        if (key == "show_os_default") {
            if (v.is_boolean())
                s.show_os_default = v.get<bool>();
        } else if (key == "editors") {
            if (v.is_array())
                s.editors = editor_entries_from_json(v);
        } else if (key == "binary_editors") {
            if (v.is_array())
                s.binary_editors = editor_entries_from_json(v);
        } else if (key == "block_extensions") {
            text(s.block_extensions);
        } else if (key == "dblclick_action") {
            text(s.dblclick_action);
        } else if (key == "enter_action") {
            text(s.enter_action);
        } else if (key == "default_include_exts") {
            text(s.default_include_exts);
        } else if (key == "default_exclude_exts") {
            text(s.default_exclude_exts);
        } else if (key == "default_special_dirs") {
            text(s.default_special_dirs);
        } else if (key == "language") {
            // Absent or non-string leaves language empty, and app_settings_to_json then writes no
            // "language" member.
            if (v.is_string())
                s.language = QString::fromStdString(v.get<std::string>());
        } else {
            s.own_members[key] = v;  // a member of its own travels with the settings
        }
    }
    return s;
}

ojson app_settings_to_json(const AppSettings& s)
{
    ojson out = ojson::object();
    // These nine are written in this fixed order whatever order the file had them in.
    out["show_os_default"] = s.show_os_default;
    out["editors"] = editor_entries_to_json(s.editors);
    out["binary_editors"] = editor_entries_to_json(s.binary_editors);
    out["block_extensions"] = utf8(s.block_extensions);
    out["dblclick_action"] = utf8(s.dblclick_action);
    out["enter_action"] = utf8(s.enter_action);
    out["default_include_exts"] = utf8(s.default_include_exts);
    out["default_exclude_exts"] = utf8(s.default_exclude_exts);
    out["default_special_dirs"] = utf8(s.default_special_dirs);
    if (s.language)
        out["language"] = utf8(*s.language);
    // The unknown members come last, in the order they were read.
    if (s.own_members.is_object())
        for (auto m = s.own_members.begin(); m != s.own_members.end(); ++m)
            out[m.key()] = m.value();
    return out;
}

PreferenceFile load_preference_file()
{
    const ojson pref = load_preference_json();
    PreferenceFile f;
    // Each of the three members is looked up with at() in the JSON that load_preference_json
    // returns; db_path is read as a string.
    f.db_path = QString::fromStdString(pref.at("db_path").get<std::string>());
    f.app_settings = app_settings_from_json(pref.at("app_settings"));
    f.favorites = bookmarks_from_json(pref.at("favorites"));
    return f;
}

void save_preference_file(const QString& db_path, const AppSettings& settings,
                          const std::vector<Bookmark>& favorites)
{
    // Both values are converted to JSON first; save_preference_json does the writing and any
    // throwing.
    save_preference_json(db_path, app_settings_to_json(settings), bookmarks_to_json(favorites));
}

}  // namespace trawlex
