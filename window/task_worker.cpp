#include "task_worker.h"

#include "failure_text.h"
#include "zip_service.h"

#include <exception>
#include <utility>

TaskWorker::TaskWorker(Task task) : QObject(nullptr), task(std::move(task)) {}

void TaskWorker::run()
{
    QString result;
    // Only the Task is guarded: a failure becomes the failed signal with its
    // own text, and exactly one of finished, failed and stopped is emitted.
    try {
        result = task([this](int value) { emit progress(value); });
    } catch (const zip_service::StoppedError&) {
        // Asked for: no failure to show.
        emit stopped();
        return;
    } catch (const std::exception& failure) {
        // File-system errors in the system's own words, with their paths.
        emit failed(failure_text(failure));
        return;
    } catch (...) {
        emit failed(QString());
        return;
    }
    emit finished(result);
}
