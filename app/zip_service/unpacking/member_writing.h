// Small members' files made and written on threads of their own while the
// job's thread reads on. Unpacking many small files costs mostly the
// system's work per file (making it, writing, setting times, closing), and
// that work runs side by side where folders differ. The job's thread still
// checks every name and makes every folder, in archive order; a member's
// data is read and checked before its file is handed over, and failures come
// back in archive order.
#pragma once

#include "core/archive_reader.h"
#include "core/output_tree.h"
#include "core/work_pool.h"
#include "platform/platform.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace zip_service {

// A member that would land on the archive being read is refused.
[[noreturn]] void refuse_over_archive(const std::string& member_name);

// Members whose size says up to this much are read into memory and handed
// to a writer.
constexpr std::uint64_t HELD_MEMBER_LIMIT = 256 * 1024;

// A member's data as the reader hands it, held in memory up to
// HELD_MEMBER_LIMIT. Where more comes than that (a size whose top bits the
// maker lost), everything goes to `overflow` instead: what was held first,
// then the rest as it comes.
class HeldData : public DataSink {
public:
    explicit HeldData(DataSink& overflow) : _overflow(&overflow) {}
    void write_at(std::uint64_t offset, const unsigned char* data, std::size_t size) override;
    bool spilled() const { return _spilled; }

    // Writes it out at its offsets; the file then has `size` bytes, a hole
    // at its end where the data stops short.
    void write_to(platform::OutputFile& file, std::optional<std::uint64_t> size) const;
    std::size_t bytes() const { return _bytes.size(); }

private:
    struct Piece {
        std::uint64_t offset = 0;
        std::size_t start = 0;
        std::size_t size = 0;
    };
    void spill();

    DataSink* _overflow;
    bool _spilled = false;
    std::vector<unsigned char> _bytes;
    std::vector<Piece> _pieces;
    std::uint64_t _end = 0;
};

// What a member's file gets once its data is in.
struct FileFinish {
    std::optional<std::uint64_t> size; // the member's size, where its data does not set it
    std::optional<std::uint32_t> mode; // permission bits it should have
    std::optional<MemberTime> modified; // times to set
};

// A member's file whose data is in: its permission bits (only where a new
// file lacks them) and times, whose failures are ignored; then closed.
void finish_member_file(platform::OutputFile& file, const FileFinish& finish,
                        const std::optional<std::uint32_t>& new_file_permissions);

// Closes a member's file that must not stay and removes it: whatever part
// of its data came, a file of the right name and a wrong content would pass
// for a good one.
void discard_member_file(platform::OutputFile& file) noexcept;

class MemberWriters {
public:
    explicit MemberWriters(OutputTree& output);
    // Waits for the files still being written, failures dropped: one is on
    // its way already.
    ~MemberWriters();
    MemberWriters(const MemberWriters&) = delete;
    MemberWriters& operator=(const MemberWriters&) = delete;

    // Whether a member of this size going to `place` is read into memory
    // and handed over: a small one whose place is known by its name alone.
    bool takes(const OutputTree::Place& place, const std::optional<std::uint64_t>& size) const;

    // Before anything is made for a member at `place`: waits for the files
    // being written whose names it takes or passes through, so that a name
    // given twice, or a file where a folder is wanted, meets what an
    // unpacking in order would have left there. Once a writer has failed,
    // throws its failure.
    void before(const OutputTree::Place& place);

    // Makes the member's folders and hands over its file with its data, read
    // and checked. A failure to make or write the file is thrown here or by
    // a later call, in archive order; the files after it are not made.
    void write(OutputTree::Place& place, const std::string& member_name, HeldData data,
               const FileFinish& finish);

    // Waits until every file handed over is written and closed; throws the
    // first failure.
    void finish();

    // When the job's thread fails at a member: throws the failure of a file
    // handed over before it, which came first.
    void fail_earlier();

private:
    struct Written {
        bool made = false; // a file was opened
        bool made_new = false;
        platform::FileIdentity identity;
    };
    struct Job;
    void done(const Job& job, const Written& written);
    template <typename Step>
    void passing_failures(Step step);

    OutputTree& _output;
    std::size_t _threads;
    std::unique_ptr<WorkPool> _pool;
    std::unique_ptr<OrderedWork<Written>> _work;
    // The names of the files still being written, letter case folded.
    std::unordered_set<std::string> _in_flight;
    // The files written last, as many as can be out at once: two names that
    // the file system takes for one file (letter case, normalization) are
    // found by their identity.
    std::deque<platform::FileIdentity> _recent;
    // The number of the earliest file handed over whose writing failed
    // (none: NO_FAILURE): the files after it are not made, those before it
    // still are.
    static constexpr std::uint64_t NO_FAILURE = UINT64_MAX;
    std::shared_ptr<std::atomic<std::uint64_t>> _failed =
        std::make_shared<std::atomic<std::uint64_t>>(NO_FAILURE);
    std::uint64_t _handed_over = 0;
    bool _failure_passed = false; // a writer's failure has been thrown
};

} // namespace zip_service
