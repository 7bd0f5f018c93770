/*
 * Two item delegates for Qt views that change only how a cell's text is shown, never the model's
 * data. ElideLeftDelegate lets the style draw everything but the text, then paints the text
 * itself, cut at its left end so the tail of a long value, such as the end of a path, stays
 * visible. TabReplaceDelegate shows each tab character as the TAB_REPLACE text.
 */
#include "core/dialogs.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include "core/constants.h"

void ElideLeftDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QVariant display = index.data(Qt::DisplayRole);
    const QString text = display.isValid() ? display.toString() : QString();

    // The style draws background, alternating colour, selection and focus;
    // the text is drawn here, elided on the left.
    opt.text.clear();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    // The text rectangle comes from the same style, option and widget that drew the item, so the
    // text sits where the style's own text would have gone; its width is the room the elision fits
    // the text into.
    const QRect text_rect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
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
