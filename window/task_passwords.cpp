/*
 * Carries an archive password from the user to the unpacking engine. ask() settles the password
 * through dialogs before a Task exists and hands it to a shared object; answer() gives it out
 * once, then turns later questions into dialogs. The unused flag, set in the constructor and
 * cleared in answer(), picks between the two. A refusal leaves ask() as null and answer() as a
 * StoppedError.
 */
#include "task_passwords.h"

#include "failure_text.h"
#include "password_dialog.h"
#include "path_text.h"
#include "wipe_text.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

TaskPasswords::TaskPasswords(QWidget* dialog_parent, const std::optional<QString>& given)
    : _parent(dialog_parent)
{
    // With no value the flag stays false, so even the engine's first question opens a dialog.
    if (!given) return;
    _given = given->toStdString();
    _given_unused = true;
}

TaskPasswords::~TaskPasswords() { wipe_text(_given); }

std::shared_ptr<TaskPasswords> TaskPasswords::ask(QWidget* parent, const std::filesystem::path& archive)
{
    // An encrypted archive's password comes before its folder, so that a
    // wrong or withheld one leaves nothing behind.
    std::optional<QString> password;
    try {
        if (zip_service::archive_needs_password(archive)) {
            const QString name = to_native_text(archive.filename());
            bool failed = false;
            for (;;) {
                password = PasswordDialog::ask(parent, name, QString(), failed);
                if (!password) return nullptr;
                std::string typed = password->toStdString();
                const bool opens = zip_service::password_opens_archive(archive, typed);
                wipe_text(typed);
                if (opens) break;
                password->fill(QChar(u'\0'));
                failed = true;
            }
        }
    } catch (const std::exception& failure) {
        QMessageBox::critical(parent, QStringLiteral("작업 실패"), failure_text(failure));
        return nullptr;
    }
    auto passwords = std::make_shared<TaskPasswords>(parent, password);
    // The constructor made its own UTF-8 copy, so blanking this QString leaves the stored password
    // intact.
    if (password) password->fill(QChar(u'\0'));
    return passwords;
}

std::optional<std::string> TaskPasswords::answer(const zip_service::PasswordRequest& request)
{
    // The engine's first question is the one the user answered before the
    // folder was chosen; the answer was checked then.
    if (_given_unused && !request.previous_failed) {
        _given_unused = false;
        return _given;
    }

    std::optional<QString> typed;
    const auto ask = [&] {
        typed = PasswordDialog::ask(_parent, QString::fromStdString(request.archive_name),
                                    QString::fromStdString(request.member_name), request.previous_failed);
    };
    QWidget* parent = _parent.data();
    if (!parent) {
        // The window is gone: nobody to ask.
    } else if (QThread::currentThread() == parent->thread()) {
        ask();
    } else {
        // Blocking until the dialog closes keeps alive the locals that the lambda holds by
        // reference. On the parent's own thread this call would deadlock, hence the direct branch
        // above.
        QMetaObject::invokeMethod(parent, ask, Qt::BlockingQueuedConnection);
    }
    if (!typed) throw zip_service::StoppedError("작업을 취소했습니다.");
    std::string password = typed->toStdString();
    typed->fill(QChar(u'\0'));
    return password;
}
