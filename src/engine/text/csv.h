#pragma once
// The CSV form of every export: UTF-8 with BOM, quoted only when needed, CR LF.

#include <memory>
#include <variant>
#include <vector>

#include <QFile>
#include <QString>
#include <QStringList>

namespace trawlex {

using CsvField = std::variant<std::monostate, long long, QString>;
using CsvRow = std::vector<CsvField>;

QByteArray csv_record(const CsvRow& fields);

// Streams records into a file; throws std::runtime_error when the file
// cannot be written.
class CsvWriter {
public:
    CsvWriter(const QString& path, const QStringList& headers);
    void write_row(const CsvRow& row);
    void close();
private:
    QFile file_;
    void put(const QByteArray& bytes);
};

void write_csv(const QString& path, const QStringList& headers, const std::vector<CsvRow>& rows);

}  // namespace trawlex
