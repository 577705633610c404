// Small members written by writer threads: whatever the order in which the
// writers finish, an unpacking leaves what it leaves when every file is
// written in archive order on the job's thread.
#include "archive_builder.h"
#include "unpacking/member_writing.h"
#include "unpacking_support.h"

#include <functional>
#include <map>
#include <optional>

using namespace zip_service;
using namespace test_support;
namespace ab = archive_builder;

namespace {

using ab::tentry;

// What an unpacking left: the failure's text, and every entry below the
// output folder with its content, modification time and permission bits.
struct Entry {
    std::string content;
    std::string time;
    unsigned mode = 0;
    bool operator==(const Entry&) const = default;
};

struct Outcome {
    std::string failure;
    std::map<std::string, Entry> entries;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* os)
{
    *os << "failure \"" << outcome.failure << "\", " << outcome.entries.size() << " entries:";
    for (const auto& [name, entry] : outcome.entries)
        *os << "\n  " << name << " " << entry.content.size() << " bytes "
            << std::hash<std::string>()(entry.content) << " " << entry.time << " " << std::oct << entry.mode
            << std::dec;
}

struct Case {
    std::string name;
    std::string archive; // bytes
    std::string suffix = ".tar";
    std::function<void(const fs::path& out)> prepare = {};
    int stop_at = 0; // the member after which a stop is requested
    // Only these entries are compared: a writer may have finished a member
    // after the failing one before the failure came back.
    std::optional<std::set<std::string>> compared = std::nullopt;
};

std::string content(std::size_t size, unsigned seed)
{
    std::string text;
    while (text.size() < size) text += "압축 " + std::to_string(seed++ * 7919 % 100003) + "\n";
    text.resize(size);
    return text;
}

// The threads of this process, where the system tells.
std::size_t thread_count()
{
#ifdef __linux__
    std::error_code ec;
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/task", ec), fs::directory_iterator()));
#else
    return 0;
#endif
}

Outcome unpack(const Case& c, const char* threads, std::size_t& most_threads)
{
    Scratch scratch;
    const fs::path archive = scratch / ("archive" + c.suffix);
    write_file(archive, c.archive);
    const fs::path out = scratch / "out";
    if (c.prepare) {
        fs::create_directories(out);
        c.prepare(out);
    }
    Outcome outcome;
    {
        ThreadCount count(threads);
        int reports = 0;
        try {
            extract_archive(archive, out, [&](int) {
                most_threads = std::max(most_threads, thread_count());
                if (++reports == c.stop_at) request_stop();
            });
        } catch (const std::exception& failure) {
            // Paths in it name the scratch folder, another one each run.
            outcome.failure = failure_message(failure);
            const std::string base = path_to_utf8(scratch.path());
            for (std::size_t at; (at = outcome.failure.find(base)) != std::string::npos;)
                outcome.failure.replace(at, base.size(), "SCRATCH");
        }
        clear_stop_request();
    }
    for (const std::string& entry : listing(out)) {
        if (c.compared && !c.compared->contains(entry)) continue;
        Entry& seen = outcome.entries[entry];
        if (entry.ends_with("/")) continue;
        const fs::path path = out / u8path(entry);
        seen.content = read_file(path);
        // A ZIP member's file keeps the time it was written.
        if (c.suffix != ".zip") {
            const FileTime time = file_mtime(path);
            seen.time = std::to_string(time.tv_sec) + "." + std::to_string(time.tv_nsec);
        }
        if (KEEPS_MODES) seen.mode = file_mode(path);
    }
    return outcome;
}

// Many members over a few folders, most small, some over the size a writer
// takes, with their own permission bits and times.
std::vector<ab::TarEntry> many_members()
{
    std::vector<ab::TarEntry> entries;
    const std::uint32_t modes[] = {0644, 0755, 0600, 0444};
    for (unsigned i = 0; i < 300; ++i) {
        const std::size_t size = i % 50 == 7 ? 300 * 1024 + i : (i * 977) % 9000;
        ab::TarEntry entry = tentry("폴더 " + std::to_string(i % 6) + "/" + std::to_string(i / 6 % 3) +
                                        "/파일 " + std::to_string(i) + ".txt",
                                    content(size, i), modes[i % 4]);
        entry.mtime = 1600000000 + i * 3601;
        entries.push_back(entry);
    }
    return entries;
}

TEST(MemberWriting, WritersLeaveWhatWritingInOrderLeaves)
{
    std::vector<ab::TarEntry> twice = many_members();
    twice.insert(twice.begin() + 100, tentry("폴더 1/같은 이름.txt", "first and longer"));
    twice.insert(twice.begin() + 101, tentry("폴더 1/같은 이름.txt", "second", 0755));
    std::vector<ab::TarEntry> file_then_folder(twice.begin(), twice.begin() + 40);
    file_then_folder.push_back(tentry("자리", "a file"));
    file_then_folder.push_back(tentry("자리/안.txt", "in a folder of that name"));
    file_then_folder.push_back(tentry("뒤.txt", "after"));
    // Names a file system may take for one: ASCII letter case, and a
    // letter case beyond ASCII.
    std::vector<ab::TarEntry> cases_apart = {tentry("Read.me", "upper, longer"), tentry("read.me", "lower"),
                                             tentry("\xc3\x89t\xc3\xa9.txt", "upper, longer"),
                                             tentry("\xc3\xa9t\xc3\xa9.txt", "lower")};
    // Two names of one file that stands there already (hard links): the
    // later member's data is what it holds, under both names.
    const auto hard_linked = [](const fs::path& out) {
        write_file(out / "one.txt", "old");
        std::error_code ec;
        fs::create_hard_link(out / "one.txt", out / "two.txt", ec);
        if (ec) write_file(out / "two.txt", "old");
    };
    std::vector<ab::TarEntry> linked = many_members();
    linked.resize(60);
    linked.insert(linked.begin() + 30, tentry("one.txt", content(200 * 1024, 1)));
    linked.insert(linked.begin() + 31, tentry("two.txt", "short"));
    // A folder in the way of the third file and of the sixth: the failure
    // names the third, and the files before it are whole.
    std::vector<ab::TarEntry> blocked;
    for (int i = 1; i <= 8; ++i)
        blocked.push_back(tentry("f" + std::to_string(i) + ".txt", content(5000, i)));
    const auto folders_in_the_way = [](const fs::path& out) {
        fs::create_directories(out / "f3.txt" / "x");
        fs::create_directories(out / "f6.txt" / "x");
    };
    std::vector<ab::ZipEntry> zipped;
    for (const ab::TarEntry& entry : many_members()) zipped.push_back(ab::zentry(entry.name, entry.data));

    const std::vector<Case> cases = {
        {"many members", ab::tar(many_members())},
        {"many members, zip", ab::zip(zipped), ".zip"},
        {"a name given twice", ab::tar(twice)},
        {"a file where a folder is wanted", ab::tar(file_then_folder)},
        {"names apart by letter case", ab::tar(cases_apart)},
        {"two names of one file", ab::tar(linked), ".tar", hard_linked},
        {"a folder in the way", ab::tar(blocked), ".tar", folders_in_the_way, 0,
         std::set<std::string>{"f1.txt", "f2.txt", "f3.txt/", "f3.txt/x/"}},
        {"a stop midway", ab::tar(many_members()), ".tar", {}, 150},
    };
    std::size_t threads_in_order = 0;
    std::size_t threads_with_writers = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome in_order = unpack(c, "0", threads_in_order);
        const Outcome with_writers = unpack(c, "6", threads_with_writers);
        EXPECT_EQ(with_writers, in_order);
        if (c.name == "many members") EXPECT_EQ(in_order.entries.size(), 300u + 6u + 18u);
        if (c.name == "a stop midway") EXPECT_TRUE(in_order.entries.empty());
        if (c.name == "a folder in the way") EXPECT_NE(in_order.failure.find("f3.txt"), std::string::npos);
    }
    // The writers did run.
    if (thread_count() > 0) EXPECT_GT(threads_with_writers, threads_in_order);
}

