// Registry writes through the Win32 API. Compiled on Windows only; it uses
// nothing but Win32 and the standard library.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "registry.h"

#include <string>

namespace system_integration::win32 {
namespace {

std::string to_utf8(const std::wstring& text)
{
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    if (size <= 0) return {};
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr,
                        nullptr);
    return result;
}

// The system's description of `code` in the user's language. FormatMessageW
// ends it with a line break, which would only add an empty line to our box.
std::string describe(LSTATUS code)
{
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::wstring text;
    if (length > 0 && buffer != nullptr) text.assign(buffer, length);
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    if (text.empty()) return "Windows 오류 코드 " + std::to_string(static_cast<long>(code));
    return to_utf8(text);
}

// Closes the key on every path out of write_current_user_string.
class KeyGuard {
public:
    explicit KeyGuard(HKEY key) : _key(key) {}
    ~KeyGuard() { RegCloseKey(_key); }
    KeyGuard(const KeyGuard&) = delete;
    KeyGuard& operator=(const KeyGuard&) = delete;

private:
    HKEY _key;
};

} // namespace

void write_current_user_string(const std::wstring& key_path, const std::wstring& value_name,
                               const std::wstring& data)
{
    HKEY key = nullptr;
    // RegCreateKeyExW creates every missing key along the path.
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, key_path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) throw RegistryError(describe(status));
    KeyGuard guard(key);

    // REG_SZ data is counted in bytes and includes the terminating null.
    const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    status = RegSetValueExW(key, value_name.empty() ? nullptr : value_name.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(data.c_str()), bytes);
    if (status != ERROR_SUCCESS) throw RegistryError(describe(status));
}

} // namespace system_integration::win32
