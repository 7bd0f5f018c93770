/*
 * Reads the row keys and the page texts of the FileList and grep result tables for a paged view.
 * read_keys scans a whole table, or one generation picked by root_id and grep_id, in key order.
 * When a filter column is given, Wanted compares each cell with the lower-cased filter value.
 * read_row_page takes a slice of those keys, fetches the slice's display columns with one range
 * read or with one lookup per key, and returns them in the slice's order. The SQL is built only
 * from the fixed column lists and names that RowTable selects.
 */
#include "engine/store/row_pages.h"

#include <string>
#include <unordered_map>

#include <SQLiteCpp/SQLiteCpp.h>

#include "engine/store/raw_stmt.h"
#include "engine/text/text_rules.h"

namespace trawlex {

namespace {

// The stored columns of each table, as display columns 1, 2, ...; fixed
// texts only, nothing typed by the user reaches the SQL.
const std::vector<const char*>& columns_of(RowTable t)
{
    // The sixth entry is an SQL expression, so the key scan's filter compares the formatted text.
    // For example, a filesize of 1234567 shows and filters as "1,234,567".
    static const std::vector<const char*> filelist = {
        "fullpath", "filename", "extension", "codeset", "modified_at",
        // Thousands separators come from SQLite's printf, as the size column shows them.
        "CASE WHEN filesize IS NULL THEN NULL ELSE printf('%,d', filesize) END"};
    static const std::vector<const char*> grep = {"grep_word", "fullpath", "filename",
                                                  "extension", "charset",  "line_no",
                                                  "content"};
    return t == RowTable::FileList ? filelist : grep;
}

const char* table_name(RowTable t)
{
    return t == RowTable::FileList ? "FileList" : "GrepResult";
}

const char* key_name(RowTable t)
{
    return t == RowTable::FileList ? "FileID" : "ID";
}

// The FileList's modification time is shown in display form.
bool is_timestamp_column(RowTable t, int column)
{
    // 5 is modified_at's place in the FileList list, counted from 1; if that list is reordered,
    // this number must follow it.
    return t == RowTable::FileList && column == 5;
}

std::string select_list(RowTable t)
{
    // The key comes first, so in read_row_page's result, column 0 is the key and display column c
    // sits at result column c.
    std::string s = key_name(t);
    for (const char* c : columns_of(t))
        s += std::string(", ") + c;
    return s;
}

QString text_at(const RawStmt& st, int col)
{
    const QByteArrayView v = st.view(col);
    // A SQL NULL gives a null QString, while an empty stored text gives an empty but non-null one.
    return v.isNull() ? QString() : QString::fromUtf8(v);
}

bool all_ascii(const char* p, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) >= 0x80)
            return false;
    return true;
}

// The filter value, lower-cased once.
struct Wanted {
    QString lower;
    QByteArray ascii_lower;  // set when the value is ASCII
    bool ascii = false;

    // The byte loop in matches needs the lowered value as bytes; with a non-ASCII value, ascii
    // stays false and every cell is compared through QString.
    explicit Wanted(const QString& value) : lower(value.toLower())
    {
        const QByteArray utf8 = lower.toUtf8();
        ascii = all_ascii(utf8.constData(), utf8.size());
        if (ascii)
            ascii_lower = utf8;
    }

    // Whether a cell's text equals the value when both are lower-cased.
    bool matches(const char* p, qsizetype n, bool timestamp) const
    {
        // The cell is compared in the form format_ts shows, so the filter text must equal the
        // displayed time, not the stored value.
        if (timestamp)
            return format_ts(QString::fromUtf8(p, n)).toLower() == lower;
        // Both sides must be ASCII here. A non-ASCII cell can still equal an ASCII value after
        // Unicode lower-casing: the Kelvin sign lowers to "k". Such cells fall through to the
        // QString comparison.
        if (ascii && all_ascii(p, n)) {
            // ASCII lower-casing keeps the length; most cells take this road.
            if (n != ascii_lower.size())
                return false;
            // For example, the cell "ReadMe.TXT" against the value "readme.txt": both are 10 bytes
            // long, each upper-case byte is shifted by 32, every byte then agrees, and the result
            // is true.
            for (qsizetype i = 0; i < n; ++i) {
                char c = p[i];
                if (c >= 'A' && c <= 'Z')
                    c = char(c - 'A' + 'a');
                if (c != ascii_lower[i])
                    return false;
            }
            return true;
        }
        return QString::fromUtf8(p, n).toLower() == lower;
    }
};

