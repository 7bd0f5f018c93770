#pragma once
// Seams between the main window and the outside world: every message box,
// question, file/folder dialog and text input goes through prompter(), every
// start of another program or file through launcher(). The Qt implementations
// are the defaults; tests install scripted fakes.

#include <QMessageBox>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QUrl>

class QAction;
class QDialog;
class QMenu;
class QWidget;

namespace trawlex::gui {

class Prompter {
public:
    virtual ~Prompter() = default;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void critical(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual QMessageBox::StandardButton question(
        QWidget* parent, const QString& title, const QString& text,
        QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
        QMessageBox::StandardButton default_button = QMessageBox::No) = 0;
    // Empty text when the user cancels.
    virtual QString get_existing_directory(QWidget* parent, const QString& caption,
                                           const QString& dir) = 0;
    // confirm_overwrite false: the caller asks about an existing file itself
    // (the dialog would ask a second time).
    virtual QString get_save_file_name(QWidget* parent, const QString& caption,
                                       const QString& dir, const QString& filter,
                                       bool confirm_overwrite = true) = 0;
    virtual QString get_open_file_name(QWidget* parent, const QString& caption,
                                       const QString& dir, const QString& filter) = 0;
    // *ok is false when the user cancels.
    virtual QString get_text(QWidget* parent, const QString& title, const QString& label,
                             const QString& text, bool* ok) = 0;
    // Shows a popup menu at a global position; the chosen action, or null
    // when the menu is dismissed.
    virtual QAction* exec_menu(QMenu* menu, const QPoint& global_pos) = 0;
    // Runs a dialog of ours modally; QDialog::Accepted or QDialog::Rejected.
    virtual int exec_dialog(QDialog* dialog) = 0;
};

// Standard Qt dialogs.
class QtPrompter : public Prompter {
public:
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void critical(QWidget* parent, const QString& title, const QString& text) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
    QMessageBox::StandardButton question(QWidget* parent, const QString& title,
                                         const QString& text, QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton default_button) override;
    QString get_existing_directory(QWidget* parent, const QString& caption,
                                   const QString& dir) override;
    QString get_save_file_name(QWidget* parent, const QString& caption, const QString& dir,
                               const QString& filter, bool confirm_overwrite = true) override;
    QString get_open_file_name(QWidget* parent, const QString& caption, const QString& dir,
                               const QString& filter) override;
    QString get_text(QWidget* parent, const QString& title, const QString& label,
                     const QString& text, bool* ok) override;
    QAction* exec_menu(QMenu* menu, const QPoint& global_pos) override;
    int exec_dialog(QDialog* dialog) override;
};

// The prompter in use; never null.
Prompter* prompter();
// Installs p (not owned); nullptr restores the Qt implementation.
void set_prompter(Prompter* p);

class Launcher {
public:
    virtual ~Launcher() = default;
    // Starts program with args as a detached process, never through a shell;
    // an empty workdir keeps this process's working folder. On failure
    // *error (when given) receives the system's description.
    virtual bool start_detached(const QString& program, const QStringList& args,
                                const QString& workdir, QString* error = nullptr) = 0;
    // Opens a file or folder URL with the desktop's default application.
    virtual bool open_url(const QUrl& url) = 0;
};

class QtLauncher : public Launcher {
public:
    bool start_detached(const QString& program, const QStringList& args, const QString& workdir,
                        QString* error = nullptr) override;
    bool open_url(const QUrl& url) override;
};

// The launcher in use; never null.
Launcher* launcher();
// Installs l (not owned); nullptr restores the Qt implementation.
void set_launcher(Launcher* l);

}  // namespace trawlex::gui
