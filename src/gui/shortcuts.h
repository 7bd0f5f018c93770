#pragma once
// Keys for the window's main actions. A key presses its button (so a
// disabled button stays inert and the handler is the click's own) and the
// button's tooltip names the key; the button texts stay as they are.

#include <QKeySequence>
#include <QString>

class QAbstractButton;
class QShortcut;
class QTabWidget;
class QWidget;

namespace trawlex::gui {

// The tooltip of an action with its key: "grep実行 (Ctrl+G)".
QString tip_with_keys(const QString& tip, const QKeySequence& keys);

// `keys` anywhere in `window` clicks `button`; its tooltip names the key.
QShortcut* bind_button_key(QWidget* window, const QKeySequence& keys, QAbstractButton* button,
                           const QString& tip = QString());

// Ctrl+Tab / Ctrl+PgDown and Ctrl+Shift+Tab / Ctrl+PgUp anywhere in `window`
// show the next and the previous tab, going round at the ends.
void add_tab_keys(QWidget* window, QTabWidget* tabs);

}  // namespace trawlex::gui
