#include "cli/commands.h"

// export: the FileList or grep results as CSV, as the window writes them.

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QTime>
#include <SQLiteCpp/SQLiteCpp.h>

#include "cli/cli_support.h"
#include "cli/job_runner.h"
#include "engine/constants.h"
#include "engine/store/db.h"
#include "engine/text/csv.h"
#include "engine/text/numfmt.h"
#include "engine/text/text_rules.h"

namespace cli {

namespace {

void export_filelist(const QString& out)
{
    auto conn = get_read_conn();
    SQLite::Statement st(*conn,
                         "SELECT FileID, fullpath, filename, extension, modified_at, filesize, codeset "
                         "FROM FileList ORDER BY FileID");
    CsvWriter csv(out, {QStringLiteral("FileID"), QStringLiteral("fullpath"), QStringLiteral("filename"),
                        QStringLiteral("extension"), QStringLiteral("modified_at"),
                        QStringLiteral("filesize"), QStringLiteral("codeset")});
    while (st.executeStep()) {
        CsvRow row;
        row.reserve(7);
        row.emplace_back(static_cast<long long>(st.getColumn(0).getInt64()));
        for (int c = 1; c < 7; ++c)
            row.push_back(column_csv_field(st.getColumn(c)));
        csv.write_row(row);
    }
    csv.close();
    put_line(stdout, s("FileList CSV出力: ") + out);
}

void export_grep_generation(const QString& out, long long root_id, long long grep_id)
{
    auto conn = get_read_conn();
    SQLite::Statement st(*conn,
                         "SELECT grep_word, fullpath, filename, extension, charset, line_no, content "
                         "FROM GrepResult WHERE root_id = ? AND grep_id = ? ORDER BY ID");
    st.bind(1, static_cast<int64_t>(root_id));
    st.bind(2, static_cast<int64_t>(grep_id));
    CsvWriter csv(out, {QStringLiteral("No"), QStringLiteral("grep word"), QStringLiteral("file path"),
                        QStringLiteral("file name"), QStringLiteral("ext"), QStringLiteral("encode"),
                        QStringLiteral("line/offset"), QStringLiteral("content")});
    long long n = 0;
    while (st.executeStep()) {
        CsvRow row;
        row.reserve(8);
        row.emplace_back(++n);
        for (int c = 0; c < 7; ++c)
            row.push_back(column_csv_field(st.getColumn(c)));
        csv.write_row(row);
    }
    csv.close();
    put_line(stdout, s("Grep結果 CSV出力: ") + out);
}

void export_grep_all(const QString& out)
{
    auto conn = get_read_conn();
    SQLite::Statement st(*conn,
                         "SELECT root_id, grep_id, grep_word, fullpath, filename, extension, charset, "
                         "line_no, content FROM GrepResult ORDER BY root_id, grep_id, ID");
    CsvWriter csv(out, {QStringLiteral("No"), QStringLiteral("grep#"), QStringLiteral("grep word"),
                        QStringLiteral("file path"), QStringLiteral("file name"), QStringLiteral("ext"),
                        QStringLiteral("encode"), QStringLiteral("line/offset"),
                        QStringLiteral("content")});
    using Key = std::pair<std::optional<long long>, std::optional<long long>>;
    std::optional<Key> previous;
    long long n = 0;
    while (st.executeStep()) {
        const SQLite::Column root_col = st.getColumn(0);
        const SQLite::Column grep_col = st.getColumn(1);
        Key key{root_col.isNull() ? std::nullopt : std::optional<long long>(root_col.getInt64()),
                grep_col.isNull() ? std::nullopt : std::optional<long long>(grep_col.getInt64())};
        if (!previous || *previous != key) {
            previous = key;
            n = 0;
        }
        const std::optional<QString> word = column_text(st.getColumn(2));
        QString label;
        if (key.first)  // a row without a grep number counts as its lineage's first generation
            label = grep_tab_label(*key.first, key.second.value_or(1), word.value_or(QString()), false);
        CsvRow row;
        row.reserve(9);
        row.emplace_back(++n);
        row.emplace_back(label);
        row.emplace_back(word ? CsvField{*word} : CsvField{});
        for (int c = 3; c < 9; ++c)
            row.push_back(column_csv_field(st.getColumn(c)));
        csv.write_row(row);
    }
    csv.close();
    put_line(stdout, s("GrepResult CSV出力: ") + out);
}

}  // namespace

int cmd_export(const QStringList& argv)
{
    if (argv.isEmpty())
        throw UsageError{s("export needs 'filelist' or 'grep'")};
    const QString what = argv[0];
    const QStringList rest = argv.mid(1);
    std::map<QString, bool> known = {{QStringLiteral("db"), true}};
    if (what == QLatin1String("grep"))
        known[QStringLiteral("key")] = true;
    else if (what != QLatin1String("filelist"))
        throw UsageError{s("unknown export '%1' (use 'filelist' or 'grep')").arg(what)};
    const ParsedArgs args = parse_args(rest, known);
    if (args.positional.size() != 1 || args.positional[0].isEmpty())
        throw UsageError{s("export %1 needs one output file (OUT.csv)").arg(what)};
    const QString out = args.positional[0];
    std::optional<std::pair<long long, long long>> key;
    if (const auto k = args.value(QStringLiteral("key")))
        key = parse_key(QStringLiteral("key"), *k);

    open_existing_db(args, false);
    if (key && generation_rows(key->first, key->second) == 0)
        throw UsageError{s("--key %1:%2: the database holds no grep result %3")
                             .arg(key->first)
                             .arg(key->second)
                             .arg(grep_tab_label(key->first, key->second, QString(), false))};
    try {
        if (what == QLatin1String("filelist"))
            export_filelist(out);
        else if (key)
            export_grep_generation(out, key->first, key->second);
        else
            export_grep_all(out);
    } catch (const std::exception& e) {
        throw Failure{s("%1: %2").arg(out, QString::fromUtf8(e.what()))};
    }
    return EXIT_OK;
}

}  // namespace cli
