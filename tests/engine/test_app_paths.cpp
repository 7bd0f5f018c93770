// Where preference.json, Trawlex.log and the default trawlex.db lie: the
// working folder, or the user's data folder with --data-folder.

#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTest>

#include "engine/constants.h"
#include "engine/store/app_paths.h"
#include "engine/store/db.h"
#include "test_support.h"

using namespace trawlex;
using namespace trawlex::testing;

namespace {

// The unset marker: a variable absent from the environment, unlike an empty one.
const QString UNSET = QStringLiteral("<unset>");

QProcessEnvironment env_of(const QString& xdg_data_home, const QString& home)
{
    QProcessEnvironment env;
    if (xdg_data_home != UNSET)
        env.insert(QStringLiteral("XDG_DATA_HOME"), xdg_data_home);
    if (home != UNSET)
        env.insert(QStringLiteral("HOME"), home);
    return env;
}

}  // namespace

class TestAppPaths : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decision_data();
    void decision();
    void data_folder_is_created_and_holds_the_files();
    void folder_that_cannot_be_made_is_refused();
    void cleanup() { use_files_folder(QString()); }
};

void TestAppPaths::decision_data()
{
    QTest::addColumn<bool>("option");
    QTest::addColumn<QString>("xdg_data_home");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("expected");  // "" the working folder; "throws" refused
    const QString throws = QStringLiteral("throws");
    QTest::newRow("no option: working folder") << false << "/x/data" << "/h" << "";
    QTest::newRow("no option, no environment") << false << UNSET << UNSET << "";
    QTest::newRow("XDG_DATA_HOME") << true << "/x/data" << "/h" << "/x/data/Trawlex";
    QTest::newRow("XDG_DATA_HOME with a trailing slash") << true << "/x/data/" << "/h" << "/x/data/Trawlex";
    QTest::newRow("XDG_DATA_HOME unset") << true << UNSET << "/h" << "/h/.local/share/Trawlex";
    QTest::newRow("XDG_DATA_HOME empty") << true << "" << "/h" << "/h/.local/share/Trawlex";
    QTest::newRow("XDG_DATA_HOME relative is ignored") << true << "data" << "/h" << "/h/.local/share/Trawlex";
    QTest::newRow("neither") << true << UNSET << UNSET << throws;
    QTest::newRow("relative HOME only") << true << "" << "h" << throws;
}

void TestAppPaths::decision()
{
    QFETCH(bool, option);
    QFETCH(QString, xdg_data_home);
    QFETCH(QString, home);
    QFETCH(QString, expected);
    const QProcessEnvironment env = env_of(xdg_data_home, home);
    if (expected == QLatin1String("throws")) {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, choose_files_folder(option, env));
        return;
    }
    QCOMPARE(choose_files_folder(option, env), expected);
}

void TestAppPaths::data_folder_is_created_and_holds_the_files()
{
    ScopedWorkDir wd;
    const QString data_home = wd.file(QStringLiteral("home/.local/share"));
    const QString folder = choose_files_folder(true, env_of(data_home, UNSET));
    QVERIFY(!QFileInfo::exists(folder));
    use_files_folder(folder);
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(files_folder(), folder);

    // The three names go into the folder; an absolute path stays as it is.
    QCOMPARE(files_path(DEFAULT_DB_PATH), folder + QStringLiteral("/trawlex.db"));
    QCOMPARE(files_path(QStringLiteral("sub/x.db")), folder + QStringLiteral("/sub/x.db"));
    QCOMPARE(files_path(QStringLiteral("/elsewhere/x.db")), QStringLiteral("/elsewhere/x.db"));

    // preference.json and the log are written there and read back from
    // there, never in the working folder.
    save_preference_json(QStringLiteral("mine.db"), DEFAULT_APP_SETTINGS());
    append_process_log(DEFAULT_DB_PATH, QStringLiteral("Grep実行"), {{QStringLiteral("k"), true}}, 1LL);
    QVERIFY(QFile::exists(folder + QLatin1Char('/') + PREFERENCE_PATH));
    QVERIFY(QFile::exists(folder + QLatin1Char('/') + LOG_PATH));
    QVERIFY(!QFile::exists(wd.file(PREFERENCE_PATH)));
    QVERIFY(!QFile::exists(wd.file(LOG_PATH)));
    QCOMPARE(load_preference_json()["db_path"].get<std::string>(), std::string("mine.db"));

    // Back in the working folder, the data folder's file is not read.
    use_files_folder(QString());
    QCOMPARE(files_path(DEFAULT_DB_PATH), DEFAULT_DB_PATH);
    QCOMPARE(load_preference_json()["db_path"].get<std::string>(), DEFAULT_DB_PATH.toStdString());
}

void TestAppPaths::folder_that_cannot_be_made_is_refused()
{
    ScopedWorkDir wd;
    write_bytes(wd.file(QStringLiteral("share")), "a file where a folder should be\n");
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, use_files_folder(wd.file(QStringLiteral("share/Trawlex"))));
    // The earlier place stays: the working folder.
    QCOMPARE(files_folder(), QString());
    QCOMPARE(files_path(PREFERENCE_PATH), PREFERENCE_PATH);
}

QTEST_GUILESS_MAIN(TestAppPaths)
#include "test_app_paths.moc"
