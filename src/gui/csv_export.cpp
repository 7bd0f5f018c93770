/*
 * Asks the user for a CSV path, runs the caller's write on it and turns the outcome into
 * status-bar text. Cancelling gives an empty text, and an exception from write becomes the failure
 * text instead of leaving the function.
 */
#include "gui/csv_export.h"

#include <exception>

#include <QCoreApplication>
#include <QDir>

#include "gui/prompt.h"

namespace trawlex::gui {

QString export_csv(QWidget* parent, const QString& folder, const QString& caption,
                   const QString& file_name, const QString& label,
                   const std::function<void(const QString& path)>& write)
{
    const QString path = prompter()->get_save_file_name(parent, caption, QDir(folder).filePath(file_name),
                                                        QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty())
        return QString();
    // Only std::exception is caught here; the dialog has already closed.
    try {
        write(path);
    } catch (const std::exception& e) {
        return QCoreApplication::translate("MainWindow", "%1 CSV出力に失敗しました: %2")
            .arg(label, QString::fromUtf8(e.what()));
    }
    return QCoreApplication::translate("MainWindow", "%1 CSV出力: %2").arg(label, path);
}

}  // namespace trawlex::gui
