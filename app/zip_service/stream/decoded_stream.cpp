#include "stream/decoded_stream.h"

#include "codecs/decoder_input.h"
#include "core/stopping.h"
#include "core/work_pool.h"
#include "stream/prefetching_source.h"

#include <utility>

namespace zip_service {

namespace {

// What follows the reader's last byte is decoded in steps of this size,
// with a look for a stop request between.
constexpr std::uint64_t CHECK_STEP = 1024 * 1024;

} // namespace

DecodedStream::DecodedStream(const Path& path, std::optional<Codec> codec, std::optional<Path> scratch_folder)
    : DecodedStream(std::make_shared<FileSource>(path), codec, std::move(scratch_folder))
{
}

DecodedStream::DecodedStream(std::shared_ptr<FileSource> file, std::optional<Codec> codec,
                             std::optional<Path> scratch_folder)
    : _codec(codec),
      _scratch_folder(std::move(scratch_folder)),
      _file(std::move(file))
{
    _file->read_sequentially();
    _file->seek(0);
    open();
}

DecodedStream::~DecodedStream() = default;

void DecodedStream::open()
{
    _replay_prefetch.reset();
    _replay.reset();
    _kept.reset();
    _prefetch.reset();
    _decoder.reset();
    _compressed.reset();
    _checked = false;
    _stream = _file.get();
    if (!_codec) return;

    _compressed = std::make_unique<CountingSource>(*_file);
    // bzip2 blocks are independent: with more than one core they are
    // decoded side by side.
    if (*_codec == Codec::bzip2 && compression_threads() > 1) {
        if (!_pool) _pool = std::make_unique<WorkPool>(compression_threads());
        _decoder = decoding::make_parallel_bzip2_decoder(*_file, *_pool);
    } else {
        _decoder = make_decoder(*_codec, *_compressed);
    }
    // Decoding runs ahead on a helper thread while the reader parses and
    // writes files and the kept copy is written.
    _prefetch = make_prefetching(*_decoder);
    _stream = _prefetch.get();
    if (_scratch_folder) {
        // A barely compressed gzip or xz stream decodes at the speed of a
        // copy, and decoding it again overlaps with writing the files;
        // bzip2 is slow whatever it holds.
        const bool bzip2 = *_codec == Codec::bzip2;
        const auto worth_a_file = [this, bzip2](std::uint64_t decoded) {
            return bzip2 || decoded >= _compressed->count() + _compressed->count() / 4;
        };
        _kept = std::make_unique<KeptStream>(*_prefetch, *_scratch_folder, worth_a_file);
        _stream = _kept.get();
    }
}

std::size_t DecodedStream::read(unsigned char* buffer, std::size_t size)
{
    return _stream->read(buffer, size);
}

std::uint64_t DecodedStream::skip(std::uint64_t count) { return _stream->skip(count); }

std::size_t DecodedStream::borrow(const unsigned char*& data, std::size_t size)
{
    return _stream->borrow(data, size);
}

void DecodedStream::check_to_end()
{
    if (!_prefetch || _checked) return;
    // Straight from the decoder: the kept copy needs nothing past what the
    // reader took.
    while (true) {
        stop_point();
        if (_prefetch->skip(CHECK_STEP) < CHECK_STEP) break;
    }
    _checked = true;
}

void DecodedStream::restart()
{
    // A failure waiting behind the bytes read so far is not dropped.
    check_to_end();
    if (_kept && _kept->kept()) {
        _prefetch.reset(); // decoding ends here
        _replay = _kept->replay();
        _replay_prefetch = make_prefetching(*_replay);
        _stream = _replay_prefetch.get();
    } else if (_decoder) {
        // No room for a copy: this reading keeps none either. It decodes the
        // stream again and checks it again: the same size and time are no
        // proof that the bytes are the same.
        _scratch_folder.reset();
        _file->seek(0);
        open();
    } else {
        _file->seek(0);
    }
}

} // namespace zip_service
