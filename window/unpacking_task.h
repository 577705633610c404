// The task that unpacks an archive, and the steps every way the window
// unpacks shares: the password first, then the folder, then the task.
#pragma once

#include "task_passwords.h"
#include "task_worker.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <memory>

class QWidget;
class TaskStatus;

// Unpacks `archive` into `output`: the members named (full names as the
// listing gives them, a folder standing for all below it), or all of them
// when none is named, with the passwords the user gives. The task's result,
// the text the success box shows, is `shown_result`.
Task unpacking_task(const std::filesystem::path& archive, const std::filesystem::path& output,
                    const QStringList& members, std::shared_ptr<TaskPasswords> passwords,
                    const QString& shown_result);

// Runs unpacking_task on `status` with the unpacking's texts; the success
// box offers to open `shown_result`, the folder the user will look for.
void start_unpacking(TaskStatus& status, const std::filesystem::path& archive,
                     const std::filesystem::path& output, const QStringList& members,
                     std::shared_ptr<TaskPasswords> passwords, const QString& shown_result);

// Asks for the password when the archive needs one, then for a folder, and
// unpacks the members named (all without names) into a new folder there.
// A cancelled dialog ends it without a sign; a failure ends in a box over `parent`.
void unpack_to_chosen_folder(QWidget* parent, TaskStatus& status, const std::filesystem::path& archive,
                             const QStringList& members);
