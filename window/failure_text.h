// The text of a failed Task's box, for the user who chose the files.
#pragma once

#include <QString>

#include <exception>
#include <filesystem>

// The engine's message, led by a short Korean sentence when a file-system
// failure has a common cause the user can act on (no permission, a read-only
// place, a full disk, a name too long, a path that is not there); the
// system's own text, which may be in another language, follows it.
QString failure_text(const std::exception& failure);

// A file-system failure met at the archive's temporary ".part" file, told
// under the name of the archive the user chose; any other failure as it is.
// Call it inside a catch block: it throws.
[[noreturn]] void rethrow_naming_archive(const std::filesystem::path& archive);
