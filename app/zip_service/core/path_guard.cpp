#include "core/path_guard.h"

#include "core/paths.h"
#include "platform/platform.h"
#include "text/text.h"

namespace fs = std::filesystem;

#include <deque>
#include <string>
#include <system_error>
#include <vector>

namespace zip_service {

namespace {

const char* const MESSAGE_BAD_PATH = "압축 파일에 잘못된 경로가 포함되어 있습니다.";
const char* const MESSAGE_UNSAFE = "안전하지 않은 압축 경로입니다:\n";
const char* const MESSAGE_OUTSIDE = "압축 해제 폴더 밖을 가리키는 경로가 포함되어 있습니다:\n";

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Non-empty components as text; case-folded where the platform ignores case.
std::vector<std::string> comparable_components(const Path& path)
{
    std::vector<std::string> parts;
    for (const Path& part : path) {
        std::string text = path_to_utf8(part);
        if (text.empty()) continue;
        if (platform::BACKSLASH_SEPARATES && text == "\\") text = "/"; // the root, as the system writes it
        if constexpr (platform::NAMES_IGNORE_CASE) text = casefold(text);
        parts.push_back(std::move(text));
    }
    return parts;
}

// True when `path` is `base` or lies below it, whole component by component.
bool is_within(const Path& path, const Path& base)
{
    const auto base_parts = comparable_components(base);
    const auto path_parts = comparable_components(path);
    if (path_parts.size() < base_parts.size()) return false;
    for (std::size_t i = 0; i < base_parts.size(); ++i)
        if (path_parts[i] != base_parts[i]) return false;
    return true;
}

} // namespace

Path _safe_destination(const Path& base_directory, std::string_view member_name)
{
    return detail::safe_destination_below(resolve_path(base_directory), member_name);
}

Path detail::safe_destination_below(const Path& base, std::string_view member_name)
{
    const std::vector<std::string> components = detail::member_name_components(member_name);
    if (components.empty()) return base;
    return detail::resolve_inside(base, components, member_name);
}

std::vector<std::string> detail::split_at_slashes(std::string_view name)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string_view::npos) slash = name.size();
        const std::string_view part = name.substr(start, slash - start);
        if (!part.empty() && part != ".") parts.emplace_back(part);
        start = slash + 1;
    }
    return parts;
}

std::vector<std::string> detail::member_name_components(std::string_view member_name)
{
    const std::string raw(member_name);
    if (raw.find('\0') != std::string::npos) throw InvalidValueError(MESSAGE_BAD_PATH);
    // Windows names are Unicode: raw bytes from a TAR header have no name there.
    if (platform::NAMES_ARE_UNICODE && !is_valid_utf8(raw)) throw InvalidValueError(MESSAGE_BAD_PATH);

    // Backslashes separate on every platform: names written on Windows must
    // not turn into one odd file name elsewhere, nor slip "..\" past the test.
    std::string name = raw;
    for (char& c : name)
        if (c == '\\') c = '/';

    if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':')
        throw InvalidValueError(MESSAGE_UNSAFE + raw);
    if (!name.empty() && name[0] == '/') throw InvalidValueError(MESSAGE_UNSAFE + raw);

    std::vector<std::string> components = detail::split_at_slashes(name);
    for (const std::string& part : components) {
        if (part == "..") throw InvalidValueError(MESSAGE_UNSAFE + raw);
        // A name the system would turn into a device, a data stream or
        // another name is refused before anything is written for it.
        if (platform::is_unsafe_name_component(part)) throw InvalidValueError(MESSAGE_UNSAFE + raw);
    }
    return components;
}

Path detail::resolve_inside(const Path& base, const std::vector<std::string>& components,
                            std::string_view member_name)
{
    // The base joined with the components, links already on disk anywhere
    // along the way followed, so that a link inside the folder that points
    // elsewhere is caught below. The base is resolved already; the walk goes on from it.
    std::deque<Path> parts;
    for (const std::string& part : components) parts.push_back(path_from_utf8(part));
    const Path destination = follow_links(base, std::move(parts));
    if (!is_within(destination, base)) throw InvalidValueError(MESSAGE_OUTSIDE + std::string(member_name));
    return destination;
}

} // namespace zip_service
