#include "sources/packing_plan.h"

#include "core/paths.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace zip_service {

ExcludedPaths::ExcludedPaths(std::initializer_list<Path> resolved_paths) : _paths(resolved_paths)
{
    for (const Path& path : _paths) {
        _names.push_back(path.filename());
        if (const auto identity = platform::file_identity(path)) _files.push_back(*identity);
    }
}

bool ExcludedPaths::has_path(const Path& resolved) const
{
    for (const Path& excluded : _paths)
        if (same_path(resolved, excluded)) return true;
    return false;
}

bool ExcludedPaths::may_be_named(const Path& file_name) const
{
    if (_files.empty()) return false;
    for (const Path& name : _names)
        if (same_path(file_name, name)) return true;
    return false;
}

bool ExcludedPaths::has_file(const std::optional<platform::FileIdentity>& identity) const
{
    return identity && std::find(_files.begin(), _files.end(), *identity) != _files.end();
}

PackingPlan prepare_packing(const std::vector<Path>& source_paths, const Path& output_path,
                            const char* same_target_message)
{
    // Links are followed even when their target is missing, so that a link
    // at the target's place leads the archive to where it points and stays.
    const auto resolve = [](const Path& path) { return normalize_source(path); };
    PackingPlan plan;
    plan.target = resolve(output_path);
    plan.temporary = temporary_path_for(plan.target);
    plan.excluded_paths = ExcludedPaths{plan.target, plan.temporary};
    // Every path is resolved before any is tested, so a path that cannot be
    // resolved fails the call whatever its place in the list.
    plan.sources.reserve(source_paths.size());
    for (const Path& source : source_paths) plan.sources.push_back(resolve(source));
    for (const Path& resolved : plan.sources) {
        if (!fs::exists(resolved))
            throw NotFoundError("파일 또는 폴더를 찾을 수 없습니다:\n" + path_to_utf8(resolved));
        if (same_path(resolved, plan.target)) throw InvalidValueError(same_target_message);
    }
    fs::create_directories(plan.target.parent_path());
    return plan;
}

} // namespace zip_service
