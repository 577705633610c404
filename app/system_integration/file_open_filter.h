// Archives handed to the running program by the system (on macOS a double
// click in Finder or "open with" arrives as a QFileOpenEvent, not as an
// argument). Paths that arrive before the window can take them are held and
// delivered once it can.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QCoreApplication;

namespace system_integration {

class FileOpenFilter : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QString& path)>;

    // Installs itself on `application` at once, so that no event is missed
    // between start-up and the first turn of the event loop.
    explicit FileOpenFilter(QCoreApplication& application);

    // From now on every path goes to `handler`: those held so far and each
    // later one, each on its own zero-delay timer, so the handler runs from
    // the event loop and never inside the filter or inside another handler.
    void deliver_to(Handler handler);

    // Paths received but not yet handed on.
    const QStringList& pending() const { return _pending; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void schedule();
    void deliver_next();

    Handler _handler;
    QStringList _pending;
    bool _scheduled = false;
    bool _delivering = false;
};

} // namespace system_integration
