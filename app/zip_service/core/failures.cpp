// How a job ends early (the stop request) and the message every failure shows.
#include "core/stopping.h"
#include "platform/platform.h"
#include "zip_service.h"

#include <atomic>
#include <filesystem>
#include <system_error>

namespace zip_service {

namespace {

// A signal handler sets it, so it must not need a lock.
std::atomic<bool> stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

const char* const MESSAGE_STOPPED = "작업이 중단되었습니다.";

const char* const MESSAGE_WRONG_PASSWORD = "암호가 올바르지 않습니다.";
const char* const MESSAGE_PASSWORD_CANCELLED = "암호를 입력하지 않아 작업을 취소했습니다.";

} // namespace

WrongPasswordError::WrongPasswordError() : InvalidValueError(MESSAGE_WRONG_PASSWORD) {}

PasswordCancelledError::PasswordCancelledError() : ArchiveError(MESSAGE_PASSWORD_CANCELLED) {}

void request_stop() noexcept { stop_requested.store(true, std::memory_order_relaxed); }

void clear_stop_request() noexcept { stop_requested.store(false, std::memory_order_relaxed); }

void stop_point()
{
    if (stop_requested.load(std::memory_order_relaxed)) throw StoppedError(MESSAGE_STOPPED);
}

std::string failure_message(const std::exception& failure)
{
    if (const auto* fs_error = dynamic_cast<const std::filesystem::filesystem_error*>(&failure)) {
        // The library's what() is English wrapping ("filesystem error: ...
        // [path]"); the user reads the system's own words and the paths.
        std::string message = platform::system_error_text(fs_error->code());
        const char* separator = ":\n";
        for (const Path* path : {&fs_error->path1(), &fs_error->path2()}) {
            if (path->empty()) continue;
            message += separator;
            message += path_to_utf8(*path);
            separator = "\n";
        }
        return message;
    }
    if (const auto* system_error = dynamic_cast<const std::system_error*>(&failure))
        return platform::system_error_text(system_error->code());
    return failure.what();
}

} // namespace zip_service
