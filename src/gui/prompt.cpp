/*
 * Puts the application's dialogs and process launches behind the Prompter and Launcher interfaces,
 * with Qt-backed defaults. QtPrompter passes each call straight to the matching QMessageBox,
 * QFileDialog, QInputDialog, QMenu or QDialog call. QtLauncher starts detached processes and opens
 * URLs. prompter() and launcher() return the implementation held in file-level pointers;
 * set_prompter and set_launcher swap it, and null restores the Qt default, so the pointers are
 * never null.
 */
#include "gui/prompt.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>

#ifdef Q_OS_WIN
#include "gui/open_rules.h"
#endif

namespace trawlex::gui {

void QtPrompter::warning(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::warning(parent, title, text);
}

void QtPrompter::critical(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::critical(parent, title, text);
}

void QtPrompter::information(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::information(parent, title, text);
}

QMessageBox::StandardButton QtPrompter::question(QWidget* parent, const QString& title,
                                                 const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton default_button)
{
    return QMessageBox::question(parent, title, text, buttons, default_button);
}

QString QtPrompter::get_existing_directory(QWidget* parent, const QString& caption,
                                           const QString& dir)
{
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

QString QtPrompter::get_save_file_name(QWidget* parent, const QString& caption,
                                       const QString& dir, const QString& filter,
                                       bool confirm_overwrite)
{
    // With confirm_overwrite false, DontConfirmOverwrite is passed and an existing file's name
    // comes back without a question.
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, nullptr,
                                        confirm_overwrite ? QFileDialog::Options()
                                                          : QFileDialog::DontConfirmOverwrite);
}

QString QtPrompter::get_open_file_name(QWidget* parent, const QString& caption,
                                       const QString& dir, const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString QtPrompter::get_text(QWidget* parent, const QString& title, const QString& label,
                             const QString& text, bool* ok)
{
    return QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, ok);
}

QAction* QtPrompter::exec_menu(QMenu* menu, const QPoint& global_pos)
{
    return menu->exec(global_pos);
}

int QtPrompter::exec_dialog(QDialog* dialog)
{
    return dialog->exec();
}

bool QtLauncher::start_detached(const QString& program, const QStringList& args,
                                const QString& workdir, QString* error)
{
    // The QProcess only carries the settings: a detached start gives a process that keeps running
    // after this object goes out of scope.
    QProcess process;
    process.setProgram(program);
#ifdef Q_OS_WIN
    // The command line is built by the standard quoting rules, not Qt's own.
    process.setNativeArguments(windows_command_line(args));
#else
    process.setArguments(args);
#endif
    // An empty workdir leaves the working directory to QProcess's default.
    if (!workdir.isEmpty())
        process.setWorkingDirectory(workdir);
    // The child's standard input is the null device, so a program that reads it sees end of file
    // at once.
    process.setStandardInputFile(QProcess::nullDevice());
    if (process.startDetached())
        return true;
    // error may be null, and then the message is not passed back.
    if (error)
        *error = process.errorString();
    return false;
}

bool QtLauncher::open_url(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

namespace {
// The pointers start at these statics, so prompter() and launcher() give a working implementation
// before any set_ call.
QtPrompter g_qt_prompter;
Prompter* g_prompter = &g_qt_prompter;
QtLauncher g_qt_launcher;
Launcher* g_launcher = &g_qt_launcher;
}  // namespace

Prompter* prompter()
{
    return g_prompter;
}

void set_prompter(Prompter* p)
{
    // Only the pointer is kept: a replacement must stay alive while it is set.
    g_prompter = p ? p : &g_qt_prompter;
}

Launcher* launcher()
{
    return g_launcher;
}

void set_launcher(Launcher* l)
{
    g_launcher = l ? l : &g_qt_launcher;
}

}  // namespace trawlex::gui