// A member whose data passes the size its header gave (a size whose top
// bits the maker lost) is not held in memory past the limit: what was held
// and the rest go to the file as they come.
TEST(MemberWriting, DataPastTheLimitGoesOnToTheFile)
{
    struct Recording : DataSink {
        std::vector<std::pair<std::uint64_t, std::size_t>> pieces;
        void write_at(std::uint64_t offset, const unsigned char*, std::size_t size) override
        {
            pieces.emplace_back(offset, size);
        }
    };
    const std::size_t third = HELD_MEMBER_LIMIT / 3 + 1;
    const std::vector<unsigned char> bytes(third, 'x');
    Recording file;
    HeldData held(file);
    held.write_at(0, bytes.data(), third);
    held.write_at(third, bytes.data(), third);
    EXPECT_FALSE(held.spilled());
    EXPECT_TRUE(file.pieces.empty());
    held.write_at(3 * third, bytes.data(), third); // after a hole
    held.write_at(4 * third, bytes.data(), third);
    EXPECT_TRUE(held.spilled());
    EXPECT_EQ(held.bytes(), 0u);
    using Pieces = std::vector<std::pair<std::uint64_t, std::size_t>>;
    EXPECT_EQ(file.pieces, (Pieces{{0, 2 * third}, {3 * third, third}, {4 * third, third}}));
}

} // namespace
