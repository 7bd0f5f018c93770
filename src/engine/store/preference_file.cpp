/*
 * Loads and saves preference.json. Loading starts from the defaults and takes in only members of
 * the right JSON kind, passing settings and bookmarks through their typed forms. It falls back to
 * plain defaults on any read, parse or conversion failure. Saving builds the text with
 * preference_json_text and commits it through QSaveFile.
 */
#include "engine/store/db.h"

// preference.json: the application settings, bookmarks and the last database.

#include <cmath>
#include <stdexcept>
#include <string>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include "engine/store/app_paths.h"
#include "engine/store/app_settings.h"
#include "engine/text/numfmt.h"

namespace trawlex {

constexpr int kMaxJsonDepth = 200;

ojson parse_json_bounded(const std::string& text)
{
    bool too_deep = false;
    // The callback sees each event's nesting depth; once one exceeds kMaxJsonDepth it returns
    // false from then on, and the flag makes the caller get a discarded value instead of whatever
    // the parser kept.
    ojson::parser_callback_t cb = [&too_deep](int depth, ojson::parse_event_t, ojson&) {
        if (depth > kMaxJsonDepth)
            too_deep = true;
        return !too_deep;
    };
    // With exceptions off, malformed text yields a discarded value rather than throwing.
    ojson parsed = ojson::parse(text, cb, false);
    if (too_deep)
        return ojson(ojson::value_t::discarded);
    return parsed;
}

ojson load_preference_json()
{
    ojson result = DEFAULT_PREFERENCE_JSON();
    try {
        QFile f(files_path(PREFERENCE_PATH));
        if (!f.exists())
            return result;
        if (!f.open(QIODevice::ReadOnly))
            return result;
        QByteArray bytes = f.readAll();
        if (f.error() != QFileDevice::NoError)
            return result;
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);

        const ojson data =
            parse_json_bounded(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        // A top level that is not an object, such as an array or a number, is ignored as a whole.
        if (data.is_discarded() || !data.is_object())
            return result;

        if (auto it = data.find("db_path"); it != data.end() && it->is_string())
            result["db_path"] = *it;

        // Read and written through the typed settings, which keep members of
        // their own and drop known ones of the wrong kind.
        if (auto it = data.find("app_settings"); it != data.end() && it->is_object())
            result["app_settings"] = app_settings_to_json(app_settings_from_json(*it));
        if (auto it = data.find("favorites"); it != data.end() && it->is_array())
            result["favorites"] = bookmarks_to_json(bookmarks_from_json(*it));
        return result;
    } catch (...) {
        // An exception from the file or the typed conversions yields plain defaults, not the
        // partly filled result.
        return DEFAULT_PREFERENCE_JSON();
    }
}

QByteArray platform_line_breaks(const QByteArray& text, PathPlatform platform)
{
    if (platform != PathPlatform::Windows)
        return text;
    QByteArray out = text;
    // dump emits LF only, so each becomes CRLF; for other platforms the bytes are returned
    // unchanged.
    out.replace("\n", "\r\n");
    return out;
}

QByteArray preference_json_text(const QString& db_path, const ojson& app_settings,
                                const ojson& favorites, PathPlatform platform)
{
    ojson root = ojson::object();
    root["db_path"] = db_path.toStdString();
    root["app_settings"] = app_settings;
    // A null favorites is written as an empty array, the kind load_preference_json accepts back.
    root["favorites"] = favorites.is_null() ? ojson::array() : favorites;
    // Two-space indent, non-ASCII kept as UTF-8 rather than escaped, and invalid UTF-8 in strings
    // replaced instead of throwing.
    const std::string text = root.dump(2, ' ', false, ojson::error_handler_t::replace);
    return platform_line_breaks(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                platform);
}

void save_preference_json(const QString& db_path, const ojson& app_settings,
                          const ojson& favorites)
{
    const QByteArray bytes = preference_json_text(db_path, app_settings, favorites);
    // Written beside the file and moved into place, so a failed write never
    // leaves a half-written preference.json.
    QSaveFile f(files_path(PREFERENCE_PATH));
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error(
            QCoreApplication::translate("Files", "%1 に書き込めません: %2").arg(PREFERENCE_PATH, f.errorString()).toStdString());
    // A short write counts as a failure too; the message carries QSaveFile's error string.
    if (f.write(bytes) != bytes.size() || !f.commit())
        throw std::runtime_error(
            QCoreApplication::translate("Files", "%1 に書き込めません: %2").arg(PREFERENCE_PATH, f.errorString()).toStdString());
}

}  // namespace trawlex
