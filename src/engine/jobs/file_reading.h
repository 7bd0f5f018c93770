#pragma once
// Reading files for the jobs without ever blocking on something that is not
// a regular file.

#include <optional>

#include <QByteArray>
#include <QFile>
#include <QString>

namespace trawlex {

// Whole file, or its first max_bytes; std::nullopt when it cannot be read.
// Anything but a regular file counts as unreadable: reading a FIFO or a
// device would block or never end (hence also the non-blocking open).
std::optional<QByteArray> read_file(const QString& path, qint64 max_bytes = -1);

bool is_regular_file(const QString& path);
// Opens path into file when it is a regular file that can be read.
bool readable_regular_file(const QString& path, QFile& file);

// An open regular file read from its start in steps, so that a caller can look
// at the first bytes before deciding to read more. ok() is false when the
// path cannot be opened or is not a regular file.
class RegularFile {
public:
    explicit RegularFile(const QString& path);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool ok() const { return fd_ >= 0; }
    // errno of the failed open, or of the last failed read; 0 when none
    // (also for a path that is not a regular file).
    int error() const { return error_; }
    // The size when it was opened.
    qint64 size() const { return size_; }
    // Reads on into buf until n bytes or the end of the file; the count read,
    // or -1 on a read error.
    qint64 read_full(char* buf, qint64 n);
    // Appends what follows to data until data holds limit bytes or the file
    // ends (a file that grew since it was opened is read on); false on a
    // read error.
    bool read_to(QByteArray& data, qint64 limit);

private:
    int fd_ = -1;
    int error_ = 0;
    qint64 size_ = 0;
};

}  // namespace trawlex
