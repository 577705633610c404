/*
 * Turns a choice of archive, members and folder into a Task and hands it to TaskStatus to run. The
 * dialogs come first, in the caller's thread; the Task then works only from copies and the shared
 * passwords, so it needs nothing from the call that built it. Exceptions from choosing the folder
 * end in a box here, while those from extraction leave the Task uncaught.
 */
#include "unpacking_task.h"

#include "failure_text.h"
#include "path_text.h"
#include "task_status.h"
#include "zip_service.h"

#include <QFileDialog>
#include <QMessageBox>

#include <utility>

Task unpacking_task(const std::filesystem::path& archive, const std::filesystem::path& output,
                    const QStringList& members, std::shared_ptr<TaskPasswords> passwords,
                    const QString& shown_result)
{
    zip_service::ExtractOptions options;
    // Picked from the listing, not typed: "*" and "?" are the names' own.
    options.members.wildcards = false;
    for (const QString& member : members) options.members.names.push_back(member.toStdString());
    return [archive, output, options, passwords, shown_result](const ProgressReport& report) {
        // The captured options are const inside this lambda, so each run fills in its callbacks on
        // a copy of its own.
        zip_service::ExtractOptions run = options;
        run.report_progress = report;
        // Capturing by reference is enough here: the Task holds the shared_ptr for as long as
        // extract_archive runs.
        run.ask_password = [&passwords](const zip_service::PasswordRequest& request) {
            return passwords->answer(request);
        };
        zip_service::extract_archive(archive, output, run);
        return shown_result;
    };
}

void start_unpacking(TaskStatus& status, const std::filesystem::path& archive,
                     const std::filesystem::path& output, const QStringList& members,
                     std::shared_ptr<TaskPasswords> passwords, const QString& shown_result)
{
    status.start_task(unpacking_task(archive, output, members, std::move(passwords), shown_result),
                      QStringLiteral("압축 해제 진행 중..."), QStringLiteral("압축 해제 완료"),
                      QStringLiteral("압축 파일을 안전하게 해제했습니다."), TaskStatus::ResultFolder::result);
}

void unpack_to_chosen_folder(QWidget* parent, TaskStatus& status, const std::filesystem::path& archive,
                             const QStringList& members)
{
    namespace fs = std::filesystem;

    const std::shared_ptr<TaskPasswords> passwords = TaskPasswords::ask(parent, archive);
    if (!passwords) return;

    // Looking for a free name reads the file system, which can fail (a folder
    // we may not read); that must end in a box, not in a crash.
    fs::path output;
    try {
        const fs::path folder = archive.parent_path();
        // Only the last path component is kept, to be joined to whichever folder the user picks.
        const fs::path proposed_name =
            zip_service::unique_output_directory(
                folder / zip_service::path_from_utf8(zip_service::default_extract_folder_name(archive)))
                .filename();

        const QString chosen = QFileDialog::getExistingDirectory(
            parent, QStringLiteral("압축 해제 위치 선택"), to_native_text(folder));
        if (chosen.isEmpty()) return;
        // A name free beside the archive may be taken in the chosen folder, so the search runs
        // again there.
        output = zip_service::unique_output_directory(to_fs_path(chosen) / proposed_name);
    } catch (const std::exception& failure) {
        QMessageBox::critical(parent, QStringLiteral("작업 실패"), failure_text(failure));
        // Without this return the unpacking would start with an empty output path.
        return;
    }
    start_unpacking(status, archive, output, members, passwords, to_native_text(output));
}
