/*
 * Converts between WindowState and its JSON object form. window_state_from_json reads each key on
 * its own, with a helper for the key's kind. When a key is missing or holds another kind, the
 * default from a default-constructed WindowState is used instead. window_state_to_json writes
 * every member back under its key. Keys that WindowState has no member for are ignored on reading.
 */
#include "engine/store/window_state.h"

// The JSON form of the window state: what the Preference table's values
// decode to, and what the window's state encodes to.

#include <string>

namespace trawlex {

namespace {

// Only a JSON boolean counts; 0, 1 or the string "true" give the fallback.
bool read_bool(const ojson& prefs, const char* key, bool fallback)
{
    const auto it = prefs.find(key);
    return it != prefs.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// Only a JSON string counts; a number such as 1024 stored for a size text gives the fallback, not
// "1024".
QString read_text(const ojson& prefs, const char* key, const QString& fallback)
{
    const auto it = prefs.find(key);
    return it != prefs.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                : fallback;
}

// A window side: a whole number from 0 to 100000 (JSON's parser reads every
// number without a sign as unsigned, so a stored 0 has always passed).
int read_size(const ojson& prefs, const char* key, int fallback)
{
    // A float such as 960.0 is not an integer, so it takes the fallback.
    const auto it = prefs.find(key);
    if (it == prefs.end() || !it->is_number_integer())  // unsigned ones included
        return fallback;
    // An unsigned value is range-checked as unsigned before any signed read, so a value near 2^64
    // is never turned into a negative number first. For example, 960 gives 960, and 200000 gives
    // the fallback.
    if (it->is_number_unsigned())
        return it->get<unsigned long long>() <= 100000ULL ? static_cast<int>(it->get<long long>())
                                                          : fallback;
    const long long v = it->get<long long>();
    // A negative value such as -5 gives the fallback.
    return v >= 0 && v <= 100000 ? static_cast<int>(v) : fallback;
}

QStringList read_folders(const ojson& prefs, const QStringList& fallback)
{
    const auto it = prefs.find("folder");
    if (it == prefs.end())
        return fallback;
    // A single string is read as a one-folder list, and an empty string gives no folders rather
    // than one empty entry.
    if (it->is_string()) {
        const QString one = QString::fromStdString(it->get<std::string>());
        return one.isEmpty() ? QStringList() : QStringList{one};
    }
    if (it->is_array()) {
        QStringList out;
        for (const ojson& item : *it) {
            // One non-string item rejects the whole array: ["a", 3] gives the fallback, not ["a"].
            if (!item.is_string())
                return fallback;
            out << QString::fromStdString(item.get<std::string>());
        }
        return out;
    }
    // Any other kind, null included, gives the fallback.
    return fallback;
}

std::string utf8(const QString& s)
{
    // toStdString yields UTF-8, the same encoding that read_text's fromStdString expects.
    return s.toStdString();
}

}  // namespace

WindowState window_state_from_json(const ojson& p)
{
    // d holds the struct's initialisers, so every fallback is the default a new database gets.
    const WindowState d;
    WindowState s;
    s.folder = read_folders(p, d.folder);
    s.include_checked = read_bool(p, "include_checked", d.include_checked);
    s.include_exts = read_text(p, "include_exts", d.include_exts);
    s.exclude_checked = read_bool(p, "exclude_checked", d.exclude_checked);
    s.exclude_exts = read_text(p, "exclude_exts", d.exclude_exts);
    s.text_only = read_bool(p, "text_only", d.text_only);
    s.import_text = read_bool(p, "import_text", d.import_text);
    s.import_size_limit_checked =
        read_bool(p, "import_size_limit_checked", d.import_size_limit_checked);
    s.import_size_limit_kb = read_text(p, "import_size_limit_kb", d.import_size_limit_kb);
    s.import_office_text = read_bool(p, "import_office_text", d.import_office_text);
    s.fl_collapsed = read_bool(p, "fl_collapsed", d.fl_collapsed);
    s.gr_collapsed = read_bool(p, "gr_collapsed", d.gr_collapsed);
    s.date_filter = read_bool(p, "date_filter", d.date_filter);
    s.date_value = read_text(p, "date_value", d.date_value);
    s.date_direction = read_text(p, "date_direction", d.date_direction);
    s.exclude_special_dirs = read_bool(p, "exclude_special_dirs", d.exclude_special_dirs);
    s.special_dirs = read_text(p, "special_dirs", d.special_dirs);
    s.exclude_hidden_files = read_bool(p, "exclude_hidden_files", d.exclude_hidden_files);
    s.path_filter_checked = read_bool(p, "path_filter_checked", d.path_filter_checked);
    s.path_filter_value = read_text(p, "path_filter_value", d.path_filter_value);
    s.path_filter_regex = read_bool(p, "path_filter_regex", d.path_filter_regex);
    s.size_filter_checked = read_bool(p, "size_filter_checked", d.size_filter_checked);
    s.size_filter_kb = read_text(p, "size_filter_kb", d.size_filter_kb);
    s.search_str = read_text(p, "search_str", d.search_str);
    s.use_regex = read_bool(p, "use_regex", d.use_regex);
    s.use_content = read_bool(p, "use_content", d.use_content);
    s.use_cached = read_bool(p, "use_cached", d.use_cached);
    s.use_filepath = read_bool(p, "use_filepath", d.use_filepath);
    s.window_width = read_size(p, "window_width", d.window_width);
    s.window_height = read_size(p, "window_height", d.window_height);
    s.preview_open = read_bool(p, "preview_open", d.preview_open);
    s.preview_height = read_size(p, "preview_height", d.preview_height);
    return s;
}

ojson window_state_to_json(const WindowState& s)
{
    ojson p = ojson::object();
    ojson folders = ojson::array();
    // folder is always written as an array, even with one entry, although reading also accepts a
    // single string.
    for (const QString& f : s.folder)
        folders.push_back(utf8(f));
    p["folder"] = folders;
    p["include_checked"] = s.include_checked;
    p["include_exts"] = utf8(s.include_exts);
    p["exclude_checked"] = s.exclude_checked;
    p["exclude_exts"] = utf8(s.exclude_exts);
    p["text_only"] = s.text_only;
    p["import_text"] = s.import_text;
    p["import_size_limit_checked"] = s.import_size_limit_checked;
    p["import_size_limit_kb"] = utf8(s.import_size_limit_kb);
    p["import_office_text"] = s.import_office_text;
    p["fl_collapsed"] = s.fl_collapsed;
    p["gr_collapsed"] = s.gr_collapsed;
    p["date_filter"] = s.date_filter;
    p["date_value"] = utf8(s.date_value);
    p["date_direction"] = utf8(s.date_direction);
    p["exclude_special_dirs"] = s.exclude_special_dirs;
    p["special_dirs"] = utf8(s.special_dirs);
    p["exclude_hidden_files"] = s.exclude_hidden_files;
    p["path_filter_checked"] = s.path_filter_checked;
    p["path_filter_value"] = utf8(s.path_filter_value);
    p["path_filter_regex"] = s.path_filter_regex;
    p["size_filter_checked"] = s.size_filter_checked;
    p["size_filter_kb"] = utf8(s.size_filter_kb);
    p["search_str"] = utf8(s.search_str);
    p["use_regex"] = s.use_regex;
    p["use_content"] = s.use_content;
    p["use_cached"] = s.use_cached;
    p["use_filepath"] = s.use_filepath;
    // Sizes are written without a range check, so a value outside 0..100000 reads back as the
    // default.
    p["window_width"] = s.window_width;
    p["window_height"] = s.window_height;
    p["preview_open"] = s.preview_open;
    p["preview_height"] = s.preview_height;
    return p;
}

}  // namespace trawlex
