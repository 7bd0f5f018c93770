#pragma once
// The bar beside the result tabs that says what the current table's column
// filter keeps: the column and the value, how many rows of how many, and a
// button that lifts it. Hidden while the current table is not filtered.

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QTabWidget;
class QTableView;

namespace trawlex::gui {

class RowActions;

class FilterBar : public QWidget {
    Q_OBJECT
public:
    // Shown in the tab widget's top right corner (the window places it);
    // follows the current tab and the filters that `rows` sets and lifts.
    FilterBar(QTabWidget* tabs, RowActions& rows);

    // "1,234 / 56,789 件".
    static QString count_text(qsizetype shown, qsizetype total);

    // Shows the current table's filter, or hides the bar.
    void refresh();

private:
    void _follow_current();

    QTabWidget* _tabs;
    RowActions& _rows;
    QPointer<QTableView> _table;  // the table whose model is followed
    QLabel* _what = nullptr;
    QLabel* _count = nullptr;
    QPushButton* _clear = nullptr;
};

}  // namespace trawlex::gui
