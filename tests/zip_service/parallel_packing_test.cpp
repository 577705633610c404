// Packing with compression on several threads: the archive keeps the order
// and the bytes a single thread would give, peers read it, progress comes
// from the caller's thread, and a failure or a stop midway leaves nothing.
#include "packing_support.h"
#include "zip_service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace zip_service;
using namespace test_support;
namespace fs = std::filesystem;

namespace {

// Thread counts to run with: one, and more threads than this machine has
// cores, so that pieces finish out of order.
const char* const THREAD_COUNTS[] = {"1", "8"};

std::string text_of(std::size_t size, unsigned seed)
{
    static const char* const words[] = {"압축 ", "archive ", "folder ", "member\n", "block ", "42 ", "파일 "};
    std::mt19937 rng(seed);
    std::string out;
    while (out.size() < size) out += words[rng() % 7];
    out.resize(size);
    return out;
}

// Runs of four alike, which the bzip2 run-length stage makes longer, and
// runs past its longest, 255: where the blocks are cut depends on both.
std::string runs_of(std::size_t size)
{
    std::string out;
    for (unsigned i = 0; out.size() < size; ++i)
        out.append(i % 50 == 49 ? 700 : 4, static_cast<char>('a' + i % 26));
    out.resize(size);
    return out;
}

std::string noise_of(std::size_t size, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(rng());
    return out;
}

// Many small files and a few across the 1 MiB piece size (below, at, just
// above, several pieces, compressible and not), given as sources in an order
// no sorting would give, so the archive's order is the order given.
std::vector<Path> make_sources(const fs::path& dir)
{
    constexpr std::size_t MiB = 1u << 20;
    enum Kind { text, noise, runs };
    struct Large {
        const char* name;
        std::size_t size;
        Kind kind;
    };
    const Large large[] = {{"at-piece.txt", MiB, text},
                           {"over-piece.txt", MiB + 1, runs},
                           {"three-pieces.txt", 2 * MiB + 77, text},
                           {"noise.bin", MiB + 5, noise},
                           {"under-piece.bin", MiB - 1, noise}};
    std::vector<Path> sources;
    for (int i = 0; i < 120; ++i) {
        const Path path = dir / ("s" + std::to_string((i * 37) % 120) + ".txt");
        write_file(path, text_of(static_cast<std::size_t>(i * i * 7 % 9000), static_cast<unsigned>(i)));
        sources.push_back(path);
        if (i % 24 == 5) {
            const Large& l = large[i / 24];
            const Path big = dir / l.name;
            write_file(big, l.kind == noise  ? noise_of(l.size, static_cast<unsigned>(i))
                            : l.kind == runs ? runs_of(l.size)
                                             : text_of(l.size, 99u + i));
            sources.push_back(big);
        }
    }
    write_file(dir / "empty.txt");
    sources.push_back(dir / "empty.txt");
    return sources;
}

// Prints each member's name and SHA-256 (zipfile and tarfile check the CRC
// and the gzip or bzip2 stream while reading).
const char* const DIGEST_SCRIPT = R"PY(
import hashlib, sys, tarfile, zipfile
path = sys.argv[1]
if path.endswith(".zip"):
    with zipfile.ZipFile(path) as z:
        for i in z.infolist():
            print(i.filename, hashlib.sha256(z.read(i)).hexdigest())
else:
    with tarfile.open(path) as t:
        for m in t:
            print(m.name, hashlib.sha256(t.extractfile(m).read()).hexdigest())
)PY";

const char* const FILE_DIGEST_SCRIPT = R"PY(
import hashlib, os, sys
for p in sys.argv[1:]:
    print(os.path.basename(p), hashlib.sha256(open(p, "rb").read()).hexdigest())
)PY";

// One gzip member: nothing follows the first stream's end.
const char* const GZIP_MEMBERS_SCRIPT = R"PY(
import sys, zlib
data = open(sys.argv[1], "rb").read()
d = zlib.decompressobj(31)
d.decompress(data)
print("one member" if d.eof and not d.unused_data else "more: %d bytes after the first" % len(d.unused_data))
)PY";

