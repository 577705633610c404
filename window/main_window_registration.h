// How the user reaches the registration with the operating system: an entry
// in the sidebar's context menu and a keyboard shortcut, offered only where
// the system supports the registration.
#pragma once

class QAction;
class QWidget;

// Registers the program and reports how it went in a box over `window`;
// on success the system's default-apps settings open after the box.
void register_as_default_app(QWidget& window);

// Installs the entry points when the running system supports registration.
void install_registration_entry_points(QWidget& window);

// Installs them when `offered`; returns the action, or null when not offered.
QAction* install_registration_entry_points(QWidget& window, bool offered);
