#include "packing_plan.h"

#include "paths.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace zip_service {

bool is_excluded(const Path& resolved, const ExcludedPaths& excluded_paths)
{
    for (const Path& excluded : excluded_paths)
        if (same_path(resolved, excluded)) return true;
    return false;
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
    plan.excluded_paths = {plan.target, plan.temporary};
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
