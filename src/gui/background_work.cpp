#include "gui/background_work.h"

#include <QApplication>
#include <QEvent>
#include <QThreadPool>
#include <QWidget>

namespace trawlex::gui {

BackgroundWork::BackgroundWork(QWidget* window)
    : QObject(window), _window(window), _pool(std::make_unique<QThreadPool>())
{
    // One thread: pieces run in the order asked, and two never write at once.
    _pool->setMaxThreadCount(1);
    _pool->setExpiryTimeout(-1);
}

BackgroundWork::~BackgroundWork()
{
    _pool->clear();
    _pool->waitForDone();
    if (_holding > 0) {
        qApp->removeEventFilter(this);
        QApplication::restoreOverrideCursor();
    }
}

void BackgroundWork::start(const QString& what, bool hold_input, std::function<std::function<void()>()> task)
{
    ++_pending;
    if (hold_input) {
        if (++_holding == 1) {
            qApp->installEventFilter(this);
            QApplication::setOverrideCursor(Qt::BusyCursor);
        }
        Q_EMIT busy_changed(true, what);
    }
    _pool->start([this, hold_input, task = std::move(task)] {
        std::function<void()> hand_over = task();
        // Posted to this object: dropped with it when the window is gone.
        QMetaObject::invokeMethod(
            this, [this, hold_input, hand_over = std::move(hand_over)] { finished(hold_input, hand_over); },
            Qt::QueuedConnection);
    });
}

void BackgroundWork::finished(bool hold_input, const std::function<void()>& hand_over)
{
    // Handed over before the counts drop: work it asks for keeps the window busy.
    hand_over();
    --_pending;
    if (hold_input && --_holding == 0) {
        qApp->removeEventFilter(this);
        QApplication::restoreOverrideCursor();
        Q_EMIT busy_changed(false, QString());
    }
}

bool BackgroundWork::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Shortcut:
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::ContextMenu: {
        auto* widget = qobject_cast<QWidget*>(watched);
        return widget != nullptr && (widget == _window || _window->isAncestorOf(widget));
    }
    default:
        return false;
    }
}

}  // namespace trawlex::gui
