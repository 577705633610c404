#include "unpacking/member_writing.h"

#include "text/text.h"
#include "zip_service.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

namespace zip_service {

namespace {

const std::string MESSAGE_OVER_ARCHIVE = "해제 중인 압축 파일을 덮어쓰게 되어 해제하지 않습니다.\n항목: ";

// What all members handed over may hold at once, and how many may wait.
constexpr std::size_t HELD_WEIGHT_LIMIT = 2 * 1024 * 1024;
constexpr std::size_t HELD_COUNT_LIMIT = 128;

// Two writers beside the job's thread and the decoding that runs ahead of
// it; more only contend for the file system's locks. None on a machine of
// two cores, where they would take turns with the reading.
std::size_t writing_threads()
{
    constexpr std::size_t MAX_WRITERS = 2;
    std::size_t cores = std::thread::hardware_concurrency();
    // Tests set the count, so that files are written out of order on any machine.
    if (const char* forced = std::getenv("TAVIMOR_TEST_THREADS"))
        cores = std::strtoul(forced, nullptr, 10) + 2;
    return cores > 2 ? std::min(cores - 2, MAX_WRITERS) : 0;
}

// The member's name as the job's thread and the writers compare it, letter
// case folded as a file system that ignores it sees it.
std::string key_of(const OutputTree::Place& place)
{
    if (place.name.empty()) return casefold(place.key);
    return casefold(place.key.empty() ? path_to_utf8(place.name)
                                      : place.key + '/' + path_to_utf8(place.name));
}

} // namespace

void refuse_over_archive(const std::string& member_name)
{
    throw InvalidValueError(MESSAGE_OVER_ARCHIVE + member_name);
}

void HeldData::write_at(std::uint64_t offset, const unsigned char* data, std::size_t size)
{
    if (!_spilled && size > HELD_MEMBER_LIMIT - _bytes.size()) spill();
    if (_spilled) return _overflow->write_at(offset, data, size);
    if (size == 0) return;
    if (!_pieces.empty() && _pieces.back().offset + _pieces.back().size == offset)
        _pieces.back().size += size;
    else
        _pieces.push_back({offset, _bytes.size(), size});
    _bytes.insert(_bytes.end(), data, data + size);
    _end = offset + size;
}

void HeldData::spill()
{
    _spilled = true;
    for (const Piece& piece : _pieces)
        _overflow->write_at(piece.offset, _bytes.data() + piece.start, piece.size);
    _pieces = {};
    _bytes = {};
}

void HeldData::write_to(platform::OutputFile& file, std::optional<std::uint64_t> size) const
{
    for (const Piece& piece : _pieces) file.write_at(piece.offset, _bytes.data() + piece.start, piece.size);
    if (size && *size != _end) file.resize(*size);
}

void finish_member_file(platform::OutputFile& file, const FileFinish& finish,
                        const std::optional<std::uint32_t>& new_file_permissions)
{
    // Most files want the permissions that a new file has already.
    if (finish.mode && !(file.made_new() && new_file_permissions == finish.mode))
        (void)file.set_mode(*finish.mode);
    if (finish.modified) (void)file.set_times(finish.modified->seconds, finish.modified->nanoseconds);
    file.close();
}

void discard_member_file(platform::OutputFile& file) noexcept
{
    try {
        const Path path = file.path();
        try {
            file.close();
        } catch (...) {
        }
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    } catch (...) {
        // No memory left for the path: that one stays.
    }
}

struct MemberWriters::Job {
    OutputTree::FileSpot spot;
    std::string member_name;
    std::string key;
    HeldData data;
    FileFinish finish;
    std::optional<platform::FileIdentity> kept;
    std::optional<std::uint32_t> new_file_permissions;

