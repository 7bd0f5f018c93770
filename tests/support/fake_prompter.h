#pragma once
// Scripted stand-ins for the prompt and launcher seams: they record every call
// and answer from queues, so widget tests never block on a modal dialog.
// Install with FakePrompterScope / FakeLauncherScope.

#include <deque>
#include <functional>
#include <vector>

#include <QAction>
#include <QDialog>
#include <QMenu>

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QEventLoop>

#include "gui/prompt.h"

namespace trawlex::testing {

struct PromptCall {
    QString kind;  // "warning", "critical", "information", "question", "directory", "save", "open", "text", "dialog"
    QString title;
    QString text;  // message text, or the dialog's start folder / proposed path / label
    QString filter = {};  // file dialogs: the filter text
    // questions: the button that Enter presses
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
};

class FakePrompter : public gui::Prompter {
public:
    std::vector<PromptCall> calls;
    // Answers, taken from the front; when a queue is empty the user "cancels":
    // question -> No, dialogs -> empty text, get_text -> ok = false.
    std::deque<QMessageBox::StandardButton> questions;
    std::deque<QString> directories;
    std::deque<QString> save_names;
    std::deque<QString> open_names;
    std::deque<QString> texts;
    // Popup menus: the texts of every menu shown (separators as "-"), and the
    // entry to choose in each, by text; an empty queue dismisses the menu.
    std::vector<QStringList> menus;
    std::vector<QPoint> menu_positions;
    std::deque<QString> menu_choices;
    // Modal dialogs of ours: called with the dialog instead of running it; the
    // result is the dialog's own (set by accept()/reject()); without a handler
    // the dialog is rejected.
    std::function<void(QDialog*)> on_dialog;

    int count(const QString& kind) const
    {
        int n = 0;
        for (const auto& c : calls)
            n += c.kind == kind;
        return n;
    }
    const PromptCall* last(const QString& kind) const
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->kind == kind)
                return &*it;
        return nullptr;
    }

    // Dialogs run through exec_dialog: the script, when set, plays the user.
    // Otherwise a job's progress dialog runs until its work has ended (its
    // job_ended() signal) and is then closed; any other dialog gets on_dialog,
    // when set, and is rejected unless that accepts it.
    std::function<int(QDialog*)> dialog_script;
    void warning(QWidget*, const QString& title, const QString& text) override
    {
        calls.push_back({QStringLiteral("warning"), title, text});
    }
    void critical(QWidget*, const QString& title, const QString& text) override
    {
        calls.push_back({QStringLiteral("critical"), title, text});
    }
    void information(QWidget*, const QString& title, const QString& text) override
    {
        calls.push_back({QStringLiteral("information"), title, text});
    }
    QMessageBox::StandardButton question(QWidget*, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons,
                                         QMessageBox::StandardButton default_button) override
    {
        calls.push_back({QStringLiteral("question"), title, text, {}, default_button});
        return take(questions, QMessageBox::No);
    }
    QString get_existing_directory(QWidget*, const QString& caption, const QString& dir) override
    {
        calls.push_back({QStringLiteral("directory"), caption, dir});
        return take(directories, QString());
    }
    // Whether the last save dialog would have asked about an existing file.
    bool save_confirms_overwrite = true;
    QString get_save_file_name(QWidget*, const QString& caption, const QString& dir,
                               const QString& filter, bool confirm_overwrite) override
    {
        save_confirms_overwrite = confirm_overwrite;
        calls.push_back({QStringLiteral("save"), caption, dir, filter});
        return take(save_names, QString());
    }
    QString get_open_file_name(QWidget*, const QString& caption, const QString& dir,
                               const QString& filter) override
    {
        calls.push_back({QStringLiteral("open"), caption, dir, filter});
        return take(open_names, QString());
    }
    QString get_text(QWidget*, const QString& title, const QString& label, const QString&,
                     bool* ok) override
    {
        calls.push_back({QStringLiteral("text"), title, label});
        const bool answered = !texts.empty();
        if (ok)
            *ok = answered;
        return take(texts, QString());
    }

    int exec_dialog(QDialog* dialog) override
    {
        calls.push_back({QStringLiteral("dialog"), dialog->windowTitle(), QString()});
        if (dialog_script)
            return dialog_script(dialog);
        if (dialog->metaObject()->indexOfSignal("job_ended()") >= 0) {
            QEventLoop loop;
            QObject::connect(dialog, &QDialog::finished, &loop, &QEventLoop::quit);
            QObject::connect(dialog, SIGNAL(job_ended()), &loop, SLOT(quit()));
            dialog->open();
            loop.exec();
            if (dialog->isVisible())
                dialog->accept();
            return dialog->result();
        }
        dialog->setResult(QDialog::Rejected);
        if (on_dialog)
            on_dialog(dialog);
        return dialog->result();
    }
    QAction* exec_menu(QMenu* menu, const QPoint& global_pos) override
    {
        QStringList shown;
        for (QAction* a : menu->actions())
            shown << (a->isSeparator() ? QStringLiteral("-") : a->text());
        menus.push_back(shown);
        menu_positions.push_back(global_pos);
        const QString choice = take(menu_choices, QString());
        for (QAction* a : menu->actions())
            if (!choice.isEmpty() && !a->isSeparator() && a->text() == choice)
                return a;
        return nullptr;
    }

private:
    template <class T>
    static T take(std::deque<T>& q, T fallback)
    {
        if (q.empty())
            return fallback;
        T v = q.front();
        q.pop_front();
        return v;
    }
};

class FakeLauncher : public gui::Launcher {
public:
    struct Start {
        QString program;
        QStringList args;
        QString workdir;
    };
    std::vector<Start> starts;
    std::vector<QUrl> urls;
    bool result = true;
    QString error_text = QStringLiteral("No such file or directory");

    bool start_detached(const QString& program, const QStringList& args, const QString& workdir,
                        QString* error = nullptr) override
    {
        starts.push_back({program, args, workdir});
        if (!result && error)
            *error = error_text;
        return result;
    }
    bool open_url(const QUrl& url) override
    {
        urls.push_back(url);
        return result;
    }
};

// Installs a fake for the lifetime of the scope.
struct FakePrompterScope {
    FakePrompter fake;
    FakePrompterScope() { gui::set_prompter(&fake); }
    ~FakePrompterScope() { gui::set_prompter(nullptr); }
};
struct FakeLauncherScope {
    FakeLauncher fake;
    FakeLauncherScope() { gui::set_launcher(&fake); }
    ~FakeLauncherScope() { gui::set_launcher(nullptr); }
};

}  // namespace trawlex::testing
