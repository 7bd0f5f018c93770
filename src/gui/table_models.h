#pragma once
// The model behind the FileList table and every grep result table.
//
// A table can hold a million hits, so the model keeps only the keys of the
// rows it shows (FileID or ID, 8 bytes a row) and reads the cells of the rows
// being painted or asked for from the database, a page at a time, into a
// small cache. A column filter builds a shorter key list. The cells answer
// DisplayRole with the text the table shows, so row handlers, tests and
// screen readers all see the same text.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include "engine/store/row_pages.h"

class QTableView;

namespace trawlex {
class Database;
}

namespace trawlex::gui {

class RowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RowsModel(RowTable table, QObject* parent = nullptr);
    ~RowsModel() override;

    // Shows the rows with these keys, in this order, read through the
    // connection of db (the set the window had when the keys were read).
    void set_rows(std::shared_ptr<Database> db, std::vector<int64_t> keys);
    void clear();
    const std::vector<int64_t>& keys() const { return keys_; }
    RowTable table() const { return table_; }

    // The text a cell shows (column 0 is the running number).
    QString cell_text(int row, int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    // A page of rows could not be read; emitted once per filling, queued.
    void read_failed(const QString& message);

private:
    struct Page {
        std::vector<QStringList> rows;  // the stored columns, without the number
    };
    const Page& page_for(int row) const;
    void read_page(int first, int count, Page& page) const;

    RowTable table_;
    std::shared_ptr<Database> db_;
    std::vector<int64_t> keys_;
    mutable std::map<int, Page> pages_;
    mutable std::list<int> recent_;  // page numbers, most recent first
    mutable bool failure_reported_ = false;
};

// The settings every table over a RowsModel shares: whole-row selection, no
// editing or sorting, no row header, fixed 18 px rows that the view never
// measures, alternating row colours, Tab leaving the table.
void setup_rows_view(QTableView* view, RowsModel* model);

// The width a column needs to show its header and `widest` (the widest value
// it is expected to hold) unclipped in the view's fonts. Measured, not
// fixed: the font a desktop gives may be wider than the one designed for.
int needed_column_width(const QTableView* view, int column, const QString& widest);

// A column resizable by the user that starts at `width`, or wider where
// needed_column_width asks for more.
struct ColumnSize {
    int column;
    int width;
    QString widest;
};
void size_columns(QTableView* view, const std::vector<ColumnSize>& columns);
// The resizable columns of a table, with the widths they start at (the
// path column and the content column stretch instead).
const std::vector<ColumnSize>& column_sizes(RowTable table);

}  // namespace trawlex::gui
