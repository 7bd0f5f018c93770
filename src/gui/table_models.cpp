#include "gui/table_models.h"

#include <cstring>
#include <unordered_map>

#include <QHeaderView>
#include <QTableView>
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "engine/constants.h"
#include "gui/gui_constants.h"
#include "engine/store/db.h"
#include "engine/text/text_rules.h"

namespace {

constexpr int PAGE_ROWS = 128;
constexpr size_t CACHED_PAGES = 24;

// The stored columns of each table, as display columns 1, 2, ...; fixed
// texts only, nothing typed by the user reaches the SQL.
const std::vector<const char*>& columns_of(RowTable t)
{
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
    return t == RowTable::FileList && column == 5;
}

std::string select_list(RowTable t)
{
    std::string s = key_name(t);
    for (const char* c : columns_of(t))
        s += std::string(", ") + c;
    return s;
}

QString text_at(sqlite3_stmt* st, int col)
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
    if (!p)
        return QString();
    return QString::fromUtf8(p, sqlite3_column_bytes(st, col));
}

// A prepared statement on the raw handle: the key scans run over every row
// of a big table, where the wrapper's per-column objects would cost.
class Raw {
public:
    Raw(SQLite::Database& conn, const std::string& sql) : conn_(conn)
    {
        if (sqlite3_prepare_v2(conn.getHandle(), sql.c_str(), int(sql.size()), &st_, nullptr) !=
            SQLITE_OK)
            throw SQLite::Exception(conn.getHandle(), sqlite3_errcode(conn.getHandle()));
    }
    ~Raw() { sqlite3_finalize(st_); }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;
    sqlite3_stmt* get() const { return st_; }
    void bind(int i, int64_t v) { sqlite3_bind_int64(st_, i, v); }
    bool step()
    {
        const int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw SQLite::Exception(conn_.getHandle(), rc);
    }

private:
    SQLite::Database& conn_;
    sqlite3_stmt* st_ = nullptr;
};

bool all_ascii(const char* p, int n)
{
    for (int i = 0; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) >= 0x80)
            return false;
    return true;
}

// The filter value, lower-cased once.
struct Wanted {
    QString lower;
    QByteArray ascii_lower;  // set when the value is ASCII
    bool ascii = false;

    explicit Wanted(const QString& value) : lower(value.toLower())
    {
        const QByteArray utf8 = lower.toUtf8();
        ascii = all_ascii(utf8.constData(), int(utf8.size()));
        if (ascii)
            ascii_lower = utf8;
    }

    // Whether a cell's text equals the value when both are lower-cased.
    bool matches(const char* p, int n, bool timestamp) const
    {
        if (timestamp)
            return format_ts(QString::fromUtf8(p, n)).toLower() == lower;
        if (ascii && all_ascii(p, n)) {
            // ASCII lower-casing keeps the length; most cells take this road.
            if (n != ascii_lower.size())
                return false;
            for (int i = 0; i < n; ++i) {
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

std::vector<int64_t> read_keys(SQLite::Database& conn, RowTable t,
                               const std::optional<GrepKey>& generation,
                               std::optional<int> filter_col, const QString& filter_val)
{
    const int ncols = int(columns_of(t).size());
    const bool filtering = filter_col && *filter_col >= 1 && *filter_col <= ncols;
    std::string sql = std::string("SELECT ") + key_name(t);
    if (filtering)
        sql += std::string(", ") + columns_of(t)[size_t(*filter_col - 1)];
    sql += std::string(" FROM ") + table_name(t);
    if (generation)
        sql += " WHERE root_id = ? AND grep_id = ?";
    sql += std::string(" ORDER BY ") + key_name(t);
    Raw q(conn, sql);
    if (generation) {
        q.bind(1, generation->first);
        q.bind(2, generation->second);
    }
    std::vector<int64_t> keys;
    const Wanted wanted(filter_val);
    const bool timestamp = filtering && is_timestamp_column(t, *filter_col);
    while (q.step()) {
        if (filtering) {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 1));
            const int n = p ? sqlite3_column_bytes(q.get(), 1) : 0;
            if (!wanted.matches(p ? p : "", n, timestamp))
                continue;
        }
        keys.push_back(sqlite3_column_int64(q.get(), 0));
    }
    return keys;
}

}  // namespace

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

std::map<GrepKey, StoredGeneration> read_all_generations(SQLite::Database& conn)
{
    Raw q(conn,
          "SELECT ID, root_id, grep_id, parent_grep_id, grep_word FROM GrepResult "
          "WHERE root_id IS NOT NULL AND grep_id IS NOT NULL ORDER BY ID");
    std::map<GrepKey, StoredGeneration> out;
    // The rows of one generation lie together and repeat its parent and word:
    // the map and the word's text are touched only when something changes.
    StoredGeneration* current = nullptr;
    GrepKey last_key{0, 0};
    std::optional<long long> last_parent;
    QByteArray last_word;
    sqlite3_stmt* st = q.get();
    while (q.step()) {
        const GrepKey key{sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2)};
        std::optional<long long> parent;
        if (sqlite3_column_type(st, 3) != SQLITE_NULL)
            parent = sqlite3_column_int64(st, 3);
        const auto* word = reinterpret_cast<const char*>(sqlite3_column_text(st, 4));
        const int word_len = word ? sqlite3_column_bytes(st, 4) : 0;
        const bool same_word = word_len == last_word.size() &&
                               (word_len == 0 || std::memcmp(word, last_word.constData(), size_t(word_len)) == 0);
        if (!current || key != last_key) {
            current = &out[key];
            last_key = key;
            last_parent = parent;
            last_word = QByteArray(word ? word : "", word_len);
            current->parent = parent;
            current->word = QString::fromUtf8(last_word);
        } else if (parent != last_parent || !same_word) {
            last_parent = parent;
            last_word = QByteArray(word ? word : "", word_len);
            current->parent = parent;
            current->word = QString::fromUtf8(last_word);
        }
        current->ids.push_back(sqlite3_column_int64(st, 0));
    }
    return out;
}

