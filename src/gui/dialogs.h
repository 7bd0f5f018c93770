#pragma once
// Item delegates and dialogs of the main window.

#include <QStyledItemDelegate>

// Paints a cell's text elided on the left, so that the end of a long path
// (the file name) stays visible. Editing is unchanged.
class ElideLeftDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// Shows every tab character as TAB_REPLACE; the item's text keeps its tabs.
class TabReplaceDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale& locale) const override;
};
