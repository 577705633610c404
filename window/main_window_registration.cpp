// Registration with the operating system, as the window shows it.
#include "main_window_registration.h"

#include "system_integration/system_integration.h"

#include <QAction>
#include <QFrame>
#include <QKeySequence>
#include <QMessageBox>
#include <QWidget>

void register_as_default_app(QWidget& window)
{
    const system_integration::RegistrationResult result = system_integration::register_file_associations();
    if (!result.success) {
        QMessageBox::warning(&window, QStringLiteral("기본 프로그램 등록 실패"), result.message);
        return;
    }
    // The settings open only once the user has read how to choose there.
    QMessageBox::information(&window, QStringLiteral("기본 프로그램 등록"), result.message);
    system_integration::open_default_apps_settings();
}

void install_registration_entry_points(QWidget& window)
{
    using namespace system_integration;
    install_registration_entry_points(window, registration_supported(current_services().operating_system()));
}

QAction* install_registration_entry_points(QWidget& window, bool offered)
{
    if (!offered) {
        return nullptr;
    }
    // The layout has no place for it, so it sits behind a right click on the
    // sidebar (its buttons pass the click on) and a shortcut.
    auto* action = new QAction(QStringLiteral("기본 프로그램으로 등록…"), &window);
    action->setObjectName(QStringLiteral("registerDefaultApp"));
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    action->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(action, &QAction::triggered, &window, [&window] { register_as_default_app(window); });
    window.addAction(action);
    if (auto* sidebar = window.findChild<QFrame*>(QStringLiteral("sidebar"))) {
        sidebar->addAction(action);
        sidebar->setContextMenuPolicy(Qt::ActionsContextMenu);
    }
    return action;
}
