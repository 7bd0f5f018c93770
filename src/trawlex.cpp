// Entry point of the Trawlex desktop program.

#include <exception>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QProcessEnvironment>
#include <QStyleFactory>
#include <QTranslator>

#include "engine/store/app_paths.h"
#include "gui/main_window.h"
#include "gui/prompt.h"
#include "gui/theme.h"

using namespace trawlex;
using namespace trawlex::gui;

namespace {

// Resources lie beside the program in the build tree (CMake copies
// resources/ there) and in share/trawlex/ of the installed tree.
QString resource_path(const QString& name)
{
    const QDir bin(QCoreApplication::applicationDirPath());
    const QString beside = bin.filePath(QStringLiteral("resources/") + name);
    if (QFileInfo::exists(beside))
        return beside;
    return QDir::cleanPath(bin.filePath(QStringLiteral("../share/trawlex/") + name));
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(TRAWLEX_VERSION));
    // The desktop entry's name: the window is shown with its icon and name.
    QApplication::setDesktopFileName(QStringLiteral("io.github.trawlex.Trawlex"));
    // The window speaks Japanese: Qt's own texts (the buttons of message
    // boxes, the file and folder dialogs) do too. Without the translation
    // installed they stay English.
    QTranslator qt_texts;
    if (qt_texts.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qt_texts);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Trawlex: フォルダ内のファイルを一覧にして全文検索します。"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption data_folder(
        DATA_FOLDER_OPTION.mid(2),
        QStringLiteral("preference.json、Trawlex.log、既定の trawlex.db を作業フォルダではなく"
                       "データフォルダ ($XDG_DATA_HOME/Trawlex) に置きます。"));
    parser.addOption(data_folder);
    parser.process(app);  // --help, --version and unknown options end here

    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setFont(window_font(app.font()));
    app.setStyleSheet(build_stylesheet());
    // A missing or unreadable icon leaves the toolkit's default one.
    app.setWindowIcon(QIcon(resource_path(QStringLiteral("app_icon.ico"))));

    try {
        use_files_folder(choose_files_folder(parser.isSet(data_folder), QProcessEnvironment::systemEnvironment()));
    } catch (const std::exception& e) {
        // Started from the menu there is no terminal to read a message in.
        prompter()->critical(nullptr, QStringLiteral("Trawlex"), QString::fromUtf8(e.what()));
        return 1;
    }

    std::unique_ptr<MainWindow> window = MainWindow::create();
    if (!window)
        return 1;
    window->show();
    return app.exec();
}