// The key scans run over every row of a big table: through RawStmt, whose
// views cost no per-column objects.
std::vector<int64_t> read_keys(SQLite::Database& conn, RowTable t,
                               const std::optional<GrepKey>& generation,
                               std::optional<int> filter_col, const QString& filter_val)
{
    const int ncols = int(columns_of(t).size());
    // A filter column outside 1..ncols, including 0 for the running number, turns filtering off,
    // so every key is kept.
    const bool filtering = filter_col && *filter_col >= 1 && *filter_col <= ncols;
    std::string sql = std::string("SELECT ") + key_name(t);
    // The filtered cell becomes result column 1, which the loop reads as q.view(1).
    if (filtering)
        sql += std::string(", ") + columns_of(t)[size_t(*filter_col - 1)];
    sql += std::string(" FROM ") + table_name(t);
    // Without a generation the whole table is read; with one, the GrepKey's first and second
    // values are bound to root_id and grep_id.
    if (generation)
        sql += " WHERE root_id = ? AND grep_id = ?";
    sql += std::string(" ORDER BY ") + key_name(t);
    RawStmt q(conn, sql.c_str());
    if (generation) {
        q.integer(1, generation->first);
        q.integer(2, generation->second);
    }
    std::vector<int64_t> keys;
    const Wanted wanted(filter_val);
    const bool timestamp = filtering && is_timestamp_column(t, *filter_col);
    while (q.step()) {
        if (filtering) {
            const QByteArrayView cell = q.view(1);
            // On a column other than the timestamp, a NULL cell compares as empty text, so an
            // empty filter value keeps the rows whose cell is NULL.
            if (!wanted.matches(cell.isNull() ? "" : cell.data(), cell.size(), timestamp))
                continue;
        }
        keys.push_back(q.int64(0));
    }
    return keys;
}

}  // namespace

int row_columns(RowTable table)
{
    return int(columns_of(table).size());
}

std::vector<int64_t> read_filelist_keys(SQLite::Database& conn, std::optional<int> filter_col,
                                        const QString& filter_val)
{
    return read_keys(conn, RowTable::FileList, std::nullopt, filter_col, filter_val);
}

std::vector<int64_t> read_grep_keys(SQLite::Database& conn, const GrepKey& key,
                                    std::optional<int> filter_col, const QString& filter_val)
{
    return read_keys(conn, RowTable::GrepResult, key, filter_col, filter_val);
}

std::vector<QStringList> read_row_page(SQLite::Database& conn, RowTable table,
                                       const std::vector<int64_t>& keys, size_t first, size_t count)
{
    // The result starts with count empty lists, so a key that no query returns stays an empty
    // list.
    std::vector<QStringList> rows(count);
    if (count == 0)
        return rows;
    const int ncols = row_columns(table);
    // keys must be ascending, as read_keys returns them, and first + count must not exceed
    // keys.size(); lo and hi are then the page's smallest and largest keys.
    const int64_t lo = keys[first];
    const int64_t hi = keys[first + count - 1];
    std::unordered_map<int64_t, QStringList> found;
    auto take = [&](RawStmt& q) {
        while (q.step()) {
            QStringList cells;
            cells.reserve(ncols);
            for (int c = 1; c <= ncols; ++c) {
                QString text = text_at(q, c);
                if (is_timestamp_column(table, c))
                    text = format_ts(text);
                cells << text;
            }
            // A range read can also return rows that lie between lo and hi but are not in the
            // page, such as rows a filter dropped. They stay in found and are never taken.
            found.emplace(q.int64(0), std::move(cells));
        }
    };
    const std::string from = std::string("SELECT ") + select_list(table) + " FROM " +
                             table_name(table) + " WHERE " + key_name(table);
    // A range read pays for every stored row between lo and hi; lookups pay one step per key. For
    // example, 50 keys from 1001 to 1050 span 49, which is below 200, so one range read is used.
    // 50 keys scattered up to 9000 exceed 200 and take 50 lookups.
    if (hi - lo < int64_t(count) * 4) {
        // Adjacent rows (the usual case): one range read.
        RawStmt q(conn, (from + " BETWEEN ? AND ?").c_str());
        q.integer(1, lo);
        q.integer(2, hi);
        take(q);
    } else {
        // Rows far apart (a filter kept few): one lookup each.
        RawStmt q(conn, (from + " = ?").c_str());
        for (size_t i = 0; i < count; ++i) {
            // Resetting before each key clears the previous lookup's position and binding, so the
            // statement can be reused.
            q.reset();
            q.integer(1, keys[first + i]);
            take(q);
        }
    }
    // The page's key order decides the output order, whatever order the queries returned the rows
    // in.
    for (size_t i = 0; i < count; ++i) {
        auto it = found.find(keys[first + i]);
        if (it != found.end())
            rows[i] = std::move(it->second);
    }
    return rows;
}

}  // namespace trawlex
