/*
 * Converts paths to and from UTF-8 and brings them to one absolute form. normalize_source expands
 * a leading tilde first, then resolves the result against the current folder and the links on
 * disk. same_path compares text alone, so callers should resolve both paths beforehand.
 */
#include "paths.h"

#include "text.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace zip_service {

std::string path_to_utf8(const Path& path)
{
    auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

Path path_from_utf8(std::string_view text)
{
    return Path(std::u8string(text.begin(), text.end()));
}

Path home_directory()
{
#ifdef _WIN32
    if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile && *profile) return Path(profile);
    return Path(L"C:\\");
#else
    if (const char* home = std::getenv("HOME"); home && *home) return Path(home);
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return Path(pw->pw_dir);
    return Path("/");
#endif
}

Path expand_user(const Path& path)
{
    const auto& native = path.native();
    if (native.empty() || native[0] != '~') return path;
    if (native.size() == 1) return home_directory();
    if (native[1] == '/' || native[1] == Path::preferred_separator) {
        // Appended as text: joining would let "~//x" replace the home folder with "/x".
        Path expanded = home_directory();
        expanded += native.substr(1);
        return expanded;
    }
    // A form such as "~name" stays as it is and is later taken as a relative path.
    return path;
}

Path resolve_path(const Path& path)
{
    // Links are followed in the part that exists; a missing tail is kept, so a file not yet
    // created resolves too.
    return fs::weakly_canonical(fs::absolute(path));
}

Path normalize_source(const Path& path)
{
    return resolve_path(expand_user(path));
}

bool same_path(const Path& a, const Path& b)
{
#ifdef _WIN32
    return casefold(path_to_utf8(a)) == casefold(path_to_utf8(b));
#else
    return a.native() == b.native();
#endif
}

Path temporary_path_for(const Path& target)
{
    Path temp = target;
    // Appends to the name itself, where "/=" would add a component: "a.zip" gives "a.zip.part".
    temp += ".part";
    return temp;
}

} // namespace zip_service
