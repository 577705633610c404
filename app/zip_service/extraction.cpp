#include "extraction.h"

#include "path_guard.h"
#include "paths.h"
#include "tar_reader.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace zip_service {

namespace {

// Member data is copied in pieces of this size, so memory use does not grow
// with the size of a member.
constexpr std::size_t COPY_PIECE_SIZE = 1024 * 1024;

const std::string MESSAGE_NOT_FOUND = "압축 파일을 찾을 수 없습니다:\n";
const std::string MESSAGE_UNSUPPORTED =
    "현재 버전에서 해제할 수 없는 압축 형식입니다.\n\n지원 형식:\nZIP, JAR, TAR, TGZ, TAR.GZ, TBZ, TBZ2, "
    "TAR.BZ2\n\nALZ, EGG, LZH는 별도 해제 엔진이 필요합니다.";
const std::string MESSAGE_ZIP_SYMLINK = "보안을 위해 심볼릭 링크가 포함된 압축 파일은 해제하지 않습니다.\n항목: ";
const std::string MESSAGE_NOT_TAR = "올바른 TAR 계열 압축 파일이 아닙니다.";
const std::string MESSAGE_TAR_LINK = "보안을 위해 링크가 포함된 TAR 파일은 해제하지 않습니다.\n항목: ";
const std::string MESSAGE_TAR_SPECIAL = "보안을 위해 특수 파일이 포함된 TAR 파일은 해제하지 않습니다.\n항목: ";
const std::string MESSAGE_TAR_TYPE = "지원하지 않는 TAR 항목 형식이 포함되어 있습니다.\n항목: ";

void report(const ProgressCallback& report_progress, std::size_t done, std::size_t total)
{
    if (!report_progress) return;
    report_progress(static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0));
}

[[noreturn]] void throw_errno(const char* what, const Path& path)
{
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// A file being written: created with the default permissions of a new file
// (or emptied), filled front to back or at offsets with holes in between.
class OutputFile : public TarDataSink {
public:
    explicit OutputFile(const Path& path) : _path(path)
    {
#ifdef _WIN32
        _stream.open(path, std::ios::binary | std::ios::trunc | std::ios::out);
        if (!_stream) throw_errno("cannot create file", path);
#else
        _fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (_fd < 0) throw_errno("cannot create file", path);
#endif
    }
    ~OutputFile() override
    {
#ifndef _WIN32
        if (_fd >= 0) ::close(_fd);
#endif
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write_at(std::uint64_t offset, const unsigned char* data, std::size_t size) override
    {
#ifdef _WIN32
        if (offset != _position) _stream.seekp(static_cast<std::streamoff>(offset));
        _stream.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!_stream) throw_errno("cannot write file", _path);
#else
        // Seeking over a hole leaves it unallocated on file systems that can.
        if (offset != _position && ::lseek(_fd, static_cast<off_t>(offset), SEEK_SET) < 0)
            throw_errno("cannot seek", _path);
        while (size > 0) {
            ssize_t n = ::write(_fd, data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw_errno("cannot write file", _path);
            }
            data += n;
            size -= static_cast<std::size_t>(n);
            offset += static_cast<std::uint64_t>(n);
        }
#endif
        _position = offset + size;
    }

    // Sets the final size (a trailing hole) and closes the file.
    void finish(std::uint64_t size)
    {
#ifdef _WIN32
        _stream.close();
        if (!_stream) throw_errno("cannot write file", _path);
        if (fs::file_size(_path) != size) fs::resize_file(_path, size);
#else
        if (_position != size && ::ftruncate(_fd, static_cast<off_t>(size)) != 0) throw_errno("cannot resize file", _path);
        const int fd = _fd;
        _fd = -1;
        if (::close(fd) != 0) throw_errno("cannot close file", _path);
#endif
    }

private:
    Path _path;
    std::uint64_t _position = 0;
#ifdef _WIN32
    std::ofstream _stream;
#else
    int _fd = -1;
#endif
};

// Permission bits and times are restored where the system allows; a failure
// there does not stop the extraction.
void set_mode_quietly(const Path& path, std::uint32_t mode)
{
    std::error_code ignored;
    fs::permissions(path, static_cast<fs::perms>(mode), fs::perm_options::replace, ignored);
}

void set_times_quietly(const Path& path, std::int64_t seconds, std::uint32_t nanoseconds)
{
#ifdef _WIN32
    std::error_code ignored;
    const auto since_epoch = std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds);
    const auto time = std::chrono::time_point_cast<fs::file_time_type::duration>(
        std::chrono::file_clock::from_sys(std::chrono::sys_time<std::chrono::nanoseconds>(since_epoch)));
    fs::last_write_time(path, time, ignored);
#else
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = static_cast<long>(nanoseconds);
    times[1] = times[0];
    (void)::utimensat(AT_FDCWD, path.c_str(), times, 0);
#endif
}

// The gzip, bzip2 and xz signatures.
bool starts_with_compression_magic(FileSource& file)
{
    static constexpr std::string_view magics[] = {
        {"\x1f\x8b", 2},
        {"BZh", 3},
        {"\xfd" "7zXZ\0", 6},
    };
    unsigned char head[6];
    for (const std::string_view magic : magics) {
        if (file.read_at(0, head, magic.size()) && std::memcmp(head, magic.data(), magic.size()) == 0) return true;
    }
    return false;
}

// The output folder joined with a TAR member's name: "/" separates
// everywhere, a backslash only where the platform says so.
Path tar_member_path(const Path& output_directory, const std::string& name)
{
    return output_directory / path_from_utf8(name);
}

} // namespace