RowsModel::RowsModel(RowTable table, QObject* parent) : QAbstractTableModel(parent), table_(table)
{
}

RowsModel::~RowsModel() = default;

void RowsModel::set_rows(const QString& db_path, std::vector<int64_t> keys)
{
    beginResetModel();
    db_path_ = db_path;
    keys_ = std::move(keys);
    keys_.shrink_to_fit();
    pages_.clear();
    recent_.clear();
    failure_reported_ = false;
    endResetModel();
}

void RowsModel::clear()
{
    set_rows(QString(), {});
}

int RowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(keys_.size());
}

int RowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columns_of(table_).size()) + 1;
}

QVariant RowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section + 1;
    const QStringList& headers = table_ == RowTable::FileList ? FL_COL_HEADERS : GR_COL_HEADERS;
    return section >= 0 && section < headers.size() ? QVariant(headers[section]) : QVariant();
}

Qt::ItemFlags RowsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QString RowsModel::cell_text(int row, int column) const
{
    if (row < 0 || row >= int(keys_.size()) || column < 0 || column >= columnCount())
        return QString();
    if (column == 0)
        return QString::number(row + 1);
    const Page& page = page_for(row);
    const size_t at = size_t(row % PAGE_ROWS);
    if (at >= page.rows.size())
        return QString();
    return page.rows[at].value(column - 1);
}

QVariant RowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return cell_text(index.row(), index.column());
    case Qt::TextAlignmentRole: {
        // The size column is right-aligned; the line/offset column when it
        // holds something.
        bool right = false;
        if (table_ == RowTable::FileList)
            right = index.column() == 6;
        else if (index.column() == 6)
            right = !cell_text(index.row(), 6).isEmpty();
        return int((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    default:
        return QVariant();
    }
}

const RowsModel::Page& RowsModel::page_for(int row) const
{
    const int number = row / PAGE_ROWS;
    auto it = pages_.find(number);
    if (it != pages_.end()) {
        if (recent_.front() != number) {
            recent_.remove(number);
            recent_.push_front(number);
        }
        return it->second;
    }
    if (pages_.size() >= CACHED_PAGES) {
        pages_.erase(recent_.back());
        recent_.pop_back();
    }
    Page& page = pages_[number];
    recent_.push_front(number);
    const int first = number * PAGE_ROWS;
    read_page(first, std::min(PAGE_ROWS, int(keys_.size()) - first), page);
    return page;
}

void RowsModel::read_page(int first, int count, Page& page) const
{
    const int ncols = int(columns_of(table_).size());
    page.rows.assign(size_t(count), QStringList());
    try {
        SQLite::Database conn(db_path_utf8(db_path_), SQLite::OPEN_READWRITE, 5000);
        const int64_t lo = keys_[size_t(first)];
        const int64_t hi = keys_[size_t(first + count - 1)];
        std::unordered_map<int64_t, QStringList> found;
        auto take = [&](Raw& q) {
            while (q.step()) {
                QStringList cells;
                cells.reserve(ncols);
                for (int c = 1; c <= ncols; ++c) {
                    QString text = text_at(q.get(), c);
                    if (is_timestamp_column(table_, c))
                        text = format_ts(text);
                    cells << text;
                }
                found.emplace(sqlite3_column_int64(q.get(), 0), std::move(cells));
            }
        };
        const std::string from = std::string("SELECT ") + select_list(table_) + " FROM " +
                                 table_name(table_) + " WHERE " + key_name(table_);
        if (hi - lo < int64_t(count) * 4) {
            // Adjacent rows (the usual case): one range read.
            Raw q(conn, from + " BETWEEN ? AND ?");
            q.bind(1, lo);
            q.bind(2, hi);
            take(q);
        } else {
            // Rows far apart (a filter kept few): one lookup each.
            Raw q(conn, from + " = ?");
            for (int i = 0; i < count; ++i) {
                sqlite3_reset(q.get());
                q.bind(1, keys_[size_t(first + i)]);
                take(q);
            }
        }
        for (int i = 0; i < count; ++i) {
            auto it = found.find(keys_[size_t(first + i)]);
            if (it != found.end())
                page.rows[size_t(i)] = std::move(it->second);
        }
    } catch (const std::exception& e) {
        if (!failure_reported_) {
            failure_reported_ = true;
            const QString message = QString::fromUtf8(e.what());
            // Not from inside a paint: the receiver may touch widgets.
            auto* self = const_cast<RowsModel*>(this);
            QMetaObject::invokeMethod(
                self, [self, message] { Q_EMIT self->read_failed(message); },
                Qt::QueuedConnection);
        }
    }
}

void setup_rows_view(QTableView* view, RowsModel* model)
{
    view->setModel(model);
    view->setAlternatingRowColors(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSortingEnabled(false);
    view->setWordWrap(false);
    QHeaderView* vh = view->verticalHeader();
    vh->setVisible(false);
    vh->setSectionResizeMode(QHeaderView::Fixed);
    vh->setMinimumSectionSize(18);
    vh->setDefaultSectionSize(18);
}
