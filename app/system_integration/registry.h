// The Windows registry, reduced to the one thing the registration needs:
// writing a REG_SZ value under HKEY_CURRENT_USER. Plain C++, no Qt, so that
// the Windows-only implementation can be checked by a cross compiler.
#pragma once

#include <stdexcept>
#include <string>

namespace system_integration {

// A registry operation failed. what() is the system's own description of the
// error, as UTF-8 text, without a trailing line break.
class RegistryError : public std::runtime_error {
public:
    explicit RegistryError(const std::string& message) : std::runtime_error(message) {}
};

namespace win32 {

// Opens (creating it and every missing key above it) `key_path` under
// HKEY_CURRENT_USER, writes one REG_SZ value and closes the key again. An
// empty `value_name` means the key's default value. Throws RegistryError.
// Only built on Windows.
void write_current_user_string(const std::wstring& key_path, const std::wstring& value_name,
                               const std::wstring& data);

} // namespace win32
} // namespace system_integration
