#pragma once
// The language the program speaks: Japanese (the language its texts are
// written in) or English (a Qt Linguist translation, translations/). The
// window takes it from the "language" setting of preference.json, falling
// back to the system's locale; the command line from the locale alone.

#include <optional>

#include <QProcessEnvironment>
#include <QString>

class QCoreApplication;

namespace trawlex {

enum class Language { Japanese, English };

// The stored values of the setting. Anything else, or no value, means auto.
inline const QString LANGUAGE_AUTO = QStringLiteral("auto");
inline const QString LANGUAGE_JA = QStringLiteral("ja");
inline const QString LANGUAGE_EN = QStringLiteral("en");

// The language a setting fixes; nullopt when it leaves the choice to the
// locale (auto, missing or a value the program does not know).
std::optional<Language> language_of_setting(const std::optional<QString>& setting);

// The locale name that decides the messages' language, as gettext reads the
// environment: LC_ALL, else LC_MESSAGES, else LANG; LANGUAGE's first entry
// wins over them unless the locale is C or POSIX. "" when none is set.
QString messages_locale_name(const QProcessEnvironment& env);

// Japanese for a Japanese locale ("ja", "ja_JP.UTF-8", "ja-JP"), English for
// every other one, the C locale and none included.
Language language_of_locale(const QString& locale_name);

// The setting when it fixes one, else the locale's.
Language decide_language(const std::optional<QString>& setting, const QString& locale_name);

// Makes the application speak lang from now on: its own texts (the English
// translation is compiled into the program) and Qt's own (the buttons of
// message boxes, the file dialogs) from Qt's translations when installed.
// Replaces what an earlier call installed. Without qt_texts Qt's own texts
// stay as Qt writes them (the command line, which shows no dialog, keeps
// Qt's messages, such as a pattern's error, in their usual English).
void use_language(QCoreApplication& app, Language lang, bool qt_texts = true);

}  // namespace trawlex