    // Makes and writes the file; nothing when the file there is the archive.
    Written write() const
    {
        std::optional<platform::OutputFile> file = spot.folder->create_file(spot.name, kept);
        if (!file) refuse_over_archive(member_name);
        Written written{true, file->made_new(), file->identity()};
        try {
            data.write_to(*file, finish.size);
        } catch (...) {
            discard_member_file(*file);
            throw;
        }
        finish_member_file(*file, finish, new_file_permissions);
        return written;
    }
};

MemberWriters::MemberWriters(OutputTree& output) : _output(output), _threads(writing_threads()) {}

MemberWriters::~MemberWriters()
{
    if (!_work) return;
    // Every file made new is told to the tree, so that a stopped job takes
    // it back.
    while (true) {
        try {
            _work->complete_all();
            return;
        } catch (...) {
        }
    }
}

bool MemberWriters::takes(const OutputTree::Place& place, const std::optional<std::uint64_t>& size) const
{
    return _threads > 0 && place.remembered && size && *size <= HELD_MEMBER_LIMIT;
}

void MemberWriters::before(const OutputTree::Place& place)
{
    if (_in_flight.empty()) return;
    // A writer has failed: the job ends there, rather than making the
    // folders of the members after it meanwhile.
    if (_failed->load() != NO_FAILURE) return finish();
    // Reached through a link on disk: its name says nothing of where it goes.
    if (!place.remembered) return finish();
    const std::string key = key_of(place);
    for (std::size_t end = 0; end != std::string::npos; end = key.find('/', end + 1)) {
        if (end > 0 && _in_flight.contains(key.substr(0, end))) return finish();
    }
    if (_in_flight.contains(key)) finish();
}

void MemberWriters::write(OutputTree::Place& place, const std::string& member_name, HeldData data,
                          const FileFinish& finish)
{
    const std::size_t weight = data.bytes();
    auto job =
        std::make_shared<Job>(Job{_output.file_spot(place), member_name, key_of(place), std::move(data),
                                  finish, _output.kept(), _output.new_file_permissions()});
    if (!_work) {
        // Made with the first small file: an archive of large ones needs none.
        _pool = std::make_unique<WorkPool>(_threads);
        _work = std::make_unique<OrderedWork<Written>>(*_pool, HELD_COUNT_LIMIT, HELD_WEIGHT_LIMIT);
    }
    _in_flight.insert(job->key);
    passing_failures([&] {
        _work->submit(
            [job, failed = _failed, number = _handed_over++]() mutable {
                // Let go here, before the result is out: a folder handle the
                // job holds must not outlive a stopped job's taking back.
                const std::shared_ptr<const Job> mine = std::move(job);
                // An earlier file failed: the job ends with that failure.
                if (number > failed->load()) return Written{};
                try {
                    return mine->write();
                } catch (...) {
                    // The earliest failure counts; a later file's may come first.
                    std::uint64_t first = failed->load();
                    while (number < first && !failed->compare_exchange_weak(first, number)) {}
                    throw;
                }
            },
            [this, job](Written& written) { done(*job, written); }, weight);
    });
}

void MemberWriters::done(const Job& job, const Written& written)
{
    _in_flight.erase(job.key);
    if (!written.made) return;
    if (written.made_new) _output.made_file(job.spot);
    // A file that was being written at the same time as this one under
    // another name, and is the same file: this member comes later, so its
    // data is the one that stays.
    if (std::find(_recent.begin(), _recent.end(), written.identity) != _recent.end()) (void)job.write();
    _recent.push_back(written.identity);
    if (_recent.size() > HELD_COUNT_LIMIT) _recent.pop_front();
}

void MemberWriters::finish()
{
    if (_work) passing_failures([this] { _work->complete_all(); });
}

void MemberWriters::fail_earlier()
{
    // A failure of a writer that came back already is the one on its way;
    // the files after it do not count.
    if (!_failure_passed) finish();
}

template <typename Step>
void MemberWriters::passing_failures(Step step)
{
    try {
        step();
    } catch (...) {
        _failure_passed = true;
        throw;
    }
}

} // namespace zip_service
