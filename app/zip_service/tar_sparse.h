// Sparse files in TAR. Their maps come in three encodings: old GNU headers
// (type 'S' and extension blocks), pax 0.0/0.1 records, and the pax 1.0 map
// at the start of the data. The reader finds them; the records are gathered here.
#pragma once

#include <cstddef>
#include <cstdint>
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

} // namespace zip_service::tar_sparse
