// How the user reaches the registration with the operating system: an entry
// in the sidebar's context menu and a keyboard shortcut, offered only where
// the system supports the registration.
#pragma once

class MainWindow;
class QAction;

// Installs the entry points when the running system supports registration.
void install_registration_entry_points(MainWindow& window);

// Installs them when `offered`; returns the action, or null when not offered.
QAction* install_registration_entry_points(MainWindow& window, bool offered);