TEST(ParallelPacking, ArchivesKeepTheGivenOrderAndTheBytes)
{
    ScratchDir dir;
    const std::vector<Path> sources = make_sources(dir / "src");
    std::vector<std::string> source_args;
    for (const Path& p : sources) source_args.push_back(host_text(p));
    const std::string expected = run_python(FILE_DIGEST_SCRIPT, source_args);

    for (const char* threads : THREAD_COUNTS) {
        ThreadCount count(threads);
        for (const char* key : {"zip", "tgz", "tbz2"}) {
            SCOPED_TRACE(std::string(key) + " on " + threads + " threads");
            std::vector<int> progress;
            const std::thread::id caller = std::this_thread::get_id();
            bool other_thread = false;
            const Path archive =
                create_archive(sources, dir / (std::string("out-") + threads), key, [&](int v) {
                    progress.push_back(v);
                    other_thread |= std::this_thread::get_id() != caller;
                });
            EXPECT_EQ(run_python(DIGEST_SCRIPT, {host_text(archive)}), expected);
            EXPECT_FALSE(other_thread);
            // One report per member, then the final 100.
            ASSERT_EQ(progress.size(), sources.size() + 1);
            EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
            EXPECT_EQ(progress[sources.size() / 2 - 1],
                      100 * static_cast<int>(sources.size() / 2) / static_cast<int>(sources.size()));

            const std::string quoted = shell_quote(archive);
            const std::string check = std::string(key) == "zip"   ? "unzip -tq " + quoted
                                      : std::string(key) == "tgz" ? "gzip -t " + quoted
                                                                  : "bzip2 -t " + quoted;
            for (const std::string& command : {check, "bsdtar -tf " + quoted + " >/dev/null"}) {
                const CommandResult r = run_command(command + " 2>&1");
                EXPECT_EQ(r.exit_code, 0) << command << "\n" << r.output;
            }
            if (std::string(key) == "tgz") {
                EXPECT_EQ(run_python(GZIP_MEMBERS_SCRIPT, {host_text(archive)}), "one member\n");
            }
        }
    }
}

// A failure in the middle, with pieces still being compressed, and a stop
// request: the old target stays, and no ".part" file is left.
TEST(ParallelPacking, FailuresAndStopsMidwayLeaveNoArchive)
{
    ScratchDir dir;
    const std::vector<Path> sources = make_sources(dir / "src");
    ThreadCount count("8");
    for (const char* key : {"zip", "tgz", "tbz2"}) {
        const Path target = dir / (std::string("out.") + key);
        write_file(target, "old");
        const Path part = dir / (std::string("out.") + key + ".part");
        SCOPED_TRACE(key);

        int reports = 0;
        EXPECT_THROW(create_archive(sources, target, key,
                                    [&](int) {
                                        if (++reports == 40) throw std::runtime_error("midway");
                                    }),
                     std::runtime_error);
        EXPECT_EQ(reports, 40);
        EXPECT_EQ(read_file(target), "old");
        EXPECT_FALSE(fs::exists(part));

        // A member that vanished after the walk, behind large ones in flight.
        const Path doomed = dir / "src/s119.txt";
        const std::string kept = read_file(doomed);
        EXPECT_THROW(create_archive(sources, target, key, [&](int) { fs::remove(doomed); }),
                     fs::filesystem_error);
        write_file(doomed, kept);
        EXPECT_EQ(read_file(target), "old");
        EXPECT_FALSE(fs::exists(part));

        reports = 0;
        EXPECT_THROW(create_archive(sources, target, key,
                                    [&](int) {
                                        if (++reports == 30) request_stop();
                                    }),
                     StoppedError);
        clear_stop_request();
        EXPECT_LE(reports, 30 + 16); // the work in flight when the stop came, no more
        EXPECT_EQ(read_file(target), "old");
        EXPECT_FALSE(fs::exists(part));
    }
}

} // namespace
