/*
 * Keeps a bar in step with whichever tab of the tab widget is current. The constructor and every
 * tab switch call _follow_current, which moves the model-change connections to the new table.
 * Those model signals, and RowActions::filter_changed for the followed table, all end in refresh.
 * refresh asks RowActions for that table's filter view and either hides the bar or fills its
 * labels. The clear button hands the followed table back to RowActions to lift the filter, and the
 * signal that follows refreshes the bar.
 */
#include "gui/filter_bar.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

#include "gui/row_actions.h"

namespace trawlex::gui {

FilterBar::FilterBar(QTabWidget* tabs, RowActions& rows) : QWidget(tabs), _tabs(tabs), _rows(rows)
{
    setObjectName(QStringLiteral("filter_bar"));
    setFont(tabs->font());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 2, 2);
    row->setSpacing(8);
    _what = new QLabel;
    _what->setObjectName(QStringLiteral("lbl_filter"));
    _count = new QLabel;
    _count->setObjectName(QStringLiteral("lbl_filter_count"));
    _clear = new QPushButton(tr("フィルタ解除"));
    _clear->setObjectName(QStringLiteral("btn_filter_clear"));
    _clear->setAutoDefault(false);
    // Each child gets the bar's own font, which was copied from the tab widget two steps above.
    for (QWidget* w : {static_cast<QWidget*>(_what), static_cast<QWidget*>(_count),
                       static_cast<QWidget*>(_clear)}) {
        w->setFont(font());
        row->addWidget(w);
    }

    connect(_clear, &QPushButton::clicked, this, [this] {
        // _table is a QPointer, so a table destroyed since it was followed reads as null and the
        // click does nothing.
        if (_table)
            _rows.clear_filter(_table);
    });
    connect(tabs, &QTabWidget::currentChanged, this, [this] { _follow_current(); });
    connect(&rows, &RowActions::filter_changed, this, [this](QTableView* table) {
        if (table == _table)
            refresh();
    });
    // Called once here so the bar matches the tab that is already current, hiding itself if that
    // tab shows no filter.
    _follow_current();
}

QString FilterBar::count_text(qsizetype shown, qsizetype total)
{
    const QLocale numbers(QLocale::English);  // "1,234" whatever the locale
    return tr("%1 / %2 件").arg(numbers.toString(qlonglong(shown)), numbers.toString(qlonglong(total)));
}

void FilterBar::_follow_current()
{
    // Drops every connection from the old model to this bar before following the new one, so a
    // model that is no longer current stops refreshing the bar.
    if (_table && _table->model())
        disconnect(_table->model(), nullptr, this, nullptr);
    // Null when there is no current tab or it is not a QTableView; refresh then finds no view and
    // hides the bar.
    _table = qobject_cast<QTableView*>(_tabs->currentWidget());
    // A refill (after a job, or by another program's change) may lift the
    // filter or change what it keeps.
    if (_table && _table->model()) {
        QAbstractItemModel* model = _table->model();
        connect(model, &QAbstractItemModel::modelReset, this, &FilterBar::refresh);
        connect(model, &QAbstractItemModel::rowsInserted, this, &FilterBar::refresh);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &FilterBar::refresh);
    }
    refresh();
}

void FilterBar::refresh()
{
    const std::optional<FilterView> view = _table ? _rows.filter_view(_table) : std::nullopt;
    // The tab widget places its corner anew only when asked.
    QCoreApplication::postEvent(_tabs, new QEvent(QEvent::LayoutRequest));
    // No view, either because there is no table or because the table has no filter, means the bar
    // is hidden.
    if (!view) {
        setVisible(false);
        return;
    }
    _what->setText(tr("フィルタ: [%1] = %2").arg(view->header, view->value));
    _count->setText(count_text(view->shown, view->total));
    const QString tip = tr("%1 列が「%2」の行だけを表示しています").arg(view->header, view->value);
    _what->setToolTip(tip);
    _count->setToolTip(tip);
    setVisible(true);
}

}  // namespace trawlex::gui
