/*
 * Decides the program's language and installs the matching translators. A stored setting of "ja"
 * or "en" fixes the language. Otherwise the locale name decides, read from the environment as
 * gettext reads it, and only a name whose language part is "ja" gives Japanese. use_language then
 * removes whatever an earlier call installed and loads the translators for the chosen language.
 */
#include "engine/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QTranslator>

namespace trawlex {

std::optional<Language> language_of_setting(const std::optional<QString>& setting)
{
    if (setting == LANGUAGE_JA)
        return Language::Japanese;
    if (setting == LANGUAGE_EN)
        return Language::English;
    return std::nullopt;
}

QString messages_locale_name(const QProcessEnvironment& env)
{
    QString name;
    // The first non-empty variable wins, so LC_ALL="" falls through to LC_MESSAGES and then to
    // LANG.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        name = env.value(QString::fromLatin1(var));
        if (!name.isEmpty())
            break;
    }
    // "C.UTF-8" counts as the C locale here, so LANGUAGE is ignored for it.
    const bool plain_c = name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX") ||
                         name.startsWith(QLatin1String("C."));
    if (!plain_c) {
        // LANGUAGE="fr:de" gives "fr"; an empty first entry keeps the name found above.
        const QString first = env.value(QStringLiteral("LANGUAGE")).section(QLatin1Char(':'), 0, 0);
        if (!first.isEmpty())
            return first;
    }
    return name;
}

Language language_of_locale(const QString& locale_name)
{
    // The language part ends at the territory, the codeset or the modifier.
    const QString lang = locale_name.section(QRegularExpression(QStringLiteral("[_.@-]")), 0, 0);
    // "ja_JP.UTF-8" splits at "_" to "ja"; a name like "jav" does not match and gives English.
    return lang.compare(QLatin1String("ja"), Qt::CaseInsensitive) == 0 ? Language::Japanese : Language::English;
}

Language decide_language(const std::optional<QString>& setting, const QString& locale_name)
{
    // value_or takes its argument as a value, so language_of_locale runs even when the setting
    // decides.
    return language_of_setting(setting).value_or(language_of_locale(locale_name));
}

void use_language(QCoreApplication& app, Language lang, bool with_qt_texts)
{
    // Owned by the application; replaced, not stacked, on a second call.
    static QPointer<QTranslator> own_texts;
    static QPointer<QTranslator> qt_texts;
    // A QPointer turns null once its translator is deleted, so a slot is removed and deleted at
    // most once.
    for (QPointer<QTranslator>* t : {&own_texts, &qt_texts}) {
        if (*t) {
            QCoreApplication::removeTranslator(*t);
            delete t->data();
        }
    }
    if (lang == Language::English) {
        // Qt's texts are English already.
        auto* tr = new QTranslator(&app);
        // Even when the load fails, tr stays owned by app and is recorded, so the next call
        // deletes it.
        if (tr->load(QStringLiteral(":/i18n/trawlex_en.qm")))
            QCoreApplication::installTranslator(tr);
        own_texts = tr;
        return;
    }
    // Japanese without Qt's texts installs nothing, and both slots stay empty after the removal
    // above.
    if (!with_qt_texts)
        return;
    // The program's texts are Japanese already. Without Qt's translation
    // installed its own texts stay English.
    auto* tr = new QTranslator(&app);
    if (tr->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(tr);
    qt_texts = tr;
}

}  // namespace trawlex
