#include "tar/tar_reader.h"

#include "core/stopping.h"
#include "tar/tar_reader_messages.h"
#include "text/text.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace fs = std::filesystem;

namespace zip_service {

namespace {

using tar_format::BLOCK_SIZE;
using tar_format::padding_for;
using tar_format::parse_number;
using tar_messages::with_member;

// Member data goes to its file in pieces of this size. A piece that stays in
// the processor's cache is copied into the page cache about twice as fast as
// one of 1 MiB (20 files of 20 MiB from a plain TAR: 0.18 s against 0.44 s).
constexpr std::size_t DATA_PIECE_SIZE = 128 * 1024;

// Member data passed over is decoded in steps of this size, with a look for
// a stop request between.
constexpr std::uint64_t SKIP_STEP = 1024 * 1024;

// Sanity limit. An extended header (pax records, GNU long names) is read
// into memory whole; a hostile header could otherwise make us allocate
// gigabytes. The bound leaves room for what real archives carry there (large
// extended attributes and ACLs, the long sparse maps of big disk images)
// while capping what one header can cost.
constexpr std::uint64_t MAX_EXTENDED_HEADER_SIZE = 64 * 1024 * 1024;

std::int64_t number(const unsigned char* block, tar_format::Field field)
{
    return parse_number(block, field).value_or(0);
}

std::string cut_at_nul(std::string text)
{
    if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return text;
}

tar_format::PaxRecords parse_pax_records(const std::string& data)
{
    auto records = tar_format::parse_pax_records(data);
    if (!records) throw InvalidValueError(tar_messages::BAD_PAX);
    return std::move(*records);
}

std::uint64_t decimal_or_fail(const std::string& value)
{
    auto parsed = tar_format::parse_decimal(value);
    if (!parsed) throw InvalidValueError(tar_messages::BAD_PAX);
    return *parsed;
}

// The header's own name joined to the POSIX prefix (star keeps times after
// a shorter prefix; GNU has none).
std::string header_name(const unsigned char* block)
{
    std::string name = tar_format::field_text(block, tar_format::NAME);
    const bool posix_ustar = std::memcmp(block + tar_format::MAGIC.offset, tar_format::USTAR_MAGIC.data(),
                                         tar_format::USTAR_MAGIC.size()) == 0;
    if (posix_ustar) {
        const bool star =
            std::memcmp(block + tar_format::STAR_MAGIC.offset, tar_format::STAR_MAGIC_TEXT.data(),
                        tar_format::STAR_MAGIC_TEXT.size()) == 0;
        std::string prefix =
            tar_format::field_text(block, star ? tar_format::STAR_PREFIX : tar_format::PREFIX);
        if (!prefix.empty()) name = prefix + "/" + name;
    }
    return name;
}

// What the pax records say about the member; the sparse records are kept
// apart for the map.
void apply_pax_records(const tar_format::PaxRecords& pax, TarMember& member, std::string& name,
                       std::uint64_t& data_size, tar_sparse::PaxSparse& sparse)
{
    for (const auto& [key, value] : pax) {
        if (key == "path") {
            name = value;
        } else if (key == "size") {
            data_size = decimal_or_fail(value);
        } else if (key == "mtime") {
            if (!tar_format::parse_pax_time(value, member.mtime_seconds, member.mtime_nanoseconds))
                throw InvalidValueError(tar_messages::BAD_PAX);
        } else {
            tar_sparse::take_pax_record(sparse, key, value);
        }
    }
}

TarMemberType member_type(char type_flag, const std::string& name)
{
    switch (type_flag) {
    case '0':
    case '7':
    case 'S': return TarMemberType::file;
    case '\0': return !name.empty() && name.back() == '/' ? TarMemberType::folder : TarMemberType::file;
    case '5': return TarMemberType::folder;
    case '2': return TarMemberType::symlink;
    case '1': return TarMemberType::hardlink;
    case '3': return TarMemberType::char_device;
    case '4': return TarMemberType::block_device;
    case '6': return TarMemberType::fifo;
    default: return TarMemberType::other;
    }
}

std::optional<Codec> codec_for(TarCompression compression)
{
    switch (compression) {
    case TarCompression::gzip: return Codec::gzip;
    case TarCompression::bzip2: return Codec::bzip2;
    case TarCompression::xz: return Codec::xz;
    case TarCompression::zstd: return Codec::zstd;
    case TarCompression::none: break;
    }
    return std::nullopt;
}

std::unique_ptr<DecodedStream> open_stream(std::shared_ptr<FileSource> file, TarCompression compression,
                                           std::optional<Path> scratch_folder)
{
    try {
        return std::make_unique<DecodedStream>(std::move(file), codec_for(compression),
                                               std::move(scratch_folder));
    } catch (const DecodeError& error) {
        throw InvalidValueError(error.what());
    }
}

} // namespace

std::optional<TarCompression> detect_tar_compression(const Path& archive_path)
{
    FileSource file(archive_path);
    return detect_tar_compression(file);
}

std::optional<TarCompression> detect_tar_compression(FileSource& file)
{
    for (TarCompression compression : {TarCompression::gzip, TarCompression::bzip2, TarCompression::xz,
                                       TarCompression::zstd, TarCompression::none}) {
        file.seek(0);
        unsigned char block[BLOCK_SIZE];
        std::size_t n = 0;
        try {
            const auto codec = codec_for(compression);
            auto decoder = codec ? make_decoder(*codec, file) : nullptr;
            n = read_full(decoder ? *decoder : file, block, BLOCK_SIZE);
        } catch (const DecodeError&) {
            continue;
        }
        if (n == BLOCK_SIZE && (tar_format::is_zero_block(block) || tar_format::is_readable_header(block)))
            return compression;
    }
    return std::nullopt;
}

TarReader::TarReader(const Path& archive_path, TarCompression compression, std::optional<Path> scratch_folder)
    : TarReader(std::make_shared<FileSource>(archive_path), compression, std::move(scratch_folder))
{
}

TarReader::TarReader(std::shared_ptr<FileSource> file, TarCompression compression,
                     std::optional<Path> scratch_folder)
    : _stream(open_stream(std::move(file), compression, std::move(scratch_folder)))
{
}

void TarReader::restart()
{
    try {
        _stream->restart();
    } catch (const DecodeError& error) {
        throw InvalidValueError(error.what());
    }
    _first_block = true;
    _current_name.clear();
    _data_left = 0;
    _padding_left = 0;
    _data_read = true;
    _sparse_map.clear();
    _current_sparse = false;
}

TarReader::~TarReader() = default;

std::size_t TarReader::read_stream(unsigned char* buffer, std::size_t size)
{
    try {
        return read_full(*_stream, buffer, size);
    } catch (const DecodeError& error) {
        throw InvalidValueError(error.what());
    }
}

void TarReader::check_rest_of_stream()
{
    try {
        _stream->check_to_end();
    } catch (const DecodeError& error) {
        throw InvalidValueError(error.what());
    }
}

std::size_t TarReader::read_block(unsigned char* block) { return read_stream(block, BLOCK_SIZE); }

std::string TarReader::read_extended_data(std::uint64_t size)
{
    if (size > MAX_EXTENDED_HEADER_SIZE) throw InvalidValueError(tar_messages::HEADER_TOO_LARGE);
    std::string data(static_cast<std::size_t>(size), '\0');
    if (read_stream(reinterpret_cast<unsigned char*>(data.data()), data.size()) != data.size())
        throw InvalidValueError(tar_messages::HEADER_CUT);
    unsigned char padding[BLOCK_SIZE];
    const std::size_t pad = static_cast<std::size_t>(padding_for(size));
    if (read_stream(padding, pad) != pad) throw InvalidValueError(tar_messages::HEADER_CUT);
    return data;
}

void TarReader::skip_rest_of_member()
{
    try {
        // In steps, so that a stop is seen while a large member is passed over.
        while (_data_left > 0) {
            stop_point();
            const std::uint64_t step = std::min(_data_left, SKIP_STEP);
            const std::uint64_t skipped = _stream->skip(step);
            _data_left -= skipped;
            if (skipped < step) throw InvalidValueError(with_member(tar_messages::DATA_CUT, _current_name));
        }
        // Padding that is cut off simply ends the list at the next header.
        if (_padding_left > 0) _stream->skip(_padding_left);
    } catch (const DecodeError& error) {
        throw InvalidValueError(error.what());
    }
    _data_left = 0;
    _padding_left = 0;
}

bool TarReader::read_header_chain(HeaderChain& chain)
{
    bool pending_extension = false;
    unsigned char* block = chain.block;
    while (true) {
        const std::size_t n = read_block(block);
        // Only a zero block or the end of the data ends the archive. Any
        // other bytes where a header belongs are damage: taking them as the
        // end would silently drop every member behind them.
        const bool at_end = std::all_of(block, block + n, [](unsigned char c) { return c == 0; });
        if (at_end) {
            if (pending_extension) throw InvalidValueError(tar_messages::DANGLING_HEADER);
            _first_block = false;
            return false;
        }
        if (n < BLOCK_SIZE)
            throw InvalidValueError(_first_block ? tar_messages::NOT_TAR : tar_messages::HEADER_BLOCK_CUT);
        if (!tar_format::is_readable_header(block))
            throw InvalidValueError(_first_block ? tar_messages::NOT_TAR : tar_messages::BAD_HEADER);
        _first_block = false;
        const char type = static_cast<char>(block[tar_format::TYPE_FLAG]);
        const auto header_size = static_cast<std::uint64_t>(number(block, tar_format::SIZE));
        if (type == 'x' || type == 'X') { // 'X': the same records as written by Solaris tar
            // A later pax header replaces an earlier one, as GNU tar and
            // libarchive read a run of them.
            chain.pax = parse_pax_records(read_extended_data(header_size));
            pending_extension = true;
        } else if (type == 'g') {
            // Global records would rename or re-date every later member; they
            // are checked for damage and otherwise left alone.
            parse_pax_records(read_extended_data(header_size));
        } else if (type == 'L') {
            chain.long_name = cut_at_nul(read_extended_data(header_size));
            pending_extension = true;
        } else if (type == 'K') {
            read_extended_data(header_size);
            pending_extension = true;
        } else {
            return true;
        }
    }
}

std::optional<TarMember> TarReader::next()
{
    skip_rest_of_member();
    _sparse_map.clear();
    _current_sparse = false;

    HeaderChain chain;
    if (!read_header_chain(chain)) {
        check_rest_of_stream();
        return std::nullopt;
    }
    const unsigned char* block = chain.block;

    TarMember member;
    member.type_flag = static_cast<char>(block[tar_format::TYPE_FLAG]);
    member.mode = static_cast<std::uint32_t>(number(block, tar_format::MODE)) & 07777;
    member.mtime_seconds = number(block, tar_format::MTIME);
    std::uint64_t data_size = static_cast<std::uint64_t>(number(block, tar_format::SIZE));

    // The name: pax path, else GNU long name, else the header's own.
    std::string name = chain.long_name ? *chain.long_name : header_name(block);
    tar_sparse::PaxSparse pax_sparse;
    apply_pax_records(chain.pax, member, name, data_size, pax_sparse);
    if (pax_sparse.name) name = *pax_sparse.name;

    member.type = member_type(member.type_flag, name);
    if (member.type == TarMemberType::folder) {
        // A folder named "/" alone becomes "", the output folder itself:
        // nothing is written outside it.
        std::size_t end = name.size();
        while (end > 0 && name[end - 1] == '/') --end;
        name.resize(end);
    }
    // Composed, so that names from decomposing systems (macOS) land as
    // whole syllables; bytes that are not UTF-8 stay as they are.
    member.name = to_nfc(name);
    _current_name = member.name;

    // Links, devices, FIFOs and folders carry no data, whatever their size field says.
    const bool has_data = member.type == TarMemberType::file || member.type == TarMemberType::other;
    _data_left = has_data ? data_size : 0;
    _padding_left = padding_for(_data_left);
    member.size = _data_left;

    auto layout = tar_sparse::read_layout(block, member.type == TarMemberType::file, pax_sparse, _data_left,
                                          member.name, [this](unsigned char* b) { return read_block(b); });
    if (layout) {
        _current_sparse = true;
        _sparse_map = std::move(layout->map);
        _data_left -= layout->map_size;
        _padding_left = padding_for(_data_left);
        member.size = layout->file_size;
        member.sparse = true;
    }
    _data_read = false;
    return member;
}

void TarReader::read_data(DataSink& sink)
{
    if (_data_read) return;
    _data_read = true;
    // Decoded data goes to the sink from the pieces decoded ahead, without
    // a copy of its own (a tenth of the work of a barely compressed TAR.GZ).
    // A plain TAR is read into one buffer for every member, left as it is:
    // made and zeroed for each, it cost more than reading the small files
    // of a source tree.
    const bool lends = _stream->lends();
    if (!lends && !_data_buffer) _data_buffer.reset(new unsigned char[DATA_PIECE_SIZE]);
    auto copy = [&](std::uint64_t offset, std::uint64_t count) {
        while (count > 0) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(count, DATA_PIECE_SIZE));
            const unsigned char* data = _data_buffer.get();
            std::size_t got = 0;
            if (lends) {
                try {
                    got = _stream->borrow(data, want);
                } catch (const DecodeError& error) {
                    throw InvalidValueError(error.what());
                }
            } else {
                got = read_stream(_data_buffer.get(), want);
            }
            _data_left -= got;
            // A borrowed piece may be shorter than asked; a read one is short
            // only at the end of the archive.
            if (got == 0 || (!lends && got < want))
                throw InvalidValueError(with_member(tar_messages::DATA_CUT, _current_name));
            sink.write_at(offset, data, got);
            offset += got;
            count -= got;
        }
    };
    if (_current_sparse) {
        for (const tar_sparse::Chunk& chunk : _sparse_map) copy(chunk.offset, chunk.size);
    } else {
        copy(0, _data_left);
    }
}

} // namespace zip_service
