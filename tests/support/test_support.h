#pragma once
// Helpers shared by the test suites.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include "engine/jobs/grep_worker.h"

// Path of a file under tests/fixtures.
QString fixture_path(const QString& name);
// Writes bytes to path (creating folders); fails the process loudly if it cannot.
void write_bytes(const QString& path, const QByteArray& bytes);
QByteArray read_bytes(const QString& path);

// A cached content grep of the whole FileList.
GrepParams cached_grep(const QString& text, bool regex, bool filepath);

// Makes a temporary folder the working folder for its lifetime, and points
// the database layer at "trawlex.db" inside it.
class ScopedWorkDir {
public:
    ScopedWorkDir();
    ~ScopedWorkDir();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }
private:
    QTemporaryDir dir_;
    QString old_cwd_;
    QString old_db_;
};