bool _zip_member_is_symlink(const ZipMember& member)
{
    const std::uint32_t unix_mode = member.external_attributes >> 16;
    return (unix_mode & 0170000) == 0120000;
}

std::uint32_t _tar_file_mode(std::uint32_t member_mode)
{
    std::uint32_t mode = member_mode & 0755;
    if (!(mode & 0100)) mode &= ~0111u;
    return mode | 0600;
}

void _extract_zip_family(const Path& archive_path, const Path& output_directory,
                         const ProgressCallback& report_progress)
{
    ZipReader reader(archive_path);
    const auto& members = reader.members();
    const Path base = resolve_path(output_directory);
    const std::size_t total = members.empty() ? 1 : members.size();
    std::vector<unsigned char> buffer(COPY_PIECE_SIZE);
    for (std::size_t index = 0; index < members.size(); ++index) {
        const ZipMember& member = members[index];
        // Links first: a link under an unsafe name is still reported as a link.
        if (_zip_member_is_symlink(member)) throw InvalidValueError(MESSAGE_ZIP_SYMLINK + member.name);
        const Path destination = _safe_destination_below(base, member.name);
        if (member.is_folder) {
            fs::create_directories(destination);
        } else {
            fs::create_directories(destination.parent_path());
            // Encryption and unknown methods are refused here, before the
            // file exists.
            auto data = reader.open(member);
            OutputFile file(destination);
            std::uint64_t written = 0;
            while (std::size_t n = data->read(buffer.data(), buffer.size())) {
                file.write_at(written, buffer.data(), n);
                written += n;
            }
            file.finish(written);
        }
        report(report_progress, index + 1, total);
    }
}

void _extract_tar_family(const Path& archive_path, const Path& output_directory,
                         const ProgressCallback& report_progress)
{
    const auto compression = detect_tar_compression(archive_path);
    if (!compression) throw InvalidValueError(MESSAGE_NOT_TAR);

    // The whole list first: damage anywhere in the archive is found before
    // anything is written, and the percentages get their total.
    std::vector<TarMember> members;
    {
        TarReader reader(archive_path, *compression);
        while (auto member = reader.next()) members.push_back(std::move(*member));
    }

    TarReader reader(archive_path, *compression);
    const std::size_t total = members.empty() ? 1 : members.size();
    const Path base = resolve_path(output_directory);
    for (std::size_t index = 0; index < members.size(); ++index) {
        const TarMember& member = members[index];
        _safe_destination_below(base, member.name); // a test only
        switch (member.type) {
        case TarMemberType::symlink:
        case TarMemberType::hardlink: throw InvalidValueError(MESSAGE_TAR_LINK + member.name);
        case TarMemberType::char_device:
        case TarMemberType::block_device:
        case TarMemberType::fifo: throw InvalidValueError(MESSAGE_TAR_SPECIAL + member.name);
        case TarMemberType::other: throw InvalidValueError(MESSAGE_TAR_TYPE + member.name);
        case TarMemberType::file:
        case TarMemberType::folder: break;
        }

        // The second reading walks the same headers in the same order.
        auto current = reader.next();
        if (!current || current->name != member.name) throw InvalidValueError(MESSAGE_NOT_TAR);

        const Path target = tar_member_path(output_directory, member.name);
        if (member.type == TarMemberType::folder) {
            fs::create_directories(target);
        } else {
            if (target.has_parent_path()) fs::create_directories(target.parent_path());
            OutputFile file(target);
            reader.read_data(file);
            file.finish(member.size);
            set_mode_quietly(target, _tar_file_mode(member.mode));
        }
        set_times_quietly(target, member.mtime_seconds, member.mtime_nanoseconds);
        report(report_progress, index + 1, total);
    }
}

void extract_archive(const Path& archive_path, const Path& output_directory,
                     const ProgressCallback& report_progress)
{
    const Path archive = normalize_source(archive_path);
    const Path output = normalize_source(output_directory);

    std::error_code status_error;
    if (!fs::is_regular_file(archive, status_error)) throw NotFoundError(MESSAGE_NOT_FOUND + path_to_utf8(archive));

    fs::create_directories(output);
    try {
        bool is_zip = false;
        {
            FileSource file(archive);
            // A plain TAR whose last member is itself a ZIP (a .jar, a .docx)
            // carries that member's end record near its own end; a file that
            // opens with a TAR header is that TAR, not the ZIP inside it. The
            // same goes for a compressed stream, whose tail can hold such a
            // record by chance or verbatim (stored Deflate blocks).
            unsigned char first_block[512];
            const bool opens_with_tar_header =
                file.read_at(0, first_block, sizeof first_block) && is_readable_tar_header(first_block);
            is_zip = !opens_with_tar_header && !starts_with_compression_magic(file) &&
                     find_zip_end_record(file).has_value();
        }
        if (is_zip) {
            _extract_zip_family(archive, output, report_progress);
        } else if (detect_tar_compression(archive)) {
            _extract_tar_family(archive, output, report_progress);
        } else {
            throw UnsupportedArchiveError(MESSAGE_UNSUPPORTED);
        }
    } catch (...) {
        // Only an output folder that is still empty goes; what was written stays.
        std::error_code ignored;
        if (fs::is_directory(output, ignored) && fs::is_empty(output, ignored) && !ignored)
            fs::remove(output, ignored);
        throw;
    }
    if (report_progress) report_progress(100);
}

} // namespace zip_service
