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

inline CliRun run_cli(const QString& cwd, const QStringList& args,
                      const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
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
