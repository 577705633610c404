// The window's side of a Task: the busy sidebar, the progress and the box at its end.
#include "main_window.h"

#include "archive_view.h"
#include "task_runner.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QUrl>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <utility>

void MainWindow::start_task(Task task, const QString& running_text, const QString& success_title,
                            const QString& success_message, ResultFolder result_folder)
{
    // A Task exists until its thread has been torn down; anything started
    // meanwhile is dropped without a sign.
    if (_runner->busy()) return;

    // All the display and the members for the end are set before the runner starts, so nothing the
    // task reports can be overwritten by these starting values.
    _set_busy(true);
    progress_bar->setValue(0);
    percent_label->setText(QStringLiteral("0%"));
    status_label->setText(running_text);
    // Title, message and folder choice wait in members because this call returns while the task is
    // running; _show_success reads them at its end.
    _success_title = success_title;
    _success_message = success_message;
    _result_folder = result_folder;
    // An empty callback makes _task_finished end in the success box. The overload below fills it
    // in again after this call.
    _on_done = nullptr;
    _runner->start(std::move(task));
}

void MainWindow::start_task(Task task, const QString& running_text, std::function<void(const QString&)> done)
{
    // Checked here as well, because the inner call returns silently when busy and the line after
    // it would then replace the running task's callback.
    if (_runner->busy()) return;
    start_task(std::move(task), running_text, QString(), QString());
    // Must follow the inner call, which clears the member. It also relies on the runner not
    // reporting the end from within start.
    _on_done = std::move(done);
}

void MainWindow::_update_progress(int value)
{
    // Keeps bar and label in step for values out of range: 130 shows as 100%, -5 as 0%.
    const int clamped = std::clamp(value, 0, 100);
    progress_bar->setValue(clamped);
    percent_label->setText(QStringLiteral("%1%").arg(clamped));
}

void MainWindow::_task_finished(const QString& result)
{
    if (_on_done) {
        // Taken out of the member before it is called, so a task started from inside the callback
        // can store its own without losing it here.
        const auto done = std::exchange(_on_done, nullptr);
        progress_bar->setValue(0);
        percent_label->setText(QStringLiteral("0%"));
        status_label->setText(QStringLiteral("준비됨"));
        _set_busy(false);
        done(result);
        return;
    }
    progress_bar->setValue(100);
    percent_label->setText(QStringLiteral("100%"));
    status_label->setText(QStringLiteral("완료"));
    _set_busy(false);
    _show_success(result);
}

void MainWindow::set_folder_opener(std::function<void(const QString& folder)> opener)
{
    _open_folder = std::move(opener);
}

void MainWindow::_show_success(const QString& result)
{
    QMessageBox box(QMessageBox::Information, _success_title,
                    _success_message + QStringLiteral("\n\n저장 위치:\n") + result, QMessageBox::Ok, this);
    // Stays null when no folder is offered, which the check after exec relies on.
    QPushButton* open = nullptr;
    if (_result_folder != ResultFolder::none) {
        open = box.addButton(QStringLiteral("폴더 열기"), QMessageBox::ActionRole);
        open->setAccessibleName(QStringLiteral("결과 폴더 열기"));
    }
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    // Only the extra button goes on to open a folder; OK or closing the box ends here.
    if (!open || box.clickedButton() != open) return;

    // With ResultFolder::result the result is itself the folder to open; otherwise it is the
    // folder around it, so /home/a/out.zip opens /home/a.
    const QString folder = _result_folder == ResultFolder::result
                               ? result
                               : QDir::toNativeSeparators(QFileInfo(result).absolutePath());
    // An opener set through set_folder_opener takes the place of the desktop's file manager.
    if (_open_folder) {
        _open_folder(folder);
    } else {
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    }
}

void MainWindow::_task_failed(const QString& message)
{
    // The callback is dropped uncalled: it hears of success only. The bar is left where the task
    // stopped.
    _on_done = nullptr;
    status_label->setText(QStringLiteral("작업 실패"));
    _set_busy(false);
    QMessageBox::critical(this, QStringLiteral("작업 실패"), message);
}

void MainWindow::_task_stopped()
{
    _on_done = nullptr;
    progress_bar->setValue(0);
    percent_label->setText(QStringLiteral("0%"));
    status_label->setText(QStringLiteral("작업을 취소했습니다."));
    _set_busy(false);
}

void MainWindow::_set_busy(bool busy)
{
    // Cancel runs opposite to the rest: it is enabled only while a task runs.
    cancel_button->setEnabled(busy);
    for (QPushButton* button :
         {compress_nav, extract_nav, add_files_button, add_folder_button, remove_button, clear_button})
        button->setEnabled(!busy);
    archive_view->set_busy(busy);
}
