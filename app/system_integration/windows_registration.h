// The values the Windows registration writes under HKEY_CURRENT_USER, in the
// order they are written. Plain C++, no Qt: the window writes them through
// PlatformServices, and a test built without Qt writes them into Windows' own
// registry and reads them back.
#pragma once

#include <string>
#include <vector>

namespace system_integration {

inline constexpr const char* APP_NAME = "TavimorZIP";
inline constexpr const char* PROG_ID = "TavimorZIP.Archive";

// One REG_SZ value, as UTF-8 text; an empty name is the key's default value.
struct RegistryValue {
    std::string key;
    std::string name;
    std::string data;
};

// Every value the registration writes for the program at `executable` (a
// native Windows path), in order. Some are written twice; the last write of
// a value is the one that stays.
std::vector<RegistryValue> windows_registration_values(const std::string& executable);

} // namespace system_integration
