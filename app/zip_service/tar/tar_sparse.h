// Sparse files in TAR. Their maps come in three encodings: old GNU headers
// (type 'S' and extension blocks), pax 0.0/0.1 records, and the pax 1.0 map
// at the start of the data. The reader hands over the header, the records and
// a way to read further blocks; the map is gathered and checked here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zip_service::tar_sparse {

// A hostile header could otherwise make us keep a map of gigabytes; GNU
// tar's own maps rarely reach a few thousand entries.
constexpr std::size_t MAX_ENTRIES = 1024 * 1024;

struct Chunk {
    std::uint64_t offset;
    std::uint64_t size;
};
using Map = std::vector<Chunk>;

// The GNU.sparse.* records of one member's pax header.
struct PaxSparse {
    std::optional<std::uint64_t> real_size;
    std::optional<std::uint64_t> major;
    std::optional<std::string> name;
    Map map;
    std::optional<std::uint64_t> pending_offset;
};

// Takes one GNU.sparse.* pax record; other keys are left alone.
void take_pax_record(PaxSparse& sparse, const std::string& key, const std::string& value);

// Adds the entries of an old GNU header or extension block; an entry
// starting with NUL ends the list.
void add_old_gnu_entries(Map& map, const unsigned char* entries, std::size_t count,
                         const std::string& member_name);

// Chunks in order, inside the file's size, and no more data than stored.
void check_map(const Map& map, std::uint64_t file_size, std::uint64_t stored_size,
               const std::string& member_name);

// A sparse member as its header and data describe it.
struct Layout {
    Map map;
    std::uint64_t file_size = 0; // with the holes
    // Bytes at the start of the stored data that held the map (pax 1.0), in
    // whole blocks; the member's own data follows them.
    std::uint64_t map_size = 0;
};

// Reads the next 512-byte block of the archive; returns how many bytes there
// were (fewer at its end).
using ReadBlock = std::function<std::size_t(unsigned char* block)>;

// The layout of a sparse member, or nothing for any other. `header` is the
// member's own header block, `stored_size` the size of its data area, and
// `read_block` gives the blocks right behind the header: the extension
// blocks of an old GNU header, or the data area that opens with a pax 1.0
// map. Throws InvalidValueError for a damaged or cut-off map.
std::optional<Layout> read_layout(const unsigned char* header, bool regular_file, PaxSparse& pax,
                                  std::uint64_t stored_size, const std::string& member_name,
                                  const ReadBlock& read_block);

} // namespace zip_service::tar_sparse
