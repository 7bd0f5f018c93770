#include "gui/dialogs.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include "engine/constants.h"

void ElideLeftDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QVariant display = index.data(Qt::DisplayRole);
    const QString text = display.isValid() ? display.toString() : QString();

    // The style draws background, alternating colour, selection and focus;
    // the text is drawn here, elided on the left. The text rectangle is asked
    // for with the text in place: without it some styles shrink the rectangle
    // to an empty text's width.
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect text_rect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    QStyleOptionViewItem blank(opt);
    blank.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &blank, painter, widget);

    const QString elided =
        QFontMetrics(opt.font).elidedText(text, Qt::ElideLeft, text_rect.width());
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(QPalette::Text));
    painter->drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter, elided);
    painter->restore();
}

QString TabReplaceDelegate::displayText(const QVariant& value, const QLocale& locale) const
{
    QString text = QStyledItemDelegate::displayText(value, locale);
    text.replace(QLatin1Char('\t'), TAB_REPLACE);
    return text;
}
