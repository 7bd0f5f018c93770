#pragma once
// Reading files for the jobs without ever blocking on something that is not
// a regular file.

#include <optional>

#include <QByteArray>
#include <QString>

// Whole file, or its first max_bytes; std::nullopt when it cannot be read.
// Anything but a regular file counts as unreadable: reading a FIFO or a
// device would block or never end (hence also the non-blocking open).
std::optional<QByteArray> read_file(const QString& path, qint64 max_bytes = -1);

bool is_regular_file(const QString& path);
