// A compressed file as the bytes it holds, for any reader to sit on: the
// file, its decoder, decoding ahead on a helper thread and, for a second
// reading, a copy kept during the first or else a second decoding.
#pragma once

#include "codecs/byte_source.h"
#include "codecs/decompress_stream.h"
#include "codecs/file_source.h"
#include "stream/kept_stream.h"
#include "zip_service.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace zip_service {

class WorkPool;

// Damaged or cut-off data raises DecodeError, from the constructor on; the
// reader adds its own context. The file stays open from the first reading
// to the last: a second reading reads the file that was checked, even when
// its name has been given to another since.
class DecodedStream final : public ByteSource {
public:
    // Without a codec the file is read as it is. With a scratch folder, the
    // decoded bytes are kept for restart() where there is room (KeptStream).
    DecodedStream(const Path& path, std::optional<Codec> codec,
                  std::optional<Path> scratch_folder = std::nullopt);
    // The same on a file already open (to tell its kind), read from its start.
    DecodedStream(std::shared_ptr<FileSource> file, std::optional<Codec> codec,
                  std::optional<Path> scratch_folder = std::nullopt);
    ~DecodedStream() override;
    DecodedStream(const DecodedStream&) = delete;
    DecodedStream& operator=(const DecodedStream&) = delete;

    std::size_t read(unsigned char* buffer, std::size_t size) override;
    std::uint64_t skip(std::uint64_t count) override;
    // A decoded stream lends the pieces decoded ahead; the raw file does not.
    bool lends() const override { return _stream->lends(); }
    std::size_t borrow(const unsigned char*& data, std::size_t size) override;

    // Decodes the rest of the stream, looking for a stop request between
    // steps: the codec's checks (the gzip trailer, the xz check, the bzip2
    // CRCs) vouch for everything read before, and may lie past what the
    // reader needs. Once per reading that decodes.
    void check_to_end();

    // Back to the first byte, for a second reading of the same data. The
    // rest of this reading is checked first (check_to_end).
    void restart();

    // The size of the file below the decoder.
    std::uint64_t file_size() const { return _file->size(); }

private:
    void open();

    std::optional<Codec> _codec;
    std::optional<Path> _scratch_folder;
    bool _checked = false; // this reading decoded the stream to its end
    // Each layer reads the one declared before it, and is destroyed first.
    std::shared_ptr<FileSource> _file;
    std::unique_ptr<CountingSource> _compressed; // _file, as the decoder takes it
    std::unique_ptr<WorkPool> _pool; // bzip2 blocks are decoded on it
    std::unique_ptr<ByteSource> _decoder;
    std::unique_ptr<ByteSource> _prefetch; // its thread reads _decoder
    std::unique_ptr<KeptStream> _kept;
    std::unique_ptr<ByteSource> _replay;
    std::unique_ptr<ByteSource> _replay_prefetch;
    ByteSource* _stream = nullptr; // the outermost of them
};

} // namespace zip_service
