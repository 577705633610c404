#include "archive_tree.h"

#include <QDrag>
#include <QMimeData>
#include <QPointer>

#include <utility>

ArchiveTree::ArchiveTree(DragPreparer prepare, QWidget* parent)
    : QTreeView(parent),
      _prepare(std::move(prepare))
{
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
}

void ArchiveTree::startDrag(Qt::DropActions)
{
    // Preparing runs dialogs and waits for the unpacking: the tree may be
    // gone by the time it returns.
    const QPointer<ArchiveTree> self(this);
    std::unique_ptr<QMimeData> data = _prepare ? _prepare() : nullptr;
    if (!self || !data) return;
    // The files are copies made for this drag: a move would only delete them.
    auto* drag = new QDrag(this);
    drag->setMimeData(data.release());
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}
