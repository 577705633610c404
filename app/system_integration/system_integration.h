// Offering the program to the operating system as a candidate handler for
// archive files, and opening the system's default-apps settings. Every step
// reports through its result; nothing here throws to the caller.
#pragma once

#include "platform_services.h"

#include <QString>

#include <array>
#include <optional>

namespace system_integration {

inline constexpr const char* APP_NAME = "TavimorZIP";
inline constexpr const char* PROG_ID = "TavimorZIP.Archive";

// A success flag and the message the user reads.
struct RegistrationResult {
    bool success = false;
    QString message;
};

// Whether the registration is offered at all on `system`.
bool registration_supported(OperatingSystem system);

// Each operation without a services argument uses current_services().
RegistrationResult register_file_associations();
RegistrationResult register_file_associations(PlatformServices& services);

void open_default_apps_settings();
void open_default_apps_settings(PlatformServices& services);

RegistrationResult _register_windows(PlatformServices& services);
RegistrationResult _register_macos(PlatformServices& services);

QString _executable_path();
QString _executable_path(PlatformServices& services);

// The nearest of the executable path and its ancestors whose last component
// has the extension ".app" in any letter case; nothing when there is none.
std::optional<QString> _mac_app_bundle();
std::optional<QString> _mac_app_bundle(const QString& executable_path);

// One REG_SZ write; throws RegistryError with the system's text.
void set_value(PlatformServices& services, RegistryRoot root, const QString& key_path,
               const QString& value_name, const QString& data);

} // namespace system_integration
