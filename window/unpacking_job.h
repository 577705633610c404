// The Job that unpacks an archive, for every way the window starts one.
#pragma once

#include "task_worker.h"

#include <QString>
#include <QStringList>

#include <filesystem>

// Unpacks `archive` into `output`: the members named (full names as the
// listing gives them, a folder standing for all below it), or all of them
// when none is named. The Job's result, the text the success box shows, is
// `shown_result`.
Job unpacking_job(const std::filesystem::path& archive, const std::filesystem::path& output,
                  const QStringList& members, const QString& shown_result);
