/*
 * Defines the skipped folder names and builds each default JSON document once, on its first call,
 * from default-constructed settings; the preference document embeds the application settings
 * default, so it depends on DEFAULT_APP_SETTINGS.
 */
#include "engine/constants.h"

#include "engine/store/app_settings.h"
#include "engine/store/window_state.h"

namespace trawlex {

const QStringList SPECIAL_DIRS = {
    QStringLiteral("node_modules"), QStringLiteral(".hg"), QStringLiteral(".git"),
    QStringLiteral(".svn"), QStringLiteral(".vscode"),
};

const ojson& DEFAULT_PREFS()
{
    static const ojson prefs = window_state_to_json(WindowState{});
    return prefs;
}

const ojson& DEFAULT_APP_SETTINGS()
{
    static const ojson settings = app_settings_to_json(AppSettings{});
    return settings;
}

const ojson& DEFAULT_PREFERENCE_JSON()
{
    // Built in a lambda so the static is filled once; ordered_json keeps the keys in insertion
    // order: db_path, app_settings, favorites.
    static const ojson pref = [] {
        ojson p = ojson::object();
        p["db_path"] = DEFAULT_DB_PATH.toStdString();
        p["app_settings"] = DEFAULT_APP_SETTINGS();
        p["favorites"] = ojson::array();
        return p;
    }();
    return pref;
}

}  // namespace trawlex
