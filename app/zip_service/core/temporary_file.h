// The ".part" file a writer fills before the one rename: removed when the
// writing does not end in commit(), and left-overs of earlier runs cleared.
#pragma once

#include "zip_service.h"

#include <utility>

namespace zip_service {

// Removes the temporary file when writing ends without commit().
class TemporaryFileGuard {
public:
    explicit TemporaryFileGuard(Path path) : _path(std::move(path)) {}
    ~TemporaryFileGuard();
    TemporaryFileGuard(const TemporaryFileGuard&) = delete;
    TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;
    void commit() { _armed = false; }

private:
    Path _path;
    bool _armed = true;
};

// Removes a file or link left at the temporary path by an earlier run; a
// folder there is an error, reported as the file system reports it.
void remove_leftover_temporary(const Path& temporary);

} // namespace zip_service
