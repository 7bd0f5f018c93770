// Entry point of the Trawlex desktop program.

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>
#include <QTranslator>

#include "gui/main_window.h"
#include "gui/theme.h"

using namespace trawlex;
using namespace trawlex::gui;

namespace {

// Resources lie in the program's own folder (CMake copies resources/ there).
QString resource_path(const QString& relative_path)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(relative_path);
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // The window speaks Japanese: Qt's own texts (the buttons of message
    // boxes, the file and folder dialogs) do too. Without the translation
    // installed they stay English.
    QTranslator qt_texts;
    if (qt_texts.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qt_texts);
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setStyleSheet(build_stylesheet());
    // A missing or unreadable icon leaves the toolkit's default one.
    app.setWindowIcon(QIcon(resource_path(QStringLiteral("resources/app_icon.ico"))));

    std::unique_ptr<MainWindow> window = MainWindow::create();
    if (!window)
        return 1;
    window->show();
    return app.exec();
}
