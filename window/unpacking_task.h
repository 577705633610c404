// The Task that unpacks an archive, for every way the window starts one.
#pragma once

#include "task_passwords.h"
#include "task_worker.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <memory>

// Unpacks `archive` into `output`: the members named (full names as the
// listing gives them, a folder standing for all below it), or all of them
// when none is named, with the passwords the user gives. The Task's result, the text the success box shows, is
// `shown_result`.
Task unpacking_task(const std::filesystem::path& archive, const std::filesystem::path& output,
                    const QStringList& members, std::shared_ptr<TaskPasswords> passwords,
                    const QString& shown_result);
