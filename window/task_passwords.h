// The passwords of one unpacking Task. The one the user gave before the
// folder was chosen answers the engine's first question; every later
// question (a member that password does not open) is asked in a dialog on
// the GUI thread while the Task's thread waits. Wiped when the Task ends.
#pragma once

#include "zip_service.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class TaskPasswords {
public:
    // Asks for the archive's password when it needs one, before anything
    // else is asked or made; null when the user cancelled or the archive
    // could not be read (a box over `parent` said so).
    static std::shared_ptr<TaskPasswords> ask(QWidget* parent, const std::filesystem::path& archive);

    // `dialog_parent` lives on the GUI thread; `given` is empty when none
    // was asked for before the Task.
    TaskPasswords(QWidget* dialog_parent, const std::optional<QString>& given);
    ~TaskPasswords();
    TaskPasswords(const TaskPasswords&) = delete;
    TaskPasswords& operator=(const TaskPasswords&) = delete;

    // The engine's question, on the Task's thread. A cancelled question stops
    // the Task as the cancel button does, so that it takes back what it made.
    std::optional<std::string> answer(const zip_service::PasswordRequest& request);

private:
    QPointer<QWidget> _parent;
    std::string _given;
    bool _given_unused = false;
};
