#pragma once
// The legacy Office readers open files by path (FreeXL and libgsf read from a
// file name): each input is written to one file of a private temporary folder,
// rewritten for every input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QFile>
#include <QString>

#include <unistd.h>

namespace fuzz {

// The file that inputs are written to, named with the given extension.
inline const QString& input_file(const char* ext)
{
    static const QString path = [ext] {
        const char* tmp = std::getenv("TMPDIR");
        std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/trawlex-fuzz-XXXXXX";
        if (!mkdtemp(dir.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        return QString::fromLocal8Bit(dir.c_str()) + QStringLiteral("/input.") + QString::fromLatin1(ext);
    }();
    return path;
}

inline void write_input(const QString& path, const uint8_t* data, size_t size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) != static_cast<qint64>(size)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::abort();
    }
}

}  // namespace fuzz
