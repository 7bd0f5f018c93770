#pragma once
// Shared constants and defaults of the application.

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

namespace trawlex {

using ojson = nlohmann::ordered_json;

inline const QString DEFAULT_DB_PATH = QStringLiteral("trawlex.db");
inline const QString PREFERENCE_PATH = QStringLiteral("preference.json");
inline const QString LOG_PATH = QStringLiteral("Trawlex.log");

constexpr int BATCH_SIZE = 500;

// Folder names skipped by "特殊フォルダを除外" when the database names none.
extern const QStringList SPECIAL_DIRS;

// Window state: the 32 keys with their defaults, in their fixed order.
const ojson& DEFAULT_PREFS();
// Application settings written to preference.json, in their fixed order.
const ojson& DEFAULT_APP_SETTINGS();
// The whole default content of preference.json.
const ojson& DEFAULT_PREFERENCE_JSON();

}  // namespace trawlex
