#pragma once
// Runs the built trawlex-cli (TRAWLEX_CLI, set for each test) in a folder.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace trawlex::testing {

struct CliRun {
    int code = -1;  // -1: it did not end normally within the time
    QString out;
    QString err;
};

// The machine's environment in a locale of the given language: the command
// line speaks Japanese in the tests (whatever the machine's locale) unless a
// test asks for another. The locale need not be installed: the program reads
// the name.
inline QProcessEnvironment cli_env(const QString& lang = QStringLiteral("ja_JP.UTF-8"))
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        env.remove(QString::fromLatin1(var));
    env.insert(QStringLiteral("LANG"), lang);
    return env;
}

inline CliRun run_cli(const QString& cwd, const QStringList& args, const QProcessEnvironment& env = cli_env())
{
    QProcess p;
    p.setWorkingDirectory(cwd);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TRAWLEX_CLI), args);
    CliRun r;
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

}  // namespace trawlex::testing
