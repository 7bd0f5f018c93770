#pragma once
// Database work that can take seconds on a big set (deletes, reading the
// rows of a tab or a filter, copying a set) runs here, off the GUI thread,
// so that the window keeps painting. One piece runs at a time, in the order
// asked; what it returns is handed to a function on the GUI thread. While
// work is pending, the window takes no input (clicks and keys would act on
// tabs that are about to change) and shows that it is busy.

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

#include <QObject>
#include <QString>

class QThreadPool;
class QWidget;

namespace trawlex::gui {

class BackgroundWork : public QObject {
    Q_OBJECT
public:
    // Input to window (and its children) is held back while work is pending.
    explicit BackgroundWork(QWidget* window);
    // Waits for the piece that runs; what is still queued is dropped.
    ~BackgroundWork() override;

    // Runs work() on the work thread, then done(result) on the GUI thread;
    // failed(message) instead when work threw. `what` names the work for
    // the busy indication ("削除中" ...).
    template <class Work, class Done>
    void run(const QString& what, Work work, Done done, std::function<void(const QString&)> failed)
    {
        queue(what, true, std::move(work), std::move(done), std::move(failed));
    }
    // The same for a read whose result only updates what a label says (a
    // count): the window keeps taking input and shows no busy bar meanwhile.
    template <class Work, class Done>
    void run_quietly(Work work, Done done, std::function<void(const QString&)> failed)
    {
        queue(QString(), false, std::move(work), std::move(done), std::move(failed));
    }

    // Whether work is queued or running, or its result not yet handed over.
    bool busy() const { return _pending > 0; }

Q_SIGNALS:
    // Busy from the first piece that holds input back until the last one's
    // result is handed over; `what` names the piece that starts.
    void busy_changed(bool busy, const QString& what);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    template <class Work, class Done>
    void queue(const QString& what, bool hold_input, Work work, Done done,
               std::function<void(const QString&)> failed)
    {
        using Result = std::invoke_result_t<Work&>;
        start(what, hold_input, [work = std::move(work), done = std::move(done),
                     failed = std::move(failed)]() mutable -> std::function<void()> {
            try {
                auto result = std::make_shared<Result>(work());
                return [done, result]() mutable { done(std::move(*result)); };
            } catch (const std::exception& e) {
                const QString message = QString::fromUtf8(e.what());
                return [failed, message] {
                    if (failed)
                        failed(message);
                };
            }
        });
    }

    void start(const QString& what, bool hold_input, std::function<std::function<void()>()> task);
    void finished(bool hold_input, const std::function<void()>& hand_over);

    QWidget* _window;
    std::unique_ptr<QThreadPool> _pool;
    int _pending = 0;
    int _holding = 0;  // of those, the pieces that hold input back
};

}  // namespace trawlex::gui
