// The Windows registration written into Windows' own registry (under Wine
// here): every value reads back as the scripted system expects it, and
// nothing else under HKEY_CURRENT_USER changes.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "expected_registration.h"
#include "system_integration/registry.h"
#include "system_integration/windows_registration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Walks the whole of HKEY_CURRENT_USER into a Snapshot before and after the registration is
// written and compares the two, so that a stray write elsewhere in the hive shows up. take fills
// the Snapshot recursively, and current_user starts it at the root. unregister has to run before
// the first snapshot, or values left by an earlier run would upset the count at the end. Expected
// values are kept as UTF-8: wide turns them into what the API takes, utf8 turns what it returns
// back. A second test makes a write fail and looks at the exception's text.
std::wstring wide(const std::string& utf8)
{
    // The char8_t string tells path that the bytes are UTF-8; from plain char it would assume the
    // system's narrow code page and garble names outside ASCII.
    const auto u8 = std::u8string(utf8.begin(), utf8.end());
    return std::filesystem::path(u8).wstring();
}

std::string utf8(const std::wstring& text)
{
    const auto u8 = std::filesystem::path(text).u8string();
    return std::string(u8.begin(), u8.end());
}

// Every value under a key and its sub-keys: (key path, value name) -> type
// and bytes; key names in lower case, as the registry ignores case.
struct Snapshot {
    // Kept apart from values because a key may hold no value at all, and a new empty key has to be
    // noticed too.
    std::set<std::wstring> keys;
    std::map<std::pair<std::wstring, std::wstring>, std::pair<DWORD, std::vector<BYTE>>> values;
};

