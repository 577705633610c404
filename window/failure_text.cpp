/*
 * Puts a cause sentence from a fixed table above the engine's message, and separately replaces the
 * temporary file's path with the archive's in a file-system error that is being handled.
 */
#include "failure_text.h"

#include "zip_service.h"

#include <system_error>

namespace {

namespace fs = std::filesystem;

const char* leading_sentence(const std::error_code& code)
{
    static const struct {
        std::errc cause;
        const char* sentence;
    } causes[] = {
        {std::errc::permission_denied, "권한이 없어 이 위치를 사용할 수 없습니다."},
        {std::errc::operation_not_permitted, "권한이 없어 이 위치를 사용할 수 없습니다."},
        {std::errc::read_only_file_system, "읽기 전용 위치라서 쓸 수 없습니다."},
        {std::errc::no_space_on_device, "디스크 공간이 부족합니다."},
        {std::errc::filename_too_long, "파일 이름이나 경로가 너무 깁니다."},
        {std::errc::no_such_file_or_directory, "경로를 찾을 수 없습니다."},
    };
    // Comparing with std::errc goes through the portable error condition, so a platform's own code
    // can match as well.
    for (const auto& row : causes)
        if (code == row.cause) return row.sentence;
    return nullptr;
}

} // namespace

QString failure_text(const std::exception& failure)
{
    QString text = QString::fromStdString(zip_service::failure_message(failure));
    const std::error_code* code = nullptr;
    // filesystem_error derives from system_error, so this cast finds its code too; other
    // exceptions keep the engine's message alone.
    if (const auto* system_error = dynamic_cast<const std::system_error*>(&failure))
        code = &system_error->code();
    if (code) {
        if (const char* sentence = leading_sentence(*code))
            text = QString::fromUtf8(sentence) + QLatin1Char('\n') + text;
    }
    return text;
}

void rethrow_naming_archive(const fs::path& archive)
{
    try {
        throw;
    } catch (const fs::filesystem_error& failure) {
        // For out.zip this is out.zip.part; only file names are compared, not their folders.
        fs::path part_name = archive.filename();
        part_name += ".part";
        auto named = [&](const fs::path& path) { return path.filename() == part_name ? archive : path; };
        const fs::path first = named(failure.path1());
        const fs::path second = named(failure.path2());
        // With neither path changed, the original exception goes on with its own type and text.
        if (first == failure.path1() && second == failure.path2()) throw;
        throw fs::filesystem_error(failure.what(), first, second, failure.code());
    }
}
