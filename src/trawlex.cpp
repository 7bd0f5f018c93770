// Entry point of the Trawlex desktop program.

#include <exception>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QProcessEnvironment>
#include <QStyleFactory>

#include "engine/language.h"
#include "engine/store/app_paths.h"
#include "engine/store/app_settings.h"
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

// The program's options; --help and --version end the program in process().
struct Options {
    QCommandLineParser parser;
    QCommandLineOption data_folder{DATA_FOLDER_OPTION.mid(2),
                                   QCoreApplication::translate("main", "preference.json、Trawlex.log、既定の trawlex.db を作業フォルダではなく"
                                                                       "データフォルダ ($XDG_DATA_HOME/Trawlex) に置きます。")};
    Options()
    {
        parser.setApplicationDescription(
            QCoreApplication::translate("main", "Trawlex: フォルダ内のファイルを一覧にして全文検索します。"));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOption(data_folder);
    }
};

bool asks_for_text_only(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "-h" || arg == "--help" || arg == "--help-all" || arg == "-v" || arg == "--version")
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char* argv[])
{
    // The language follows the locale until the settings are read (the
    // files folder depends on the command line): --help speaks it too.
    const QString locale_name = messages_locale_name(QProcessEnvironment::systemEnvironment());
    Language lang = language_of_locale(locale_name);
    if (asks_for_text_only(argc, argv)) {
        // Printing the options needs no window system: a terminal without a
        // display (ssh, a packaging check) gets them too.
        QCoreApplication text_app(argc, argv);
        QCoreApplication::setApplicationVersion(QStringLiteral(TRAWLEX_VERSION));
        use_language(text_app, lang);
        Options options;
        options.parser.process(text_app);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(TRAWLEX_VERSION));
    // The desktop entry's name: the window is shown with its icon and name.
    QApplication::setDesktopFileName(QStringLiteral("io.github.trawlex.Trawlex"));
    use_language(app, lang);

    Options options;
    options.parser.process(app);  // unknown options end here
    const QCommandLineOption& data_folder = options.data_folder;
    QCommandLineParser& parser = options.parser;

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
    // The setting of the settings dialog, when it fixes one, wins over the
    // locale; a change there applies at the next start.
    if (const Language chosen = decide_language(load_preference_file().app_settings.language, locale_name);
        chosen != lang)
        use_language(app, lang = chosen);

    std::unique_ptr<MainWindow> window = MainWindow::create();
    if (!window)
        return 1;
    window->show();
    return app.exec();
}