// Taken by value, as CharLowerBuffW changes the characters in place.
std::wstring lower(std::wstring text)
{
    ::CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

void take(HKEY key, const std::wstring& path, Snapshot& out)
{
    out.keys.insert(lower(path));
    for (DWORD i = 0;; ++i) {
        // A value name may run to 16,383 characters, so this leaves room for the terminating null.
        wchar_t name[16384];
        DWORD name_length = 16384, type = 0, size = 0;
        // With no data buffer this call gives the name, the type and the size in bytes; the second
        // call fetches the data.
        LSTATUS status = ::RegEnumValueW(key, i, name, &name_length, nullptr, &type, nullptr, &size);
        if (status != ERROR_SUCCESS) break;
        std::vector<BYTE> data(size);
        // The length goes in as capacity and comes out as the name's length, so it must be set
        // back, or the second call would find the buffer too short.
        name_length = 16384;
        status = ::RegEnumValueW(key, i, name, &name_length, nullptr, &type, data.data(), &size);
        if (status != ERROR_SUCCESS) break;
        data.resize(size);
        out.values[{lower(path), lower(std::wstring(name, name_length))}] = {type, data};
    }
    for (DWORD i = 0;; ++i) {
        // Key names are limited to 255 characters; one more holds the null.
        wchar_t name[256];
        DWORD name_length = 256;
        if (::RegEnumKeyExW(key, i, name, &name_length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        // The root's path is empty, so its children get no leading backslash: "Software", then
        // "Software\Classes".
        const std::wstring child_path = path.empty() ? std::wstring(name) : path + L"\\" + name;
        HKEY child = nullptr;
        if (::RegOpenKeyExW(key, name, 0, KEY_READ, &child) != ERROR_SUCCESS) continue;
        take(child, child_path, out);
        ::RegCloseKey(child);
    }
}

Snapshot current_user()
{
    Snapshot snapshot;
    take(HKEY_CURRENT_USER, L"", snapshot);
    return snapshot;
}

// Takes away what an earlier run left, so that each run starts unregistered.
void unregister()
{
    for (const wchar_t* tree : {L"Software\\Classes\\TavimorZIP.Archive",
                                L"Software\\Classes\\Applications\\TavimorZIP.exe", L"Software\\TavimorZIP"})
        ::RegDeleteTreeW(HKEY_CURRENT_USER, tree);
    // Results are ignored here and above, since on a first run there is nothing to delete.
    for (const auto& value : expected_registration::windows_writes())
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, wide(value.key).c_str(), wide(value.name).c_str());
}

TEST(WindowsRegistry, TheRegistrationLeavesTheExpectedValuesAndChangesNothingElse)
{
    unregister();
    const Snapshot before = current_user();

    for (const auto& value : system_integration::windows_registration_values(expected_registration::EXE))
        system_integration::win32::write_current_user_string(wide(value.key), wide(value.name),
                                                             wide(value.data));

    // Each expected value reads back as REG_SZ with its text; the last write
    // of a value is the one that stays.
    std::map<std::pair<std::string, std::string>, std::string> expected;
    for (const auto& value : expected_registration::windows_writes())
        expected[{value.key, value.name}] = value.data;
    // Counts distinct pairs of key and name, not writes: a value written twice is one entry.
    ASSERT_EQ(expected.size(), 76u);
    for (const auto& [where, data] : expected) {
        SCOPED_TRACE(where.first + " " + where.second);
        HKEY key = nullptr;
        ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, wide(where.first).c_str(), 0, KEY_READ, &key),
                  ERROR_SUCCESS);
        DWORD type = 0, size = 0;
        const std::wstring name = wide(where.second);
        // A null name asks for the key's default value.
        const wchar_t* value_name = name.empty() ? nullptr : name.c_str();
        ASSERT_EQ(::RegQueryValueExW(key, value_name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
        // The size is in bytes and includes the stored null: "abc" takes 8 bytes and gives 4
        // characters here.
        std::wstring text(size / sizeof(wchar_t), L'\0');
        ASSERT_EQ(
            ::RegQueryValueExW(key, value_name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size),
            ERROR_SUCCESS);
        ::RegCloseKey(key);
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), L'\0'); // stored with its terminating null
        text.resize(text.size() - 1);
        EXPECT_EQ(utf8(text), data);
    }

    // Nothing else added, changed or taken away; new keys only on the way to
    // the values written.
    const Snapshot after = current_user();
    std::set<std::pair<std::wstring, std::wstring>> ours;
    std::set<std::wstring> our_keys;
    for (const auto& [where, data] : expected) {
        const std::wstring key = lower(wide(where.first));
        ours.insert({key, lower(wide(where.second))});
        // Collects each parent path: "software\classes\x" gives "software" and "software\classes";
        // the full key is added after the loop.
        for (std::size_t cut = key.find(L'\\'); cut != std::wstring::npos; cut = key.find(L'\\', cut + 1))
            our_keys.insert(key.substr(0, cut));
        our_keys.insert(key);
    }
    for (const auto& [where, value] : after.values) {
        if (ours.count(where)) continue;
        const auto old = before.values.find(where);
        EXPECT_TRUE(old != before.values.end() && old->second == value)
            << "changed: " << utf8(where.first) << " " << utf8(where.second);
    }
    for (const auto& [where, value] : before.values)
        EXPECT_TRUE(after.values.count(where))
            << "removed: " << utf8(where.first) << " " << utf8(where.second);
    for (const std::wstring& key : after.keys)
        EXPECT_TRUE(before.keys.count(key) || our_keys.count(key)) << "new key: " << utf8(key);
    // Holds only because unregister ran before the first snapshot: each expected value is then an
    // addition, not an overwrite.
    EXPECT_EQ(after.values.size(), before.values.size() + expected.size());
}

TEST(WindowsRegistry, AFailedWriteCarriesTheSystemsText)
{
    // A key name longer than the registry allows (255 characters).
    const std::wstring too_long = L"Software\\" + std::wstring(300, L'x');
    try {
        system_integration::win32::write_current_user_string(too_long, L"v", L"d");
        FAIL() << "the write went through";
    } catch (const system_integration::RegistryError& error) {
        EXPECT_FALSE(std::string(error.what()).empty());
        // Windows ends its message texts with a line break, which must be gone from the
        // exception's text.
        EXPECT_NE(std::string(error.what()).back(), '\n');
    }
}

} // namespace
