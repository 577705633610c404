// The passwords of one unpacking Job. The one the user gave before the
// folder was chosen answers the engine's first question; every later
// question (a member that password does not open) is asked in a dialog on
// the GUI thread while the Job's thread waits. Wiped when the Job ends.
#pragma once

#include "zip_service.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>

class JobPasswords {
public:
    // `dialog_parent` lives on the GUI thread; `given` is empty when none
    // was asked for before the Job.
    JobPasswords(QWidget* dialog_parent, const std::optional<QString>& given);
    ~JobPasswords();
    JobPasswords(const JobPasswords&) = delete;
    JobPasswords& operator=(const JobPasswords&) = delete;

    // The engine's question, on the Job's thread. A cancelled question stops
    // the Job as the cancel button does, so that it takes back what it made.
    std::optional<std::string> answer(const zip_service::PasswordRequest& request);

private:
    QPointer<QWidget> _parent;
    std::string _given;
    bool _given_unused = false;
};
