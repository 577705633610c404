// Answers the modal dialogs and boxes a window opens, one step per new modal
// widget, from a timer: the static QFileDialog and QMessageBox calls run their
// own event loops, which keep delivering the timer.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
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

} // namespace test_support
