/*
 * Clears a temporary path: removing a leftover throws on failure, while the guard's destructor,
 * which may run during unwinding, ignores errors.
 */
#include "core/temporary_file.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace zip_service {

TemporaryFileGuard::~TemporaryFileGuard()
{
    if (!_armed) return;
    std::error_code ignored;
    // Looks at a link itself, so a dangling one is removed too.
    const fs::file_status status = fs::symlink_status(_path, ignored);
    if (fs::exists(status) && !fs::is_directory(status)) fs::remove(_path, ignored);
}

void remove_leftover_temporary(const Path& temporary)
{
    const fs::file_status status = fs::symlink_status(temporary);
    if (!fs::exists(status)) return;
    // Checked first because fs::remove would delete an empty folder.
    if (fs::is_directory(status))
        throw fs::filesystem_error("remove", temporary, std::make_error_code(std::errc::is_a_directory));
    fs::remove(temporary);
}

} // namespace zip_service
