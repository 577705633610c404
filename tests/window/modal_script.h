// Answers the modal dialogs and boxes a window opens, one step per new modal
// widget, from a timer: the static QFileDialog and QMessageBox calls run their
// own event loops, which keep delivering the timer.
#pragma once

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace test_support {

class ModalScript {
public:
    using Step = std::function<void(QWidget*)>;

    explicit ModalScript(std::vector<Step> steps) : _steps(std::move(steps))
    {
        _timer.setInterval(5);
        QObject::connect(&_timer, &QTimer::timeout, [this] { poll(); });
        _timer.start();
    }

    // Every step has met its modal widget.
    bool done() const { return _next == _steps.size(); }
    std::size_t answered() const { return _next; }

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == _last || done()) return;
        _last = modal;
        _steps[_next++](modal);
    }

    std::vector<Step> _steps;
    std::size_t _next = 0;
    QPointer<QWidget> _last;
    QTimer _timer;
};

// What a message box showed.
struct BoxSeen {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
};

// Records a message box and closes it with its default button.
inline ModalScript::Step close_box(BoxSeen& seen)
{
    return [&seen](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        ASSERT_NE(box, nullptr) << "expected a message box";
        seen = {box->icon(), box->windowTitle(), box->text()};
        box->accept();
    };
}

// What a file dialog offered when it opened.
struct DialogSeen {
    QString title;
    QString directory;
    QStringList name_filters;
    QString selected_filter;
    QFileDialog::FileMode file_mode = QFileDialog::AnyFile;
    QFileDialog::AcceptMode accept_mode = QFileDialog::AcceptOpen;
    QString proposed_name;
};

inline DialogSeen look_at(QFileDialog* dialog)
{
    DialogSeen seen;
    seen.title = dialog->windowTitle();
    seen.directory = dialog->directory().absolutePath();
    seen.name_filters = dialog->nameFilters();
    seen.selected_filter = dialog->selectedNameFilter();
    seen.file_mode = dialog->fileMode();
    seen.accept_mode = dialog->acceptMode();
    if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        seen.proposed_name = edit->text();
    return seen;
}

// Picks a file (and optionally a filter) in a file dialog.
inline ModalScript::Step pick_file(const QString& path, DialogSeen& seen, const QString& filter = QString())
{
    return [path, &seen, filter](QWidget* widget) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        ASSERT_NE(dialog, nullptr) << "expected a file dialog";
        seen = look_at(dialog);
        if (!filter.isEmpty()) dialog->selectNameFilter(filter);
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept is protected
    };
}

// Picks a folder in a folder dialog.
inline ModalScript::Step pick_folder(const QString& folder, DialogSeen& seen)
{
    return [folder, &seen](QWidget* widget) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        ASSERT_NE(dialog, nullptr) << "expected a folder dialog";
        seen = look_at(dialog);
        dialog->setDirectory(folder);
        dialog->selectFile(folder);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept is protected
    };
}

// Cancels a dialog, recording what it offered.
inline ModalScript::Step cancel_dialog(DialogSeen& seen)
{
    return [&seen](QWidget* widget) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget)) seen = look_at(dialog);
        static_cast<QDialog*>(widget)->reject();
    };
}

// What a password dialog showed.
struct PasswordSeen {
    QString title;
    QString question;
    bool failed_shown = false;
    QString failed_text;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    QString ok_text;
    QString cancel_text;
};

// Answers the unpacking password dialog with `password`, or cancels it when
// there is none.
inline ModalScript::Step answer_password(std::optional<QString> password, PasswordSeen& seen)
{
    return [password, &seen](QWidget* widget) {
        ASSERT_EQ(widget->objectName(), QStringLiteral("passwordDialog")) << "expected the password dialog";
        auto* dialog = static_cast<QDialog*>(widget);
        seen.title = dialog->windowTitle();
        seen.question = dialog->findChild<QLabel*>(QStringLiteral("passwordQuestion"))->text();
        auto* failed = dialog->findChild<QLabel*>(QStringLiteral("passwordFailed"));
        seen.failed_shown = failed != nullptr;
        if (failed) seen.failed_text = failed->text();
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("passwordField"));
        seen.echo = field->echoMode();
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        seen.ok_text = buttons->button(QDialogButtonBox::Ok)->text();
        seen.cancel_text = buttons->button(QDialogButtonBox::Cancel)->text();
        if (!password) {
            buttons->button(QDialogButtonBox::Cancel)->click();
            return;
        }
        field->setText(*password);
        buttons->button(QDialogButtonBox::Ok)->click();
    };
}

} // namespace test_support
