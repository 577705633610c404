/*
 * Draws a cell's text as a small rounded button, with a reddish look under the mouse. The style
 * paints the cell's background first, and the mark goes on top.
 */
#include "remove_mark_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

QRect RemoveMarkDelegate::mark_rect(const QRect& cell)
{
    constexpr int SIDE = 22;
    // Centres the square: in a 40-pixel cell starting at 0 the centre is 19, so the mark starts at
    // 9 and leaves 9 pixels on both sides.
    return QRect(cell.center().x() - SIDE / 2 + 1, cell.center().y() - SIDE / 2 + 1, SIDE, SIDE);
}

void RemoveMarkDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const
{
    // The row's selection background first, as in the other cells.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // Emptied so the style does not draw the text under the mark; it is read again from the index
    // below.
    background.text.clear();
    const QWidget* view = option.widget;
    (view ? view->style() : QApplication::style())
        ->drawControl(QStyle::CE_ItemViewItem, &background, painter, view);

    const bool hovered = option.state & QStyle::State_MouseOver;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel outline on whole pixels, which keeps its straight
    // edges sharp.
    const QRectF mark = QRectF(mark_rect(option.rect)).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setPen(QColor(hovered ? 0xefb5b5 : 0xd8e0dc));
    painter->setBrush(QColor(hovered ? 0xfff8f8 : 0xffffff));
    painter->drawRoundedRect(mark, 9, 9);
    QFont font = option.font;
    font.setPixelSize(16);
    painter->setFont(font);
    painter->setPen(QColor(hovered ? 0xd85050 : 0x7b8681));
    painter->drawText(mark, Qt::AlignCenter, index.data().toString());
    painter->restore();
}
