// The archive view's tree of members, from which the selected rows can be
// dragged out. What the drag carries is made by the view (the members have
// to be unpacked first), so the tree only asks for it and runs the drag.
#pragma once

#include <QTreeView>

#include <functional>
#include <memory>

class QMimeData;

class ArchiveTree : public QTreeView {
    Q_OBJECT
public:
    // `prepare` gives the drag's data, or null when no drag is to start.
    using DragPreparer = std::function<std::unique_ptr<QMimeData>()>;

    explicit ArchiveTree(DragPreparer prepare, QWidget* parent = nullptr);

protected:
    void startDrag(Qt::DropActions supported) override;

private:
    DragPreparer _prepare;
};
