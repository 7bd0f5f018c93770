#pragma once
// Constants that only the window uses: font sizes, widths, column headers and
// the row-action labels. The engine and the command line never see them.

#include <vector>

#include <QString>
#include <QStringList>

namespace trawlex::gui {

constexpr int SMALL_FONT_SIZE = 9;
constexpr int TOGGLE_INDENT = 22;
constexpr int FAVORITES_MAX = 20;

// The labels are the Japanese texts; the settings dialog shows them translated.
struct RowActionChoice {
    QString key;
    const char* label;
};
inline const std::vector<RowActionChoice> ROW_ACTION_CHOICES = {
    {QStringLiteral("none"), QT_TRANSLATE_NOOP("trawlex::gui::SettingsDialog", "何もしない")},
    {QStringLiteral("open_location"), QT_TRANSLATE_NOOP("trawlex::gui::SettingsDialog", "ファイルの場所を開く")},
    {QStringLiteral("open_default_editor"), QT_TRANSLATE_NOOP("trawlex::gui::SettingsDialog", "デフォルトエディタで開く")},
    {QStringLiteral("copy_file"), QT_TRANSLATE_NOOP("trawlex::gui::SettingsDialog", "ファイルをコピー")},
};

// "" when unknown.
inline QString ROW_ACTION_LABEL_TO_KEY(const QString& label)
{
    for (const auto& c : ROW_ACTION_CHOICES)
        if (QString::fromUtf8(c.label) == label)
            return c.key;
    return QString();
}

// "" when unknown.
inline QString ROW_ACTION_KEY_TO_LABEL(const QString& key)
{
    for (const auto& c : ROW_ACTION_CHOICES)
        if (c.key == key)
            return QString::fromUtf8(c.label);
    return QString();
}

inline const QStringList FL_COL_HEADERS = {
    QStringLiteral("No"),        QStringLiteral("file path"),   QStringLiteral("file name"),
    QStringLiteral("ext"),       QStringLiteral("encode"),      QStringLiteral("modified at"),
    QStringLiteral("size"),
};

inline const QStringList GR_COL_HEADERS = {
    QStringLiteral("No"),     QStringLiteral("grep word"),   QStringLiteral("file path"),
    QStringLiteral("file name"), QStringLiteral("ext"),      QStringLiteral("encode"),
    QStringLiteral("line/offset"), QStringLiteral("content"),
};

inline const QString TAB_REPLACE = QStringLiteral("  ");

}  // namespace trawlex::gui
