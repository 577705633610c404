#include "core/paths.h"

#include "platform/platform.h"
#include "text/text.h"

#include <deque>
#include <optional>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace zip_service {

std::string path_to_utf8(const Path& path)
{
    auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

Path path_from_utf8(std::string_view text) { return Path(std::u8string(text.begin(), text.end())); }

Path home_directory() { return platform::home_directory(); }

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
    return path;
}

namespace {

// As many links as the system itself follows in one path before it gives up.
constexpr int MAX_LINKS_FOLLOWED = 40;

} // namespace

// `result` is already resolved; `pending` is walked onto it component by
// component. Unlike weakly_canonical this also follows a link whose target
// does not exist yet: a dangling link inside the folder that points
// elsewhere would otherwise let a new file appear outside it.
Path follow_links(Path result, std::deque<Path> pending)
{
    int links_followed = 0;
    while (!pending.empty()) {
        const Path part = pending.front();
        pending.pop_front();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            result = result.parent_path();
            continue;
        }
        const Path candidate = result / part;
        // Symbolic links everywhere, and on Windows junctions too.
        const std::optional<Path> link = platform::read_link(candidate);
        if (!link) {
            result = candidate;
            continue;
        }
        if (++links_followed > MAX_LINKS_FOLLOWED)
            throw fs::filesystem_error("cannot resolve path", candidate,
                                       std::make_error_code(std::errc::too_many_symbolic_link_levels));
        const Path& target = *link;
        // A target with a drive ("C:\\x", or "D:x" relative to that drive)
        // starts over from it; one with only a leading separator starts at
        // the root of the drive the walk is on.
        if (target.has_root_name())
            result = target.root_path();
        else if (target.has_root_directory())
            result = result.root_name() / target.root_directory();
        const Path target_relative = target.relative_path();
        std::vector<Path> target_parts(target_relative.begin(), target_relative.end());
        pending.insert(pending.begin(), target_parts.begin(), target_parts.end());
    }
    return result;
}

Path resolve_path(const Path& path)
{
    const Path absolute = fs::absolute(path);
    const Path relative = absolute.relative_path();
    return follow_links(absolute.root_path(), std::deque<Path>(relative.begin(), relative.end()));
}

Path normalize_source(const Path& path) { return resolve_path(expand_user(path)); }

bool same_path(const Path& a, const Path& b)
{
    if constexpr (platform::NAMES_IGNORE_CASE) return casefold(path_to_utf8(a)) == casefold(path_to_utf8(b));
    return a.native() == b.native();
}

Path temporary_path_for(const Path& target)
{
    Path temp = target;
    temp += ".part";
    return temp;
}

} // namespace zip_service
