// The framed area that takes dropped files and folders.
#pragma once

#include <QFrame>
#include <QStringList>

class QDragEnterEvent;
class QDropEvent;

class DropArea : public QFrame {
    Q_OBJECT
public:
    DropArea();

signals:
    // The local paths of one drop, in the order of the drop's URL list.
    void paths_dropped(const QStringList& paths);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};
