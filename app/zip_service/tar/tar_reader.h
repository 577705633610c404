// Reading TAR archives (v7, ustar, star, GNU, pax), plain or compressed with
// gzip, bzip2, xz or zstd, strictly front to back. A second reading starts again
// at the first member: from a copy of the decoded stream kept during the
// first where there is room for one, else by decoding the archive again.
#pragma once

#include "core/archive_reader.h"
#include "stream/decoded_stream.h"
#include "tar/tar_format.h"
#include "tar/tar_sparse.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zip_service {

enum class TarCompression { none, gzip, bzip2, xz, zstd };

enum class TarMemberType { file, folder, symlink, hardlink, char_device, block_device, fifo, other };

struct TarMember {
    std::string name; // raw bytes (UTF-8 as a rule, then composed: NFC); a folder's trailing "/" removed
    char type_flag = '0';
    TarMemberType type = TarMemberType::file;
    std::uint32_t mode = 0; // permission bits of the header (07777)
    std::int64_t mtime_seconds = 0;
    std::uint32_t mtime_nanoseconds = 0;
    std::uint64_t size = 0; // the file's full size (sparse files: with their holes)
    bool sparse = false;
};

// How the archive must be decoded so that its first block is a readable
// header or all zeros: gzip, bzip2, xz, zstd are tried first, the raw file
// last.
std::optional<TarCompression> detect_tar_compression(const Path& archive_path);
// The same on a file already open; its read position is left anywhere.
std::optional<TarCompression> detect_tar_compression(FileSource& file);

class TarReader {
public:
    // With a scratch folder, a compressed archive's decoded stream is kept
    // for restart() (see DecodedStream).
    TarReader(const Path& archive_path, TarCompression compression,
              std::optional<Path> scratch_folder = std::nullopt);
    // The same on a file already open (to tell its compression).
    TarReader(std::shared_ptr<FileSource> file, TarCompression compression,
              std::optional<Path> scratch_folder = std::nullopt);
    ~TarReader();

    // Back to the first member, for a second reading of the same members.
    // The compressed stream is first decoded to its end (see next()).
    void restart();

    // The next member, or nothing at the end of the list (a zero block, or
    // the end of the data, where a header is expected). Extended headers are
    // folded into the member they describe. Throws InvalidValueError for a
    // damaged archive: a block that is no header, or a header cut off, where
    // one is expected; data or a compressed stream cut off; a damaged
    // extended header. At the end of the list a compressed stream is decoded
    // to its end, in every reading that decodes it: its checks (the gzip
    // trailer, the xz check, the bzip2 CRCs) vouch for the members before
    // them, and may lie past the end of the list. Passing over data looks
    // for a stop request (StoppedError).
    std::optional<TarMember> next();

    // Hands the current member's data (holes of a sparse file left out) to
    // the sink, once.
    void read_data(DataSink& sink);

private:
    // A member's header and the extended headers in front of it.
    struct HeaderChain {
        unsigned char block[tar_format::BLOCK_SIZE];
        tar_format::PaxRecords pax;
        std::optional<std::string> long_name;
    };

    std::size_t read_block(unsigned char* block);
    std::string read_extended_data(std::uint64_t size);
    void skip_rest_of_member();
    bool read_header_chain(HeaderChain& chain);
    std::size_t read_stream(unsigned char* buffer, std::size_t size);
    // Decodes the rest of the compressed stream, which verifies its checks.
    void check_rest_of_stream();

    std::unique_ptr<DecodedStream> _stream;
    bool _first_block = true;
    std::string _current_name;
    std::uint64_t _data_left = 0; // data bytes of the current member not read yet
    std::uint64_t _padding_left = 0; // then up to the next 512-byte boundary
    bool _data_read = true;
    tar_sparse::Map _sparse_map; // current member only
    bool _current_sparse = false;
    std::unique_ptr<unsigned char[]> _data_buffer; // read_data's, from the raw file
};

} // namespace zip_service
