#pragma once
// The frame of every CSV export of the window: the file asked for, the
// writing, and the text that says where it went or why it failed.

#include <functional>

#include <QString>

class QWidget;

namespace trawlex::gui {

// Asks for the file (file_name proposed in `folder`), lets `write` fill it,
// and returns the status-bar text: where the export went, or why it failed
// (`label` names the export). Empty when the user cancelled.
QString export_csv(QWidget* parent, const QString& folder, const QString& caption,
                   const QString& file_name, const QString& label,
                   const std::function<void(const QString& path)>& write);

}  // namespace trawlex::gui
