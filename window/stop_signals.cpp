#include "stop_signals.h"

#include "task_runner.h"
#include "zip_service.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QThread>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32
constexpr int STOP_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};
int signal_pipe[2] = {-1, -1};

extern "C" void write_signal_number(int number)
{
    const int saved_errno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // Nothing else is safe here; a full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = ::write(signal_pipe[1], &byte, 1);
    errno = saved_errno;
}
#endif

} // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent)
{
#ifndef _WIN32
    if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    _notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &StopSignals::_read_pipe);
    struct sigaction action {};
    action.sa_handler = write_signal_number;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int number : STOP_SIGNALS) ::sigaction(number, &action, nullptr);
#endif
}

StopSignals::~StopSignals()
{
#ifndef _WIN32
    if (!_notifier) return;
    for (int number : STOP_SIGNALS) std::signal(number, SIG_DFL);
    delete _notifier;
    ::close(signal_pipe[0]);
    ::close(signal_pipe[1]);
    signal_pipe[0] = signal_pipe[1] = -1;
#endif
}

void StopSignals::_read_pipe()
{
#ifndef _WIN32
    unsigned char byte = 0;
    while (::read(signal_pipe[0], &byte, 1) == 1) emit received(byte);
#endif
}

void end_for_stop_signal(int number)
{
    zip_service::request_stop();
    QCoreApplication::exit(128 + number);
}

int run_event_loop(TaskRunner& runner)
{
    const int status = QApplication::exec();
    // The loop can also end without a close (the session ends, a stop
    // signal, the application is told to quit). The Task's thread ends before
    // the window does: a Task told to stop cleans up, any other is let finish,
    // so that its archive lands whole.
    runner.wait_for_end();
    return status;
}
