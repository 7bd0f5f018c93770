/*
 * Binds keys to the window's buttons and tab pages, with `tip_with_keys` adding the key in the
 * platform's own spelling to a tooltip. Each `QShortcut` is a child of the window, so it lives as
 * long as the window and fires while focus is anywhere inside it.
 */
#include "gui/shortcuts.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>

namespace trawlex::gui {

QString tip_with_keys(const QString& tip, const QKeySequence& keys)
{
    return QStringLiteral("%1 (%2)").arg(tip, keys.toString(QKeySequence::NativeText));
}

QShortcut* bind_button_key(QWidget* window, const QKeySequence& keys, QAbstractButton* button,
                           const QString& tip)
{
    auto* shortcut = new QShortcut(keys, window);
    shortcut->setContext(Qt::WindowShortcut);
    // click() does nothing for a disabled button, as a mouse click would.
    QObject::connect(shortcut, &QShortcut::activated, button, [button] { button->click(); });
    // An empty `tip` falls back to the button's text, so the tooltip then reads like "text (key)".
    button->setToolTip(tip_with_keys(tip.isEmpty() ? button->text() : tip, keys));
    return shortcut;
}

void add_tab_keys(QWidget* window, QTabWidget* tabs)
{
    auto step = [tabs](int by) {
        const int n = tabs->count();
        if (n > 1)
            tabs->setCurrentIndex((tabs->currentIndex() + by + n) % n);
    };
    const std::pair<QKeySequence, int> keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1},
    };
    for (const auto& [sequence, by] : keys) {
        auto* shortcut = new QShortcut(sequence, window);
        shortcut->setContext(Qt::WindowShortcut);
        // Using `tabs` as the connection context drops the connection if the tab widget is
        // destroyed before the window.
        QObject::connect(shortcut, &QShortcut::activated, tabs, [step, by] { step(by); });
    }
    tabs->tabBar()->setToolTip(QCoreApplication::translate("MainWindow", "次のタブ: Ctrl+Tab / Ctrl+PgDown、前のタブ: Ctrl+Shift+Tab / Ctrl+PgUp"));
}

}  // namespace trawlex::gui
