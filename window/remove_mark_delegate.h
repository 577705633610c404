// Paints each row's "×" remove mark in the item table, in the look the
// style sheet gives the rows' remove buttons, without a widget per row.
#pragma once

#include <QStyledItemDelegate>

class RemoveMarkDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The mark's square inside its cell.
    static QRect mark_rect(const QRect& cell);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
