#include "file_open_filter.h"

#include <QCoreApplication>
#include <QFileOpenEvent>
#include <QTimer>

namespace system_integration {

FileOpenFilter::FileOpenFilter(QCoreApplication& application) : QObject(&application)
{
    application.installEventFilter(this);
}

void FileOpenFilter::deliver_to(Handler handler)
{
    _handler = std::move(handler);
    schedule();
}

bool FileOpenFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::FileOpen) return QObject::eventFilter(watched, event);
    const QString path = static_cast<QFileOpenEvent*>(event)->file();
    if (!path.isEmpty()) {
        _pending.append(path);
        schedule();
    }
    return true;
}

void FileOpenFilter::schedule()
{
    if (!_handler || _pending.isEmpty() || _scheduled || _delivering) return;
    _scheduled = true;
    QTimer::singleShot(0, this, [this] { deliver_next(); });
}

void FileOpenFilter::deliver_next()
{
    _scheduled = false;
    if (_pending.isEmpty()) return;
    // The handler may run a modal dialog and with it the event loop; paths
    // that arrive meanwhile wait for it to return instead of piling dialogs.
    const QString path = _pending.takeFirst();
    _delivering = true;
    _handler(path);
    _delivering = false;
    schedule();
}

} // namespace system_integration
