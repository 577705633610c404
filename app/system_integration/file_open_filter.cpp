#include "file_open_filter.h"

#include <QCoreApplication>
#include <QFileOpenEvent>
#include <QTimer>

namespace system_integration {

FileOpenFilter::FileOpenFilter(QCoreApplication& application) : QObject(&application) {
    application.installEventFilter(this);
}

void FileOpenFilter::deliver_to(Handler handler) {
    handler_ = std::move(handler);
    schedule();
}

bool FileOpenFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::FileOpen)
        return QObject::eventFilter(watched, event);
    const QString path = static_cast<QFileOpenEvent*>(event)->file();
    if (!path.isEmpty()) {
        pending_.append(path);
        schedule();
    }
    return true;
}

void FileOpenFilter::schedule() {
    if (!handler_ || pending_.isEmpty() || scheduled_ || delivering_)
        return;
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] { deliver_next(); });
}

void FileOpenFilter::deliver_next() {
    scheduled_ = false;
    if (pending_.isEmpty())
        return;
    // The handler may run a modal dialog and with it the event loop; paths
    // that arrive meanwhile wait for it to return instead of piling dialogs.
    const QString path = pending_.takeFirst();
    delivering_ = true;
    handler_(path);
    delivering_ = false;
    schedule();
}

} // namespace system_integration
