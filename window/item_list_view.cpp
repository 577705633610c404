#include "item_list_view.h"

#include "item_list_model.h"
#include "remove_mark_delegate.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QMouseEvent>
#include <QShortcut>

ItemListView::ItemListView(ItemListModel* model, QWidget* parent) : QTableView(parent)
{
    setModel(model);
    setObjectName(QStringLiteral("pathTable"));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    // The remove marks change colour under the mouse.
    setMouseTracking(true);
    verticalHeader()->setVisible(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(50);
    QHeaderView* header = horizontalHeader();
    // The columns sized to their contents are measured again on every change
    // of the list, by laying out the text of each row considered: Qt's
    // default of 1,000 rows made adding or removing one Item cost 3,000
    // layouts. The rows in view and 100 around them are enough.
    header->setResizeContentsPrecision(100);
    header->setSectionResizeMode(ItemListModel::NAME, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(ItemListModel::PARENT, QHeaderView::Stretch);
    header->setSectionResizeMode(ItemListModel::SIZE, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(ItemListModel::KIND, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(ItemListModel::REMOVE, QHeaderView::Fixed);
    header->resizeSection(ItemListModel::REMOVE, 48);
    setItemDelegateForColumn(ItemListModel::REMOVE, new RemoveMarkDelegate(this));

    for (const QKeySequence& key : {QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)}) {
        auto* shortcut = new QShortcut(key, this, nullptr, nullptr, Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            const QList<int> rows = selected_rows();
            if (!rows.isEmpty()) emit remove_requested(rows);
        });
    }
}

QList<int> ItemListView::selected_rows() const
{
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows << index.row();
    return rows;
}

void ItemListView::mousePressEvent(QMouseEvent* event)
{
    // A press on a mark removes its row and selects nothing.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.column() == ItemListModel::REMOVE &&
        RemoveMarkDelegate::mark_rect(visualRect(index)).contains(event->position().toPoint())) {
        _pressed_mark_row = index.row();
        event->accept();
        return;
    }
    _pressed_mark_row = -1;
    QTableView::mousePressEvent(event);
}

void ItemListView::mouseReleaseEvent(QMouseEvent* event)
{
    if (_pressed_mark_row >= 0) {
        const QModelIndex index = indexAt(event->position().toPoint());
        const int row = _pressed_mark_row;
        _pressed_mark_row = -1;
        event->accept();
        if (index.row() == row && index.column() == ItemListModel::REMOVE &&
            RemoveMarkDelegate::mark_rect(visualRect(index)).contains(event->position().toPoint()))
            emit remove_requested({row});
        return;
    }
    QTableView::mouseReleaseEvent(event);
}
