/*
 * Turns rows of empty, integer or text fields into CSV records ending in CR LF, and writes them to
 * a file. CsvWriter opens and truncates the file in its constructor and writes the UTF-8 BOM and
 * the header record; write_row adds one record at a time, and close flushes. write_csv runs that
 * sequence for a whole set of rows, and every write failure is thrown as std::runtime_error naming
 * the file.
 */
#include "engine/text/csv.h"

#include <stdexcept>

#include <QCoreApplication>

namespace trawlex {

namespace {

QByteArray field_bytes(const CsvField& field)
{
    if (const auto* i = std::get_if<long long>(&field))
        return QByteArray::number(*i);
    if (const auto* s = std::get_if<QString>(&field))
        return s->toUtf8();
    // The empty alternative (std::monostate) becomes an empty field.
    return QByteArray();
}

void append_field(QByteArray& out, const QByteArray& bytes)
{
    bool quote = false;
    for (char c : bytes) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        out += bytes;
        return;
    }
    // Inside quotes each quote doubles: a"b is written as "a""b".
    out += '"';
    for (char c : bytes) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

std::runtime_error write_error(const QFile& file)
{
    return std::runtime_error(
        QCoreApplication::translate("Files", "%1 に書き込めません: %2").arg(file.fileName(), file.errorString()).toStdString());
}

}  // namespace

QByteArray csv_record(const CsvRow& fields)
{
    QByteArray out;
    // A record of one empty field is written as "" so that it is not read
    // back as a blank line.
    if (fields.size() == 1 && field_bytes(fields.front()).isEmpty())
        return QByteArrayLiteral("\"\"\r\n");
    // An empty row gives a bare CR LF.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += ',';
        append_field(out, field_bytes(fields[i]));
    }
    out += "\r\n";
    return out;
}

CsvWriter::CsvWriter(const QString& path, const QStringList& headers)
    : file_(path)
{
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw write_error(file_);
    put(QByteArrayLiteral("\xEF\xBB\xBF"));
    CsvRow header;
    header.reserve(static_cast<std::size_t>(headers.size()));
    for (const QString& h : headers)
        header.emplace_back(h);
    put(csv_record(header));
}

void CsvWriter::write_row(const CsvRow& row)
{
    put(csv_record(row));
}

void CsvWriter::close()
{
    if (!file_.isOpen())
        return;
    // Flushing before closing means a failed buffered write is thrown here rather than lost; the
    // file is closed on both paths.
    const bool flushed = file_.flush();
    if (!flushed || file_.error() != QFileDevice::NoError) {
        const std::runtime_error err = write_error(file_);
        file_.close();
        throw err;
    }
    file_.close();
}

void CsvWriter::put(const QByteArray& bytes)
{
    // A short write counts as a failure too.
    if (file_.write(bytes) != bytes.size())
        throw write_error(file_);
}

void write_csv(const QString& path, const QStringList& headers, const std::vector<CsvRow>& rows)
{
    CsvWriter writer(path, headers);
    for (const auto& row : rows)
        writer.write_row(row);
    writer.close();
}

}  // namespace trawlex
