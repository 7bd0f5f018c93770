/*
 * `RowsModel` holds only row keys and reads cell text on demand, a page at a time, into a small
 * cache of recently used pages. The free functions below it set up the views and column widths.
 * `set_rows` swaps the keys, empties the cache and clears the failure flag, all inside a model
 * reset. `data` and `cell_text` go through `page_for`, which serves a cached page or evicts the
 * least recently used one and calls `read_page`. `read_page` reports only its first failure per
 * filling, through a queued signal.
 */
#include "gui/table_models.h"

#include <algorithm>

#include <QFontMetrics>
#include <QHeaderView>
#include <QTableView>

#include "engine/constants.h"
#include "gui/gui_constants.h"
#include "engine/store/database.h"
#include "engine/text/text_rules.h"

namespace trawlex::gui {

namespace {

// At most 128 × 24 = 3072 rows of text are held at once, whatever the length of the key list.
constexpr int PAGE_ROWS = 128;
constexpr size_t CACHED_PAGES = 24;

}  // namespace

RowsModel::RowsModel(RowTable table, QObject* parent) : QAbstractTableModel(parent), table_(table)
{
}

RowsModel::~RowsModel() = default;

void RowsModel::set_rows(std::shared_ptr<Database> db, std::vector<int64_t> keys)
{
    beginResetModel();
    db_ = std::move(db);
    keys_ = std::move(keys);
    // Drops spare capacity the caller's vector may carry, since the key list can run to a million
    // entries.
    keys_.shrink_to_fit();
    // The cached pages belong to the old keys and must not be shown against the new ones;
    // resetting `failure_reported_` lets a new filling report again.
    pages_.clear();
    recent_.clear();
    failure_reported_ = false;
    endResetModel();
}

void RowsModel::clear()
{
    set_rows(nullptr, {});
}

int RowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(keys_.size());
}

int RowsModel::columnCount(const QModelIndex& parent) const
{
    // One more column than the stored ones, for the running number in column 0.
    return parent.isValid() ? 0 : row_columns(table_) + 1;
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
    // For row 300 this is page 2 (300 / 128), slot 44 (300 % 128).
    const size_t at = size_t(row % PAGE_ROWS);
    // A read may return fewer rows than asked for; the missing ones show as empty.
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
        // In the file list, column 6 is the size; in grep tables, column 6 is right-aligned only
        // when it holds a value.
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
        // `recent_` and `pages_` hold the same page numbers, so a hit means `recent_` is
        // non-empty. The check skips the list walk when the page is already the most recent.
        if (recent_.front() != number) {
            recent_.remove(number);
            recent_.push_front(number);
        }
        return it->second;
    }
    // Evicts before inserting, so the cache never exceeds `CACHED_PAGES`.
    if (pages_.size() >= CACHED_PAGES) {
        pages_.erase(recent_.back());
        recent_.pop_back();
    }
    Page& page = pages_[number];
    recent_.push_front(number);
    const int first = number * PAGE_ROWS;
    // The last page may be short: with 300 keys, page 2 starts at 256 and reads min(128, 44) = 44
    // rows.
    read_page(first, std::min(PAGE_ROWS, int(keys_.size()) - first), page);
    return page;
}

void RowsModel::read_page(int first, int count, Page& page) const
{
    // Pre-filled with empty rows, so a missing database or a thrown read still leaves `count`
    // blank rows for `cell_text`.
    page.rows.assign(size_t(count), QStringList());
    try {
        if (!db_)
            return;
        page.rows = read_row_page(db_->conn(), table_, keys_, size_t(first), size_t(count));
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
    // Tab and Shift+Tab leave the table for the next control, as in every
    // other control; the arrow keys move between cells and rows.
    view->setTabKeyNavigation(false);
    QHeaderView* vh = view->verticalHeader();
    vh->setVisible(false);
    vh->setSectionResizeMode(QHeaderView::Fixed);
    vh->setMinimumSectionSize(18);
    vh->setDefaultSectionSize(18);
}

namespace {

// Room beside a text: the theme's padding (4 px each side, headers and cells),
// the style's text margins, the grid line and a few pixels of slack, so that
// a value as wide as the sample is never elided.
constexpr int CELL_ROOM = 20;
constexpr int HEADER_ROOM = 20;

}  // namespace

int needed_column_width(const QTableView* view, int column, const QString& widest)
{
    QFont header_font = view->horizontalHeader()->font();
    header_font.setBold(true);  // the theme draws headers bold
    const QString header =
        view->model() ? view->model()->headerData(column, Qt::Horizontal).toString() : QString();
    const int for_header = QFontMetrics(header_font).horizontalAdvance(header) + HEADER_ROOM;
    // An empty `widest` leaves only the header to fit.
    const int for_value = widest.isEmpty() ? 0 : QFontMetrics(view->font()).horizontalAdvance(widest) + CELL_ROOM;
    // For example, a header measuring 30 px and a value measuring 50 px give max(50, 70) = 70.
    return std::max(for_header, for_value);
}

const std::vector<ColumnSize>& column_sizes(RowTable table)
{
    // The widest values: a seven-digit row number, a full time stamp with
    // seconds, the longest encoding names, sizes up to gigabytes.
    static const QString NUMBER = QStringLiteral("9,999,999");
    static const QString TIME = QStringLiteral("2026/12/31 23:59:59");
    static const QString ENCODE = QStringLiteral("utf-8-sig");
    static const QString EXT = QStringLiteral("xlsx");
    static const std::vector<ColumnSize> filelist = {
        {0, 36, NUMBER}, {2, 160, {}}, {3, 40, EXT}, {4, 70, ENCODE},
        {5, 135, TIME},  {6, 70, QStringLiteral("999,999,999")},
    };
    static const std::vector<ColumnSize> grep = {
        {0, 36, NUMBER}, {1, 80, {}}, {2, 200, {}}, {3, 120, {}},
        {4, 36, EXT},    {5, 70, ENCODE}, {6, 70, QStringLiteral("99999999")},
    };
    return table == RowTable::FileList ? filelist : grep;
}

void size_columns(QTableView* view, const std::vector<ColumnSize>& columns)
{
    QHeaderView* hh = view->horizontalHeader();
    for (const ColumnSize& c : columns) {
        hh->setSectionResizeMode(c.column, QHeaderView::Interactive);
        // A column never starts narrower than its designed width, but it may start wider where the
        // fonts need it.
        view->setColumnWidth(c.column, std::max(c.width, needed_column_width(view, c.column, c.widest)));
    }
}

}  // namespace trawlex::gui
