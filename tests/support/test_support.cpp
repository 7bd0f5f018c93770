#include "test_support.h"

#include <cstdio>
#include <cstdlib>

#include <QFile>
#include <QFileInfo>

#include "engine/store/db.h"

GrepParams cached_grep(const QString& text, bool regex, bool filepath)
{
    GrepParams p;
    p.grep_str = text;
    p.use_regex = regex;
    p.target_mode = QStringLiteral("filelist");
    p.use_cached = true;
    p.use_filepath = filepath;
    p.use_content = true;
    return p;
}

QString fixture_path(const QString& name)
{
    return QStringLiteral(TRAWLEX_FIXTURES) + QLatin1Char('/') + name;
}

void write_bytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::abort();
    }
}

QByteArray read_bytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

ScopedWorkDir::ScopedWorkDir()
    : old_cwd_(QDir::currentPath()), old_db_(get_db_path())
{
    QDir::setCurrent(dir_.path());
    set_db_path(DEFAULT_DB_PATH);
}

ScopedWorkDir::~ScopedWorkDir()
{
    QDir::setCurrent(old_cwd_);
    set_db_path(old_db_);
}
